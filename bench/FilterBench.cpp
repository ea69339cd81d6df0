/*
 * Compares two ways of running a stereo block through a pair of MultiModeFilters: one call per
 * channel, or one call for the pair. One benchmark gives the filters a cutoff for every sample,
 * the other a single cutoff for the block. Each refills its buffers from saved input, marks only
 * the filter calls for the block-by-block timing, and labels the result with the model's name. The
 * bool bound at registration picks the way, and modelsAndRates supplies the model and sample rate.
 */
#include "effects/MultiModeFilter.h"
#include "processor/globalStuff.h"

#include "BenchUtils.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
    constexpr int kBlockSize = 512;

    /** Stereo 512-frame blocks through two filters (one per channel) of one model, with a cutoff
        that moves every sample as an envelope would drive it: one channel after the other
        (filterBlock each), or both together in SIMD lanes (filterBlockPair). Args: model, sample
        rate in Hz. */
    void filterBlockStereo (benchmark::State& state, bool together)
    {
        const auto model = static_cast<int> (state.range (0));
        const auto sampleRate = static_cast<float> (state.range (1));
        HostValues host;
        host.setSampleRate (sampleRate);
        // One filter per channel. The sample rate is already in host when they are constructed,
        // and host is declared first so that it outlives them.
        std::array<MultiModeFilter, 2> filters { MultiModeFilter (host), MultiModeFilter (host) };

        for (auto& f : filters)
            f.setFilterType (model);

        std::vector<float> left (kBlockSize), right (kBlockSize), cutoff (kBlockSize);
        unsigned seed = 1u;

        for (int i = 0; i < kBlockSize; ++i)
        {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same noise on
            // every run, so results stay comparable.
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly; dividing by 2^23 and
            // subtracting 1 maps them to [-1, 1). The first seed, 1015568748, gives 3967065 and so
            // about -0.527.
            left[static_cast<size_t> (i)] = static_cast<float> (seed >> 8) / static_cast<float> (1u << 23) - 1.0f;
            right[static_cast<size_t> (i)] = 0.5f * std::sin (0.05f * static_cast<float> (i));
            // A ramp from 0.2 through 0.5 at sample 256 to about 0.799 at sample 511. It starts
            // again at 0.2 with each block, so the cutoff jumps back there.
            cutoff[static_cast<size_t> (i)] = 0.2f + 0.6f * static_cast<float> (i) / kBlockSize;
        }

        // Untouched copies to refill from, as the filters write into left and right.
        const auto sourceLeft = left;
        const auto sourceRight = right;
        // Stays in force until the function returns, so it covers the benchmark loop as well as
        // the blocks report() runs.
        juce::ScopedNoDenormals noDenormals;
        RealTimeMeter meter (state, kBlockSize, sampleRate);

        const auto runBlock = [&]
        {
            // Fresh input each block keeps the filters out of a decayed (denormal-prone) state.
            std::copy (sourceLeft.begin(), sourceLeft.end(), left.begin());
            std::copy (sourceRight.begin(), sourceRight.end(), right.begin());
            meter.beginBlock();
            if (together)
            {
                // Both channels read the same cutoff array, and resonance-like settings match the
                // other branch's, so only the way of calling differs between the two variants.
                MultiModeFilter::filterBlockPair (filters[0], filters[1], left.data(), right.data(), kBlockSize,
                                                  cutoff.data(), cutoff.data(), 0.7f, 0.3f);
            }
            else
            {
                filters[0].filterBlock (left.data(), kBlockSize, cutoff.data(), 0.7f, 0.3f);
                filters[1].filterBlock (right.data(), kBlockSize, cutoff.data(), 0.7f, 0.3f);
            }
            meter.endBlock();
            benchmark::DoNotOptimize (left.data());
            // Without these the compiler could treat the filtered samples as unused and drop work
            // that is meant to be timed.
            benchmark::DoNotOptimize (right.data());
        };

        for (auto _ : state)
            runBlock();

        // Runs kWorstBlockRun more blocks on the same filters, which carry on from the state the
        // loop left them in. The lambda's buffers must therefore still be alive here.
        meter.report (runBlock);
        state.SetLabel (g_filter_types[static_cast<size_t> (model)]);
    }

    /** The held-value path: one cutoff for the whole stereo block, the channels one after the other
        or together. Args: model, sample rate in Hz. */
    void filterStaticBlockStereo (benchmark::State& state, bool together)
    {
        const auto model = static_cast<int> (state.range (0));
        const auto sampleRate = static_cast<float> (state.range (1));
        HostValues host;
        host.setSampleRate (sampleRate);
        std::array<MultiModeFilter, 2> filters { MultiModeFilter (host), MultiModeFilter (host) };

        for (auto& f : filters)
            f.setFilterType (model);

        std::vector<float> source (kBlockSize), left (kBlockSize), right (kBlockSize);

        for (int i = 0; i < kBlockSize; ++i)
            source[static_cast<size_t> (i)] = std::sin (0.03f * static_cast<float> (i));

        juce::ScopedNoDenormals noDenormals;
        RealTimeMeter meter (state, kBlockSize, sampleRate);

        const auto runBlock = [&]
        {
            // Both channels get the same sine, refilled each block because the filters work in
            // place.
            std::copy (source.begin(), source.end(), left.begin());
            std::copy (source.begin(), source.end(), right.begin());
            meter.beginBlock();
            if (together)
            {
                // The two 0.4 values are the channels' cutoffs, held for the whole block; the
                // other branch passes the same numbers one channel at a time.
                MultiModeFilter::filterStaticBlockPair (filters[0], filters[1], left.data(), right.data(), kBlockSize,
                                                        0.4f, 0.4f, 0.7f, 0.3f);
            }
            else
            {
                filters[0].filterStaticBlock (left.data(), kBlockSize, 0.4f, 0.7f, 0.3f);
                filters[1].filterStaticBlock (right.data(), kBlockSize, 0.4f, 0.7f, 0.3f);
            }
            meter.endBlock();
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
        };

        for (auto _ : state)
            runBlock();

        meter.report (runBlock);
        state.SetLabel (g_filter_types[static_cast<size_t> (model)]);
    }

    void modelsAndRates (benchmark::internal::Benchmark* b)
    {
        // The model number also indexes g_filter_types for the label, so kNumModels must not
        // exceed kNumFilterTypes.
        for (const int rate : { 44100, 96000 })
            for (int model = 0; model < MultiModeFilter::kNumModels; ++model)
                b->Args ({ model, rate });
    }
}

// The second macro argument only names the variant in the results; the third is passed on as
// `together`. Keep the two in step.
BENCHMARK_CAPTURE (filterBlockStereo, channelByChannel, false)->Apply (modelsAndRates);
BENCHMARK_CAPTURE (filterBlockStereo, together, true)->Apply (modelsAndRates);
BENCHMARK_CAPTURE (filterStaticBlockStereo, channelByChannel, false)->Apply (modelsAndRates);
BENCHMARK_CAPTURE (filterStaticBlockStereo, together, true)->Apply (modelsAndRates);
