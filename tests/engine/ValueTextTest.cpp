/*
 * Checks the texts that stand for parameter values, in both directions. The first test compares
 * formatted values with literal texts, the second parses typed texts into parameter values between
 * 0 and 1, and the third feeds formatted texts back to the parser. Several parameters have a scale
 * of their own between value and text, so the tables fix those scales as well as the wording.
 */
#include "definitions/SharedDefinitions.h"
#include "processor/ValueText.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (ValueText, NumbersReadAsTheirUnits)
{
    struct Row
    {
        juce::String shown, expected;
    };

    // The frequency unit is chosen after rounding to three digits: 999.7 would read 1000 Hz and
    // becomes 1.00 kHz. Pan shows twice the distance from the centre, so 0.375 is 25 % L, while
    // 0.501 rounds to nothing and reads mid. The cutoff is the squared value times 22050 Hz, and
    // make up is a gain of twice the value, so 0.5 reads 0.0 dB.
    const Row rows[] = {
        { ValueText::frequency (95.0), "95.0 Hz" },
        { ValueText::frequency (1523.52), "1.52 kHz" },
        { ValueText::frequency (9.5), "9.50 Hz" },
        { ValueText::frequency (950.0), "950 Hz" },
        { ValueText::frequency (999.7), "1.00 kHz" },
        { ValueText::frequency (15240.0), "15.2 kHz" },
        { ValueText::frequency (22050.0), "22.1 kHz" },
        { ValueText::frequency (0.0), "0 Hz" },
        { ValueText::pan (0.5), "mid" },
        { ValueText::pan (0.375), "25 % L" },
        { ValueText::pan (0.7), "40 % R" },
        { ValueText::pan (0.0), "100 % L" },
        { ValueText::pan (0.501), "mid" },
        { ValueText::decibels (1.0), "0.0 dB" },
        { ValueText::decibels (2.0), "+6.0 dB" },
        { ValueText::decibels (0.5), "-6.0 dB" },
        { ValueText::decibels (0.0), "-inf dB" },
        { ValueText::percent (0.456), "46 %" },
        { ValueText::describeParameter (kParamBaseCutoff, std::sqrt (1523.52 / 22050.0)), "Base cutoff 1.52 kHz" },
        { ValueText::describeParameter (kParamMix, 1.0), "Mix wet" },
        { ValueText::describeParameter (kParamMix, 0.3), "Mix 30 % wet" },
        { ValueText::describeParameter (kParamMix, 0.0), "Mix dry" },
        { ValueText::describeParameter (kParamMakeUp, 0.5), "Make up 0.0 dB" },
        { ValueText::describeParameter (kParamResonance, 0.362), "Resonance 36 %" },
        { ValueText::describeParameter (kParamFreeRate, 0.5), "Free tempo 25.0 Hz" },
        { ValueText::describeParameter (kParamFilterType, 0.0), juce::String ("Filter type ") + g_filter_types[0] },
        { ValueText::tempoName (0), "quarter note" },
        { ValueText::tempoName (2), "eighth-note triplet" },
        { ValueText::tempoName (6), "whole note" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (row.shown, row.expected);
}

TEST (ValueText, TypedValuesParseInTheShownUnitsAndGarbageChangesNothing)
{
    struct Row
    {
        int index;
        const char* text;
        bool parses;
        double expected; ///< the parameter value, when it parses
    };

    // Letter case and outer spaces do not matter, and values above the range stop at 1: +20 dB is
    // a gain of 10, over the largest make up gain of 2. A negative frequency, an unknown unit and
    // a number that is not finite are refused, as is 30 % dry, since the percentage counts the wet
    // share.
    const Row rows[] = {
        { kParamBaseCutoff, "1.52 kHz", true, std::sqrt (1520.0 / 22050.0) },
        { kParamBaseCutoff, "1520", true, std::sqrt (1520.0 / 22050.0) },
        { kParamBaseCutoff, " 1.52k ", true, std::sqrt (1520.0 / 22050.0) },
        { kParamBaseCutoff, "95 hz", true, std::sqrt (95.0 / 22050.0) },
        { kParamBaseCutoff, "40 kHz", true, 1.0 },
        { kParamBaseCutoff, "-5 Hz", false, 0.0 },
        { kParamBaseCutoff, "1.52 MHz", false, 0.0 },
        { kParamBaseCutoff, "kHz", false, 0.0 },
        { kParamBaseCutoff, "", false, 0.0 },
        { kParamBaseCutoff, "nan", false, 0.0 },
        { kParamBaseCutoff, "1e400", false, 0.0 },
        { kParamResonance, "45 %", true, 0.45 },
        { kParamResonance, "45", true, 0.45 },
        { kParamResonance, "145", true, 1.0 },
        { kParamResonance, "45 percent", false, 0.0 },
        { kParamMix, "wet", true, 1.0 },
        { kParamMix, "dry", true, 0.0 },
        { kParamMix, "30 % wet", true, 0.3 },
        { kParamMix, "30", true, 0.3 },
        { kParamMix, "30 % dry", false, 0.0 },
        { kParamMakeUp, "0 dB", true, 0.5 },
        { kParamMakeUp, "-inf", true, 0.0 },
        { kParamMakeUp, "+20 dB", true, 1.0 },
        { kParamMakeUp, "loud", false, 0.0 },
        { kParamFreeRate, "25 Hz", true, 0.5 },
        { kParamFilterType, g_filter_types[3], true, 0.03 },
        { kParamFilterType, "Some other model", false, 0.0 },
    };

    for (const auto& row : rows)
    {
        // The expected values lie between 0 and 1, so -1 reveals any write by a refused text.
        double value = -1.0;
        EXPECT_EQ (ValueText::parseParameter (row.index, row.text, value), row.parses) << row.text;

        if (row.parses)
            EXPECT_NEAR (value, row.expected, 1.0e-12) << row.text;
        else
            EXPECT_EQ (value, -1.0) << row.text << ": a refused text leaves the value alone";
    }
}

TEST (ValueText, WhatIsShownParsesBackToTheSameText)
{
    for (const int index : { kParamMix, kParamMakeUp, kParamBaseCutoff, kParamFreeRate, kParamResonance, kParamDrive,
                             kParamBitCrush, kParamRateReduction, kParamFilterType })
    {
        for (int step = 0; step <= 200; ++step)
        {
            // Filter types sit 0.01 apart, so the steps walk through whole type indices.
            const double v = index == kParamFilterType ? (step % kNumFilterTypes) * 0.01 : step / 200.0;
            const auto shown = ValueText::parameterValue (index, v);
            double parsed = -1.0;
            ASSERT_TRUE (ValueText::parseParameter (index, shown, parsed)) << index << " " << shown;
            // Texts are compared, not values, because formatting drops digits: 0.362 shows as 36
            // %, which parses to 0.36 and shows as 36 % again.
            EXPECT_EQ (ValueText::parameterValue (index, parsed), shown) << index << " " << v;
        }
    }
}
