/*
 * Tests a low-pass filter from the outside, by feeding it sines, silence and noise and judging the
 * samples and cutoffs that come back. Silence is enough to step a glide, because the cutoff moves
 * with each processed sample. Other tests bound the output step during a cutoff change, the output
 * for cutoffs outside the band and the allocations while processing. The last part runs two
 * filters through processPair beside two twins processed alone in equal blocks and demands equal
 * samples, so both paths must change together.
 */
#include "effects/SmoothedButterworthLowPass.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    /** Steady-state gain of the filter for a sine of frequencyHz: the sine runs long enough for the
        transient to die out, then amplitude is measured by correlation over whole cycles. */
    double measureGain (SmoothedButterworthLowPass& filter, double frequencyHz)
    {
        // Skips 0.1 s, then correlates over at least 0.2 s rounded up to whole cycles. For 400 Hz
        // at 44.1 kHz that is 4410 samples of settling, then 80 cycles in 8820 samples. A partial
        // cycle would leave a remainder in the sums and bias the gain.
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

        // Over whole cycles the sums are length / 2 times the in-phase and quadrature parts of the
        // output. Their hypotenuse, scaled back, is the amplitude whatever phase shift the filter
        // adds, and the input amplitude is 1, so this is the gain.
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
            // Unsigned overflow wraps, which this generator relies on. With a 32-bit unsigned the
            // shift leaves 24 bits, which a float holds exactly, and the scaling maps them to [-1,
            // 1).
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

    // A second-order Butterworth is down by 10 log10 (1 + 4^4), about 24.1 dB, at four times its
    // cutoff. With 22000 Hz at 88.2 kHz the probe would be 88000 Hz against a limit of 39690, so
    // that case skips it.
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

        // The cutoff moves by an equal number of Hz per sample. With a glide of 16 the first
        // sample brings 400 to 625 Hz and the sixteenth reaches 4000; a glide is still reported
        // before that last sample.
        for (int k = 1; k <= glideLength; ++k)
        {
            ASSERT_TRUE (filter.isGliding());
            filter.processSample (0.0f);
            EXPECT_NEAR (filter.getCurrentCutoff(), 400.0 + 3600.0 * k / glideLength, 1.0e-9);
        }

        EXPECT_FALSE (filter.isGliding());
        // Compared exactly, unlike the steps before: the glide must end on the target itself and
        // not on a sum that carries rounding errors.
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
    // Half of the first glide is done, so the cutoff is 1500 Hz. The new target starts a full
    // glide of 100 samples from there, 1000 Hz down in steps of 10, so the next sample gives 1490.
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

            // Steps count from 1000 samples before the change, when the start-up transient is
            // over, so the sine's normal motion is part of the largest step.
            if (i >= 3000)
                largest = std::max (largest, static_cast<double> (std::abs (y - previous)));

            previous = y;
        }

        return largest;
    };

    // Neighbouring samples of a unit sine differ by at most 2 sin (w / 2), here about 0.0142, so
    // the glided output has to keep its steps below about 0.057.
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
    // Zero and -50 lie below the usable band, 22050 is exactly half the sample rate and 30000 is
    // above it. The glide is over after 16 samples, so nearly the whole second of noise runs at
    // the requested extreme.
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

    // Counting starts once the filter and the noise buffer exist. The first 512 samples hold the
    // whole 256-sample glide and a steady stretch after it.
    ScopedAllocationCount allocations;
    filter.setCutoff (4000.0);
    filter.process (signal.data(), 512);
    filter.setup (96000.0, 4000.0);
    filter.setSampleRate (48000.0);
    filter.reset();
    filter.process (signal.data() + 512, 512);
    EXPECT_EQ (allocations.get(), 0u);
}

// --- two channels together -----------------------------------------------------------------------

namespace
{
    /** How the two channels' filters stand before and between the blocks of a pair test. */
    struct PairCase
    {
        const char* name;
        double leftCutoffHz;    ///< set on the left filter before the first block (a glide when it moves)
        double rightCutoffHz;   ///< likewise on the right filter
        int leftHeadStart;      ///< samples the left filter alone processes first (puts the glides out of step)
        bool nonFiniteLeft;     ///< a burst of non-numbers in the left channel
        int stride;             ///< 1: two buffers; 2: one interleaved buffer
    };

    void PrintTo (const PairCase& c, std::ostream* os) { *os << c.name; }

    class ButterworthPair : public ::testing::TestWithParam<PairCase> {};
}

