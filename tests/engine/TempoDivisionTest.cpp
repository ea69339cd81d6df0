// The cycle lengths of the tempo modes: their table, names and index look-up, the length of the
// tables they give at several tempos and rates, the period the units then play, and the audio
// thread's contract for the longest of them.

#include "EffectTestHelpers.h"
#include "ProcessorTestHelpers.h"

#include "processor/ValueText.h"

#include "AllocationCounter.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
    /** A processor at the given rate and tempo with only the Amp unit on, host synced, playing a
        rising ramp at the given tempo index, its table rendered. */
    struct RampProcessor
    {
        RampProcessor (double rate, double bpm, int tempoIndex)
            : processor (HostStart { rate, bpm }), head (rate, bpm, 0.0)
        {
            PreparedProcessor::prepare (processor, 2, 2, rate, 512);
            setAllUnitsEnabled (processor, false);
            processor.setEffectIsEnabled (kAmp, true);
            processor.setCycleMode (kHostSynced, kAmp);
            processor.setSplineBlock (kAmp, 0, makeLinearBlock (0.0, 1.0).data(), false);
            processor.setTempo (tempoIndex, kAmp);

            for (int waited = 0; processor.isRenderingEnvelopes() && waited < 30000; waited += 2)
                juce::Thread::sleep (2);

            processor.setPlayHead (&head);
        }

        ~RampProcessor() { processor.setPlayHead (nullptr); }

        /** Plays numSamples samples from quarter note 0 in blocks of 512 and returns the envelope
            values the unit played. */
        std::vector<float> play (int numSamples)
        {
            std::vector<float> played ((size_t) numSamples, std::numeric_limits<float>::quiet_NaN());
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            auto& unit = processor.getUnitForInspection (kAmp);

            for (int start = 0; start < numSamples; start += 512)
            {
                const int n = std::min (512, numSamples - start);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
                block.clear();
                unit.setEnvelopeRecording (0, played.data() + start);
                head.setSamplePosition (start);
                processor.processBlock (block, midi);
            }

            unit.setEnvelopeRecording (0, nullptr);
            return played;
        }

        ProcessorCore processor;
        RenderPlayHead head;
    };

    struct DivisionRow
    {
        int index;
        const char* label;
        const char* name;
        float beats;      ///< as the units keep it
        int quarters, per; ///< the exact length in quarter notes
    };

    // Indices 0 to 6 keep the lengths every saved state was made with, to the last bit.
    const DivisionRow divisions[] = {
        { 0, "1/1", "quarter note", 1.0f, 1, 1 },
        { 1, "1/2", "eighth note", 0.5f, 1, 2 },
        { 2, "1/3", "eighth-note triplet", 1.0f / 3.0f, 1, 3 },
        { 3, "1/4", "sixteenth note", 0.25f, 1, 4 },
        { 4, "2/1", "half note", 2.0f, 2, 1 },
        { 5, "3/1", "dotted half note", 3.0f, 3, 1 },
        { 6, "4/1", "whole note", 4.0f, 4, 1 },
        { 7, "1/6", "sixteenth-note triplet", 1.0f / 6.0f, 1, 6 },
        { 8, "2/3", "quarter-note triplet", 2.0f / 3.0f, 2, 3 },
        { 9, "4/3", "half-note triplet", 4.0f / 3.0f, 4, 3 },
        { 10, "3/4", "dotted eighth note", 0.75f, 3, 4 },
        { 11, "3/2", "dotted quarter note", 1.5f, 3, 2 },
        { 12, "8/1", "two bars", 8.0f, 8, 1 },
        { 13, "16/1", "four bars", 16.0f, 16, 1 },
    };
}

