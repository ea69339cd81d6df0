#include "ScopeCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>

void ScopeCapture::write (const float* block, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    jassert (numSamples <= ringSize); // blocks are at most 8192 samples

    const int start = writeIndex.load();
    const int firstPart = std::min (numSamples, ringSize - start);
    juce::FloatVectorOperations::copy (samples.data() + start, block, firstPart);

    if (firstPart < numSamples)
        juce::FloatVectorOperations::copy (samples.data(), block + firstPart, numSamples - firstPart);

    writeIndex = (start + numSamples) % ringSize;

    if (available.fetch_add (numSamples) + numSamples > ringSize)
        available = numSamples;

    const auto range = juce::FloatVectorOperations::findMinAndMax (block, numSamples);
    isSilent = (range.getEnd() - range.getStart()) < 0.001f;
}
