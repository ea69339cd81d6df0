#include "ProcessorTestHelpers.h"

#include "AllocationCounter.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
    struct MixCase
    {
        float mix, makeUp;
    };

    class ProcessorMix : public ::testing::TestWithParam<MixCase> {};
}

TEST (PluginProcessor, TheEngineTakesExactlyTheThreeLayouts)
{
    struct Row { int in, out; bool accepted; };
    const Row rows[] = { { 1, 1, true }, { 2, 2, true }, { 1, 2, true },
                         { 2, 1, false }, { 0, 2, false }, { 2, 0, false }, { 6, 6, false }, { 2, 6, false } };

    for (const auto& row : rows)
        EXPECT_EQ (ProcessorCore::isLayoutSupported (row.in, row.out), row.accepted) << row.in << " -> " << row.out;
}

TEST_P (ProcessorMix, OutputIsDryPlusScaledWet)
{
    // With every unit off the wet signal is the input: out = in * (1 - mix) + in * 2 * makeUp * mix.
    const auto [mix, makeUp] = GetParam();
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    p.setParameter (kParamMix, mix);
    p.setParameter (kParamMakeUp, makeUp);

    const auto input = makeTestBuffer (2, 512);
    auto buffer = input;
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    const float gain = mix == 0.0f ? 1.0f : (1.0f - mix) + 2.0f * makeUp * mix;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i) * gain, 1.0e-6f) << "ch " << ch << " i " << i;
}

INSTANTIATE_TEST_SUITE_P (MixAndMakeUp, ProcessorMix,
                          ::testing::Values (MixCase { 0.0f, 0.9f },   // untouched
                                             MixCase { 1.0f, 0.5f },   // the wet signal alone
                                             MixCase { 0.5f, 0.5f },   // the input
                                             MixCase { 1.0f, 0.0f },   // silence
                                             MixCase { 1.0f, 1.0f },   // doubled
                                             MixCase { 0.3f, 0.8f },
                                             MixCase { 0.25f, 0.0f })); // dry alone, scaled

TEST (PluginProcessor, MixZeroLeavesBufferUntouchedEvenInMonoToStereo)
{
    PreparedProcessor fixture (1, 2);
    fixture.processor.setParameter (kParamMix, 0.0f);

    auto buffer = makeTestBuffer (2, 256);
    const auto before = buffer;
    juce::MidiBuffer midi;
    fixture.processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), before.getSample (ch, i));
}

TEST (PluginProcessor, MixAndMakeUpGlideAcrossTheBlockAfterAChange)
{
    // A host automating "mix" or "make up" sets a value per block; stepped, a fast move is a click
    // (0.1 to 0.2 at every block of a fade from full to nothing over 1000 samples). With every unit
    // off the wet sound is the input, so out = in * ((1 - mix) + 2 * makeUp * mix).
    struct Row { const char* what; float mixBefore, makeUpBefore, mixAfter, makeUpAfter; };
    const Row rows[] = { { "make up down to silence", 1.0f, 0.5f, 1.0f, 0.0f },
                         { "mix down to 0, the dry sound", 1.0f, 0.0f, 0.0f, 0.0f },
                         { "mix up from 0", 0.0f, 0.0f, 1.0f, 0.0f },
                         { "both at once", 0.3f, 0.9f, 0.7f, 0.1f } };
    constexpr int block = 256;
    constexpr float in = 0.5f;
    const auto gainOf = [] (float mix, float makeUp) { return (1.0f - mix) + 2.0f * makeUp * mix; };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        PreparedProcessor fixture (2, 2, 44100.0, block);
        auto& p = fixture.processor;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, block);
        const auto play = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), in, block);

            p.processBlock (buffer, midi);
        };

        p.setParameter (kParamMix, row.mixBefore);
        p.setParameter (kParamMakeUp, row.makeUpBefore);
        play();
        const float before = gainOf (row.mixBefore, row.makeUpBefore) * in;
        EXPECT_NEAR (buffer.getSample (0, block - 1), before, 1.0e-6f) << "the first block takes the values as they are";

        p.setParameter (kParamMix, row.mixAfter);
        p.setParameter (kParamMakeUp, row.makeUpAfter);
        play();
        const float after = gainOf (row.mixAfter, row.makeUpAfter) * in;
        const float largestStep = std::abs (after - before) / (float) block * 2.5f;
        float previous = before, steepest = 0.0f;

        for (int i = 0; i < block; ++i)
        {
            steepest = std::max (steepest, std::abs (buffer.getSample (0, i) - previous));
            previous = buffer.getSample (0, i);
        }

        EXPECT_LE (steepest, largestStep) << "a step inside the glide";
        EXPECT_NEAR (buffer.getSample (0, block - 1), after, 1.0e-6f) << "the block ends at the new values";
        EXPECT_EQ (buffer.getSample (1, block / 2), buffer.getSample (0, block / 2));

        play();
        EXPECT_NEAR (buffer.getSample (0, 0), after, 1.0e-6f);
        EXPECT_NEAR (buffer.getSample (0, block - 1), after, 1.0e-6f);
    }
}

