/*
 * Exercises a multi-model audio filter and compares its output with values worked out
 * independently or with a second filter that has the same history. The filters read their host
 * values from one shared object, so a test sets the sample rate there for its own scope before it
 * runs any audio. A requested model only becomes active when it is switched in, either directly by
 * the helper struct or by the next processed block. Filters carry state from block to block, so
 * exact comparisons need both sides to start fresh and receive the same samples. The last tests
 * hold the two-channel calls to what two separate filters give.
 */
#include "effects/MultiModeFilter.h"
#include "processor/globalStuff.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    // Repeatable white noise from a linear congruential generator whose unsigned arithmetic wraps
    // by definition. Equal seeds give equal signals, which the sample-exact comparisons depend on.
    std::vector<float> noise (int length, unsigned seed)
    {
        std::vector<float> v (static_cast<size_t> (length));

        for (auto& x : v)
        {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly. Dividing by 2^23 gives 0 up to just under 2, so
            // the result lies in [-1, 1): a shifted value of 0 becomes -1 and 8388608 becomes 0.
            x = static_cast<float> (seed >> 8) / static_cast<float> (1u << 23) - 1.0f;
        }

        return v;
    }

    // Full-scale sine starting at phase 0. The phase is computed in double from the index rather
    // than accumulated, so it doesn't drift over the ten-second signals.
    std::vector<float> sine (int length, double frequencyHz, double sampleRate)
    {
        std::vector<float> v (static_cast<size_t> (length));

        for (size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<float> (std::sin (twoPi * frequencyHz * static_cast<double> (i) / sampleRate));

        return v;
    }

    // Root mean square over the half-open range [from, to). The range must not be empty, since the
    // sum is divided by its length.
    double rms (const std::vector<float>& v, size_t from, size_t to)
    {
        double sum = 0.0;

        for (auto i = from; i < to; ++i)
            sum += static_cast<double> (v[i]) * static_cast<double> (v[i]);

        return std::sqrt (sum / static_cast<double> (to - from));
    }

    /** The host values every filter of these tests reads. */
    HostValues& testHost()
    {
        // Built at the first call and then shared by the whole test program, so a rate left
        // changed by one test would reach the next one. SampleRateScope exists to prevent that.
        static HostValues values;
        return values;
    }

    /** Sets the tests' host sample rate and puts the old value back afterwards. */
    class SampleRateScope
    {
    public:
        // The old rate is read in the initialiser list, before the body overwrites it. Scopes that
        // nest therefore unwind to the right value in reverse order.
        explicit SampleRateScope (float rate) : saved (testHost().sampleRate.load()) { testHost().setSampleRate (rate); }
        ~SampleRateScope() { testHost().setSampleRate (saved); }

    private:
        float saved;
    };

    /** A filter with the given model already switched in. */
    struct ModelFilter
    {
        // setFilterType alone leaves the change waiting for the next block. switchType takes it at
        // once, so the model is already active before any processing call, including the internal
        // ones.
        explicit ModelFilter (int model)
        {
            filter.setFilterType (model);
            filter.switchType();
        }

        MultiModeFilter filter { testHost() };
    };

    /** Runs a signal through filterBlock with a constant cutoff, in blocks of 512. */
    std::vector<float> runConstant (MultiModeFilter& filter, std::vector<float> signal, float cutoff,
                                    float resonance, float drive)
    {
        // One block's worth of cutoffs serves every block, because the value is constant and no
        // block is longer than 512.
        const std::vector<float> cutoffs (512, cutoff);

        for (size_t start = 0; start < signal.size(); start += 512)
        {
            // The last block takes what is left: 44100 samples make 86 blocks of 512 and one of
            // 68. The filter's state carries over from block to block, so the signal is treated as
            // continuous.
            const auto n = static_cast<int> (std::min<size_t> (512, signal.size() - start));
            filter.filterBlock (signal.data() + start, n, cutoffs.data(), resonance, drive);
        }

        return signal;
    }

    /** Gain in dB of a model for a sine, measured by filterBlock at the tests' host sample rate. */
    double toneGainDb (int model, double frequencyHz, float cutoff, float resonance)
    {
        const double sampleRate = testHost().sampleRate.load();
        ModelFilter m (model);
        // One second of signal. Half a second of the whole-hertz tones used here holds a whole
        // number of periods (50 at 100 Hz), so the correlation below isn't skewed by a partial
        // one.
        const auto length = static_cast<int> (sampleRate);
        const auto out = runConstant (m.filter, sine (length, frequencyHz, sampleRate), cutoff, resonance, 0.0f);

        // Correlate over the second half, after the transient.
        const auto w = twoPi * frequencyHz / sampleRate;
        // Sine and cosine parts of the output at the test frequency. Both are needed because the
        // filter shifts the phase by an unknown amount.
        double s = 0.0, c = 0.0;

        for (auto i = static_cast<size_t> (length / 2); i < static_cast<size_t> (length); ++i)
        {
            s += static_cast<double> (out[i]) * std::sin (w * static_cast<double> (i));
            c += static_cast<double> (out[i]) * std::cos (w * static_cast<double> (i));
        }

        // A sine of amplitude A correlates to A * N / 2 over N samples, so 2 * hypot / N gives A
        // back whatever its phase. A = 0.5 gives -6.02 dB. N is written as length - length / 2 so
        // that it also counts correctly for odd lengths.
        return 20.0 * std::log10 (2.0 * std::hypot (s, c) / (length - length / 2));
    }
}

