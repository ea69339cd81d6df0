#include "effects/MultiModeFilter.h"

#include "definitions/SharedDefinitions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double halfPi = 1.570796326794896619231321691639751442;
    constexpr float pi = 3.14159265358979323846f;

    /** Rational approximation of tanh (v) / v: the gain of a saturating stage whose input is v. */
    inline float saturationGain (float v) noexcept
    {
        const auto v2 = v * v;
        return ((v2 + 105.0f) * v2 + 945.0f) / ((15.0f * v2 + 420.0f) * v2 + 945.0f);
    }

    /** Ladder coefficient: tan of the angle cutoff * pi / 2 (formed in double, used as float),
        with the angle held at limit * pi / 2 for cutoffs above limit. */
    inline float ladderCoefficient (float cutoff, double limit) noexcept
    {
        const auto angle = static_cast<double> (cutoff) > limit ? static_cast<float> (limit * halfPi)
                                                                 : static_cast<float> (static_cast<double> (cutoff) * halfPi);
        return std::tan (angle);
    }

    inline float transistorCoefficient (float cutoff) noexcept { return ladderCoefficient (cutoff, 0.999); }
    inline float diodeCoefficient (float cutoff) noexcept { return ladderCoefficient (cutoff, 0.99); }

    // Held below pi / 2 as the transistor ladder's: only sample rates below 44.1 kHz reach it.
    inline float twoPoleCoefficient (float cutoff) noexcept { return ladderCoefficient (cutoff, 0.999); }

    /** True when every value is a finite number. */
    template <typename... Values>
    inline bool allFinite (Values... values) noexcept
    {
        return (std::isfinite (values) && ...);
    }
}

MultiModeFilter::MultiModeFilter (const HostValues& hostToUse) noexcept
    : host (&hostToUse),
      upsampler (kUpsamplerGlideLength, 2.0 * static_cast<double> (hostToUse.sampleRate.load()), kUpsamplerCutoffHz)
{
    switchType();
}

void MultiModeFilter::setSampleRate (double sampleRate) noexcept
{
    upsampler.setup (2.0 * sampleRate, kUpsamplerCutoffHz);
}

void MultiModeFilter::reset() noexcept
{
    ladderState = {};
    twoPoleState = {};
    diodeState = {};
    svfState.ic1 = 0.0f;
    svfState.ic2 = 0.0f;
    upsampler.reset();
    previousCutoff = 0.0f;
}

void MultiModeFilter::setFilterType (int newType) noexcept
{
    filterType.store (newType);
    typeChanged.store (true);
}

void MultiModeFilter::switchType() noexcept
{
    typeChanged.store (false);
    const auto type = filterType.load();

    ladderState = {};
    twoPoleState = {};
    svfState = {};
    diodeState = {};
    activeModel = (type >= 0 && type < kNumModels) ? type : -1;
}

const MultiModeFilter::SvfState* MultiModeFilter::getSvfState() const noexcept
{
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
                previousCutoff = chunkCutoff[j];
                audio[2 * j] = chunk[j];
                audio[2 * j + 1] = 0.0f;
            }

            juce::FloatVectorOperations::multiply (cutoffs, scale, 2 * m);
            upsampler.process (audio, 2 * m);
            filterBlockInternal (audio, 2 * m, cutoffs, resonance, drive);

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
    if (typeChanged.load())
        switchType();

    if (n <= 0)
        return;

    const auto isDiode = activeModel == diodeLadder;
    const auto driveGain = drive * drive * (isDiode ? 6.0f : 12.0f) + 1.0f;

    if (drive > 0.0f)
        juce::FloatVectorOperations::multiply (samples, driveGain, n);

    switch (activeModel)
    {
        case transistorLadder: runTransistorLadder<perSampleCutoff> (samples, n, cutoffs, staticCutoff, resonance); break;
        case twoPole:          runTwoPole<perSampleCutoff> (samples, n, cutoffs, staticCutoff, resonance); break;
        case diodeLadder:      runDiodeLadder<perSampleCutoff> (samples, n, cutoffs, staticCutoff, resonance); break;
        case svfLowPass:
        case svfHighPass:
        case svfBandPass:
        case svfNotch:
        case svfPeak:          runSvf<perSampleCutoff> (samples, n, cutoffs, staticCutoff, resonance); break;
        default:               break;
    }

    if (drive > 0.0f)
    {
        // Makes up roughly for the level lost to saturation at high drive.
        const auto makeUp = isDiode ? 1.0f / driveGain : 2.0f / (std::sqrt (driveGain) + driveGain);
        juce::FloatVectorOperations::multiply (samples, makeUp, n);
    }

    clearStateIfNotFinite();
}

