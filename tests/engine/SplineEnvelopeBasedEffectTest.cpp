/*
 * Exercises one spline-driven effect unit at a time, checking play position, envelope tables,
 * audio results and real-time behaviour against numbers worked out by hand. Most tests build a
 * UnitFixture with an effect kind, a cycle mode and a linear envelope, change its params or host,
 * run processBlock in place on a buffer, and then read the samples or the unit's state. Table
 * changes take two steps: updateSplineEnvelope starts a background render, and a later
 * processBlock adopts the finished table, so tests that alter tempo or rate wait between the two.
 * Two tests drive the whole processor instead, to cover its own table refresh and its allocations.
 */
#include "EffectTestHelpers.h"
#include "ProcessorTestHelpers.h"

#include "AllocationCounter.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    juce::AudioBuffer<float> constantBuffer (int channels, int n, float value)
    {
        // JUCE leaves the samples of a newly sized buffer undefined, so the loop has to fill every
        // channel before the buffer is used.
        juce::AudioBuffer<float> buffer (channels, n);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, n);
        return buffer;
    }

    struct EffectUnitTest : ::testing::Test
    {
    };

    /** Waits until an envelope's background render finished and the next block can adopt it; false
        if it never did. */
    bool waitForBackgroundRender (const SplineEnvelope& envelope)
    {
        // Both conditions are needed: isRendering is also false when no render was ever started,
        // so on its own it would not show that a new table is ready.
        return eventually ([&envelope] { return ! envelope.isRendering() && envelope.hasRenderedTable(); });
    }
}

TEST_F (EffectUnitTest, HostSyncedBlocksStartAtTheHostPosition)
{
    struct Row { double ppq; int expected; };

    UnitFixture f (kAmp, kHostSynced, makeLinearBlock (0.0, 1.0));
    // 22050 samples is one quarter note at 120 BPM and 44.1 kHz: 44100 * 60 / 120.
    ASSERT_EQ (f.unit.getCycleLength(), 22050);
    f.host->isPlaying = true;

    // The expected start is the fractional part of the ppq times 22050, truncated. For ppq -0.25
    // the fraction wraps up to 0.75, giving 16537.5 and so 16537; whole beats such as 7.0 give 0.
    for (const auto row : { Row { 2.5, 11025 }, Row { -0.25, 16537 }, Row { 7.0, 0 }, Row { 0.999, 22027 } })
    {
        f.host->ppqPosition = row.ppq;
        auto buffer = constantBuffer (2, 64, 1.0f);
        f.unit.processBlock (buffer, {}, 64, 2);
        // The position is read after the block, so it has moved on by 64 samples. The modulo
        // matters for ppq 0.999, where 22027 + 64 passes the end of the cycle and lands on 41.
        EXPECT_EQ (f.unit.getPlayPosition (0), (row.expected + 64) % 22050) << "ppq " << row.ppq;
    }
}

TEST_F (EffectUnitTest, NoteOnRestartsLoopAndOneShotButNotTheOtherModes)
{
    struct Row { int mode; bool restarts; };

    for (const auto row : { Row { kNoteTriggeredLoop, true }, Row { kNoteTriggeredOneShot, true },
                            Row { kHostSynced, false }, Row { kFree, false } })
    {
        UnitFixture f (kMultibandAmp, row.mode, makeLinearBlock (0.0, 1.0));
        // Starting at 5000 makes a restart visible: a loop that ignored the note would end the
        // block at 5512.
        f.unit.setPlayPosition (0, 5000);

        juce::MidiBuffer midi;
        // The note is on channel 3 while the later events are on channel 1, so a restart here also
        // shows that notes on other channels than the first count.
        midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 100);
        midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0), 300); // velocity 0: a note-off
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 400);

        auto buffer = constantBuffer (2, 512, 1.0f);
        f.unit.processBlock (buffer, midi, 512, 2);

        if (row.restarts)
        {
            // The restart happens at the note's own sample, leaving 512 - 100 = 412 samples to
            // play. Had the velocity 0 event at 300 or the controller at 400 also restarted the
            // cycle, the result would be 212 or 112.
            EXPECT_EQ (f.unit.getPlayPosition (0), 412) << row.mode;
            // The multiband kind has three counters, and each must show exactly one retrigger for
            // the single real note.
            EXPECT_EQ (f.retriggers, (std::array<int, 3> { 1, 1, 1 })) << row.mode;
        }
        else
        {
            EXPECT_EQ (f.retriggers, (std::array<int, 3> { 0, 0, 0 })) << row.mode;
        }
    }
}

