/*
 * Runs blocks of audio through a selectable resonant filter model, one channel at a time or two
 * together in SIMD lanes. The block calls scale the caller's normalised cutoff to the rate the
 * models run at, cut the work into chunks and, at lower sample rates, zero-stuff and smooth the
 * input to twice the rate. Each chunk then goes through a frame function that applies the drive
 * gain, runs the active model's template over the saved state, makes up the level and zeroes the
 * states if they are no longer finite. Filter memory, upsampler and previous cutoff carry over
 * between calls, so blocks must arrive in signal order. A model change is only flagged by the
 * requester and takes effect when a later block picks it up.
 */
#include "effects/MultiModeFilter.h"

#include "definitions/SharedDefinitions.h"
#include "effects/FloatPair.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double halfPi = 1.570796326794896619231321691639751442;
    constexpr float pi = 3.14159265358979323846f;

    /** Rational approximation of tanh (v) / v: the gain of a saturating stage whose input is v. */
    template <typename Value>
    inline Value saturationGain (Value v) noexcept
    {
        // Gives 1 at v = 0 and falls evenly on both sides: v = 1 gives 1051 / 1380 = 0.7616,
        // against tanh (1) = 0.7616. For large v it levels off at 1/15 instead of going to 0. The
        // denominator is at least 945, so the division needs no guard.
        const auto v2 = v * v;
        return ((v2 + 105.0f) * v2 + 945.0f) / ((15.0f * v2 + 420.0f) * v2 + 945.0f);
    }

    /** Ladder coefficient: tan of the angle cutoff * pi / 2 (formed in double, used as float),
        with the angle held at limit * pi / 2 for cutoffs above limit. */
    inline float ladderCoefficient (float cutoff, double limit) noexcept
    {
        // Cutoff 1 stands for half the rate the model runs at, where tan would go to infinity; the
        // limit keeps the angle short of that. Cutoff 0.5 gives tan (pi / 4) = 1. A NaN cutoff
        // fails the comparison and stays NaN, which the state check after the chunk then deals
        // with.
        const auto angle = static_cast<double> (cutoff) > limit ? static_cast<float> (limit * halfPi)
                                                                 : static_cast<float> (static_cast<double> (cutoff) * halfPi);
        return std::tan (angle);
    }

    // The limit sets the largest coefficient: 0.999 allows about 637, while the diode ladder's
    // 0.99 stops at about 64.
    inline float transistorCoefficient (float cutoff) noexcept { return ladderCoefficient (cutoff, 0.999); }
    inline float diodeCoefficient (float cutoff) noexcept { return ladderCoefficient (cutoff, 0.99); }

    // Held below pi / 2 as the transistor ladder's: only sample rates below 44.1 kHz reach it.
    inline float twoPoleCoefficient (float cutoff) noexcept { return ladderCoefficient (cutoff, 0.999); }

    /** Cutoff of the state-variable models in Hz at their design rate, held below half of it. */
    inline float svfCutoffHz (float cutoff) noexcept
    {
        // The cap is 0.49 * 44100 = 21609 Hz, reached at a model cutoff of about 1.08. It keeps
        // the tangent's angle below pi / 2.
        return std::min (cutoff * 20000.0f, MultiModeFilter::kMaxSvfCutoffHz);
    }

    /** The state-variable models' coefficient g, tan (pi * cutoff in Hz / design rate). */
    inline float svfCoefficient (float cutoff, float designRate) noexcept
    {
        // The design rate stays fixed because modelCutoffScale() has already allowed for the real
        // one. At 44.1 kHz a cutoff of 1 arrives here as 0.5, so 10000 Hz at the design rate and g
        // of about 0.86; run at 88.2 kHz, that same g puts the cutoff at 20000 Hz.
        return std::tan (pi * svfCutoffHz (cutoff) / designRate);
    }

    /** True when every value is a finite number. */
    template <typename... Values>
    inline bool allFinite (Values... values) noexcept
    {
        return (std::isfinite (values) && ...);
    }

    //==============================================================================================
    // Sample and cutoff access for one channel (float) or two interleaved ones (FloatPair). The
    // models read their input from a function of the sample index and write their output over
    // samples.

    inline void storeSample (float* samples, int i, float x) noexcept { samples[i] = x; }
    // Frame i of a pair occupies floats 2 * i (left) and 2 * i + 1 (right).
    inline void storeSample (float* samples, int i, FloatPair x) noexcept { x.store (samples + 2 * i); }

    /** Where a model takes its coefficient from: one model cutoff per sample (interleaved for a
        pair) or one for the whole call (per channel for a pair), turned into the coefficient by a
        function of one cutoff. A pair whose two cutoffs are equal computes the coefficient once. */
    template <typename Value, bool perSample>
    struct CutoffSource;

    template <bool perSampleCutoff>
    struct CutoffSource<float, perSampleCutoff>
    {
        // Exposes the template argument so that the models can choose with if constexpr between
        // one coefficient before the loop and one per sample.
        static constexpr bool perSample = perSampleCutoff;
        // Read only when perSample is true; the static path passes a null pointer here.
        const float* cutoffs;
        float staticCutoff;

        template <typename Coefficient>
        float at (int i, Coefficient&& coefficient) const noexcept
        {
            return coefficient (perSample ? cutoffs[i] : staticCutoff);
        }
    };

    template <bool perSampleCutoff>
    struct CutoffSource<FloatPair, perSampleCutoff>
    {
        static constexpr bool perSample = perSampleCutoff;
        // Left and right cutoffs alternate, one pair per frame the model runs, so an oversampled
        // chunk needs two pairs per input frame.
        const float* cutoffs;
        float leftCutoff, rightCutoff;

        template <typename Coefficient>
        FloatPair at (int i, Coefficient&& coefficient) const noexcept
        {
            const auto l = perSample ? cutoffs[2 * i] : leftCutoff;
            const auto r = perSample ? cutoffs[2 * i + 1] : rightCutoff;
            const auto gl = coefficient (l);
            // The coefficient functions call tan, so equal cutoffs save one such call per sample.
            // A NaN compares unequal to itself and simply takes the longer way.
            return { gl, r == l ? gl : coefficient (r) };
        }
    };

    //==============================================================================================
    // The models, for one channel (Value = float) or two (Value = FloatPair).

    template <typename Value, typename Source, typename Input, typename State>
    void runTransistorLadder (float* samples, int n, const Source& source, Input&& input, float resonance, State& state) noexcept
    {
        // Four one-pole stages with saturating gains, the feedback loop solved without a unit delay.
        const auto k = static_cast<float> (3.6 * static_cast<double> (resonance));
        // With a static cutoff g is set once, before the loop; otherwise it is renewed for each
        // sample.
        Value g {};
        // The loop works on a copy and the caller's state is replaced at the end, so the same code
        // serves a filter's own float state and a temporary pair of lanes.
        auto st = state;

        if constexpr (! Source::perSample)
            g = source.at (0, transistorCoefficient);

        for (int i = 0; i < n; ++i)
        {
            if constexpr (Source::perSample)
                g = source.at (i, transistorCoefficient);

            // The models call input (i) exactly once per sample, in rising order and before
            // storing sample i. Callers depend on this: the input may be the very buffer being
            // overwritten, or a function that advances the upsampler at each call.
            const Value x = input (i);
            // The input stage's saturation gain needs the feedback before the output is known. It
            // therefore uses the last state s4 in place of the output and the mean of the previous
            // and current input. This estimate only sets t0; the signal itself uses the solved y4
            // below.
            const auto u = (st.x1 + x) / 2.0f - k * st.s4;
            // Must follow the line above, which still needs the previous input.
            st.x1 = x;

            const auto t0 = saturationGain (u);
            const auto t1 = saturationGain (st.s1);
            const auto t2 = saturationGain (st.s2);
            const auto t3 = saturationGain (st.s3);
            const auto t4 = saturationGain (st.s4);

            // The saturation gains are frozen from the old states, so each stage is linear within
            // the sample and its implicit equation is solved by this one factor.
            const auto h1 = 1.0f / (1.0f + g * t1);
            const auto h2 = 1.0f / (1.0f + g * t2);
            const auto h3 = 1.0f / (1.0f + g * t3);
            const auto h4 = 1.0f / (1.0f + g * t4);

            // Built from the last stage backwards: a3, a2 and a1 carry the contributions of s3, s2
            // and s1 to the output, and a0 is the gain of the whole chain from input to output.
            // With g = 1 and all gains 1 each h is 0.5 and a0 is 0.5 to the fourth power, 0.0625.
            const auto a3 = g * t3 * h4;
            const auto a2 = g * t2 * h3 * a3;
            const auto a1 = g * t1 * h2 * a2;
            const auto a0 = g * t0 * h1 * a1;

            // The output appears on both sides of the loop equation, y4 = a0 * (x - k * y4) +
            // state terms; collecting it gives the divisor 1 + k * a0. From silence with a0 =
            // 0.0625 and k = 3.6, y4 = 0.0625 * x / 1.225, about 0.051 * x.
            const auto y4 = (a0 * x + h1 * st.s1 * a1 + h2 * st.s2 * a2 + h3 * st.s3 * a3 + h4 * st.s4) / (1.0f + k * a0);

            // With y4 known, the stages are run forwards to get the outputs that the state updates
            // need.
            const auto w = (x - k * y4) * t0;
            const auto y1 = (g * w + st.s1) * h1 * t1;
            const auto y2 = (g * y1 + st.s2) * h2 * t2;
            const auto y3 = (g * y2 + st.s3) * h3 * t3;

            // Trapezoidal integration: a state moves by 2 * g times the difference between its
            // stage's input and output.
            const auto g2 = 2.0f * g;
            st.s1 += g2 * (w - y1);
            st.s2 += g2 * (y1 - y2);
            st.s3 += g2 * (y2 - y3);
            // y4 was solved without the last stage's saturation gain, unlike y1 to y3, so t4 is
            // applied here.
            st.s4 += g2 * (y3 - t4 * y4);

            // Negative feedback lowers a steady small signal to 1 / (1 + k) of its level, so the
            // factor restores the bass: 4.6 at full resonance, where k = 3.6.
            storeSample (samples, i, y4 * (1.0f + k));
        }

        state = st;
    }

    template <typename Value, typename Source, typename Input, typename State>
    void runTwoPole (float* samples, int n, const Source& source, Input&& input, float resonance, State& state) noexcept
    {
        // Two integrators with a saturated feedback path, solved implicitly per sample.
        const auto k = static_cast<float> (2.2 * static_cast<double> (resonance));
        Value g {};
        auto st = state;

        if constexpr (! Source::perSample)
            g = source.at (0, twoPoleCoefficient);

        for (int i = 0; i < n; ++i)
        {
            if constexpr (Source::perSample)
                g = source.at (i, twoPoleCoefficient);

            const Value x = input (i);
            // Taking the gain from the old state s0 keeps the equations linear in the new output,
            // so a division solves them without iterating.
            const auto t = saturationGain (k * st.s0);
            const auto a = 1.0f + g;
            // Equals (1 + g) squared plus g * g * k * t. For g and k of 0 or more it is at least
            // 1, so the divisions below are well defined.
            const auto d = a * g + a + g * g * k * t;

            // n1 / d is the output and n2 / d the value of the first stage; both come from the old
            // states, so the states may only change after these two lines.
            const auto n1 = g * g * x + st.s0 + g * (st.s0 + st.s1);
            const auto n2 = a * g * x - g * k * t * st.s0 + a * st.s1;

            const auto y = n1 / d;
            const auto q = k * t * y;

            const auto g2 = 2.0f * g;
            // The feedback q is taken from the first integrator and added to the second, so it
            // cancels in their sum. Once both stand still, x - y is 0 and a constant input leaves
            // at its own level, which is why this model needs no resonance make-up gain.
            st.s1 += g2 * (x - n2 / d - q);
            st.s0 += g2 * ((n2 - n1) / d + q);

            storeSample (samples, i, y);
        }

        state = st;
    }

    template <typename Value, typename Source, typename Input, typename State>
    void runDiodeLadder (float* samples, int n, const Source& source, Input&& input, float resonance, State& state) noexcept
    {
        // Four stages whose gains sag with their state, with a soft-clipped estimate of the output fed back.
        const auto k = static_cast<float> (3.356 * static_cast<double> (resonance));
        // Makes up for the level lost to feedback, as 1 + k held between 1 and 5. For resonance 0
        // to 1, k runs from 0 to 3.356 and the gain from 1 to 4.356, so the bounds only matter
        // outside that range.
        const auto outputGain = k < 0.0f ? 1.0f : (k > 4.0f ? 5.0f : k + 1.0f);
        Value g {};
        auto st = state;

        if constexpr (! Source::perSample)
            g = source.at (0, diodeCoefficient);

        // The gain stays between 0.8 and 1 and is centred on s = -2, not 0, so positive and
        // negative swings are treated differently: s = 0 gives p = 4 and 0.84, s = -2 gives 1, and
        // s = 2 gives about 0.81.
        const auto stageGain = [] (Value s) noexcept
        {
            const auto p = (s + 2.0f) * (s + 2.0f);
            return 1.0f - 0.2f * p / (p + 1.0f);
        };

        for (int i = 0; i < n; ++i)
        {
            if constexpr (Source::perSample)
                g = source.at (i, diodeCoefficient);

            const Value x = input (i);

            const auto d0 = stageGain (st.s0);
            const auto d1 = stageGain (st.s1);
            const auto d2 = stageGain (st.s2);
            const auto d3 = stageGain (st.s3);
            const auto e0 = 1.0f + d0 * g;
            const auto e1 = 1.0f + d1 * g;
            const auto e2 = 1.0f + d2 * g;
            const auto e3 = 1.0f + d3 * g;
            const auto h0 = 1.0f / e0;
            const auto h1 = 1.0f / e1;
            const auto h2 = 1.0f / e2;
            const auto h3 = 1.0f / e3;

            const auto gg = g * g;
            const auto ggg = g * g * g;
            // Runs the four stages on paper with the feedback left out, using x where the real
            // pass uses u, and without the last stage's gain d3. The result stands in for the
            // output in the feedback, which therefore reacts within the same sample.
            const auto est = (((ggg * d0 * h0 * (g * x + st.s0) + gg * st.s1) * d1 * d2 * h1 + g * d2 * st.s2) * h2 + st.s3) * h3;

            // How much the closed loop reduces the feedback: with g = 1 and stage gains of 0.84
            // the four stages pass about 0.043, and at k = 3.356 g4 is about 0.87.
            const auto g4 = 1.0f / (1.0f + k * (d0 * g / e0) * (d1 * g / e1) * (d2 * g / e2) * (d3 * g / e3));
            // Small estimates pass almost linearly and larger ones are bent by the cubic: at k =
            // 3.356 an estimate of 0.2 gives 0.66, while 0.5 gives 1.51 and is held at 1. The
            // clamp bounds the cubic, which would otherwise grow without limit.
            const auto f = clampLanes (k * (est - 0.4f * est * est * est), -1.0f, 1.0f);
            // For g4 between 0 and 1 the bracket is at most 0.86, reached at g4 = 1. As f lies
            // within -1 to 1, the feedback shifts the stage input by no more than 0.86.
            const auto u = x - f * (g4 - 0.14f * g4 * g4 * g4);

            const auto y0 = (g * u + st.s0) * h0 * d0;
            const auto y1 = (g * y0 + st.s1) * h1 * d1;
            const auto y2 = (g * y1 + st.s2) * h2 * d2;
            const auto y3 = (g * y2 + st.s3) * h3 * d3;

            const auto g2 = 2.0f * g;
            // The differences use the stage outputs found from the old states, so all four must be
            // computed before the first state changes.
            st.s0 += g2 * (u - y0);
            st.s1 += g2 * (y0 - y1);
            st.s2 += g2 * (y1 - y2);
            st.s3 += g2 * (y2 - y3);

            storeSample (samples, i, y3 * outputGain);
        }

        state = st;
    }

    template <typename Value, typename Source, typename Input, typename State>
    void runSvf (float* samples, int n, const Source& source, Input&& input, int model, float twoR, float designRate,
                 State& state) noexcept
    {
        // Trapezoidal state-variable filter; the coefficient is always designed for the fixed
        // 44.1 kHz design rate, whatever rate the samples run at.
        const auto coefficient = [designRate] (float cutoff) noexcept { return svfCoefficient (cutoff, designRate); };
        Value g {};
        auto ic1 = state.ic1;
        auto ic2 = state.ic2;

        if constexpr (! Source::perSample)
            g = source.at (0, coefficient);

        for (int i = 0; i < n; ++i)
        {
            if constexpr (Source::perSample)
                g = source.at (i, coefficient);

            const Value x = input (i);
            // The filter is linear, so the high-pass value can be solved exactly from the old
            // integrators, and the other outputs follow from it. The divisor is at least 1 for g
            // and twoR of 0 or more.
            const auto hp = (x - (twoR + g) * ic1 - ic2) / (1.0f + g * (twoR + g));
            const auto bp = ic1 + g * hp;
            // bp already contains half the step of the integrator; adding g * hp again completes
            // the trapezoidal update. The second integrator follows the same pattern with bp.
            ic1 = bp + g * hp;
            const auto lp = ic2 + g * bp;
            ic2 = lp + g * bp;

            // Both integrators are already updated here, so the model number only selects the
            // output and does not affect the recursion.
            switch (model)
            {
                case MultiModeFilter::svfLowPass:  storeSample (samples, i, lp); break;
                case MultiModeFilter::svfHighPass: storeSample (samples, i, hp); break;
                case MultiModeFilter::svfBandPass: storeSample (samples, i, bp); break;
                // As x = hp + twoR * bp + lp, this is the sum of the low-pass and high-pass
                // outputs.
                case MultiModeFilter::svfNotch:    storeSample (samples, i, x - twoR * bp); break;
                case MultiModeFilter::svfPeak:     storeSample (samples, i, lp - hp); break;
                default:                           break;
            }
        }

        state.ic1 = ic1;
        state.ic2 = ic2;
    }

    /** Quality factor and damping of the state-variable models for a resonance and model. */
    inline void setSvfDamping (MultiModeFilter::SvfState& st, int model, float resonance) noexcept
    {
        // The notch ignores resonance and keeps damping 1. For the others r works out as 1 -
        // resonance: resonance 0.5 gives q = 1 and r = 0.5.
        st.q = model == MultiModeFilter::svfNotch ? 0.5f : 0.5f / (1.0f - resonance);
        st.r = 0.5f / st.q;

        // At resonance 1 the damping would be 0 and a tone at the cutoff would grow without limit.
        if (! (st.r >= MultiModeFilter::kMinSvfDamping))
        {
            // Resonance 1 makes q infinite and r zero, which becomes r = 0.001 and q = 500. The
            // negated comparison also sends a negative or NaN damping here.
            st.r = MultiModeFilter::kMinSvfDamping;
            st.q = 0.5f / MultiModeFilter::kMinSvfDamping;
        }
    }

    /** Records in st the coefficient of the last cutoff a block used, as the state shows it. */
    inline void recordSvfCutoff (MultiModeFilter::SvfState& st, float cutoff) noexcept
    {
        // These two fields are a record for getSvfState(); runSvf() works out its own coefficient
        // and does not read them.
        st.cutoffHz = svfCutoffHz (cutoff);
        st.g = svfCoefficient (cutoff, st.sampleRate);
    }

}

