#include "effects/SmoothedButterworthLowPass.h"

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

float SmoothedButterworthLowPass::processSample (float x) noexcept
{
    if (glideRemaining > 0)
    {
        --glideRemaining;
        // The last step lands on the target exactly, whatever the rounding of the steps before.
        currentCutoff = glideRemaining == 0 ? targetCutoff : currentCutoff + glideStep;
        design (currentCutoff);
    }

    const auto w = static_cast<double> (x) - a1 * w1 - a2 * w2;
    const auto y = b0 * w + b1 * w1 + b2 * w2;
    w2 = w1;
    w1 = w;
    return static_cast<float> (y);
}

void SmoothedButterworthLowPass::process (float* samples, int numSamples) noexcept
{
    int i = 0;

    for (; i < numSamples && glideRemaining > 0; ++i)
        samples[i] = processSample (samples[i]);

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
            const auto w = static_cast<double> (samples[i]) - a1 * s1 - a2 * s2;
            samples[i] = static_cast<float> (b0 * w + b1 * s1 + b2 * s2);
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