TEST (PluginProcessor, MonoToStereoCopiesTheLeftInputToBothChannels)
{
    PreparedProcessor fixture (1, 2);
    fixture.processor.setParameter (kParamMix, 1.0f);
    fixture.processor.setParameter (kParamMakeUp, 0.5f);

    auto buffer = makeTestBuffer (2, 256);
    const auto left = buffer;
    juce::MidiBuffer midi;
    fixture.processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), left.getSample (0, i));
}

TEST (PluginProcessor, OverlongBlockPassesThrough)
{
    PreparedProcessor fixture;
    fixture.processor.setParameter (kParamMix, 1.0f);
    fixture.processor.setParameter (kParamMakeUp, 1.0f);
    juce::MidiBuffer midi;

    auto longBlock = makeTestBuffer (2, 8193);
    const auto longBefore = longBlock;
    fixture.processor.processBlock (longBlock, midi);
    EXPECT_EQ (longBlock.getSample (0, 100), longBefore.getSample (0, 100));
    EXPECT_EQ (longBlock.getSample (1, 8192), longBefore.getSample (1, 8192));

    auto largest = makeTestBuffer (2, 8192);
    const auto largestBefore = largest;
    fixture.processor.processBlock (largest, midi);
    EXPECT_EQ (largest.getSample (1, 8191), 2.0f * largestBefore.getSample (1, 8191));
}

TEST (PluginProcessor, OddBlockSizesNeverCrash)
{
    PreparedProcessor fixture;
    fixture.processor.setParameter (kParamMix, 0.7f);
    juce::MidiBuffer midi;

    for (const int n : { 0, 1, 3, 511, 4097, 8192 })
    {
        auto buffer = makeTestBuffer (2, n);
        fixture.processor.processBlock (buffer, midi);
        EXPECT_EQ (countNonFinite (buffer), 0) << n;
    }
}

TEST (PluginProcessor, EveryUnitRecoversFromNonFiniteInput)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    setAllUnitsEnabled (p, true);
    p.setParameter (kParamMix, 0.7f);
    p.setParameter (kParamResonance, 1.0f);
    p.setParameter (kParamBitCrush, 0.5f);
    p.setParameter (kParamRateReduction, 0.5f);
    RenderPlayHead head (44100.0, 120.0, 0.0);
    p.setPlayHead (&head);
    juce::MidiBuffer midi;

    auto bad = makeTestBuffer (2, 512);
    bad.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (1, 5, std::numeric_limits<float>::infinity());
    bad.setSample (0, 300, -std::numeric_limits<float>::infinity());
    p.processBlock (bad, midi);

    for (int block = 1; block <= 3; ++block)
    {
        head.setSamplePosition (512 * block);
        auto buffer = makeTestBuffer (2, 512);
        p.processBlock (buffer, midi);
        EXPECT_EQ (countNonFinite (buffer), 0) << "block " << block << " after the bad one";
        EXPECT_GT (buffer.getRMSLevel (0, 0, 512), 1.0e-3);
    }

    p.setPlayHead (nullptr);
}