// Keeps the address of the host values, since each block reads the current sample rate through it.
MultiModeFilter::MultiModeFilter (const HostValues& hostToUse) noexcept
    : host (&hostToUse),
      upsampler (kUpsamplerGlideLength, 2.0 * static_cast<double> (hostToUse.sampleRate.load()), kUpsamplerCutoffHz)
{
    // activeModel starts as -1, which runs no model; this makes the type held in filterType active
    // before the first block.
    switchType();
}

// Only the upsampler is redesigned. Blocks choose their path and cutoff scale from the host's
// sampleRate, which is not written here, so the owner has to keep the two in step.
void MultiModeFilter::setSampleRate (double sampleRate) noexcept
{
    upsampler.setup (2.0 * sampleRate, kUpsamplerCutoffHz);
}

void MultiModeFilter::reset() noexcept
{
    ladderState = {};
    twoPoleState = {};
    diodeState = {};
    // Only the integrators are cleared, so the design rate and the recorded cutoff and damping
    // survive a reset.
    svfState.ic1 = 0.0f;
    svfState.ic2 = 0.0f;
    upsampler.reset();
    // The first in-between cutoff after a reset is thus half the first cutoff given: 0.8 yields
    // 0.4, then 0.8.
    previousCutoff = 0.0f;
}

