/*
 * Measures what ProcessorCore::processBlock costs with one effect kind enabled or with all of
 * them, at two sample rates. Each run sets up its own processor, waits until the envelopes are
 * rendered, then sends the same stereo block through it again and again while the play head moves
 * on. One lambda does a block's work for both the benchmark loop and the block-by-block timing
 * that RealTimeMeter does afterwards, so both measure the same thing.
 */
#include "processor/ProcessorCore.h"
#include "spline/InitShapes.h"
#include "spline/ShapeStorage.h"

#include "render/OfflineRenderer.h"

#include "BenchUtils.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>

namespace
{
    constexpr int kAllKinds = -1;

    /** processBlock of stereo 512-frame blocks with one kind enabled (or all six), host synced and
        playing, the kinds' usual shapes loaded and their parameters at typical settings. Args: kind
        (-1 for all six), sample rate in Hz, and 1 to move the multiband kinds' band splits every
        second block (as a drag in the band display does), so that half the blocks glide. */
    void processBlockWithKind (benchmark::State& state)
    {
        const int kind = (int) state.range (0);
        const double rate = (double) state.range (1);
        const int block = 512;

        ProcessorCore processor ({ rate, 120.0 });
        OfflineRenderer::setLayout (processor, 2, 2);
        processor.prepare (rate, block);

        // Indexed by EffectType, so the order matters: "sidechain_medium" goes to kAmp,
        // "filtershape_2" to kFilter and "filtershape_3" to kLoFi.
        const char* shapes[] = { "sidechain_medium", "sine", "filtershape_2", "sine", "sine", "filtershape_3" };

        for (int k = 0; k < kNumEffectTypes; ++k)
        {
            std::array<double, kSplineBlockSize> shape {};
            ShapeStorage::loadShapeFromPath (shapes[k], shape.data());

            // Every band of a multiband kind gets the same shape.
            for (int b = 0; b < processor.getUnit (k).getNumBands(); ++b)
                processor.setSplineBlock ((EffectType) k, b, shape.data());

            processor.setEffectIsEnabled (k, kind == kAllKinds || kind == k);
        }

        processor.setParameter (kParamMix, 1.0f);
        processor.setParameter (kParamResonance, 0.5f);
        processor.setParameter (kParamDrive, 0.2f);
        processor.setParameter (kParamBaseCutoff, 0.2f);
        processor.setParameter (kParamBitCrush, 0.5f);
        processor.setParameter (kParamRateReduction, 0.3f);

        // Setting shapes and parameters can leave envelopes still being rendered; timing starts
        // only once none are, so the measured blocks do not run alongside that work.
        while (processor.isRenderingEnvelopes())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        RenderPlayHead playHead (rate, 120.0, 0.0);
        processor.setPlayHead (&playHead);

        juce::AudioBuffer<float> input (2, block), buffer (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                input.setSample (ch, i, 0.3f * std::sin (0.031f * (float) i + (float) ch));

        juce::MidiBuffer midi;
        juce::int64 position = 0;

        RealTimeMeter meter (state, block, rate);

        const bool moveSplits = state.range (2) != 0;
        int blockCount = 0;

        const auto runBlock = [&]
        {
            // The count goes up only when splits move. Blocks 2, 6, 10 set 600 and 5000 Hz, blocks
            // 4, 8, 12 set 400 and 4000 Hz, so each call really changes both splits.
            if (moveSplits && ++blockCount % 2 == 0)
                for (const auto k : { kMultibandAmp, kMultibandPan })
                    processor.setBandSplits (k, blockCount % 4 == 0 ? 400.0f : 600.0f, blockCount % 4 == 0 ? 4000.0f : 5000.0f);

            // processBlock works in place, so without a fresh copy each block would process the
            // previous one's output. The copy lies outside beginBlock() and endBlock(), but the
            // loop's overall figures include it.
            buffer.makeCopyOf (input, true);
            playHead.setSamplePosition (position);
            meter.beginBlock();
            processor.processBlock (buffer, midi);
            meter.endBlock();
            position += block;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        };

        for (auto _ : state)
            runBlock();

        meter.report (runBlock);

        // kAllKinds is -1 and must not reach the name table as an index.
        const std::string label = kind == kAllKinds ? "all six" : g_effect_types[(size_t) kind];
        state.SetLabel (moveSplits ? label + ", moving splits" : label);
        // playHead is declared after processor and so destroyed first; this keeps the processor
        // from holding a dangling pointer.
        processor.setPlayHead (nullptr);
    }

    void kindsAndRates (benchmark::internal::Benchmark* b)
    {
        for (const int rate : { 44100, 96000 })
        {
            for (int kind = 0; kind < kNumEffectTypes; ++kind)
                b->Args ({ kind, rate, 0 });

            b->Args ({ kAllKinds, rate, 0 });

            // Gives ten argument sets per rate: six single kinds, all six together, and three with
            // moving splits.
            for (const int kind : { (int) kMultibandAmp, (int) kMultibandPan, kAllKinds })
                b->Args ({ kind, rate, 1 });
        }
    }
}

BENCHMARK (processBlockWithKind)->Apply (kindsAndRates);