TEST (PluginProcessor, ANewSampleRateStartsTheBandSplitsAndFiltersWithoutABurst)
{
    struct Change { double from, to; };

    for (const auto kind : { kMultibandAmp, kFilter, kMultibandPan })
        for (const auto change : { Change { 384000.0, 8000.0 }, Change { 192000.0, 44100.0 }, Change { 44100.0, 8000.0 } })
        {
            SCOPED_TRACE (::testing::Message() << g_effect_types[(size_t) kind] << ", " << change.from << " Hz to " << change.to << " Hz");
            ProcessorCore p;
            PreparedProcessor::prepare (p, 2, 2, change.from);
            setAllUnitsEnabled (p, false);
            p.setEffectIsEnabled (kind, true);
            p.setParameter (kParamMix, 1.0f);
            p.setParameter (kParamMakeUp, 0.5f);
            p.dispatchPendingChanges();
            ASSERT_TRUE (eventually ([&] { return ! p.isRenderingEnvelopes(); }));

            // A 100 Hz sine, below both splits, where their state is largest at a high rate; the
            // host changes the rate between two blocks, without a release.
            juce::MidiBuffer midi;
            double rate = change.from, phase = 0.0;
            float before = 0.0f, after = 0.0f;

            for (int block = 0; block < 24; ++block)
            {
                if (block == 20)
                {
                    rate = change.to;
                    p.prepare (rate, 512);
                }

                juce::AudioBuffer<float> buffer (2, 512);
                for (int i = 0; i < 512; ++i, phase += juce::MathConstants<double>::twoPi * 100.0 / rate)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.4f * (float) std::sin (phase));

                p.processBlock (buffer, midi);
                (block < 20 ? before : after) = std::max (block < 20 ? before : after, buffer.getMagnitude (0, 512));
            }

            EXPECT_LT (after, 1.0f) << "peak before the change " << before;
        }
}

TEST (PluginProcessor, NoParameterValueBreaksTheSound)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    setAllUnitsEnabled (p, true);
    RenderPlayHead head (44100.0, 120.0, 0.0);
    p.setPlayHead (&head);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 100);
    int position = 0;

    for (const int mode : { kHostSynced, kNoteTriggeredOneShot, kFree })
    {
        for (int k = 0; k < kNumEffectTypes; ++k)
            p.setCycleMode (mode, (EffectType) (k));

        for (const float value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f })
        {
            SCOPED_TRACE (::testing::Message() << "mode " << mode << ", every parameter set to " << value);

            for (int i = 0; i < kNumParams; ++i)
            {
                p.setParameter (i, 0.5f);
                p.setParameter (i, value);
            }

            p.dispatchPendingChanges();

            for (int block = 0; block < 3; ++block)
            {
                head.setSamplePosition (position += 512);
                auto buffer = makeTestBuffer (2, 512);
                p.processBlock (buffer, midi); // returns: nothing loops on a value
                EXPECT_EQ (countNonFinite (buffer), 0);
            }

            for (int i = 0; i < kNumParams; ++i)
                EXPECT_TRUE (p.getParameterValue (i) >= 0.0 && p.getParameterValue (i) <= 1.0) << i;
        }
    }

    p.setPlayHead (nullptr);
}

TEST (PluginProcessor, PublishesPlayHeadAndKeepsLastValidTempo)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    juce::MidiBuffer midi;
    auto buffer = makeTestBuffer (2, 64);

    RenderPlayHead head (44100.0, 97.0, 8.0);
    head.setSamplePosition (44100);
    p.setPlayHead (&head);
    p.processBlock (buffer, midi);
    const auto& host = p.getHostValues();
    EXPECT_EQ (host.bpm.load(), 97.0);
    EXPECT_DOUBLE_EQ (host.ppqPosition.load(), 8.0 + 97.0 / 60.0);
    EXPECT_TRUE (host.isPlaying.load());

    // A tempo of zero, below zero or not a number is never taken.
    for (const double badTempo : { 0.0, -10.0, std::numeric_limits<double>::quiet_NaN() })
    {
        RenderPlayHead badHead (44100.0, badTempo, 0.0);
        p.setPlayHead (&badHead);
        p.processBlock (buffer, midi);
        EXPECT_EQ (host.bpm.load(), 97.0);
    }

    // Without a play head the values stay as they are.
    p.setPlayHead (nullptr);
    p.processBlock (buffer, midi);
    EXPECT_EQ (host.bpm.load(), 97.0);
}