void MultiModeFilter::setFilterType (int newType) noexcept
{
    // The type is stored before the flag, so a thread that sees the flag set also sees the new
    // type.
    filterType.store (newType);
    typeChanged.store (true);
}

void MultiModeFilter::switchType() noexcept
{
    // The flag is cleared before the type is read. A request arriving in between is either picked
    // up by the read below or sets the flag again for the next block; in the opposite order it
    // could be lost.
    typeChanged.store (false);
    const auto type = filterType.load();

    ladderState = {};
    twoPoleState = {};
    // Assigning the whole record also puts the design rate, damping and recorded cutoff back to
    // their defaults. The upsampler and the remembered cutoff are left alone, as they follow the
    // signal and not the model.
    svfState = {};
    diodeState = {};
    // A number outside the range becomes -1, which matches no case in the frame functions, so only
    // the drive gains act.
    activeModel = (type >= 0 && type < kNumModels) ? type : -1;
}

const MultiModeFilter::SvfState* MultiModeFilter::getSvfState() const noexcept
{
    // Relies on the state-variable models having consecutive numbers, from svfLowPass to svfPeak.
    return activeModel >= svfLowPass && activeModel <= svfPeak ? &svfState : nullptr;
}

float MultiModeFilter::modelCutoffScale (float sampleRate) noexcept
{
    // The models take their cutoff relative to the rate they run at. Oversampled, that rate is
    // twice the sample rate, so a normalised cutoff maps to the same frequency in Hz as on the plain
    // path (44100 / rate) only when scaled by 22050 / rate.
    return isOversampled (sampleRate) ? 22050.0f / sampleRate : 44100.0f / sampleRate;
}

