#include "processor/HostPositionTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using Info = juce::AudioPlayHead::PositionInfo;

    juce::Optional<Info> report (double bpm, double ppq, bool playing)
    {
        Info info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    const juce::Optional<Info> nothing;
}

TEST (HostPositionTracker, AdvancesBetweenReportsAndTakesEveryReport)
{
    // A host that reports only changes (LV2): 140 BPM, 512-sample blocks at 48 kHz.
    constexpr double rate = 48000.0;
    constexpr double quarterNotesPerBlock = 512.0 * 140.0 / (60.0 * rate);
    HostPositionTracker tracker;
    HostPositionTracker::Values v;

    EXPECT_FALSE (tracker.nextBlock (nothing, 512, rate, v)) << "nothing is known before the first report";

    ASSERT_TRUE (tracker.nextBlock (report (140.0, 8.0, true), 512, rate, v));
    EXPECT_EQ (v.bpm, 140.0);
    EXPECT_TRUE (v.hasTempo);
    EXPECT_EQ (v.ppqPosition, 8.0);
    EXPECT_TRUE (v.isPlaying);

    for (int block = 1; block <= 100; ++block)
    {
        ASSERT_TRUE (tracker.nextBlock (nothing, 512, rate, v));
        EXPECT_NEAR (v.ppqPosition, 8.0 + block * quarterNotesPerBlock, 1.0e-9) << block;
        EXPECT_EQ (v.bpm, 140.0);
        EXPECT_TRUE (v.isPlaying);
    }

    // A locate: the report wins over the advanced position.
    ASSERT_TRUE (tracker.nextBlock (report (100.0, 2.0, true), 256, rate, v));
    EXPECT_EQ (v.ppqPosition, 2.0);
    ASSERT_TRUE (tracker.nextBlock (nothing, 256, rate, v));
    EXPECT_NEAR (v.ppqPosition, 2.0 + 256.0 * 100.0 / (60.0 * rate), 1.0e-12);

    // Stopped: the position stays where the report put it.
    ASSERT_TRUE (tracker.nextBlock (report (100.0, 5.0, false), 512, rate, v));
    ASSERT_TRUE (tracker.nextBlock (nothing, 512, rate, v));
    EXPECT_EQ (v.ppqPosition, 5.0);
    EXPECT_FALSE (v.isPlaying);
}

TEST (HostPositionTracker, KeepsTheLastUsableTempoAndPosition)
{
    HostPositionTracker tracker;
    HostPositionTracker::Values v;
    ASSERT_TRUE (tracker.nextBlock (report (90.0, 4.0, true), 100, 44100.0, v));

    for (const double bad : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        ASSERT_TRUE (tracker.nextBlock (report (bad, bad, true), 100, 44100.0, v));
        EXPECT_EQ (v.bpm, 90.0) << bad;
        EXPECT_TRUE (std::isfinite (v.ppqPosition)) << bad;
    }

    // A report without a tempo at all: nothing to advance with, nothing published as tempo.
    HostPositionTracker fresh;
    Info noTempo;
    noTempo.setIsPlaying (true);
    noTempo.setPpqPosition (1.0);
    ASSERT_TRUE (fresh.nextBlock (noTempo, 100, 44100.0, v));
    EXPECT_FALSE (v.hasTempo);
    ASSERT_TRUE (fresh.nextBlock (nothing, 100, 44100.0, v));
    EXPECT_EQ (v.ppqPosition, 1.0);
}