TEST (PluginProcessor, TwoInstancesOnTwoThreadsEachFollowTheirOwnHost)
{
    // Two tracks of one host process, played at once on two threads, with different tempos and
    // positions (Ardour shifts each track by its latency compensation). Each instance must keep
    // its own: its units' cycle length and play position follow its own host only.
    struct Track
    {
        double bpm = 0.0, startPpq = 0.0;
        PreparedProcessor fixture;
        int mismatches = 0;
    };

    Track tracks[2];
    tracks[0].bpm = 100.0;
    tracks[0].startPpq = 1.0;
    tracks[1].bpm = 150.0;
    tracks[1].startPpq = 2.5;
    constexpr int block = 256, blocks = 400;

    for (auto& track : tracks)
    {
        auto& p = track.fixture.processor;
        p.setEffectIsEnabled (kAmp, true);
        p.setTempo (0, kAmp); // one quarter note per cycle
    }

    const auto play = [] (Track& track)
    {
        auto& p = track.fixture.processor;
        RenderPlayHead head (44100.0, track.bpm, track.startPpq);
        p.setPlayHead (&head);
        juce::MidiBuffer midi;
        auto buffer = makeTestBuffer (2, block);

        for (int i = 0; i < blocks; ++i)
        {
            head.setSamplePosition ((juce::int64) i * block);
            p.processBlock (buffer, midi);
            const double expectedPpq = track.startPpq + (double) i * block * track.bpm / (60.0 * 44100.0);

            if (p.getHostValues().bpm.load() != track.bpm || std::abs (p.getHostValues().ppqPosition.load() - expectedPpq) > 1.0e-9)
                ++track.mismatches;
        }

        p.setPlayHead (nullptr);
    };

    std::thread other (play, std::ref (tracks[1]));
    play (tracks[0]);
    other.join();

    for (auto& track : tracks)
    {
        SCOPED_TRACE (::testing::Message() << track.bpm << " BPM");
        auto& p = track.fixture.processor;
        EXPECT_EQ (track.mismatches, 0);

        // The last block started at its own position in the beat and ran at its own pace through
        // the table it played (one for another tempo, when its successor had not come yet, is
        // read at the cycle's pace).
        const double lastPpq = track.startPpq + (double) (blocks - 1) * block * track.bpm / (60.0 * 44100.0);
        const int length = p.getUnit (kAmp).getEnvelope (0).getCurrentNrOfSamples();
        const double phaseAtEnd = std::fmod (lastPpq + (double) block * track.bpm / (60.0 * 44100.0), 1.0);
        EXPECT_NEAR ((double) p.getUnit (kAmp).getPlayPosition (0), length * phaseAtEnd, 1.5);

        // Each wants tables for its own tempo.
        EXPECT_EQ (p.getUnit (kAmp).getCycleLength(), (int) ((double) (60.0f * 44100.0f) / track.bpm));
    }
}

namespace
{
    /** A playing host whose tempo changes once, at a sample position; the beat position runs on
        without a jump. */
    class TempoChangePlayHead : public juce::AudioPlayHead
    {
    public:
        TempoChangePlayHead (double rateToUse, double before, double after, juce::int64 changeAt)
            : rate (rateToUse), bpmBefore (before), bpmAfter (after), change (changeAt) {}

        void setSamplePosition (juce::int64 samplePosition) noexcept { position = samplePosition; }

        juce::Optional<PositionInfo> getPosition() const override
        {
            const auto beatsAt = [this] (juce::int64 samples, double bpm) { return (double) samples * bpm / (60.0 * rate); };
            PositionInfo info;
            info.setBpm (position < change ? bpmBefore : bpmAfter);
            info.setTimeInSamples (position);
            info.setPpqPosition (position < change ? beatsAt (position, bpmBefore)
                                                   : beatsAt (change, bpmBefore) + beatsAt (position - change, bpmAfter));
            info.setIsPlaying (true);
            return info;
        }

    private:
        double rate, bpmBefore, bpmAfter;
        juce::int64 change, position = 0;
    };

