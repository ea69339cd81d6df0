#pragma once

#include "processor/ProcessorCore.h"

#include "render/OfflineRenderer.h"

#include <cmath>

/** A deterministic test signal: a different slow sine per channel. */
inline juce::AudioBuffer<float> makeTestBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float) i * (float) (ch + 1)) + 0.1f * (float) ch);

    return buffer;
}

/** Number of NaN or infinite samples (AudioBuffer::getMagnitude skips NaN). */
inline int countNonFinite (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                ++count;

    return count;
}

/** Switches every unit of a processor on or off. */
inline void setAllUnitsEnabled (ProcessorCore& p, bool on)
{
    for (int k = 0; k < kNumEffectTypes; ++k)
        p.setEffectIsEnabled (k, on);
}

/** A processor in a given layout, prepared at 44.1 kHz, with every effect unit off. */
struct PreparedProcessor
{
    explicit PreparedProcessor (int inputs = 2, int outputs = 2, double rate = 44100.0, int block = 512)
    {
        prepare (processor, inputs, outputs, rate, block);
        setAllUnitsEnabled (processor, false);
    }

    /** Gives a processor a layout and prepares it, as a host does before it plays. */
    static void prepare (ProcessorCore& p, int inputs = 2, int outputs = 2, double rate = 44100.0, int block = 512)
    {
        OfflineRenderer::setLayout (p, inputs, outputs);
        p.prepare (rate, block);
    }

    ProcessorCore processor;
};
