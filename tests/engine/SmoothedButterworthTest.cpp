#include "effects/SmoothedButterworthLowPass.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    /** Steady-state gain of the filter for a sine of frequencyHz: the sine runs long enough for the
        transient to die out, then amplitude is measured by correlation over whole cycles. */
    double measureGain (SmoothedButterworthLowPass& filter, double frequencyHz)
    {
        const auto sampleRate = filter.getSampleRate();
        const auto settle = static_cast<int> (sampleRate * 0.1);
        const auto cycles = std::ceil (frequencyHz * 0.2);
        const auto length = static_cast<int> (std::round (cycles * sampleRate / frequencyHz));
        const auto w = twoPi * frequencyHz / sampleRate;

        for (int i = 0; i < settle; ++i)
            filter.processSample (static_cast<float> (std::sin (w * i)));

        double sinSum = 0.0, cosSum = 0.0;

        for (int i = settle; i < settle + length; ++i)
        {
            const auto y = static_cast<double> (filter.processSample (static_cast<float> (std::sin (w * i))));
            sinSum += y * std::sin (w * i);
            cosSum += y * std::cos (w * i);
        }

        return 2.0 * std::hypot (sinSum, cosSum) / length;
    }

    double toDecibels (double gain) { return 20.0 * std::log10 (gain); }

    struct ResponseCase
    {
        double sampleRate;
        double cutoffHz;
    };

    void PrintTo (const ResponseCase& c, std::ostream* os)
    {
        *os << c.sampleRate << " Hz, cutoff " << c.cutoffHz << " Hz";
    }

    class ButterworthResponse : public ::testing::TestWithParam<ResponseCase> {};

    std::vector<float> noise (int length, unsigned seed)
    {
        std::vector<float> v (static_cast<size_t> (length));

        for (auto& x : v)
        {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float> (seed >> 8) / static_cast<float> (1u << 23) - 1.0f;
        }

        return v;
    }
}

TEST_P (ButterworthResponse, IsThreeDecibelsDownAtItsCutoff)
{
    const auto [sampleRate, cutoff] = GetParam();

    // Designed for 44.1 kHz first, then redesigned for the rate under test.
    SmoothedButterworthLowPass filter (256, 44100.0, cutoff);
    filter.setSampleRate (sampleRate);
    EXPECT_EQ (filter.getCutoff(), cutoff);

    EXPECT_NEAR (toDecibels (measureGain (filter, cutoff)), -3.0103, 0.02);

    filter.reset();
    EXPECT_NEAR (toDecibels (measureGain (filter, cutoff / 8.0)), 0.0, 0.02);

    if (4.0 * cutoff < 0.45 * sampleRate)
    {
        filter.reset();
        EXPECT_LT (toDecibels (measureGain (filter, cutoff * 4.0)), -24.0);
    }
}

INSTANTIATE_TEST_SUITE_P (SmoothedButterworthLowPass, ButterworthResponse,
                          ::testing::Values (ResponseCase { 44100.0, 400.0 },
                                             ResponseCase { 44100.0, 4000.0 },
                                             ResponseCase { 48000.0, 400.0 },
                                             ResponseCase { 48000.0, 4000.0 },
                                             ResponseCase { 96000.0, 400.0 },
                                             ResponseCase { 96000.0, 4000.0 },
                                             ResponseCase { 88200.0, 22000.0 }));

TEST (SmoothedButterworthLowPass, GlideReachesTheNewCutoffAfterTheGlideLength)
{
    for (const int glideLength : { 16, 256 })
    {
        SCOPED_TRACE (glideLength);
        SmoothedButterworthLowPass filter (glideLength, 44100.0, 400.0);
        filter.setCutoff (4000.0);

        for (int k = 1; k <= glideLength; ++k)
        {
            ASSERT_TRUE (filter.isGliding());
            filter.processSample (0.0f);
            EXPECT_NEAR (filter.getCurrentCutoff(), 400.0 + 3600.0 * k / glideLength, 1.0e-9);
        }

        EXPECT_FALSE (filter.isGliding());
        EXPECT_EQ (filter.getCurrentCutoff(), 4000.0);

        // From here on the filter must behave exactly like one designed for 4000 Hz outright, given
        // the same signal state.
        auto designedOutright = filter;
        designedOutright.setup (44100.0, 4000.0);
        auto glided = noise (512, 7u);
        auto direct = glided;
        filter.process (glided.data(), static_cast<int> (glided.size()));
        designedOutright.process (direct.data(), static_cast<int> (direct.size()));
        EXPECT_EQ (glided, direct);
    }
}

