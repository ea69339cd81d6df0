/*
 * Describes the parameters by index: names, start values and the conversion between normalised
 * values and text. Hosts get hostParameterText, which formats the free rate itself and leaves the
 * rest to paramToString. parameterValueForText goes the other way, so a change to a text format
 * needs the matching change there.
 */
#include "ParameterTable.h"

#include "definitions/SharedDefinitions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

const char* getParameterNameFor (int index) noexcept
{
    switch (index)
    {
        case kParamMix:           return "mix";
        case kParamResonance:     return "resonance";
        case kParamFilterType:    return "filter type";
        case kParamDrive:         return "drive";
        case kParamMakeUp:        return "make up";
        case kParamBaseCutoff:    return "base cutoff";
        case kParamBitCrush:      return "bit crush";
        case kParamRateReduction: return "rate reduction";
        case kParamFreeRate:      return "free tempo";
        default:                  return "not used";
    }
}

bool isParameterInUse (int index) noexcept
{
    // Compares characters, not pointers, so this literal must match the default case's name
    // exactly.
    return std::string_view (getParameterNameFor (index)) != "not used";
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
        // Written as a negation so that NaN, which fails both comparisons, also gives 0.
        if (! (value > -2147483648.0f && value < 2147483648.0f))
            return 0;

        return (int) value;
    }
}

std::string paramToString (int index, float value)
{
    // Maps 0..1 to -100%..100%: 0.75 gives 150 - 100 = "50%".
    if (index == kParamMakeUp)
        return std::to_string (truncateToInt (value * 200.0f) - 100) + "%";

    if (index == kParamFilterType)
    {
        // Types lie 0.01 apart; rounding keeps a value slightly below its step from showing the
        // previous type.
        const float scaled = std::round (value * 100.0f);

        if (scaled >= 0.0f && scaled < (float) kNumFilterTypes)
            return g_filter_types[(size_t) scaled];

        return {};
    }

    if (index == kParamMix)
    {
        // Truncates, so 0.3 reads "30/70" and anything below 0.01 reads "off".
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

std::string hostParameterText (int index, float value)
{
    if (index == kParamFreeRate)
    {
        char text[64];
        // The square gives low rates finer control: 0.5 shows 25.00 Hz, 1.0 shows 100.00 Hz.
        std::snprintf (text, sizeof (text), "%.2f Hz", (double) value * (double) value * 100.0);
        return text;
    }

    return paramToString (index, value);
}

float parameterValueForText (int index, const std::string& text)
{
    const auto start = text.find_first_not_of (" \t");
    const std::string trimmed = start == std::string::npos ? std::string() : text.substr (start);
    // Reads the leading number and ignores what follows, such as "%" or "Hz"; without a number it
    // gives 0.
    const double number = std::strtod (trimmed.c_str(), nullptr);
    double value = number;

    switch (index)
    {
        case kParamMix:
            if (trimmed.rfind ("wet", 0) == 0)
                value = 1.0;
            else if (trimmed.rfind ("off", 0) == 0)
                value = 0.0;
            else
                value = number / 100.0; // "30/70": the wet share in percent
            break;

        case kParamMakeUp:
            value = (number + 100.0) / 200.0;
            break;

        case kParamFilterType:
            // A name not in the list gives the first type's value.
            value = 0.0;

            for (size_t i = 0; i < g_filter_types.size(); ++i)
                if (trimmed == g_filter_types[i])
                    value = (double) i * 0.01;
            break;

        case kParamFreeRate:
            // Undoes the square: 25 Hz gives 0.5.
            value = number > 0.0 ? std::sqrt (number / 100.0) : 0.0;
            break;

        default:
            break;
    }

    // strtod accepts "inf" and "nan"; the finite check turns them into 0, as clamp would pass NaN
    // on.
    return std::isfinite (value) ? (float) std::clamp (value, 0.0, 1.0) : 0.0f;
}