TEST (TempoDivisions, EveryIndexHasItsLengthLabelAndNameAndIsFoundFromItsLength)
{
    ASSERT_EQ (std::size (divisions), (size_t) kNumTempoDivisions);

    for (const auto& row : divisions)
    {
        const auto i = (size_t) row.index;
        EXPECT_EQ (tempoDivisions[i], row.beats) << row.label;
        EXPECT_EQ (g_tempo_divisions[i].quarters * row.per, row.quarters * g_tempo_divisions[i].per) << row.label;
        EXPECT_STREQ (g_tempo_divisions[i].label, row.label);
        EXPECT_EQ (ValueText::tempoName (row.index), row.name);

        // Found from the length however it was worked out: the table's float, the fraction in
        // double precision rounded to float, and the fraction of floats.
        EXPECT_EQ (tempoIndexForBeats (row.beats), row.index) << row.label;
        EXPECT_EQ (tempoIndexForBeats ((float) ((double) row.quarters / row.per)), row.index) << row.label;
        EXPECT_EQ (tempoIndexForBeats ((float) row.quarters * (1.0f / (float) row.per)), row.index) << row.label;
    }

    // Lengths the table does not have map to index 0, as a state saves them.
    for (const float other : { 0.3f, 0.7f, 5.0f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (tempoIndexForBeats (other), 0) << other;

    EXPECT_EQ (ValueText::tempoName (kNumTempoDivisions), "");
    EXPECT_EQ (ValueText::tempoName (-1), "");

    // Shortest first, for lists.
    std::vector<std::string> byLength;
    for (const int index : g_tempo_indices_by_length)
        byLength.emplace_back (g_tempo_divisions[(size_t) index].label);

    EXPECT_EQ (byLength, (std::vector<std::string> { "1/6", "1/4", "1/3", "1/2", "2/3", "3/4", "1/1", "4/3", "3/2",
                                                      "2/1", "3/1", "4/1", "8/1", "16/1" }));
}

// Every added length at two tempos and two rates: the table holds the whole number of samples the
// length lasts, and the unit's envelope, host synced from quarter note 0, starts its cycles where
// the play head crosses each multiple of the length.
TEST (TempoDivisions, AddedLengthsGiveTheirTablesAndPeriodsAtEveryTempoAndRate)
{
    for (const auto& row : divisions)
    {
        if (row.index < 7)
            continue;

        for (const int rate : { 44100, 96000 })
        {
            for (const int bpm : { 90, 137 })
            {
                const auto at = juce::String (row.label) + " at " + juce::String (bpm) + " BPM, " + juce::String (rate) + " Hz";
                const auto length = (juce::int64) row.quarters * 60 * rate / ((juce::int64) row.per * bpm);
                const double exact = (double) row.quarters * 60.0 * rate / ((double) row.per * bpm);

                RampProcessor ramp (rate, bpm, row.index);
                const auto played = ramp.play ((int) (2.0 * exact) + 600);
                EXPECT_EQ (ramp.processor.getUnit (kAmp).getEnvelope (0).getCurrentNrOfSamples(), length) << at;

                std::vector<int> cycleStarts;
                for (size_t i = 1; i < played.size(); ++i)
                    if (played[i] < played[i - 1] - 0.5f)
                        cycleStarts.push_back ((int) i);

                ASSERT_EQ (cycleStarts.size(), 2u) << at;
                EXPECT_NEAR (cycleStarts[0], exact, 1.0) << at;
                EXPECT_NEAR (cycleStarts[1], 2.0 * exact, 1.0) << at;
                EXPECT_LT (played.front(), 0.01f) << at;
                EXPECT_GT (played[(size_t) cycleStarts[0] - 1], 0.99f) << at;
            }
        }
    }
}

// Four bars at 40 BPM and 192 kHz: a table of 4.6 million samples, rendered on the envelope's
// thread into a table grown there, and adopted by the audio thread without an allocation.
TEST (TempoDivisions, TheLongestCycleNeverAllocatesOnTheAudioThread)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    RampProcessor ramp (192000.0, 40.0, 0);
    auto& envelope = ramp.processor.getUnit (kAmp).getEnvelope (0);
    ASSERT_EQ (envelope.getCurrentNrOfSamples(), 288000);

    ramp.processor.setTempo (13, kAmp);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    size_t allocations = 0;
    int blocks = 0;

    const bool adopted = eventually ([&]
    {
        buffer.clear();
        ramp.head.setSamplePosition (512 * (juce::int64) blocks++);
        {
            ScopedAllocationCount count;
            ramp.processor.processBlock (buffer, midi);
            allocations += count.get();
        }
        return envelope.getCurrentNrOfSamples() == 4608000;
    });

    ASSERT_TRUE (adopted);
    EXPECT_EQ (allocations, 0u) << "over " << blocks << " blocks";

    // The table was grown off the audio thread by at most the starting size again.
    EXPECT_EQ (envelope.getTableCapacity(), 4608000 + SplineEnvelope::kInitialTableSize);
}
