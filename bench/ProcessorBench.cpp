#include "processor/ProcessorCore.h"

#include "render/OfflineRenderer.h"

#include "BenchUtils.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    /** processBlock of stereo blocks with every effect unit off: the floor the effects add to. */
    void processBlockAllUnitsOff (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int block = (int) state.range (1);

        ProcessorCore processor;
        OfflineRenderer::setLayout (processor, 2, 2);
        processor.prepare (rate, block);
        for (int k = 0; k < kNumEffectTypes; ++k)
            processor.setEffectIsEnabled (k, false);
        processor.setParameter (kParamMix, 0.8f);
        processor.setParameter (kParamMakeUp, 0.6f);

        RenderPlayHead playHead (rate, 120.0, 0.0);
        processor.setPlayHead (&playHead);

        juce::AudioBuffer<float> buffer (2, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.3f * std::sin (0.01f * (float) i));

        juce::MidiBuffer midi;
        juce::int64 position = 0;

        RealTimeMeter meter (state, block, rate);

        const auto runBlock = [&]
        {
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

        processor.setPlayHead (nullptr);
    }
}

namespace
{
    /** The machine's own share of worst_block: blocks of fixed arithmetic (a chain of dependent
        multiply-adds, no memory traffic, no branches that vary) timed as the audio blocks are. Any
        block slower than the mean here is slowed by the system (interrupts, the hypervisor, the
        other core's load), not by the code. Arg: multiply-adds per block (1000 make a block about as
        short as one of the "Amp" kind, 30000 one at least as long as one of the "Filter" kind). */
    void fixedWorkBlocks (benchmark::State& state)
    {
        const auto steps = state.range (0);
        double x = 1.0;
        RealTimeMeter meter (state, 512, 44100.0);

        const auto runBlock = [&]
        {
            meter.beginBlock();

            for (int64_t i = 0; i < steps; ++i)
                x = x * 0.999999 + 1.0e-9;

            meter.endBlock();
            benchmark::DoNotOptimize (x);
        };

        for (auto _ : state)
            runBlock();

        meter.report (runBlock);
    }
}

BENCHMARK (fixedWorkBlocks)->Arg (1000)->Arg (30000);
BENCHMARK (processBlockAllUnitsOff)->Args ({ 44100, 512 })->Args ({ 96000, 512 });