TEST (HostPositionTracker, ThePaceIsWhatTheReportedPositionsMoveAtWhileTheReportedTempoStaysTheSame)
{
    // 512-sample blocks at 48 kHz, each block reported. Ardour reports a tempo ramp's starting
    // tempo all through the ramp while the positions follow it; the pace must follow the positions
    // there, and be the reported tempo exactly wherever the positions agree with it.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto quarters = [] (double bpm) { return block * bpm / (60.0 * rate); };

    struct Row
    {
        const char* what;
        double reportedBpm, movingBpm; // the tempo reported, and the one the positions move at
        bool withTime;                 // reports carry the sample position
        juce::int64 timeJump;          // added to the sample position of the last report
        double ppqJump;                // added to the position of the last report
        double expectedPace;
    };

    const Row rows[] = {
        { "steady", 120.0, 120.0, true, 0, 0.0, 120.0 },
        { "a ramp reported as its start", 100.0, 130.0, true, 0, 0.0, 130.0 },
        { "the same without sample positions", 100.0, 130.0, false, 0, 0.0, 130.0 },
        { "rounding within a thousandth", 120.0, 120.05, true, 0, 0.0, 120.0 },
        { "a loop's jump back", 100.0, 100.0, true, 0, -4.0, 100.0 },
        { "a locate the sample positions show", 100.0, 100.0, true, 3000, 0.005, 100.0 },
        { "a locate far ahead", 100.0, 100.0, false, 0, 8.0, 100.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        HostPositionTracker tracker;
        HostPositionTracker::Values v;

        for (int b = 0; b < 10; ++b)
        {
            const bool last = b == 9;
            Info info;
            info.setBpm (row.reportedBpm);
            info.setPpqPosition (b * quarters (row.movingBpm) + (last ? row.ppqJump : 0.0));
            info.setIsPlaying (true);

            if (row.withTime)
                info.setTimeInSamples ((juce::int64) b * block + (last ? row.timeJump : 0));

            ASSERT_TRUE (tracker.nextBlock (info, block, rate, v));
            EXPECT_EQ (v.bpm, row.reportedBpm) << "the reported tempo is passed on as it is";
        }

        EXPECT_NEAR (v.paceBpm, row.expectedPace, 1.0e-6);
    }

    // A tempo step is taken from the report at once, and the first block of a transport that has
    // just started has no pace but the reported tempo.
    HostPositionTracker tracker;
    HostPositionTracker::Values v;
    ASSERT_TRUE (tracker.nextBlock (report (100.0, 0.0, true), block, rate, v));
    EXPECT_EQ (v.paceBpm, 100.0);
    ASSERT_TRUE (tracker.nextBlock (report (150.0, quarters (100.0), true), block, rate, v));
    EXPECT_EQ (v.paceBpm, 150.0);
    ASSERT_TRUE (tracker.nextBlock (report (150.0, quarters (100.0) + quarters (150.0), true), block, rate, v));
    EXPECT_EQ (v.paceBpm, 150.0);
}

TEST (HostPositionTracker, AWholeBeatReportedWhileTheTransportRunsOnIsTheHostsRounding)
{
    // Qtractor reports the beat it is in, rounded down, on the first block that starts in it, with
    // its sample count. 512-sample blocks at 48 kHz, 140 BPM; in 6/8 the beats are eighth notes.
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    for (const int unit : { 4, 8 })
    {
        SCOPED_TRACE (unit);
        const double beat = 4.0 / unit, perBlock = block * 140.0 / (60.0 * rate);
        const auto rounded = [&] (juce::int64 time, double ppq)
        {
            Info info;
            info.setBpm (140.0);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { unit == 4 ? 4 : 6, unit });
            info.setPpqPosition (std::floor (ppq / beat) * beat);
            info.setTimeInSamples (time);
            info.setIsPlaying (true);
            return juce::Optional<Info> (info);
        };

        HostPositionTracker tracker;
        HostPositionTracker::Values v;
        double exact = 0.0, lastWhole = -1.0;

        for (int b = 0; b < 400; ++b, exact += perBlock)
        {
            const bool newBeat = std::floor (exact / beat) != lastWhole;
            lastWhole = std::floor (exact / beat);
            ASSERT_TRUE (tracker.nextBlock (newBeat ? rounded ((juce::int64) b * block, exact) : nothing, block, rate, v));
            ASSERT_NEAR (v.ppqPosition, exact, 1.0e-9) << b;
            ASSERT_EQ (v.paceBpm, 140.0) << b;
        }

        // A locate to the middle of a beat (the sample count jumps): taken as reported, and the
        // rounding is read again from there.
        const juce::int64 later = 1000 * block;
        ASSERT_TRUE (tracker.nextBlock (rounded (later, 40.5 * beat), block, rate, v));
        EXPECT_EQ (v.ppqPosition, 40.0 * beat);
        ASSERT_TRUE (tracker.nextBlock (nothing, block, rate, v));
        EXPECT_NEAR (v.ppqPosition, 40.0 * beat + perBlock, 1.0e-9);

        // A whole beat outside the beat the position runs in is a correction, not rounding.
        ASSERT_TRUE (tracker.nextBlock (rounded (later + 2 * block, 43.0 * beat), block, rate, v));
        EXPECT_EQ (v.ppqPosition, 43.0 * beat);
    }
}