void MultiModeFilter::filterBlock (float* samples, int n, const float* cutoff, float resonance, float drive) noexcept
{
    // Read once per call, so all chunks of a block take the same path and scale even if the host's
    // rate changes meanwhile.
    const auto sampleRate = host->sampleRate.load();
    const auto scale = modelCutoffScale (sampleRate);

    if (isOversampled (sampleRate))
    {
        float audio[2 * kChunkSize];
        float cutoffs[2 * kChunkSize];

        for (int start = 0; start < n; start += kChunkSize)
        {
            const auto m = std::min (kChunkSize, n - start);
            const auto* chunk = samples + start;
            const auto* chunkCutoff = cutoff + start;

            for (int j = 0; j < m; ++j)
            {
                // The in-between cutoff continues from the previous sample, across calls too.
                cutoffs[2 * j] = (previousCutoff + chunkCutoff[j]) / 2.0f;
                cutoffs[2 * j + 1] = chunkCutoff[j];
                // Kept unscaled, so the average stays in the caller's units if the rate changes
                // between calls. After 0.2, a cutoff of 0.4 gives the pair 0.3 and 0.4.
                previousCutoff = chunkCutoff[j];
                audio[2 * j] = chunk[j];
                audio[2 * j + 1] = 0.0f;
            }

            juce::FloatVectorOperations::multiply (cutoffs, scale, 2 * m);
            // The smoothing comes before the model, because the zero-stuffed signal carries a
            // mirror image of its spectrum that the non-linear stages would otherwise mix into the
            // audible range.
            upsampler.process (audio, 2 * m);
            filterBlockInternal (audio, 2 * m, cutoffs, resonance, drive);

            // Zero-stuffing halves the average level (1, 0 averages 0.5); adding the two samples
            // instead of averaging them makes up for that.
            for (int j = 0; j < m; ++j)
                samples[start + j] = audio[2 * j] + audio[2 * j + 1];
        }
    }
    else
    {
        float cutoffs[kChunkSize];

        for (int start = 0; start < n; start += kChunkSize)
        {
            const auto m = std::min (kChunkSize, n - start);
            // The scaled cutoffs go to a scratch array, so the caller's values stay untouched.
            // This path neither reads nor writes previousCutoff.
            juce::FloatVectorOperations::multiply (cutoffs, cutoff + start, scale, m);
            filterBlockInternal (samples + start, m, cutoffs, resonance, drive);
        }
    }
}