TEST_F (EffectUnitTest, NoteOnPlaysTableValueZeroAtItsSample)
{
    // LoFi at full crush shows the envelope directly: value 0 gives 2 levels, value 1 gives 2^16.
    UnitFixture f (kLoFi, kNoteTriggeredLoop, makeLinearBlock (0.0, 1.0));
    f.params[kParamBitCrush] = 1.0;
    // 21800 plus the 100 samples before the note is 21900, still short of the 22050 wrap. The drop
    // to table value 0 at sample 100 can therefore only come from the note.
    f.unit.setPlayPosition (0, 21800); // envelope close to 1 before the note
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);

    auto buffer = constantBuffer (2, 512, 0.3f);
    f.unit.processBlock (buffer, midi, 512, 2);

    // Before the note: fine steps, 0.3 survives nearly unchanged. From the note: table value about 0
    // gives v = 2, and trunc (0.3 * 2 * 0.5) = 0.
    EXPECT_NEAR (buffer.getSample (0, 99), 0.3f, 0.01f);
    // An exact zero on the note's own sample shows that the restart is neither a sample late nor
    // softened by gain smoothing.
    EXPECT_EQ (buffer.getSample (0, 100), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 100), 0.0f);
}

TEST_F (EffectUnitTest, OneShotPlaysOnceThenHoldsTheLastValue)
{
    // The odd tempo gives a short cycle: 44100 * 60 / 2646 = 1000 samples, so the one-shot ends
    // inside the second 512-sample block.
    UnitFixture f (kAmp, kNoteTriggeredOneShot, makeLinearBlock (1.0, 0.25), 44100.0f, 2646.0); // 1 quarter note = 1000 samples
    const auto& envelope = f.unit.getEnvelope (0);
    ASSERT_EQ (envelope.getCurrentNrOfSamples(), 1000);
    // Taken from the table rather than written as 0.25, because the checks below compare for exact
    // equality.
    const float last = envelope.getTable()[999];

    auto block = constantBuffer (2, 512, 1.0f);
    f.unit.processBlock (block, {}, 512, 2);
    EXPECT_EQ (f.unit.getPlayPosition (0), 512);
    EXPECT_FALSE (f.unit.hasFinished (0));

    block = constantBuffer (2, 512, 1.0f);
    f.unit.processBlock (block, {}, 512, 2);
    // The table runs out 488 samples into this block, and the remaining 24 samples play the held
    // value.
    EXPECT_TRUE (f.unit.hasFinished (0));
    // The smoothed gain has to land on the last value, not just approach it, so that later blocks
    // can hold it exactly. The audio of this block is still settling and gets a tolerance.
    EXPECT_EQ (f.unit.getSmoothedGain (0, 0), last);
    EXPECT_NEAR (block.getSample (0, 511), last, 0.01f);

    // Later blocks hold the value exactly.
    block = constantBuffer (2, 512, 1.0f);
    f.unit.processBlock (block, {}, 512, 2);
    EXPECT_EQ (block.getSample (0, 0), last);
    EXPECT_EQ (block.getSample (1, 511), last);

    // A note-on starts it again.
    juce::MidiBuffer midi;
    // Velocity 1 is the lowest that still counts as a note-on. At offset 0 the whole block plays
    // after the restart, which is why the position ends at 512.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0);
    f.unit.processBlock (block, midi, 512, 2);
    EXPECT_FALSE (f.unit.hasFinished (0));
    EXPECT_EQ (f.unit.getPlayPosition (0), 512);
}

