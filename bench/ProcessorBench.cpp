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

BENCHMARK (processBlockAllUnitsOff)->Args ({ 44100, 512 })->Args ({ 96000, 512 });