void MultiModeFilter::filterStaticBlock (float* samples, int n, float cutoff, float resonance, float drive) noexcept
{
    const auto sampleRate = host->sampleRate.load();
    const auto modelCutoff = cutoff * modelCutoffScale (sampleRate);

    if (isOversampled (sampleRate))
    {
        float audio[2 * kChunkSize];

        for (int start = 0; start < n; start += kChunkSize)
        {
            const auto m = std::min (kChunkSize, n - start);

            for (int j = 0; j < m; ++j)
            {
                audio[2 * j] = samples[start + j];
                audio[2 * j + 1] = 0.0f;
            }

            upsampler.process (audio, 2 * m);
            filterStaticBlockInternal (audio, 2 * m, modelCutoff, resonance, drive);

            for (int j = 0; j < m; ++j)
                samples[start + j] = audio[2 * j] + audio[2 * j + 1];
        }
    }
    else
    {
        // Chunks are not needed for scratch space here, but they keep the state check and the
        // pickup of model changes at the same spacing as on the other paths.
        for (int start = 0; start < n; start += kChunkSize)
            filterStaticBlockInternal (samples + start, std::min (kChunkSize, n - start), modelCutoff, resonance, drive);
    }
}

void MultiModeFilter::filterBlockInternal (float* samples, int n, const float* cutoff, float resonance, float drive) noexcept
{
    processFrame<true> (samples, n, cutoff, 0.0f, resonance, drive);
}

void MultiModeFilter::filterStaticBlockInternal (float* samples, int n, float cutoff, float resonance, float drive) noexcept
{
    processFrame<false> (samples, n, nullptr, cutoff, resonance, drive);
}