TEST_F (EffectUnitTest, FreeModeRunsAtParameterSquaredTimesHundredHz)
{
    UnitFixture f (kAmp, kFree, makeLinearBlock (0.0, 1.0));
    // In free mode the cycle length is 44100 samples, one second at this rate, instead of the
    // 22050 that the host tempo gives in synced mode.
    EXPECT_EQ (f.unit.getCycleLength(), 44100);

    // 0.5 squared times 100 is 25 Hz, and 441 samples are 10 ms, so the phase moves by 25 * 0.01 =
    // 0.25.
    f.params[kParamFreeRate] = 0.5; // 25 cycles per second
    auto buffer = constantBuffer (2, 441, 1.0f);
    f.unit.processBlock (buffer, {}, 441, 2); // 10 ms: a quarter of a cycle
    EXPECT_NEAR (f.unit.getPhase (0), 0.25f, 1.0e-4f);

    f.params[kParamFreeRate] = 0.0; // stands still
    f.unit.processBlock (buffer, {}, 441, 2);
    EXPECT_NEAR (f.unit.getPhase (0), 0.25f, 1.0e-4f);
}

TEST_F (EffectUnitTest, MultibandWithFullEnvelopesGivesBackTheInput)
{
    UnitFixture f (kMultibandAmp, kHostSynced, makeLinearBlock (1.0, 1.0));
    auto input = makeTestBuffer (2, 512);
    juce::AudioBuffer<float> output;

    for (int i = 0; i < 4; ++i) // the smoothing settles within the first block
    {
        // processBlock overwrites its buffer, so each pass needs a new copy of the input. Only the
        // last pass is compared, when the gains have reached 1 and the summed bands must equal the
        // input.
        output = input;
        f.unit.processBlock (output, {}, 512, 2);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (output.getSample (ch, i), input.getSample (ch, i), 1.0e-5f);
}

TEST_F (EffectUnitTest, GainAndPanFollowTheEnvelopeThroughTheSmoothing)
{
    UnitFixture amp (kAmp, kHostSynced, makeLinearBlock (1.0, 1.0));
    auto buffer = constantBuffer (2, 64, 1.0f);
    amp.unit.processBlock (buffer, {}, 64, 2);

    // The gain starts at 0 and covers 15 percent of the remaining distance per sample. With a
    // constant input of 1 the output is the gain itself: 0.15 at k = 0, 0.2775 at k = 1 and about
    // 0.833 at k = 10.
    for (const int k : { 0, 1, 10, 63 })
        EXPECT_NEAR (buffer.getSample (0, k), 1.0 - std::pow (0.85, k + 1), 1.0e-5) << k;

    UnitFixture pan (kPan, kHostSynced, makeLinearBlock (0.5, 0.5));
    for (int i = 0; i < 4; ++i)
    {
        buffer = constantBuffer (2, 512, 1.0f);
        pan.unit.processBlock (buffer, {}, 512, 2);
    }
    // At envelope value 0.5 both sides get the same gain, 1.15 * tanh (1.25), about 0.976, so a
    // centred pan is slightly below unity.
    const float centre = (float) (1.15 * std::tanh (1.25));
    EXPECT_NEAR (buffer.getSample (0, 511), centre, 1.0e-5f);
    EXPECT_NEAR (buffer.getSample (1, 511), centre, 1.0e-5f);

    // A mono buffer makes the pan kinds do nothing.
    auto mono = constantBuffer (1, 64, 0.7f);
    // The comparison below is exact because the mono path must leave the samples untouched, not
    // merely scale them by a gain near 1.
    pan.unit.processBlock (mono, {}, 64, 1);
    EXPECT_EQ (mono.getSample (0, 10), 0.7f);
}

TEST_F (EffectUnitTest, LoFiAtFullSettings)
{
    UnitFixture f (kLoFi, kHostSynced, makeLinearBlock (0.0, 0.0));
    f.params[kParamBitCrush] = 1.0;
    auto buffer = makeTestBuffer (2, 512);
    f.unit.processBlock (buffer, {}, 512, 2);

    for (int i = 0; i < 512; ++i)
    {
        const float v = buffer.getSample (0, i);
        // With v = 2 the quantiser truncates to whole numbers, so only -1, 0 and 1 can come out.
        ASSERT_TRUE (v == -1.0f || v == 0.0f || v == 1.0f) << v;
    }

    UnitFixture hold (kLoFi, kHostSynced, makeLinearBlock (0.0, 0.0));
    hold.params[kParamRateReduction] = 1.0;
    juce::AudioBuffer<float> ramp (2, 2048);
    // Each sample holds its own index, so an output value tells directly which input sample is
    // being held. Floats represent integers of this size exactly, which allows exact comparison.
    for (int i = 0; i < 2048; ++i)
        for (int ch = 0; ch < 2; ++ch)
            ramp.setSample (ch, i, (float) i);
    hold.unit.processBlock (ramp, {}, 2048, 2);

    // The first sample is held for 513 samples, then sample 513 is taken.
    EXPECT_EQ (ramp.getSample (0, 512), 0.0f);
    EXPECT_EQ (ramp.getSample (0, 513), 513.0f);
    // The second hold covers samples 513 to 1025 and the third starts at 1026, so the period stays
    // 513 after the first hold; channel 1 is checked here to show both channels hold in step.
    EXPECT_EQ (ramp.getSample (1, 1025), 513.0f);
    EXPECT_EQ (ramp.getSample (1, 1026), 1026.0f);
}

TEST_F (EffectUnitTest, TablesFollowTempoAndSampleRateChanges)
{
    struct Row { float rate; double bpm; };

    // The unit starts at 44.1 kHz and 120 BPM, so the first row changes only the tempo and the
    // second only the sample rate.
    for (const auto row : { Row { 44100.0f, 140.0 }, Row { 48000.0f, 120.0 } })
    {
        UnitFixture f (kAmp, kHostSynced, makeLinearBlock (0.0, 1.0));
        f.unit.setBeatsPerCycle (2.0f);
        f.unit.updateSplineEnvelope (-1);
        ASSERT_TRUE (waitForBackgroundRender (f.unit.getEnvelope (0)));
        auto buffer = constantBuffer (2, 64, 1.0f);
        // Waiting only guarantees that the table is rendered. This block adopts it, and the length
        // check below depends on that. Two beats at 120 BPM are 44100 samples.
        f.unit.processBlock (buffer, {}, 64, 2);
        ASSERT_EQ (f.unit.getEnvelope (0).getCurrentNrOfSamples(), 44100);
        EXPECT_FALSE (f.unit.needsEnvelopeRefresh());

        resetHost (*f.host, row.rate, row.bpm);
        EXPECT_TRUE (f.unit.needsEnvelopeRefresh());
        f.unit.updateSplineEnvelope (-1);
        ASSERT_TRUE (waitForBackgroundRender (f.unit.getEnvelope (0)));

        // Rendered, not adopted yet: asking again would only hold the lock the adoption needs.
        EXPECT_FALSE (f.unit.needsEnvelopeRefresh());
        f.unit.processBlock (buffer, {}, 64, 2);
        EXPECT_FALSE (f.unit.needsEnvelopeRefresh());

        // The product is formed in float, the division done in double and the result truncated,
        // giving 37800 for 140 BPM and 48000 for 48 kHz.
        const int expected = (int) ((double) (2.0f * 60.0f * row.rate) / row.bpm);
        EXPECT_EQ (f.unit.getEnvelope (0).getCurrentNrOfSamples(), expected) << row.rate << " Hz, " << row.bpm << " BPM";
    }
}

TEST_F (EffectUnitTest, InvalidTempoKeepsTheLastCycleLength)
{
    UnitFixture f (kAmp, kHostSynced, makeLinearBlock (0.0, 1.0));
    ASSERT_EQ (f.unit.getEnvelope (0).getCurrentNrOfSamples(), 22050);

    // NaN needs its own row because every ordered comparison with it is false, so a test such as
    // bpm <= 0 alone would let it through.
    for (const double bad : { 0.0, -120.0, std::numeric_limits<double>::quiet_NaN() })
    {
        f.host->bpm = bad;
        EXPECT_EQ (f.unit.getCycleLength(), 0);
        // A cycle length of 0 must not start a render; the old table stays in place, so playback
        // still has a valid length to run over.
        f.unit.updateSplineEnvelope (-1);
        EXPECT_FALSE (f.unit.getEnvelope (0).isRendering());
        EXPECT_EQ (f.unit.getEnvelope (0).getCurrentNrOfSamples(), 22050);
    }
}

TEST_F (EffectUnitTest, ProcessorRefreshesTablesWhenTheHostTempoChanges)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    auto& unit = p.getUnit (kAmp);
    p.setSplineBlock (kAmp, 0, makeLinearBlock (0.0, 1.0).data());
    ASSERT_EQ (unit.getEnvelope (0).getCurrentNrOfSamples(), 22050);
    p.setEffectIsEnabled (kAmp, true);

    // Only the tempo differs from the 120 BPM the first table was rendered for, and the test makes
    // no update call of its own.
    RenderPlayHead head (44100.0, 140.0, 0.0);
    p.setPlayHead (&head);
    juce::MidiBuffer midi;
    auto buffer = makeTestBuffer (2, 256);

    // The processor's own thread notices the new tempo; the audio side adopts the new table.
    eventually ([&]
                {
                    // Audio has to keep running inside the wait, because a finished table is
                    // adopted only while a block is processed. Waiting without this call would
                    // never see the new length.
                    p.processBlock (buffer, midi);
                    return unit.getEnvelope (0).getCurrentNrOfSamples() == 18900;
                });

    // The result of the wait is not used, so this check reports a timeout, showing the length
    // actually reached. The expected value is 2646000 / 140 = 18900.
    EXPECT_EQ (unit.getEnvelope (0).getCurrentNrOfSamples(), (int) ((double) (60.0f * 44100.0f) / 140.0));
    // The play head is a local that is destroyed before the fixture, so the processor must let go
    // of the pointer first.
    p.setPlayHead (nullptr);
}