    /** The Amp unit alone, one quarter note per cycle, its default shape, over a constant input,
        offline (as a bounce) or in real time (as fast as the machine goes all the same). */
    juce::AudioBuffer<float> renderAmp (juce::AudioPlayHead& head, const std::function<void (juce::int64)>& moveHead,
                                        int blockSize, int numSamples, bool offline = true)
    {
        PreparedProcessor fixture (2, 2, 44100.0, blockSize);
        auto& p = fixture.processor;
        p.setEffectIsEnabled (kAmp, true);
        p.setTempo (0, kAmp);
        p.setPlayHead (&head);
        p.setRenderingOffline (offline);

        juce::AudioBuffer<float> out (2, numSamples);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int n = std::min (blockSize, numSamples - start);
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
            block.clear();

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, n);

            moveHead (start);
            p.processBlock (block, midi);
        }

        p.setPlayHead (nullptr);
        return out;
    }

    /** A session at 100 BPM that changes to 150 on its fifth beat, rendered with renderAmp, and
        the same envelope at 150 BPM from the start: the change falls on a beat, so the two are in
        the same place of the cycle block for block. */
    struct TempoStep
    {
        static constexpr double rate = 44100.0;
        static constexpr int block = 441;
        static constexpr juce::int64 change = 4 * 26460; // four beats at 100 BPM
        static constexpr int after = 2 * 44100;

        static juce::AudioBuffer<float> render (bool offline)
        {
            TempoChangePlayHead head (rate, 100.0, 150.0, change);
            return renderAmp (head, [&head] (juce::int64 s) { head.setSamplePosition (s); }, block, (int) change + after, offline);
        }

        static juce::AudioBuffer<float> reference()
        {
            RenderPlayHead steady (rate, 150.0, 0.0);
            return renderAmp (steady, [&steady] (juce::int64 s) { steady.setSamplePosition (s); }, block, after);
        }

        /** The largest difference of a render after the change from the reference, and where the
            first difference over the tolerance lies (-1: none). From the second block on (the first
            still glides from where the old cycle ended, as at every cycle's start); a sample either
            side, as the beat positions of the two renders round apart. */
        static std::pair<float, int> compare (const juce::AudioBuffer<float>& rendered, const juce::AudioBuffer<float>& steady,
                                              float tolerance)
        {
            float largest = 0.0f;
            int firstOff = -1;

            for (int i = block; i < after - 1; ++i)
            {
                const float a = rendered.getSample (0, (int) change + i);
                float d = std::abs (a - steady.getSample (0, i));

                for (const int neighbour : { i - 1, i + 1 })
                    d = std::min (d, std::abs (a - steady.getSample (0, neighbour)));

                if (d > tolerance && firstOff < 0)
                    firstOff = i;

                largest = std::max (largest, d);
            }

            return { largest, firstOff };
        }
    };
}

TEST (PluginProcessor, AnOfflineRenderFollowsATempoChangeAtOnceAndComesOutTheSameEveryTime)
{
    // A bounce is processed as fast as the machine goes, so tables re-rendered a few milliseconds
    // after the tempo changed would arrive hundreds of blocks late, and a different number of blocks
    // late each time. Offline, the block after the change must already play the new tempo's table.
    const auto reference = TempoStep::reference();
    ASSERT_GT (reference.getMagnitude (0, 0, TempoStep::after) - std::abs (reference.getSample (0, TempoStep::after / 2 + 7)), 0.01f)
        << "the envelope must modulate the input for the comparison to mean anything";

    const auto first = TempoStep::render (true);
    const auto second = TempoStep::render (true);
    const auto [largest, firstOff] = TempoStep::compare (first, reference, 0.01f);
    EXPECT_LT (largest, 0.01f) << "first sample off the 150 BPM envelope: " << firstOff << " after the change";

    int differences = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < first.getNumSamples(); ++i)
            differences += first.getSample (ch, i) != second.getSample (ch, i) ? 1 : 0;

    EXPECT_EQ (differences, 0) << "two offline renders of the same session differ";
}