template <bool perSampleCutoff>
void MultiModeFilter::processFrame (float* samples, int n, const float* cutoffs, float staticCutoff,
                                    float resonance, float drive) noexcept
{
    // Done before the empty-block test, so even a direct call with no samples applies a pending
    // change. Afterwards activeModel is fixed until the next chunk.
    if (typeChanged.load())
        switchType();

    if (n <= 0)
        return;

    const auto isDiode = activeModel == diodeLadder;
    // Drive 0.5 gives 0.25 * 12 + 1 = 4, or 2.5 for the diode ladder; full drive gives 13 and 7.
    const auto driveGain = drive * drive * (isDiode ? 6.0f : 12.0f) + 1.0f;

    if (drive > 0.0f)
        juce::FloatVectorOperations::multiply (samples, driveGain, n);

    const CutoffSource<float, perSampleCutoff> source { cutoffs, staticCutoff };
    const auto input = [samples] (int i) noexcept { return samples[i]; };

    switch (activeModel)
    {
        case transistorLadder: runTransistorLadder<float> (samples, n, source, input, resonance, ladderState); break;
        case twoPole:          runTwoPole<float> (samples, n, source, input, resonance, twoPoleState); break;
        case diodeLadder:      runDiodeLadder<float> (samples, n, source, input, resonance, diodeState); break;
        case svfLowPass:
        case svfHighPass:
        case svfBandPass:
        case svfNotch:
        case svfPeak:
        {
            // Must come before the model runs, because twice the resulting damping is passed to
            // it.
            setSvfDamping (svfState, activeModel, resonance);
            SvfLanes<float> lanes { svfState.ic1, svfState.ic2 };
            runSvf<float> (samples, n, source, input, activeModel, 2.0f * svfState.r, svfState.sampleRate, lanes);
            svfState.ic1 = lanes.ic1;
            svfState.ic2 = lanes.ic2;
            // n is at least 1 here thanks to the early return, so the index n - 1 is valid.
            recordSvfCutoff (svfState, perSampleCutoff ? cutoffs[n - 1] : staticCutoff);
            break;
        }
        default:               break;
    }

    if (drive > 0.0f)
    {
        // Makes up roughly for the level lost to saturation at high drive.
        const auto makeUp = isDiode ? 1.0f / driveGain : 2.0f / (std::sqrt (driveGain) + driveGain);
        // At drive 0.5 the factor is 2 / (2 + 4), about 0.33. With the input gain of 4 a small
        // signal still comes out a third louder, while the diode ladder's factor cancels its drive
        // gain exactly.
        juce::FloatVectorOperations::multiply (samples, makeUp, n);
    }

    clearStateIfNotFinite();
}

//==================================================================================================
bool MultiModeFilter::preparePair (MultiModeFilter& left, MultiModeFilter& right) noexcept
{
    // Both changes are applied before the comparison, so two filters asked for the same new model
    // can run as a pair straight away.
    for (auto* filter : { &left, &right })
        if (filter->typeChanged.load())
            filter->switchType();

    // A pair shares one path, one cutoff scale and one design rate, so all of these must match.
    // Two filters without a model also count as equal.
    return left.activeModel == right.activeModel
        && left.host->sampleRate.load() == right.host->sampleRate.load()
        && left.svfState.sampleRate == right.svfState.sampleRate;
}

void MultiModeFilter::filterBlockPair (MultiModeFilter& left, MultiModeFilter& right, float* leftSamples, float* rightSamples,
                                       int n, const float* leftCutoff, const float* rightCutoff, float resonance, float drive) noexcept
{
    if (! preparePair (left, right))
    {
        // The single-channel calls carry on from the same states and remembered cutoffs, so
        // switching between paired and separate running needs no conversion.
        left.filterBlock (leftSamples, n, leftCutoff, resonance, drive);
        right.filterBlock (rightSamples, n, rightCutoff, resonance, drive);
        return;
    }

    const auto sampleRate = left.host->sampleRate.load();
    const auto scale = modelCutoffScale (sampleRate);
    const auto oversampled = isOversampled (sampleRate);
    // Room for 128 input frames, each becoming two double-rate frames of two channels, 512 floats.
    alignas (16) float cutoffs[4 * kChunkSize];

    for (int start = 0; start < n; start += kChunkSize)
    {
        const auto m = std::min (kChunkSize, n - start);
        const auto* l = leftCutoff + start;
        const auto* r = rightCutoff + start;

        if (oversampled)
        {
            for (int j = 0; j < m; ++j)
            {
                // The in-between cutoff continues from the previous sample, across calls too.
                cutoffs[4 * j] = (left.previousCutoff + l[j]) / 2.0f;
                cutoffs[4 * j + 1] = (right.previousCutoff + r[j]) / 2.0f;
                // Four floats per input frame: left and right in-between cutoffs, then left and
                // right current ones. This is the order in which the model reads two consecutive
                // frames.
                cutoffs[4 * j + 2] = l[j];
                cutoffs[4 * j + 3] = r[j];
                left.previousCutoff = l[j];
                right.previousCutoff = r[j];
            }

            juce::FloatVectorOperations::multiply (cutoffs, scale, 4 * m);
        }
        else
        {
            for (int j = 0; j < m; ++j)
            {
                cutoffs[2 * j] = l[j] * scale;
                cutoffs[2 * j + 1] = r[j] * scale;
            }
        }

        // The two zeros fill the per-channel cutoffs, which the per-sample version does not read.
        runPairChunk<true> (left, right, leftSamples + start, rightSamples + start, m, oversampled, cutoffs, 0.0f, 0.0f,
                            resonance, drive);
    }
}