void MultiModeFilter::clearStateIfNotFinite() noexcept
{
    const auto& l = ladderState;
    const auto& d = diodeState;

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

template <bool perSampleCutoff>
void MultiModeFilter::runTransistorLadder (float* samples, int n, const float* cutoffs, float staticCutoff,
                                           float resonance) noexcept
{
    // Four one-pole stages with saturating gains, the feedback loop solved without a unit delay.
    const auto k = static_cast<float> (3.6 * static_cast<double> (resonance));
    auto g = perSampleCutoff ? 0.0f : transistorCoefficient (staticCutoff);
    auto st = ladderState;

    for (int i = 0; i < n; ++i)
    {
        if constexpr (perSampleCutoff)
            g = transistorCoefficient (cutoffs[i]);

        const auto x = samples[i];
        const auto u = (st.x1 + x) / 2.0f - k * st.s4;
        st.x1 = x;

        const auto t0 = saturationGain (u);
        const auto t1 = saturationGain (st.s1);
        const auto t2 = saturationGain (st.s2);
        const auto t3 = saturationGain (st.s3);
        const auto t4 = saturationGain (st.s4);

        const auto h1 = 1.0f / (1.0f + g * t1);
        const auto h2 = 1.0f / (1.0f + g * t2);
        const auto h3 = 1.0f / (1.0f + g * t3);
        const auto h4 = 1.0f / (1.0f + g * t4);

        const auto a3 = g * t3 * h4;
        const auto a2 = g * t2 * h3 * a3;
        const auto a1 = g * t1 * h2 * a2;
        const auto a0 = g * t0 * h1 * a1;

        const auto y4 = (a0 * x + h1 * st.s1 * a1 + h2 * st.s2 * a2 + h3 * st.s3 * a3 + h4 * st.s4) / (1.0f + k * a0);

        const auto w = (x - k * y4) * t0;
        const auto y1 = (g * w + st.s1) * h1 * t1;
        const auto y2 = (g * y1 + st.s2) * h2 * t2;
        const auto y3 = (g * y2 + st.s3) * h3 * t3;

        const auto g2 = 2.0f * g;
        st.s1 += g2 * (w - y1);
        st.s2 += g2 * (y1 - y2);
        st.s3 += g2 * (y2 - y3);
        st.s4 += g2 * (y3 - t4 * y4);

        samples[i] = y4 * (1.0f + k);
    }

    ladderState = st;
}

template <bool perSampleCutoff>
void MultiModeFilter::runTwoPole (float* samples, int n, const float* cutoffs, float staticCutoff,
                                  float resonance) noexcept
{
    // Two integrators with a saturated feedback path, solved implicitly per sample.
    const auto k = static_cast<float> (2.2 * static_cast<double> (resonance));
    auto g = perSampleCutoff ? 0.0f : twoPoleCoefficient (staticCutoff);
    auto st = twoPoleState;

    for (int i = 0; i < n; ++i)
    {
        if constexpr (perSampleCutoff)
            g = twoPoleCoefficient (cutoffs[i]);

        const auto x = samples[i];
        const auto t = saturationGain (k * st.s0);
        const auto a = 1.0f + g;
        const auto d = a * g + a + g * g * k * t;

        const auto n1 = g * g * x + st.s0 + g * (st.s0 + st.s1);
        const auto n2 = a * g * x - g * k * t * st.s0 + a * st.s1;

        const auto y = n1 / d;
        const auto q = k * t * y;

        const auto g2 = 2.0f * g;
        st.s1 += g2 * (x - n2 / d - q);
        st.s0 += g2 * ((n2 - n1) / d + q);

        samples[i] = y;
    }

    twoPoleState = st;
}

template <bool perSampleCutoff>
void MultiModeFilter::runDiodeLadder (float* samples, int n, const float* cutoffs, float staticCutoff,
                                      float resonance) noexcept
{
    // Four stages whose gains sag with their state, with a soft-clipped estimate of the output fed back.
    const auto k = static_cast<float> (3.356 * static_cast<double> (resonance));
    const auto outputGain = k < 0.0f ? 1.0f : (k > 4.0f ? 5.0f : k + 1.0f);
    auto g = perSampleCutoff ? 0.0f : diodeCoefficient (staticCutoff);
    auto st = diodeState;

    const auto stageGain = [] (float s) noexcept
    {
        const auto p = (s + 2.0f) * (s + 2.0f);
        return 1.0f - 0.2f * p / (p + 1.0f);
    };

    for (int i = 0; i < n; ++i)
    {
        if constexpr (perSampleCutoff)
            g = diodeCoefficient (cutoffs[i]);

        const auto x = samples[i];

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
        const auto est = (((ggg * d0 * h0 * (g * x + st.s0) + gg * st.s1) * d1 * d2 * h1 + g * d2 * st.s2) * h2 + st.s3) * h3;

        const auto g4 = 1.0f / (1.0f + k * (d0 * g / e0) * (d1 * g / e1) * (d2 * g / e2) * (d3 * g / e3));
        const auto f = std::clamp (k * (est - 0.4f * est * est * est), -1.0f, 1.0f);
        const auto u = x - f * (g4 - 0.14f * g4 * g4 * g4);

        const auto y0 = (g * u + st.s0) * h0 * d0;
        const auto y1 = (g * y0 + st.s1) * h1 * d1;
        const auto y2 = (g * y1 + st.s2) * h2 * d2;
        const auto y3 = (g * y2 + st.s3) * h3 * d3;

        const auto g2 = 2.0f * g;
        st.s0 += g2 * (u - y0);
        st.s1 += g2 * (y0 - y1);
        st.s2 += g2 * (y1 - y2);
        st.s3 += g2 * (y2 - y3);

        samples[i] = y3 * outputGain;
    }

    diodeState = st;
}

template <bool perSampleCutoff>
void MultiModeFilter::runSvf (float* samples, int n, const float* cutoffs, float staticCutoff,
                              float resonance) noexcept
{
    // Trapezoidal state-variable filter; the coefficient is always designed for the record's
    // fixed 44.1 kHz, whatever rate the samples run at.
    auto& st = svfState;
    const auto model = activeModel;

    st.q = model == svfNotch ? 0.5f : 0.5f / (1.0f - resonance);
    st.r = 0.5f / st.q;

    // At resonance 1 the damping would be 0 and a tone at the cutoff would grow without limit.
    if (! (st.r >= kMinSvfDamping))
    {
        st.r = kMinSvfDamping;
        st.q = 0.5f / kMinSvfDamping;
    }

    const auto updateCoefficient = [&st] (float cutoff) noexcept
    {
        // Held below half the design rate, which only sample rates below 44.1 kHz reach.
        st.cutoffHz = std::min (cutoff * 20000.0f, kMaxSvfCutoffHz);
        st.g = std::tan (pi * st.cutoffHz / st.sampleRate);
    };

    if constexpr (! perSampleCutoff)
        updateCoefficient (staticCutoff);

    const auto twoR = 2.0f * st.r;
    auto ic1 = st.ic1;
    auto ic2 = st.ic2;

    for (int i = 0; i < n; ++i)
    {
        if constexpr (perSampleCutoff)
            updateCoefficient (cutoffs[i]);

        const auto g = st.g;
        const auto x = samples[i];
        const auto hp = (x - (twoR + g) * ic1 - ic2) / (1.0f + g * (twoR + g));
        const auto bp = ic1 + g * hp;
        ic1 = bp + g * hp;
        const auto lp = ic2 + g * bp;
        ic2 = lp + g * bp;

        switch (model)
        {
            case svfLowPass:  samples[i] = lp; break;
            case svfHighPass: samples[i] = hp; break;
            case svfBandPass: samples[i] = bp; break;
            case svfNotch:    samples[i] = x - twoR * bp; break;
            case svfPeak:     samples[i] = lp - hp; break;
            default:          break;
        }
    }

    st.ic1 = ic1;
    st.ic2 = ic2;
}
