#include "effects/SmoothedButterworthLowPass.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    constexpr double sqrt2 = 1.414213562373095048801688724209698079;

    // Normalised cutoff limits: tan() of the pre-warped frequency must stay finite and positive.
    constexpr double minNormalisedCutoff = 1.0e-6;
    constexpr double maxNormalisedCutoff = 0.49;
}

SmoothedButterworthLowPass::SmoothedButterworthLowPass() noexcept
    : SmoothedButterworthLowPass (kDefaultGlideLength, 44100.0, 1000.0)
{
}

SmoothedButterworthLowPass::SmoothedButterworthLowPass (int glideLengthSamples,
                                                        double sampleRateHz,
                                                        double cutoffHz) noexcept
    : glideLength (std::max (glideLengthSamples, 0))
{
    setup (sampleRateHz, cutoffHz);
}

void SmoothedButterworthLowPass::setup (double sampleRateHz, double cutoffHz) noexcept
{
    sampleRate = sampleRateHz > 0.0 ? sampleRateHz : 44100.0;
    targetCutoff = cutoffHz;
    currentCutoff = cutoffHz;
    glideStep = 0.0;
    glideRemaining = 0;
    design (cutoffHz);
}

void SmoothedButterworthLowPass::setSampleRate (double sampleRateHz) noexcept
{
    setup (sampleRateHz, targetCutoff);
}

void SmoothedButterworthLowPass::setCutoff (double cutoffHz) noexcept
{
    if (cutoffHz == targetCutoff)
        return;

    targetCutoff = cutoffHz;

    if (glideLength < 1)
    {
        currentCutoff = cutoffHz;
        glideRemaining = 0;
        design (cutoffHz);
        return;
    }

    glideStep = (targetCutoff - currentCutoff) / static_cast<double> (glideLength);
    glideRemaining = glideLength;
}

void SmoothedButterworthLowPass::reset() noexcept
{
    w1 = 0.0;
    w2 = 0.0;
}

void SmoothedButterworthLowPass::design (double cutoffHz) noexcept
{
    const auto normalised = std::clamp (cutoffHz / sampleRate, minNormalisedCutoff, maxNormalisedCutoff);
    const auto k = std::tan (pi * normalised);
    const auto kk = k * k;
    const auto norm = 1.0 / (1.0 + sqrt2 * k + kk);

    b0 = kk * norm;
    b1 = 2.0 * b0;
    b2 = b0;
    a1 = 2.0 * (kk - 1.0) * norm;
    a2 = (1.0 - sqrt2 * k + kk) * norm;
}

void SmoothedButterworthLowPass::stepGlide() noexcept
{
    --glideRemaining;
    // The last step lands on the target exactly, whatever the rounding of the steps before.
    currentCutoff = glideRemaining == 0 ? targetCutoff : currentCutoff + glideStep;
    design (currentCutoff);
}

float SmoothedButterworthLowPass::processSample (float x) noexcept
{
    if (glideRemaining > 0)
        stepGlide();

    const auto w = static_cast<double> (x) - a1 * w1 - a2 * w2;
    const auto y = b0 * w + b1 * w1 + b2 * w2;
    w2 = w1;
    w1 = w;
    return static_cast<float> (y);
}

void SmoothedButterworthLowPass::process (float* samples, int numSamples) noexcept
{
    processStrided (samples, numSamples, 1);
}

void SmoothedButterworthLowPass::processStrided (float* samples, int numSamples, int stride) noexcept
{
    int i = 0;

    for (; i < numSamples && glideRemaining > 0; ++i)
        samples[i * stride] = processSample (samples[i * stride]);

    // Steady design: the same recursion without the glide check. A non-finite input leaves a
    // non-finite state that would silence the filter for good: it is cleared at the next check, so
    // the filter recovers within kRecoveryInterval samples of the input becoming finite again.
    auto s1 = w1;
    auto s2 = w2;

    while (i < numSamples)
    {
        const int end = std::min (numSamples, i + kRecoveryInterval);

        for (; i < end; ++i)
        {
            auto& sample = samples[i * stride];
            const auto w = static_cast<double> (sample) - a1 * s1 - a2 * s2;
            sample = static_cast<float> (b0 * w + b1 * s1 + b2 * s2);
            s2 = s1;
            s1 = w;
        }

        if (! (std::isfinite (s1) && std::isfinite (s2)))
            s1 = s2 = 0.0;
    }

    w1 = s1;
    w2 = s2;

    if (! (std::isfinite (w1) && std::isfinite (w2)))
        reset();
}

void SmoothedButterworthLowPass::processPair (SmoothedButterworthLowPass& left, SmoothedButterworthLowPass& right,
                                              float* leftSamples, float* rightSamples, int numSamples, int stride) noexcept
{
    if (left.glideRemaining != right.glideRemaining)
    {
        left.processStrided (leftSamples, numSamples, stride);
        right.processStrided (rightSamples, numSamples, stride);
        return;
    }

    const auto load = [&] (int i) noexcept
    {
        return _mm_set_pd (static_cast<double> (rightSamples[i * stride]), static_cast<double> (leftSamples[i * stride]));
    };

    const auto store = [&] (int i, __m128 y) noexcept
    {
        leftSamples[i * stride] = _mm_cvtss_f32 (y);
        rightSamples[i * stride] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
    };

    int i = 0;

    // Both glide in step, each redesigning per sample; while the two glides are the same, the
    // design is made once and shared, as the same cutoff at the same rate gives the same design.
    for (; i < numSamples && left.glideRemaining > 0; ++i)
    {
        const bool sameGlide = right.currentCutoff == left.currentCutoff && right.glideStep == left.glideStep
                            && right.targetCutoff == left.targetCutoff && right.sampleRate == left.sampleRate;
        left.stepGlide();

        if (sameGlide)
        {
            right.glideRemaining = left.glideRemaining;
            right.currentCutoff = left.currentCutoff;
            right.b0 = left.b0;
            right.b1 = left.b1;
            right.b2 = left.b2;
            right.a1 = left.a1;
            right.a2 = left.a2;
        }
        else
        {
            right.stepGlide();
        }

        // One sample with the new designs, without the recovery check, as processSample().
        PairStepper stepper (left, right);
        store (i, stepper.step (load (i)));
        stepper.finish();
    }

    PairStepper stepper (left, right);

    while (i < numSamples)
    {
        const int end = std::min (numSamples, i + kRecoveryInterval);

        for (; i < end; ++i)
            store (i, stepper.step (load (i)));

        stepper.recover();
    }

    stepper.recover();
    stepper.finish();
}