void MultiModeFilter::filterStaticBlockPair (MultiModeFilter& left, MultiModeFilter& right, float* leftSamples, float* rightSamples,
                                             int n, float leftCutoff, float rightCutoff, float resonance, float drive) noexcept
{
    if (! preparePair (left, right))
    {
        left.filterStaticBlock (leftSamples, n, leftCutoff, resonance, drive);
        right.filterStaticBlock (rightSamples, n, rightCutoff, resonance, drive);
        return;
    }

    const auto sampleRate = left.host->sampleRate.load();
    const auto scale = modelCutoffScale (sampleRate);

    for (int start = 0; start < n; start += kChunkSize)
        runPairChunk<false> (left, right, leftSamples + start, rightSamples + start, std::min (kChunkSize, n - start),
                             isOversampled (sampleRate), nullptr, leftCutoff * scale, rightCutoff * scale, resonance, drive);
}

template <bool perSampleCutoff>
void MultiModeFilter::runPairChunk (MultiModeFilter& left, MultiModeFilter& right, float* leftSamples, float* rightSamples,
                                    int m, bool oversampled, const float* cutoffs, float leftCutoff, float rightCutoff,
                                    float resonance, float drive) noexcept
{
    // Frames interleave left and right; at the double rate each input frame becomes two.
    alignas (16) float input[2 * kChunkSize];
    // Left unfilled when the upsamplers are stepped alongside the model, since the input then
    // comes from a function and the model writes each frame itself.
    alignas (16) float audio[4 * kChunkSize];

    for (int j = 0; j < m; ++j)
    {
        input[2 * j] = leftSamples[j];
        input[2 * j + 1] = rightSamples[j];
    }

    if (! oversampled)
    {
        // The buffer is both source and destination, which works because a frame is read before it
        // is overwritten.
        processPairFrame<perSampleCutoff> (left, right, input, m, cutoffs, leftCutoff, rightCutoff, resonance, drive,
                                           [&input] (int i) noexcept { return FloatPair::load (input + 2 * i); });

        for (int j = 0; j < m; ++j)
        {
            leftSamples[j] = input[2 * j];
            rightSamples[j] = input[2 * j + 1];
        }

        return;
    }

    const auto doubled = 2 * m;

    // Both branches feed the model the same kind of smoothed double-rate frames; they differ in
    // whether the smoothing happens as the model asks for samples or in a pass beforehand.
    if (SmoothedButterworthLowPass::PairStepper::canStep (left.upsampler, right.upsampler))
    {
        // Each input frame followed by a zero frame, smoothed by the upsamplers as the model
        // takes the samples: the upsamplers' recursion runs in the shadow of the model's. They
        // recover from non-finite values at the same samples as their own process() would.
        SmoothedButterworthLowPass::PairStepper upsampler (left.upsampler, right.upsampler);

        const auto upsampled = [&] (int i) noexcept
        {
            // An even i is input frame i / 2, which starts at float 2 * (i / 2) = i: for i = 6
            // that is frame 3, floats 6 and 7. Odd frames are the stuffed zeros.
            const auto x = (i & 1) == 0 ? _mm_cvtps_pd (FloatPair::load (input + i).v) : _mm_setzero_pd();
            const FloatPair y (upsampler.step (x));

            // The second condition covers the end of a chunk that stops between two recovery
            // points.
            if ((i + 1) % SmoothedButterworthLowPass::kRecoveryInterval == 0 || i + 1 == doubled)
                upsampler.recover();

            return y;
        };

        processPairFrame<perSampleCutoff> (left, right, audio, doubled, cutoffs, leftCutoff, rightCutoff, resonance, drive,
                                           upsampled);
        upsampler.finish();
    }
    else
    {
        for (int j = 0; j < m; ++j)
        {
            audio[4 * j] = input[2 * j];
            audio[4 * j + 1] = input[2 * j + 1];
            audio[4 * j + 2] = 0.0f;
            audio[4 * j + 3] = 0.0f;
        }

        // Left samples start at float 0 and right ones at float 1, both with a stride of 2.
        SmoothedButterworthLowPass::processPair (left.upsampler, right.upsampler, audio, audio + 1, doubled, 2);
        processPairFrame<perSampleCutoff> (left, right, audio, doubled, cutoffs, leftCutoff, rightCutoff, resonance, drive,
                                           [&audio] (int i) noexcept { return FloatPair::load (audio + 2 * i); });
    }

    for (int j = 0; j < m; ++j)
    {
        // Floats 0 and 2 are the left channel's two double-rate samples, 1 and 3 the right one's;
        // they are summed as on the single-channel path.
        leftSamples[j] = audio[4 * j] + audio[4 * j + 2];
        rightSamples[j] = audio[4 * j + 1] + audio[4 * j + 3];
    }
}