TEST_P (ButterworthPair, GivesEachChannelWhatItsOwnFilterGives)
{
    // The pair must round exactly as each filter alone, whatever the glides and the input do, and
    // leave each filter in the same state (checked by the samples of later blocks).
    const auto c = GetParam();
    SmoothedButterworthLowPass left (256, 48000.0, 1000.0), right (256, 48000.0, 1000.0);
    SmoothedButterworthLowPass leftAlone (256, 48000.0, 1000.0), rightAlone (256, 48000.0, 1000.0);

    auto l = noise (2000, 1u);
    auto r = noise (2000, 2u);

    // The burst alternates NaN and minus infinity from index 300 to 309. The cases that use it
    // have no head start, so it falls inside the 300-sample block covering 193 to 492. The
    // expected copies are taken afterwards and hold the same burst.
    if (c.nonFiniteLeft)
        for (size_t i = 300; i < 310; ++i)
            l[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();

    auto expectedLeft = l;
    auto expectedRight = r;

    for (auto* f : { &left, &leftAlone })
        f->setCutoff (c.leftCutoffHz);

    for (auto* f : { &right, &rightAlone })
        f->setCutoff (c.rightCutoffHz);

    // With a head start of 100 the left glide ends at sample 256 and the right one, which begins
    // at sample 100, at 356. The pair then meets both filters gliding, one gliding and neither.
    left.process (l.data(), c.leftHeadStart);
    leftAlone.process (expectedLeft.data(), c.leftHeadStart);

    // Blocks of these sizes, each filter alone and the pair (the recovery from non-numbers counts
    // its interval from the start of each call).
    std::vector<float> interleaved (4000);
    // The sizes repeat after 1012 samples, and the final block is cut to what is left of the 2000:
    // 488 samples when there is no head start.
    const int sizes[] = { 1, 63, 64, 65, 300, 7, 512 };
    int start = c.leftHeadStart;

    for (int b = 0; start < 2000; ++b)
    {
        const int n = std::min (sizes[b % 7], 2000 - start);
        leftAlone.process (expectedLeft.data() + start, n);
        rightAlone.process (expectedRight.data() + start, n);

        if (c.stride == 1)
        {
            SmoothedButterworthLowPass::processPair (left, right, l.data() + start, r.data() + start, n);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                interleaved[(size_t) (2 * i)] = l[(size_t) (start + i)];
                interleaved[(size_t) (2 * i + 1)] = r[(size_t) (start + i)];
            }

            SmoothedButterworthLowPass::processPair (left, right, interleaved.data(), interleaved.data() + 1, n, 2);

            for (int i = 0; i < n; ++i)
            {
                l[(size_t) (start + i)] = interleaved[(size_t) (2 * i)];
                r[(size_t) (start + i)] = interleaved[(size_t) (2 * i + 1)];
            }
        }

        start += n;
    }

    for (size_t i = 0; i < l.size(); ++i)
    {
        // NaN equals nothing, not even itself, so it needs its own check. The right channel has
        // none: it must stay numeric even when the left carries the burst.
        if (std::isnan (expectedLeft[i]))
            ASSERT_TRUE (std::isnan (l[i])) << "left, sample " << i;
        else
            ASSERT_EQ (l[i], expectedLeft[i]) << "left, sample " << i;

        ASSERT_EQ (r[i], expectedRight[i]) << "right, sample " << i;
    }

    EXPECT_EQ (left.getCurrentCutoff(), leftAlone.getCurrentCutoff());
    EXPECT_EQ (right.getCurrentCutoff(), rightAlone.getCurrentCutoff());
    EXPECT_FALSE (left.isGliding() || right.isGliding());
}

INSTANTIATE_TEST_SUITE_P (
    SmoothedButterworthLowPass, ButterworthPair,
    ::testing::Values (PairCase { "steady", 1000.0, 1000.0, 0, false, 1 },
                       PairCase { "steady, interleaved", 1000.0, 1000.0, 0, false, 2 },
                       PairCase { "gliding alike", 3000.0, 3000.0, 0, false, 1 },
                       PairCase { "gliding to different cutoffs", 3000.0, 200.0, 0, false, 2 },
                       PairCase { "glides out of step", 3000.0, 3000.0, 100, false, 1 },
                       PairCase { "one glides, one does not", 1000.0, 5000.0, 0, false, 1 },
                       PairCase { "non-numbers in the left channel", 1000.0, 1000.0, 0, true, 1 },
                       PairCase { "non-numbers while gliding", 4000.0, 4000.0, 0, true, 2 }));
