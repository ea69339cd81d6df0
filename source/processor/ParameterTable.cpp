#include "ParameterTable.h"

#include "globalStuff.h"

#include <cmath>
#include <cstdio>

const char* getParameterNameFor (int index) noexcept
{
    switch (index)
    {
        case kParamMix:        return "mix";
        case kParamResonance:  return "resonance";
        case kParamFilterType: return "filter type";
        case kParamMakeUp:     return "make up";
        default:               return "not used";
    }
}

float getParameterDefault (int index) noexcept
{
    switch (index)
    {
        case kParamChoiceCache: return 0.04f;
        case kParamMix:         return 1.0f;
        case kParamKindShown:   return 0.01f;
        case kParamResonance:   return 0.362f;
        case kParamDrive:       return 0.096f;
        case kParamMakeUp:      return 0.5f;
        default:                return 0.0f;
    }
}

namespace
{
    // Truncation towards zero that stays defined for values no int can hold.
    int truncateToInt (float value) noexcept
    {
        if (! (value > -2147483648.0f && value < 2147483648.0f))
            return 0;

        return (int) value;
    }
}

std::string paramToString (int index, float value)
{
    if (index == kParamMakeUp)
        return std::to_string (truncateToInt (value * 200.0f) - 100) + "%";

    if (index == kParamFilterType)
    {
        const float scaled = std::round (value * 100.0f);

        if (scaled >= 0.0f && scaled < (float) kNumFilterTypes)
            return g_filter_types[(size_t) scaled];

        return {};
    }

    if (index == kParamMix)
    {
        const int wet = truncateToInt (value * 100.0f);

        if (wet == 0)
            return "off";

        if (wet == 100)
            return "wet";

        return std::to_string (wet) + "/" + std::to_string (100 - wet) + "  wet/dry ";
    }

    char text[64];
    std::snprintf (text, sizeof (text), "%.3f", (double) value);
    return text;
}
