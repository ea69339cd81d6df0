/*
 * Turns normalised parameter values into the text a user reads, and typed text back into values.
 * parameterValue and parseParameter switch on the same parameter indices with opposite arithmetic,
 * so a change to a scale or unit in one needs the matching change in the other. On the way in,
 * splitNumber separates number and unit, a unit-specific helper checks and scales them, and
 * parseParameter clamps the result into 0 to 1. The functions keep no mutable state between calls.
 */
#include "ValueText.h"

#include "ParameterTable.h"
#include "definitions/SharedDefinitions.h"
#include "definitions/TempoDivisions.h"

#include <cmath>

namespace
{
    constexpr double kMaxCutoffHertz = 22050.0; ///< the base cutoff at 1
    constexpr double kMaxFreeRateHertz = 100.0; ///< the free tempo at 1

    /** A number with three significant digits (at least one decimal place below 100). */
    juce::String threeDigits (double v)
    {
        // The limits sit where rounding would add a digit: 9.996 with two decimals would read
        // 10.00, so it drops to one decimal and reads 10.0.
        if (v < 9.995)
            return juce::String (v, 2);

        if (v < 99.95)
            return juce::String (v, 1);

        return juce::String (juce::roundToInt (v));
    }

    /** A text split into a leading decimal number and what follows it (trimmed, in lower case);
        false when it does not begin with a finite number. */
    bool splitNumber (const juce::String& text, double& number, juce::String& unit)
    {
        const auto s = text.trim();
        int i = 0;
        const int n = s.length();

        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;

        const int digitsStart = i;
        bool anyDigit = false;

        while (i < n && juce::CharacterFunctions::isDigit (s[i]))
        {
            ++i;
            anyDigit = true;
        }

        if (i < n && s[i] == '.')
        {
            ++i;

            while (i < n && juce::CharacterFunctions::isDigit (s[i]))
            {
                ++i;
                anyDigit = true;
            }
        }

        // Refuses a lone sign or point. The length limit counts the decimal point but not the
        // sign. Exponents aren't scanned: "1e3" yields 1 with unit "e3", which the callers refuse.
        if (! anyDigit || i - digitsStart > 32)
            return false;

        number = s.substring (0, i).getDoubleValue();
        unit = s.substring (i).trim().toLowerCase();
        return std::isfinite (number);
    }

    bool parseHertz (const juce::String& text, double& hertz)
    {
        double number = 0.0;
        juce::String unit;

        if (! splitNumber (text, number, unit))
            return false;

        // The unit is already in lower case, so "1.5K" gives 1500; a number without a unit is
        // taken as hertz.
        if (unit == "k" || unit == "khz")
            number *= 1000.0;
        else if (unit.isNotEmpty() && unit != "hz")
            return false;

        if (number < 0.0)
            return false;

        hertz = number;
        return true;
    }

    bool parsePercent (const juce::String& text, double& share, const juce::String& suffix = {})
    {
        double number = 0.0;
        juce::String unit;

        if (! splitNumber (text, number, unit))
            return false;

        // Removes a trailing word before the unit check: with suffix "wet", "70 % wet" leaves "%"
        // and "70 wet" leaves nothing, and both pass.
        if (suffix.isNotEmpty() && unit.endsWith (suffix))
            unit = unit.dropLastCharacters (suffix.length()).trim();

        if (unit.isNotEmpty() && unit != "%")
            return false;

        // The number is a percentage even without its sign, so "0.5" means 0.005, and "150" is
        // held at 1.
        share = juce::jlimit (0.0, 1.0, number / 100.0);
        return true;
    }

    bool parseDecibels (const juce::String& text, double& gain)
    {
        auto t = text.trim().toLowerCase();

        // Has to come before splitNumber, which finds no digits in "-inf" and would refuse it.
        if (t == "-inf" || t == "-inf db")
        {
            gain = 0.0;
            return true;
        }

        double number = 0.0;
        juce::String unit;

        if (! splitNumber (t, number, unit) || (unit.isNotEmpty() && unit != "db"))
            return false;

        // A huge number such as 10000 overflows to infinity here and is refused by the next line.
        gain = std::pow (10.0, number / 20.0);
        return std::isfinite (gain);
    }

    /** A parameter's name as the read-out starts its line: the table's name with a capital. */
    juce::String displayName (int index)
    {
        const juce::String name (getParameterNameFor (index));
        return name.substring (0, 1).toUpperCase() + name.substring (1);
    }
}

juce::String ValueText::frequency (double hertz)
{
    // The negated comparison also sends NaN to "0 Hz".
    if (! (hertz >= 0.005)) // what would show as 0.00
        return "0 Hz";

    // From 999.5 the whole-number form would round to 1000, so the switch happens here and 999.5
    // reads "1.00 kHz".
    if (hertz >= 999.5)
        return threeDigits (hertz / 1000.0) + " kHz";

    return threeDigits (hertz) + " Hz";
}

juce::String ValueText::percent (double share)
{
    return juce::String (juce::roundToInt (share * 100.0)) + " %";
}