// --- drive gains --------------------------------------------------------------------------------

namespace
{
    // One row of the drive table: inputGain is the factor expected in front of the model and
    // outputGain the make-up factor expected behind it. The test unpacks the row by position, so
    // the order of the fields matters.
    struct DriveCase
    {
        int model;
        float drive;
        float inputGain;
        float outputGain;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // DriveCase. Without it a failing parameter is shown as raw bytes.
    void PrintTo (const DriveCase& c, std::ostream* os)
    {
        *os << "model " << c.model << ", drive " << c.drive;
    }

    class MultiModeFilterDrive : public ::testing::TestWithParam<DriveCase> {};
}

TEST_P (MultiModeFilterDrive, ScalesBeforeAndAfterTheModel)
{
    // The model is non-linear, so its output for a driven signal equals that of the undriven filter
    // fed the pre-scaled signal only when the scaling is exactly the expected gain; the result must
    // then carry exactly the expected make-up gain.
    const auto [model, drive, inputGain, outputGain] = GetParam();
    const auto input = noise (256, 5u);

    // Two separate filters, because each run changes the state; a second run on the same filter
    // would not start from silence.
    ModelFilter driven (model);
    auto out = input;
    driven.filter.filterStaticBlockInternal (out.data(), 256, 0.3f, 0.7f, drive);

    ModelFilter undriven (model);
    auto reference = input;

    // The scaling is done in float, sample by sample, since the comparison below allows no
    // rounding difference.
    for (auto& x : reference)
        x *= inputGain;

    // Drive 0 has to mean a gain of exactly 1 on both sides of the model, or the reference itself
    // would be scaled.
    undriven.filter.filterStaticBlockInternal (reference.data(), 256, 0.3f, 0.7f, 0.0f);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], reference[i] * outputGain) << "sample " << i;
}

// The input gains fit 1 + 12 * d * d (13 at drive 1, 4 at drive 0.5), and for the diode ladder 1 +
// 6 * d * d (7 and 2.5). The make-up gain is 2 / (sqrt (g) + g), so g = 4 gives 2 / (2 + 4) =
// 0.333 and g = 13 gives about 0.120. The diode ladder takes the plain reciprocal, 1 / 7 at full
// drive.
INSTANTIATE_TEST_SUITE_P (
    MultiModeFilter, MultiModeFilterDrive,
    ::testing::Values (DriveCase { MultiModeFilter::transistorLadder, 1.0f, 13.0f, 2.0f / (std::sqrt (13.0f) + 13.0f) },
                       DriveCase { MultiModeFilter::twoPole, 1.0f, 13.0f, 2.0f / (std::sqrt (13.0f) + 13.0f) },
                       DriveCase { MultiModeFilter::diodeLadder, 1.0f, 7.0f, 1.0f / 7.0f },
                       DriveCase { MultiModeFilter::diodeLadder, 0.5f, 2.5f, 1.0f / 2.5f },
                       DriveCase { MultiModeFilter::svfLowPass, 0.5f, 4.0f, 2.0f / (2.0f + 4.0f) },
                       DriveCase { MultiModeFilter::svfPeak, 1.0f, 13.0f, 2.0f / (std::sqrt (13.0f) + 13.0f) },
                       DriveCase { 8, 1.0f, 13.0f, 2.0f / (std::sqrt (13.0f) + 13.0f) }));

// --- state-variable coefficient -----------------------------------------------------------------

namespace
{
    struct SvfCoefficientCase
    {
        float sampleRate;
        float cutoff;
        // The cutoff after scaling for the sample rate, in hertz relative to a fixed 44.1 kHz. It
        // is not the frequency heard: cutoff 0.5 means 10 kHz, but at 48 kHz the value is 4593.75.
        float expectedCutoffHz;
    };

    void PrintTo (const SvfCoefficientCase& c, std::ostream* os)
    {
        *os << c.sampleRate << " Hz, cutoff " << c.cutoff;
    }

    class MultiModeFilterSvfCoefficient : public ::testing::TestWithParam<SvfCoefficientCase> {};
}