TEST (PluginProcessor, InRealTimeANewTempoSetsThePaceBeforeItsTableArrives)
{
    // In real time nothing waits for the new tempo's table; until it comes the old one is read at
    // the new pace, so the envelope neither runs at the old speed within a block nor jumps back
    // into step at the next. Rendered as fast as the machine goes, the old table plays for many
    // blocks after the change.
    const auto reference = TempoStep::reference();
    const auto rendered = TempoStep::render (false);
    const auto [largest, firstOff] = TempoStep::compare (rendered, reference, 0.01f);
    EXPECT_LT (largest, 0.01f) << "first sample off the 150 BPM envelope: " << firstOff << " after the change";
}

namespace
{
    /** A tempo that glides from one value to another over a stretch of samples, then stays. It
        reports either the tempo at each block's start or, as Ardour does, the ramp's starting
        tempo all through; the position follows the ramp either way. */
    class TempoRampPlayHead : public juce::AudioPlayHead
    {
    public:
        TempoRampPlayHead (double rateToUse, double from, double to, juce::int64 rampLength, bool reportsStartTempo)
            : rate (rateToUse), bpmFrom (from), bpmTo (to), length (rampLength), startTempoOnly (reportsStartTempo) {}

        void setSamplePosition (juce::int64 samplePosition) noexcept { position = samplePosition; }

        juce::Optional<PositionInfo> getPosition() const override
        {
            const double t = (double) std::min (position, length);
            const double slope = (bpmTo - bpmFrom) / (double) length;
            double beats = (bpmFrom * t + 0.5 * slope * t * t) / (60.0 * rate);

            if (position > length)
                beats += (double) (position - length) * bpmTo / (60.0 * rate);

            PositionInfo info;
            info.setBpm (startTempoOnly ? bpmFrom : bpmFrom + slope * t);
            info.setTimeInSamples (position);
            info.setPpqPosition (beats);
            info.setIsPlaying (true);
            return info;
        }

    private:
        double rate, bpmFrom, bpmTo;
        juce::int64 length, position = 0;
        bool startTempoOnly;
    };
}

TEST (PluginProcessor, ATempoRampReportedAsItsStartTempoPlaysAtThePaceOfThePositions)
{
    // Through a ramp from 100 to 150 BPM Ardour reports 100 while the positions follow the ramp.
    // Played at the reported tempo, the envelope ran at 100 BPM within each block and jumped ahead
    // at the next (up to a fifth of the signal on this shape). It must come out as when the host
    // reports the gliding tempo itself.
    constexpr double rate = 44100.0;
    constexpr int block = 441;
    constexpr juce::int64 ramp = 4 * 44100;
    constexpr int total = (int) ramp + 44100;

    const auto render = [] (bool startTempoOnly)
    {
        TempoRampPlayHead head (rate, 100.0, 150.0, ramp, startTempoOnly);
        return renderAmp (head, [&head] (juce::int64 s) { head.setSamplePosition (s); }, block, total, false);
    };

    const auto truthful = render (false);
    const auto asArdour = render (true);
    float largest = 0.0f;
    int where = -1;

    for (int i = block; i < total; ++i)
    {
        const float d = std::abs (asArdour.getSample (0, i) - truthful.getSample (0, i));

        if (d > largest)
        {
            largest = d;
            where = i;
        }
    }

    EXPECT_LT (largest, 0.02f) << "at sample " << where;
}

namespace
{
    struct RateListener : EventListener
    {
        using EventListener::EventListener;
        void receiveEvent (EventType type, int value) override
        {
            EXPECT_EQ (type, sampleRateChanged);
            EXPECT_EQ (value, 0);
            ++count;
        }
        int count = 0;
    };
}

TEST (PluginProcessor, NewSampleRateIsPublishedAndAnnouncedOnOwnAndAllBuses)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    auto otherBus = std::make_shared<EventAggregator> ("other instance");
    RateListener own (p.getEventBus()), other (otherBus);
    p.getEventBus()->registerForEvent (sampleRateChanged, &own);
    otherBus->registerForEvent (sampleRateChanged, &other);

    p.prepare (48000.0, 256);
    EXPECT_EQ (p.getHostValues().sampleRate.load(), 48000.0f);
    EXPECT_EQ (p.getHostValues().sampleRateFactor.load(), 48000.0f * (1.0f / 44100.0f));
    EXPECT_EQ (p.getHostValues().maxExpectedBlockSize.load(), 256);
    p.dispatchPendingChanges(); // announced off the audio thread, by the housekeeping thread or here
    EXPECT_EQ (own.count, 2);   // its own bus, then the global send
    EXPECT_EQ (other.count, 1); // the global send

    // Same rate again: nothing is announced.
    p.prepare (48000.0, 256);
    p.dispatchPendingChanges();
    EXPECT_EQ (own.count, 2);

    // A rate the host sets without preparing again is noticed in block processing.
    p.setBlockSampleRate (44100.0);
    auto buffer = makeTestBuffer (2, 32);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.getHostValues().sampleRate.load(), 44100.0f);
    p.dispatchPendingChanges();
    EXPECT_EQ (own.count, 4);
}