juce::String ValueText::decibels (double gain)
{
    if (! (gain > 0.0))
        return "-inf dB";

    const double db = 20.0 * std::log10 (gain);

    // Values this small round to zero and would otherwise carry a sign, as in "+0.0 dB" for a gain
    // of 1.001.
    if (std::abs (db) < 0.05)
        return "0.0 dB";

    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String ValueText::pan (double a)
{
    // Distance from the middle, scaled so that either edge gives 100: a = 0.375 gives 25 and reads
    // "25 % L".
    const int amount = juce::roundToInt (std::abs (a - 0.5) * 200.0);

    if (amount == 0)
        return "mid";

    return juce::String (amount) + (a < 0.5 ? " % L" : " % R");
}

double ValueText::cutoffHertz (double a, double baseCutoff)
{
    // Clamped before squaring, since a negative sum would square to a positive cutoff. With a =
    // 0.5 and a base of 0.25 the sum is 0.75, giving about 12403 Hz.
    const double cutoff = juce::jlimit (0.0, 1.0, 1.0 - a + baseCutoff);
    return cutoff * cutoff * kMaxCutoffHertz;
}

juce::String ValueText::tempoName (int tempoIndex)
{
    // The bars in these names are 4/4 bars: a cycle counts quarter notes, whatever the host's metre.
    static const char* const names[] = { "quarter note", "eighth note", "eighth-note triplet", "sixteenth note",
                                         "half note", "dotted half note", "whole note",
                                         "sixteenth-note triplet", "quarter-note triplet", "half-note triplet",
                                         "dotted eighth note", "dotted quarter note", "two bars", "four bars" };
    // Checks the length only; the order must follow the tempo indices, because names are looked up
    // by position.
    static_assert (std::size (names) == kNumTempoDivisions);

    return tempoIndex >= 0 && tempoIndex < (int) std::size (names) ? juce::String (names[tempoIndex]) : juce::String();
}

juce::String ValueText::parameterValue (int index, double value)
{
    switch (index)
    {
        case kParamMix:
        {
            // Rounded before choosing the word, so 0.996 already reads "wet" and 0.004 "dry".
            const int wet = juce::roundToInt (value * 100.0);
            return wet <= 0 ? juce::String ("dry") : (wet >= 100 ? juce::String ("wet") : juce::String (wet) + " % wet");
        }

        // The gain is twice the value: 0.5 is unity and reads "0.0 dB", 1 reads "+6.0 dB".
        case kParamMakeUp:        return decibels (2.0 * value);
        case kParamBaseCutoff:    return frequency (value * value * kMaxCutoffHertz);
        case kParamFreeRate:      return frequency (value * value * kMaxFreeRateHertz);
        case kParamResonance:
        case kParamDrive:
        case kParamBitCrush:
        case kParamRateReduction: return percent (value);
        case kParamFilterType:    return juce::String (paramToString (index, (float) value));
        default:                  return juce::String (value, 3);
    }
}

juce::String ValueText::describeParameter (int index, double value)
{
    return displayName (index) + " " + parameterValue (index, value);
}

bool ValueText::parseParameter (int index, const juce::String& text, double& value)
{
    // The helpers write here rather than into value, so a refused text leaves the caller's value
    // as it was.
    double parsed = 0.0;

    switch (index)
    {
        case kParamMix:
        {
            const auto t = text.trim().toLowerCase();

            if (t == "wet" || t == "dry" || t == "off")
            {
                value = t == "wet" ? 1.0 : 0.0;
                return true;
            }

            if (! parsePercent (text, parsed, "wet"))
                return false;

            value = parsed;
            return true;
        }

        case kParamMakeUp:
            if (! parseDecibels (text, parsed))
                return false;

            // Halving undoes the doubling in parameterValue; gains above 2, about +6.02 dB, are
            // held at 1.
            value = juce::jlimit (0.0, 1.0, parsed / 2.0);
            return true;

        case kParamBaseCutoff:
        case kParamFreeRate:
        {
            if (! parseHertz (text, parsed))
                return false;

            const double top = index == kParamBaseCutoff ? kMaxCutoffHertz : kMaxFreeRateHertz;
            // The square root undoes the squared scale: 25 Hz for the free rate gives sqrt (25 /
            // 100) = 0.5.
            value = std::sqrt (juce::jlimit (0.0, top, parsed) / top);
            return true;
        }

        case kParamResonance:
        case kParamDrive:
        case kParamBitCrush:
        case kParamRateReduction:
            if (! parsePercent (text, parsed))
                return false;

            value = parsed;
            return true;

        case kParamFilterType:
            for (size_t i = 0; i < g_filter_types.size(); ++i)
            {
                if (text.trim().equalsIgnoreCase (g_filter_types[i]))
                {
                    // Each position in the list is a step of 0.01, so the third entry becomes
                    // 0.02.
                    value = (double) i * 0.01;
                    return true;
                }
            }

            return false;

        default:
        {
            juce::String unit;

            // A plain value with no unit allowed: "0.5" is taken as it stands, "50 %" is refused.
            if (! splitNumber (text, parsed, unit) || unit.isNotEmpty())
                return false;

            value = juce::jlimit (0.0, 1.0, parsed);
            return true;
        }
    }
}