template <bool perSampleCutoff, typename Input>
void MultiModeFilter::processPairFrame (MultiModeFilter& left, MultiModeFilter& right, float* frames, int n,
                                        const float* cutoffs, float leftCutoff, float rightCutoff,
                                        float resonance, float drive, Input&& input) noexcept
{
    // Unlike processFrame(), this does not look at typeChanged. preparePair() did so at the start
    // of the call, and a change taken up by one filter between chunks would leave the two running
    // different models.
    if (n <= 0)
        return;

    // preparePair() has made sure that both filters run the same model, so the left one's number
    // serves for both.
    const auto model = left.activeModel;
    const auto isDiode = model == diodeLadder;
    const auto driveGain = drive * drive * (isDiode ? 6.0f : 12.0f) + 1.0f;
    const auto driven = drive > 0.0f;

    // The drive gain applied as the model reads each sample.
    const auto modelInput = [&input, driven, driveGain] (int i) noexcept
    {
        // The gain cannot be applied to the buffer in advance, as the input may be produced sample
        // by sample while the model runs.
        const FloatPair x = input (i);
        return driven ? x * driveGain : x;
    };

    const CutoffSource<FloatPair, perSampleCutoff> source { cutoffs, leftCutoff, rightCutoff };

    switch (model)
    {
        case transistorLadder:
        {
            auto& l = left.ladderState;
            auto& r = right.ladderState;
            // Packs the two states lane by lane in the member order x1, s1 to s4. The unpacking
            // below uses the same order, so a change to the struct's members must be made in all
            // three places.
            LadderLanes<FloatPair> st { { l.x1, r.x1 }, { l.s1, r.s1 }, { l.s2, r.s2 }, { l.s3, r.s3 }, { l.s4, r.s4 } };
            runTransistorLadder<FloatPair> (frames, n, source, modelInput, resonance, st);
            l = { st.x1.left(), st.s1.left(), st.s2.left(), st.s3.left(), st.s4.left() };
            r = { st.x1.right(), st.s1.right(), st.s2.right(), st.s3.right(), st.s4.right() };
            break;
        }

        case twoPole:
        {
            auto& l = left.twoPoleState;
            auto& r = right.twoPoleState;
            TwoPoleLanes<FloatPair> st { { l.s0, r.s0 }, { l.s1, r.s1 } };
            runTwoPole<FloatPair> (frames, n, source, modelInput, resonance, st);
            l = { st.s0.left(), st.s1.left() };
            r = { st.s0.right(), st.s1.right() };
            break;
        }

        case diodeLadder:
        {
            auto& l = left.diodeState;
            auto& r = right.diodeState;
            DiodeLanes<FloatPair> st { { l.s0, r.s0 }, { l.s1, r.s1 }, { l.s2, r.s2 }, { l.s3, r.s3 } };
            runDiodeLadder<FloatPair> (frames, n, source, modelInput, resonance, st);
            l = { st.s0.left(), st.s1.left(), st.s2.left(), st.s3.left() };
            r = { st.s0.right(), st.s1.right(), st.s2.right(), st.s3.right() };
            break;
        }

        case svfLowPass:
        case svfHighPass:
        case svfBandPass:
        case svfNotch:
        case svfPeak:
        {
            auto& l = left.svfState;
            auto& r = right.svfState;
            setSvfDamping (l, model, resonance);
            // Gives the same damping as the left filter, whose value is the one passed on, but
            // keeps the right filter's own record up to date.
            setSvfDamping (r, model, resonance);
            SvfLanes<FloatPair> st { { l.ic1, r.ic1 }, { l.ic2, r.ic2 } };
            runSvf<FloatPair> (frames, n, source, modelInput, model, 2.0f * l.r, l.sampleRate, st);
            l.ic1 = st.ic1.left();
            l.ic2 = st.ic2.left();
            r.ic1 = st.ic1.right();
            r.ic2 = st.ic2.right();
            // The last frame's left cutoff is at 2 * n - 2 and the right one at 2 * n - 1: for 128
            // frames, 254 and 255.
            recordSvfCutoff (l, perSampleCutoff ? cutoffs[2 * n - 2] : leftCutoff);
            recordSvfCutoff (r, perSampleCutoff ? cutoffs[2 * n - 1] : rightCutoff);
            break;
        }

        // The copy is needed because frames may not hold the input yet; the single-channel version
        // filters in place and can leave its buffer alone.
        default:
            // No model: the (driven) input passes.
            for (int i = 0; i < n; ++i)
                storeSample (frames, i, modelInput (i));
            break;
    }

    if (driven)
    {
        // Makes up roughly for the level lost to saturation at high drive.
        const auto makeUp = isDiode ? 1.0f / driveGain : 2.0f / (std::sqrt (driveGain) + driveGain);
        juce::FloatVectorOperations::multiply (frames, makeUp, 2 * n);
    }

    // Each filter is checked separately, so a bad sample in one channel does not clear the other's
    // memory.
    left.clearStateIfNotFinite();
    right.clearStateIfNotFinite();
}

void MultiModeFilter::clearStateIfNotFinite() noexcept
{
    const auto& l = ladderState;
    const auto& d = diodeState;

    // The states of all models are tested together; switchType() zeroes them all, so the idle ones
    // do not trigger this. x1 is included because it holds the last input. Samples already written
    // are not changed, only the memory that would carry the bad value forward.
    if (! allFinite (l.x1, l.s1, l.s2, l.s3, l.s4, twoPoleState.s0, twoPoleState.s1,
                     d.s0, d.s1, d.s2, d.s3, svfState.ic1, svfState.ic2))
    {
        ladderState = {};
        twoPoleState = {};
        diodeState = {};
        svfState.ic1 = 0.0f;
        svfState.ic2 = 0.0f;
    }
}