TEST (PluginProcessor, CaptureRingKeepsAtMostItsSize)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    p.setOscilloscopeEnabled (true);
    p.editorOpened();
    ASSERT_TRUE (p.isEditorOpen());

    juce::MidiBuffer midi;
    auto buffer = makeTestBuffer (2, 8000);
    const auto input = buffer;
    p.processBlock (buffer, midi);

    auto& left = p.getScopeCapture()[0];
    EXPECT_EQ (left.available.load(), 8000);
    EXPECT_EQ (left.writeIndex.load(), 8000);
    EXPECT_EQ (left.samples[1234], input.getSample (0, 1234));
    EXPECT_FALSE (left.isSilent.load());

    // 49 more blocks make 400000 samples: past the ring, so available drops to the last block.
    for (int i = 0; i < 49; ++i)
    {
        buffer = input;
        p.processBlock (buffer, midi);
    }
    EXPECT_EQ (left.available.load(), 8000);
    EXPECT_EQ (left.writeIndex.load(), 400000 % ScopeCapture::ringSize);
    // The last block started at 392000: its first 6400 samples filled the ring's end and the
    // rest went to the start.
    EXPECT_EQ (left.samples[ScopeCapture::ringSize - 1], input.getSample (0, 6399));
    EXPECT_EQ (left.samples[0], input.getSample (0, 6400));

    // A silent block marks the capture silent.
    juce::AudioBuffer<float> silence (2, 100);
    silence.clear();
    p.processBlock (silence, midi);
    EXPECT_TRUE (left.isSilent.load());

    // Opening an editor again restarts the capture.
    p.editorClosed();
    EXPECT_FALSE (p.isEditorOpen());
    p.editorOpened();
    EXPECT_EQ (left.available.load(), 0);
    EXPECT_EQ (left.writeIndex.load(), 0);
    EXPECT_EQ (left.readIndex.load(), 0);
}

TEST (PluginProcessor, CaptureRunsOnlyWithAnOpenEditorAndTheScopeOn)
{
    PreparedProcessor fixture;
    auto& p = fixture.processor;
    juce::MidiBuffer midi;
    auto buffer = makeTestBuffer (2, 100);

    p.setOscilloscopeEnabled (true);
    p.processBlock (buffer, midi); // no editor
    EXPECT_EQ (p.getScopeCapture()[0].available.load(), 0);

    // The editor's page switches the capture with the setting: off here.
    p.getProperties()->setValue (PropertyProxy::oscilloscopeKey, false);
    p.setOscilloscopeEnabled (false);
    p.editorOpened();
    p.processBlock (buffer, midi); // scope off
    EXPECT_EQ (p.getScopeCapture()[0].available.load(), 0);
    p.getProperties()->setValue (PropertyProxy::oscilloscopeKey, true);
}

TEST (PluginProcessor, BlockProcessingAllocatesNothing)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    PreparedProcessor fixture;
    auto& p = fixture.processor;
    p.setParameter (kParamMix, 0.6f);
    p.setOscilloscopeEnabled (true);
    p.editorOpened();
    RenderPlayHead head (44100.0, 120.0, 0.0);
    p.setPlayHead (&head);
    auto buffer = makeTestBuffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);

    p.processBlock (buffer, midi); // warm-up

    ScopedAllocationCount allocations;
    for (int i = 0; i < 20; ++i)
        p.processBlock (buffer, midi);
    EXPECT_EQ (allocations.get(), 0u);
    p.setPlayHead (nullptr);
}