TEST (SmoothedButterworthLowPass, GlideRestartsFromWhereAnEarlierGlideHadGot)
{
    SmoothedButterworthLowPass filter (100, 44100.0, 1000.0);
    filter.setCutoff (2000.0);

    for (int i = 0; i < 50; ++i)
        filter.processSample (0.0f);

    EXPECT_NEAR (filter.getCurrentCutoff(), 1500.0, 1.0e-9);
    filter.setCutoff (500.0);
    filter.processSample (0.0f);
    EXPECT_NEAR (filter.getCurrentCutoff(), 1500.0 - 1000.0 / 100.0, 1.0e-9);

    for (int i = 1; i < 100; ++i)
        filter.processSample (0.0f);

    EXPECT_EQ (filter.getCurrentCutoff(), 500.0);
    EXPECT_FALSE (filter.isGliding());
}

TEST (SmoothedButterworthLowPass, GlidingCutoffDoesNotMakeTheOutputJump)
{
    // A 100 Hz sine through a cutoff change between 400 and 4000 Hz. Redesigning a direct-form
    // filter at once makes its output jump; gliding keeps every step close to the sine's own.
    constexpr double sampleRate = 44100.0;
    const auto w = twoPi * 100.0 / sampleRate;

    const auto largestStepAcrossChange = [&] (int glideLength, double from, double to)
    {
        SmoothedButterworthLowPass filter (glideLength, sampleRate, from);
        float previous = 0.0f;
        double largest = 0.0;

        for (int i = 0; i < 8000; ++i)
        {
            if (i == 4000)
                filter.setCutoff (to);

            const auto y = filter.processSample (static_cast<float> (std::sin (w * i)));

            if (i >= 3000)
                largest = std::max (largest, static_cast<double> (std::abs (y - previous)));

            previous = y;
        }

        return largest;
    };

    const auto sineStep = 2.0 * std::sin (w / 2.0);

    for (const auto& [from, to] : { std::pair { 400.0, 4000.0 }, std::pair { 4000.0, 400.0 } })
    {
        SCOPED_TRACE (from);
        const auto glided = largestStepAcrossChange (256, from, to);
        const auto abrupt = largestStepAcrossChange (0, from, to);
        EXPECT_LT (glided, 4.0 * sineStep);
        EXPECT_LT (glided, abrupt / 5.0);
    }
}

TEST (SmoothedButterworthLowPass, CutoffsOutsideTheBandStayStable)
{
    for (const double cutoff : { 0.0, -50.0, 22050.0, 30000.0 })
    {
        SCOPED_TRACE (cutoff);
        SmoothedButterworthLowPass filter (16, 44100.0, 1000.0);
        filter.setCutoff (cutoff);
        auto signal = noise (44100, 3u);
        filter.process (signal.data(), static_cast<int> (signal.size()));

        for (const auto y : signal)
            ASSERT_LT (std::abs (y), 4.0f);
    }
}

TEST (SmoothedButterworthLowPass, ProcessingAndRedesignAllocateNothing)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    SmoothedButterworthLowPass filter (256, 44100.0, 400.0);
    auto signal = noise (1024, 11u);

    ScopedAllocationCount allocations;
    filter.setCutoff (4000.0);
    filter.process (signal.data(), 512);
    filter.setup (96000.0, 4000.0);
    filter.setSampleRate (48000.0);
    filter.reset();
    filter.process (signal.data() + 512, 512);
    EXPECT_EQ (allocations.get(), 0u);
}