TEST_P (MultiModeFilterSvfCoefficient, FollowsTheScaledCutoff)
{
    const auto [sampleRate, cutoff, expectedHz] = GetParam();
    SampleRateScope rate (sampleRate);
    // The coefficient is always taken against 44100, and the scaled cutoff makes up for the real
    // rate. At 48 kHz the model runs on pairs at 96 kHz, and 10000 / 96000 equals 4593.75 / 44100,
    // so the tangent is the one the real rate needs.
    const auto expectedG = std::tan (3.14159265358979323846 * expectedHz / 44100.0);

    // Both entry points must arrive at the same coefficient. Each pass builds a new filter, so
    // nothing computed by the first can satisfy the second.
    for (const bool perSample : { true, false })
    {
        SCOPED_TRACE (perSample ? "per-sample cutoff" : "static cutoff");
        ModelFilter m (MultiModeFilter::svfLowPass);
        auto signal = noise (64, 1u);
        const std::vector<float> cutoffs (64, cutoff);

        if (perSample)
            m.filter.filterBlock (signal.data(), 64, cutoffs.data(), 0.2f, 0.0f);
        else
            m.filter.filterStaticBlock (signal.data(), 64, cutoff, 0.2f, 0.0f);

        // The state read here is what the block's last sample left behind. By then the per-sample
        // path has moved past its first midpoint, which still averages with the cutoff remembered
        // from before the block.
        const auto* svf = m.filter.getSvfState();
        ASSERT_NE (svf, nullptr);
        EXPECT_FLOAT_EQ (svf->cutoffHz, expectedHz);
        // The tolerance is relative, one millionth of the expected value, so it is equally strict
        // for small and large coefficients.
        EXPECT_NEAR (svf->g, expectedG, 1.0e-6 * expectedG);
        // The damping is one minus the resonance here: 1 - 0.2 = 0.8.
        EXPECT_FLOAT_EQ (svf->r, 0.8f);
    }
}

// Up to 80 kHz the factor is 22050 / rate, above it 44100 / rate. That gives 0.5 at 44.1 kHz and
// again at 88.2 kHz, so both expect 5000 Hz for cutoff 0.5; 48 and 96 kHz share the factor
// 0.459375.
INSTANTIATE_TEST_SUITE_P (MultiModeFilter, MultiModeFilterSvfCoefficient,
                          ::testing::Values (SvfCoefficientCase { 44100.0f, 0.5f, 5000.0f },
                                             SvfCoefficientCase { 44100.0f, 1.0f, 10000.0f },
                                             SvfCoefficientCase { 48000.0f, 0.5f, 20000.0f * 0.5f * 22050.0f / 48000.0f },
                                             SvfCoefficientCase { 96000.0f, 0.5f, 20000.0f * 0.5f * 44100.0f / 96000.0f },
                                             SvfCoefficientCase { 88200.0f, 0.5f, 5000.0f }));

// --- oversampling frame and chunking -------------------------------------------------------------

namespace
{
    class MultiModeFilterFraming : public ::testing::TestWithParam<float> {};
}