TEST_F (EffectUnitTest, BandSplitSitsAtItsFrequencyAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        UnitFixture f (kMultibandAmp, kHostSynced, makeLinearBlock (1.0, 1.0)); // built at 44.1 kHz, then prepared at the host's rate
        f.unit.setSampleRate (rate);
        f.host->setSampleRate ((float) rate);

        // Run a 400 Hz sine through and measure the low band's level against the input.
        const int n = 4096;
        double inEnergy = 0.0, lowEnergy = 0.0;

        // The first four blocks let the filters and the gain smoothing settle; energy is summed
        // only over the last four.
        for (int blockIndex = 0; blockIndex < 8; ++blockIndex)
        {
            juce::AudioBuffer<float> buffer (2, n);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * 400.0 * (blockIndex * n + i) / rate));

            // The input is copied before processing because the unit writes its output over the
            // same buffer.
            const auto input = buffer;
            f.unit.processBlock (buffer, {}, n, 2);

            if (blockIndex >= 4)
                for (int i = 0; i < n; ++i)
                {
                    inEnergy += input.getSample (0, i) * input.getSample (0, i);
                    lowEnergy += f.unit.getBandBuffer (0).getSample (0, i) * f.unit.getBandBuffer (0).getSample (0, i);
                }
        }

        // At its split frequency the low band should carry half the input power, and 10 * log10
        // (0.5) is -3.01 dB. A filter still using coefficients for 44.1 kHz would miss this at the
        // other rates.
        const double db = 10.0 * std::log10 (lowEnergy / inEnergy);
        EXPECT_NEAR (db, -3.01, 0.1) << rate << " Hz";
    }
}

