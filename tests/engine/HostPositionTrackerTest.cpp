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