TEST_P (MultiModeFilterFraming, ThreeHundredSamplesMatchTheSampleBySampleFrame)
{
    // One 300-sample call (worked in chunks of 128, 128 and 44) against a sample-by-sample rebuild
    // of the frame: up to 80 kHz each input sample becomes the pair (x, 0), smoothed by the
    // upsampler, filtered with the cutoffs (midpoint from the previous sample, then the sample's own)
    // and summed back; above 80 kHz the model runs on the samples directly.
    const auto sampleRate = GetParam();
    SampleRateScope rate (sampleRate);
    // The limit is inclusive: exactly 80 kHz still runs at double rate.
    const auto oversampled = sampleRate <= 80000.0f;
    const auto scale = oversampled ? 22050.0f / sampleRate : 44100.0f / sampleRate;

    constexpr int n = 300;
    const auto input = noise (n, 9u);
    std::vector<float> cutoffs (n);

    // A ramp from 0.1 to just under 0.9, so neighbouring samples never share a cutoff. A midpoint
    // taken from the wrong sample, or a previous cutoff lost between two chunks, would change the
    // output.
    for (size_t i = 0; i < cutoffs.size(); ++i)
        cutoffs[i] = 0.1f + 0.8f * static_cast<float> (i) / n;

    for (int model = 0; model < MultiModeFilter::kNumModels; ++model)
    {
        SCOPED_TRACE (g_filter_types[static_cast<size_t> (model)]);
        ModelFilter tested (model);
        ModelFilter reference (model);

        auto out = input;
        tested.filter.filterBlock (out.data(), n, cutoffs.data(), 0.8f, 0.4f);

        // A new filter remembers a cutoff of 0. At 44.1 kHz the first pair therefore runs at (0 +
        // 0.1) / 2 * 0.5 = 0.025 and then at 0.1 * 0.5 = 0.05.
        float previous = 0.0f;

        for (size_t j = 0; j < static_cast<size_t> (n); ++j)
        {
            float expected = input[j];

            if (oversampled)
            {
                float pair[2] = { input[j], 0.0f };
                // Averaging comes before scaling. The comparison is exact, so another order of
                // these float operations could fail by one rounding step.
                const float pairCutoffs[2] = { (previous + cutoffs[j]) / 2.0f * scale, cutoffs[j] * scale };
                // The upsampler is the reference filter's own and has to run on every pair in
                // sequence, ahead of the model.
                reference.filter.getUpsampler().process (pair, 2);
                reference.filter.filterBlockInternal (pair, 2, pairCutoffs, 0.8f, 0.4f);
                // The two halves are summed, not averaged. Inserting the zero halves the mean
                // level, so for a steady input each half carries about x / 2 and the sum is back
                // at x.
                expected = pair[0] + pair[1];
            }
            else
            {
                const auto c = cutoffs[j] * scale;
                reference.filter.filterBlockInternal (&expected, 1, &c, 0.8f, 0.4f);
            }

            // Kept unscaled, because the scale is applied after the average. It is updated on both
            // branches, though only the double-rate one reads it.
            previous = cutoffs[j];
            ASSERT_EQ (out[j], expected) << "sample " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (MultiModeFilter, MultiModeFilterFraming, ::testing::Values (44100.0f, 48000.0f, 96000.0f));

// --- model changes ------------------------------------------------------------------------------

TEST (MultiModeFilter, StartsWithTheTransistorLadder)
{
    MultiModeFilter filter (testHost());
    EXPECT_EQ (filter.getActiveModel(), MultiModeFilter::transistorLadder);
    EXPECT_FALSE (filter.typeChanged.load());
}

// The first model is driven hard to fill it with state, then another model is requested. The block
// after the request must equal that of a brand-new filter, which shows that nothing of the old
// model's history leaks into the new one.
TEST (MultiModeFilter, ModelChangeTakesEffectAtTheNextBlockFromSilence)
{
    SampleRateScope rate (44100.0f);
    const auto first = noise (512, 2u);
    const auto second = noise (512, 3u);
    const std::vector<float> cutoffs (512, 0.4f);

    MultiModeFilter switched (testHost());
    // Uses the bare filter instead of ModelFilter, so that the processing call itself has to pick
    // up the change.
    switched.setFilterType (MultiModeFilter::diodeLadder);
    auto a = first;
    switched.filterBlock (a.data(), 512, cutoffs.data(), 0.9f, 0.5f);
    EXPECT_EQ (switched.getActiveModel(), MultiModeFilter::diodeLadder);

    switched.setFilterType (MultiModeFilter::svfNotch);
    EXPECT_EQ (switched.getActiveModel(), MultiModeFilter::diodeLadder); // not before the next block
    auto b = second;
    switched.filterStaticBlockInternal (b.data(), 512, 0.3f, 0.9f, 0.5f);
    EXPECT_EQ (switched.getActiveModel(), MultiModeFilter::svfNotch);
    EXPECT_FALSE (switched.typeChanged.load());

    ModelFilter fresh (MultiModeFilter::svfNotch);
    auto c = second;
    fresh.filter.filterStaticBlockInternal (c.data(), 512, 0.3f, 0.9f, 0.5f);
    EXPECT_EQ (b, c);

    // Resonance plays no part in the notch.
    ModelFilter noResonance (MultiModeFilter::svfNotch);
    auto d = second;
    noResonance.filter.filterStaticBlockInternal (d.data(), 512, 0.3f, 0.0f, 0.5f);
    EXPECT_EQ (c, d);
}

TEST (MultiModeFilter, LadderAnglesAreLimitedNearTheTop)
{
    // Each model gets one cutoff above its limit and one below. For the transistor ladder 0.9995
    // is past 0.999 and must give the same output as cutoff 1, while 0.998 must still give its
    // own. The second kind of row shows that the limit doesn't reach further down than stated.
    struct Case
    {
        int model;
        float nearTop;
        bool sameAsCutoffOne;
    };

    // Transistor ladder and "K 2pole": angle held at 0.999 pi/2 (at pi/2 the coefficient turns
    // negative and the filter unstable); diode ladder at 0.99 pi/2.
    for (const auto& [model, nearTop, same] : { Case { MultiModeFilter::transistorLadder, 0.9995f, true },
                                                Case { MultiModeFilter::transistorLadder, 0.998f, false },
                                                Case { MultiModeFilter::diodeLadder, 0.995f, true },
                                                Case { MultiModeFilter::diodeLadder, 0.98f, false },
                                                Case { MultiModeFilter::twoPole, 0.9995f, true },
                                                Case { MultiModeFilter::twoPole, 0.998f, false } })
    {
        SCOPED_TRACE (::testing::Message() << g_filter_types[static_cast<size_t> (model)] << " " << nearTop);
        ModelFilter top (model);
        ModelFilter below (model);
        auto a = noise (64, 4u);
        auto b = a;
        top.filter.filterStaticBlockInternal (a.data(), 64, 1.0f, 0.5f, 0.0f);
        below.filter.filterStaticBlockInternal (b.data(), 64, nearTop, 0.5f, 0.0f);
        // Compares whole vectors for exact equality, and the expected answer may be false. A
        // filter that ignored its cutoff would fail those rows.
        EXPECT_EQ (a == b, same);
    }
}

// --- behaviour ----------------------------------------------------------------------------------

namespace
{
    class MultiModeFilterTone : public ::testing::TestWithParam<float> {};
}

TEST_P (MultiModeFilterTone, SvfPassesAndStopsTheRightBands)
{
    SampleRateScope rate (GetParam());

    // Cutoff 0.05 is 1 kHz at any sample rate.
    EXPECT_NEAR (toneGainDb (MultiModeFilter::svfLowPass, 100.0, 0.05f, 0.0f), 0.0, 0.2);
    // Without resonance both poles sit at the cutoff, so a decade above it the gain is 1 / (1 +
    // 100), about -40 dB. The bound of -38 leaves 2 dB for the digital filter's deviation.
    EXPECT_LT (toneGainDb (MultiModeFilter::svfLowPass, 10000.0, 0.05f, 0.0f), -38.0);
    // (10 kHz loses up to 0.7 dB to the summing of double-rate sample pairs.)
    EXPECT_NEAR (toneGainDb (MultiModeFilter::svfHighPass, 10000.0, 0.05f, 0.0f), 0.0, 1.0);
    // The mirror image of the low pass: a decade below the cutoff the high pass is down by about
    // the same 40 dB.
    EXPECT_LT (toneGainDb (MultiModeFilter::svfHighPass, 100.0, 0.05f, 0.0f), -38.0);

    // At the cutoff, without resonance (Q = 0.5), the low pass is 6 dB down.
    EXPECT_NEAR (toneGainDb (MultiModeFilter::svfLowPass, 1000.0, 0.05f, 0.0f), -6.02, 0.3);

    // Notch: deep at the cutoff, transparent far from it.
    EXPECT_LT (toneGainDb (MultiModeFilter::svfNotch, 1000.0, 0.05f, 0.0f), -40.0);
    EXPECT_NEAR (toneGainDb (MultiModeFilter::svfNotch, 100.0, 0.05f, 0.0f), 0.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P (MultiModeFilter, MultiModeFilterTone, ::testing::Values (44100.0f, 48000.0f, 96000.0f));

TEST (MultiModeFilter, LaddersRingAtHighResonanceWithoutBlowingUp)
{
    SampleRateScope rate (44100.0f);
    constexpr int length = 44100;

    for (const int model : { MultiModeFilter::transistorLadder, MultiModeFilter::twoPole, MultiModeFilter::diodeLadder })
    {
        SCOPED_TRACE (g_filter_types[static_cast<size_t> (model)]);

        // Feeds a single unit sample followed by a second of silence, so whatever comes out later
        // is the filter's own ringing. Each call uses a new filter; otherwise the resonant run
        // would begin with the damped one's state.
        const auto impulseResponse = [model] (float resonance)
        {
            std::vector<float> signal (length, 0.0f);
            signal[0] = 1.0f;
            ModelFilter m (model);
            return runConstant (m.filter, signal, 0.1f, resonance, 0.0f);
        };

        const auto damped = impulseResponse (0.0f);
        const auto resonant = impulseResponse (1.0f);

        float peak = 0.0f;

        for (const auto y : resonant)
        {
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
        }

        EXPECT_LT (peak, 4.0f);

        // 10 ms after the impulse the damped filter is silent; the resonant one still rings
        // (the "K 2pole" keeps oscillating).
        const auto from = static_cast<size_t> (0.01 * 44100.0);
        // A second 10 ms window. The ladders put cutoff 0.1 at about 2.2 kHz, so it spans some 22
        // periods and the level hardly depends on where in a cycle it starts.
        const auto to = from + 441;
        // The bounds are about -180 dB for the damped filter and -80 dB for the resonant one, far
        // enough apart that neither can meet the other's.
        EXPECT_LT (rms (damped, from, to), 1.0e-9);
        EXPECT_GT (rms (resonant, from, to), 1.0e-4);
    }
}

TEST (MultiModeFilter, EveryModelStaysBoundedAtFullResonanceWithATenSecondToneAtTheCutoff)
{
    // At resonance 1 a tone at the cutoff may ring loudly, but it must settle: the last second is
    // no louder than the one before (an undamped filter grows by a tenth every second here).
    constexpr float cutoff = 0.05f;

    for (const float sampleRate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f })
    {
        SampleRateScope rate (sampleRate);
        const int second = static_cast<int> (sampleRate);

        for (int model = 0; model < MultiModeFilter::kNumModels; ++model)
        {
            SCOPED_TRACE (::testing::Message() << sampleRate << " Hz, " << g_filter_types[static_cast<size_t> (model)]);

            // The state-variable models put a normalised cutoff c at c x 20 kHz, the ladders at c x 22.05 kHz.
            const double toneHz = cutoff * (model >= MultiModeFilter::svfLowPass ? 20000.0 : 22050.0);
            // The tone has to sit on the model's own cutoff to excite it fully: 1000 Hz for the
            // state-variable models and 1102.5 Hz for the ladders. The test for the former relies
            // on their indices starting at svfLowPass.
            ModelFilter m (model);
            m.filter.setSampleRate (sampleRate);
            const auto out = runConstant (m.filter, sine (10 * second, toneHz, sampleRate), cutoff, 1.0f, 0.0f);

            const auto peakOfSecond = [&] (int index)
            {
                float peak = 0.0f;

                // A NaN has to be turned into infinity here. std::max keeps its first argument
                // when the comparison with NaN is false, so the NaN would vanish and the peak
                // would look normal; infinity fails the bound below.
                for (auto i = static_cast<size_t> (index * second); i < static_cast<size_t> ((index + 1) * second); ++i)
                    peak = std::max (peak, std::isfinite (out[i]) ? std::abs (out[i]) : std::numeric_limits<float>::infinity());

                return peak;
            };

            // The index counts from 0, so 8 is the ninth second.
            const auto ninth = peakOfSecond (8);
            const auto tenth = peakOfSecond (9);
            EXPECT_LT (tenth, 2000.0f);
            // Two percent leaves room for peaks falling differently between samples, yet a growth
            // of a tenth per second (1.1 times) still fails.
            EXPECT_LE (tenth, ninth * 1.02f);
        }
    }
}

TEST (MultiModeFilter, EveryModelRecoversFromNonFiniteInputWithinABlock)
{
    for (const float sampleRate : { 44100.0f, 96000.0f })
    {
        SampleRateScope rate (sampleRate);

        for (int model = 0; model < MultiModeFilter::kNumModels; ++model)
        {
            for (const bool perSampleCutoff : { true, false })
            {
                SCOPED_TRACE (::testing::Message() << sampleRate << " Hz, " << g_filter_types[static_cast<size_t> (model)]
                                                   << (perSampleCutoff ? ", per-sample cutoff" : ", held cutoff"));
                ModelFilter m (model);
                auto signal = sine (2048, 440.0, sampleRate);

                // Thirty samples, NaN at even and infinity at odd positions, all inside the first
                // block of 512. That block may come out damaged; the checks begin at sample 512.
                for (size_t i = 100; i < 130; ++i)
                    signal[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

                const std::vector<float> cutoffs (512, 0.3f);

                for (int start = 0; start < 2048; start += 512)
                {
                    if (perSampleCutoff)
                        m.filter.filterBlock (signal.data() + start, 512, cutoffs.data(), 0.7f, 0.3f);
                    else
                        m.filter.filterStaticBlock (signal.data() + start, 512, 0.3f, 0.7f, 0.3f);
                }

                // The block after the one with the burst is clean, and the filter still passes sound.
                EXPECT_TRUE (std::all_of (signal.begin() + 512, signal.end(), [] (float x) { return std::isfinite (x); }));
                // Finite output alone would also be met by a filter that stays mute after the
                // burst, so the last block must still carry signal.
                EXPECT_GT (rms (signal, 1536, 2048), 1.0e-3);
            }
        }
    }
}

TEST (MultiModeFilter, NoModelProducesNanOrInfinityFromFullScaleInput)
{
    const auto input = noise (1024, 13u);
    std::vector<float> square (1024);

    // A full-scale square wave with a period of 32 samples: its steps of 2 are the largest jump
    // this input range allows.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 16) % 2 == 0 ? 1.0f : -1.0f;

    // The loop below lists the addresses of both signals in braces, and their types must match for
    // that to compile. input is const, so square needs a const view as well.
    const auto& squareWave = square;

    const float settings[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

    // 80 kHz is the highest rate that still runs in pairs, and 96 kHz runs directly.
    for (const float sampleRate : { 44100.0f, 80000.0f, 96000.0f })
    {
        SampleRateScope rate (sampleRate);

        for (int model = 0; model < MultiModeFilter::kNumModels; ++model)
        {
            for (const float resonance : settings)
            {
                for (const float drive : settings)
                {
                    SCOPED_TRACE (::testing::Message() << sampleRate << " Hz, " << g_filter_types[static_cast<size_t> (model)]
                                                       << ", resonance " << resonance << ", drive " << drive);
                    // One filter for each entry point, so each keeps its own history. They live on
                    // through all the cutoffs, so the jumps from one setting to the next, with the
                    // old state still inside, are covered as well.
                    ModelFilter perSample (model);
                    ModelFilter held (model);
                    ModelFilter direct (model);

                    for (const float cutoff : settings)
                    {
                        for (const std::vector<float>* source : { &input, &squareWave })
                        {
                            // Processing works in place, so each filter gets its own copy of the
                            // source.
                            auto a = *source;
                            auto b = *source;
                            auto c = *source;
                            const std::vector<float> cutoffs (a.size(), cutoff);
                            perSample.filter.filterBlock (a.data(), 1024, cutoffs.data(), resonance, drive);
                            held.filter.filterStaticBlock (b.data(), 1024, cutoff, resonance, drive);
                            direct.filter.filterStaticBlockInternal (c.data(), 1024, cutoff, resonance, drive);

                            for (size_t i = 0; i < a.size(); ++i)
                            {
                                ASSERT_TRUE (std::isfinite (a[i])) << "filterBlock, cutoff " << cutoff;
                                ASSERT_TRUE (std::isfinite (b[i])) << "filterStaticBlock, cutoff " << cutoff;
                                ASSERT_TRUE (std::isfinite (c[i])) << "filterStaticBlockInternal, cutoff " << cutoff;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST (MultiModeFilter, ProcessingAndModelChangesAllocateNothing)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    // The buffers and, further down, the filter are created before the counter starts, so only
    // processing, model changes, setSampleRate and reset are counted.
    auto signal = noise (1024, 17u);
    const std::vector<float> cutoffs (1024, 0.3f);

    for (const float sampleRate : { 44100.0f, 96000.0f })
    {
        SampleRateScope rate (sampleRate);
        MultiModeFilter filter (testHost());
        ScopedAllocationCount allocations;

        // Runs one past the last model, so a request with an index out of range falls under the
        // count too.
        for (int model = 0; model <= MultiModeFilter::kNumModels; ++model)
        {
            filter.setFilterType (model);
            filter.filterBlock (signal.data(), 1024, cutoffs.data(), 0.5f, 0.5f);
            filter.filterStaticBlock (signal.data(), 1024, 0.3f, 0.5f, 0.5f);
        }

        filter.setSampleRate (48000.0);
        filter.reset();
        // The rate is given in the failure message. A SCOPED_TRACE inside this scope would build
        // strings while allocations are being counted.
        EXPECT_EQ (allocations.get(), 0u) << sampleRate;
    }
}

// --- two channels together -----------------------------------------------------------------------

namespace
{
    class MultiModeFilterPair : public ::testing::TestWithParam<float> {};

    /** Equal samples, or non-numbers in both. */
    ::testing::AssertionResult sameSamples (const std::vector<float>& actual, const std::vector<float>& expected)
    {
        // NaN never equals itself, so it needs the separate test; infinities compare equal when
        // their signs agree. The loop runs over expected, so actual must be at least as long.
        for (size_t i = 0; i < expected.size(); ++i)
            if (! (actual[i] == expected[i] || (std::isnan (actual[i]) && std::isnan (expected[i]))))
                return ::testing::AssertionFailure() << "sample " << i << ": " << actual[i] << " instead of " << expected[i];

        return ::testing::AssertionSuccess();
    }
}

TEST_P (MultiModeFilterPair, GivesEachChannelWhatItsOwnFilterGives)
{
    // filterBlockPair and filterStaticBlockPair against each channel's filter alone, sample for
    // sample: every model, cutoffs that differ between the channels (and agree in stretches, where
    // the coefficient is shared), blocks of sizes around the chunk size, and non-numbers in the
    // left channel only, which must not reach the right one.
    const auto sampleRate = GetParam();
    SampleRateScope rate (sampleRate);
    constexpr int n = 3000;
    auto leftInput = noise (n, 21u);
    const auto rightInput = sine (n, 330.0, sampleRate);

    for (size_t i = 1000; i < 1010; ++i)
        leftInput[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    std::vector<float> leftCutoffs (n), rightCutoffs (n);

    for (size_t i = 0; i < leftCutoffs.size(); ++i)
    {
        // The left cutoff rises from 0.05 to just under 0.95 and starts again every 700 samples.
        // The right one copies it for the first 1500 samples, then falls from 0.35 to about 0.1,
        // so both the shared and the separate coefficients are exercised.
        leftCutoffs[i] = 0.05f + 0.9f * static_cast<float> (i % 700) / 700.0f;
        rightCutoffs[i] = i < 1500 ? leftCutoffs[i] : 0.6f - 0.5f * static_cast<float> (i) / n;
    }

    // Sizes just below, at and above the chunk of 128, with longer and very short ones between.
    // One round is 1214 samples, so 3000 take two rounds and five more blocks, the last cut from
    // 300 to 187.
    const int sizes[] = { 1, 127, 128, 129, 300, 17, 512 };

    for (int model = 0; model < MultiModeFilter::kNumModels; ++model)
    {
        for (const bool perSampleCutoff : { true, false })
        {
            SCOPED_TRACE (::testing::Message() << g_filter_types[static_cast<size_t> (model)]
                                               << (perSampleCutoff ? ", per-sample cutoff" : ", held cutoff"));
            // All four start from silence. left and right only ever go through the pair calls, the
            // other two only through the single ones, in the same blocks.
            ModelFilter left (model), right (model), leftAlone (model), rightAlone (model);
            auto l = leftInput, r = rightInput, expectedLeft = leftInput, expectedRight = rightInput;
            int start = 0;

            for (int b = 0; start < n; ++b)
            {
                const int m = std::min (sizes[b % 7], n - start);
                const auto s = static_cast<size_t> (start);

                if (perSampleCutoff)
                {
                    MultiModeFilter::filterBlockPair (left.filter, right.filter, l.data() + s, r.data() + s, m,
                                                      leftCutoffs.data() + s, rightCutoffs.data() + s, 0.9f, 0.4f);
                    leftAlone.filter.filterBlock (expectedLeft.data() + s, m, leftCutoffs.data() + s, 0.9f, 0.4f);
                    rightAlone.filter.filterBlock (expectedRight.data() + s, m, rightCutoffs.data() + s, 0.9f, 0.4f);
                }
                else
                {
                    // A held cutoff is taken from the block's first sample, so the channels share
                    // it until a block starts at or after sample 1500; the first such block starts
                    // at 1599.
                    MultiModeFilter::filterStaticBlockPair (left.filter, right.filter, l.data() + s, r.data() + s, m,
                                                            leftCutoffs[s], rightCutoffs[s], 0.9f, 0.4f);
                    leftAlone.filter.filterStaticBlock (expectedLeft.data() + s, m, leftCutoffs[s], 0.9f, 0.4f);
                    rightAlone.filter.filterStaticBlock (expectedRight.data() + s, m, rightCutoffs[s], 0.9f, 0.4f);
                }

                start += m;
            }

            EXPECT_TRUE (sameSamples (l, expectedLeft)) << "left";
            EXPECT_TRUE (sameSamples (r, expectedRight)) << "right";
            // sameSamples accepts a NaN present on both sides, so the right channel is also
            // checked for being finite throughout.
            EXPECT_TRUE (std::all_of (r.begin(), r.end(), [] (float x) { return std::isfinite (x); }));

            // The ladders have no such state, so this part applies to the state-variable models.
            // The coefficient outlasts the call, and a shared one has to end up in both filters
            // just as it would alone.
            if (const auto* svf = left.filter.getSvfState())
            {
                EXPECT_EQ (svf->g, leftAlone.filter.getSvfState()->g);
                EXPECT_EQ (right.filter.getSvfState()->g, rightAlone.filter.getSvfState()->g);
            }
        }
    }
}

TEST_P (MultiModeFilterPair, ChannelsOnDifferentModelsEachKeepTheirOwn)
{
    // A model change that has reached one channel's filter and not yet the other's: each runs its
    // own model for the block, as it would alone.
    SampleRateScope rate (GetParam());
    ModelFilter left (MultiModeFilter::diodeLadder), right (MultiModeFilter::diodeLadder);
    ModelFilter leftAlone (MultiModeFilter::svfBandPass), rightAlone (MultiModeFilter::diodeLadder);
    // Only requested, not switched in, so the pair call meets one filter with a change waiting and
    // one without. left has processed nothing yet, so it can be compared with a filter that had
    // the new model from the start.
    left.filter.setFilterType (MultiModeFilter::svfBandPass);

    auto l = noise (512, 4u), r = noise (512, 5u);
    auto expectedLeft = l, expectedRight = r;
    const std::vector<float> cutoffs (512, 0.35f);

    MultiModeFilter::filterBlockPair (left.filter, right.filter, l.data(), r.data(), 512, cutoffs.data(), cutoffs.data(), 0.5f, 0.2f);
    leftAlone.filter.filterBlock (expectedLeft.data(), 512, cutoffs.data(), 0.5f, 0.2f);
    rightAlone.filter.filterBlock (expectedRight.data(), 512, cutoffs.data(), 0.5f, 0.2f);

    // The change is taken inside the pair call, and only by the filter that asked for it.
    EXPECT_EQ (left.filter.getActiveModel(), MultiModeFilter::svfBandPass);
    EXPECT_EQ (right.filter.getActiveModel(), MultiModeFilter::diodeLadder);
    EXPECT_TRUE (sameSamples (l, expectedLeft));
    EXPECT_TRUE (sameSamples (r, expectedRight));
}

INSTANTIATE_TEST_SUITE_P (MultiModeFilter, MultiModeFilterPair, ::testing::Values (44100.0f, 48000.0f, 96000.0f));