TEST_F (EffectUnitTest, EveryKindSurvivesSilenceAndFullScaleAndRecoversFromNonFiniteInput)
{
    // The offset keeps the phase continuous from block to block, so no jump at a block edge
    // disturbs the recovery check. Adding ch shifts the second channel by one radian so the two
    // differ.
    const auto sine = [] (int n, int offset)
    {
        juce::AudioBuffer<float> buffer (2, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (0.07 * (offset + i) + ch));
        return buffer;
    };

    for (int kind = 0; kind < kNumEffectTypes; ++kind)
        for (int mode = 0; mode < kNumCycleModes; ++mode)
        {
            SCOPED_TRACE (::testing::Message() << g_effect_types[(size_t) kind] << ", mode " << mode);
            UnitFixture f ((EffectType) kind, mode, makeLinearBlock (0.2, 0.9));
            f.params[kParamResonance] = 1.0;
            f.params[kParamDrive] = 1.0;
            f.params[kParamBaseCutoff] = 0.5;
            f.params[kParamBitCrush] = 0.5;
            f.params[kParamRateReduction] = 0.5;
            f.params[kParamFreeRate] = 0.7;
            f.host->isPlaying = true;

            auto full = constantBuffer (2, 512, 1.0f);
            // The left channel stays at constant full scale while the right flips sign on each
            // sample, covering the lowest and the highest frequency at once.
            for (int i = 0; i < 512; i += 2)
                full.setSample (1, i, -1.0f);
            f.unit.processBlock (full, {}, 512, 2);
            EXPECT_EQ (countNonFinite (full), 0);

            auto silence = constantBuffer (2, 512, 0.0f);
            f.unit.processBlock (silence, {}, 512, 2);
            EXPECT_EQ (countNonFinite (silence), 0);

            // A burst of non-finite samples in the middle of a block, then ordinary audio: the
            // filters, the band splits and the sample hold recover within one block.
            auto burst = sine (512, 0);
            for (int i = 200; i < 260; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    burst.setSample (ch, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                       : (i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                                     : -std::numeric_limits<float>::infinity()));
            // The output of this block is deliberately not checked; the requirement begins with
            // the next one.
            f.unit.processBlock (burst, {}, 512, 2);

            for (int block = 1; block <= 3; ++block)
            {
                auto after = sine (512, 512 * block);
                f.unit.processBlock (after, {}, 512, 2);
                EXPECT_EQ (countNonFinite (after), 0) << "block " << block << " after the burst";

                // A unit that went silent after the burst would pass the finite checks too, so the
                // last block must also carry a real signal level.
                if (block == 3)
                {
                    EXPECT_GT (after.getRMSLevel (0, 0, 512), 1.0e-3) << "the unit passes sound again";
                }
            }
        }
}

TEST_F (EffectUnitTest, ProcessingAllocatesNothingForAnyKindOrMode)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    for (int kind = 0; kind < kNumEffectTypes; ++kind)
        for (int mode = 0; mode < kNumCycleModes; ++mode)
        {
            PreparedProcessor fixture;
            auto& p = fixture.processor;
            const auto block = makeLinearBlock (0.1, 0.8);
            for (int band = 0; band < SplineEnvelopeBasedEffect::kMaxBands; ++band)
                p.setSplineBlock ((EffectType) kind, band, block.data(), false);
            p.setCycleMode (mode, (EffectType) kind);
            // The update comes after the mode is set because the table length depends on it: free
            // mode uses a different cycle length from the synced one.
            p.updateSplineEnvelope ((EffectType) kind, -1);
            // Everything is switched off first so that the next line leaves one kind running and a
            // failure points to that kind.
            setAllUnitsEnabled (p, false);
            p.setEffectIsEnabled (kind, true);
            p.setParameter (kParamMix, 1.0f);
            p.setParameter (kParamBitCrush, 0.5f);
            p.setParameter (kParamRateReduction, 0.5f);
            p.setParameter (kParamFreeRate, 0.5f);

            RenderPlayHead head (44100.0, 120.0, 0.0);
            p.setPlayHead (&head);
            juce::MidiBuffer midi;
            // The events added in the measured loop would otherwise make the buffer grow and be
            // counted as allocations. Clearing a MidiBuffer keeps its storage, so this reservation
            // lasts for all ten blocks.
            midi.ensureSize (256);
            auto buffer = makeTestBuffer (2, 512);
            p.processBlock (buffer, midi); // warm-up

            // Counting starts only here, after the warm-up block, so first-use allocations and the
            // setup above are left out.
            ScopedAllocationCount allocations;
            for (int i = 0; i < 10; ++i)
            {
                midi.clear();
                // The note offset moves from 0 to 333, so blocks are split at a different place
                // each time and the note-triggered modes restart under measurement.
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 37 * i);
                // The warm-up block ran at position 0, so the transport goes on from 512 without a
                // jump.
                head.setSamplePosition (512 * (i + 1));
                p.processBlock (buffer, midi);
            }
            EXPECT_EQ (allocations.get(), 0u) << "kind " << kind << " mode " << mode;
            p.setPlayHead (nullptr);
        }
}
