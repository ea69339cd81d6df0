#include "ScopeCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

void ScopeCapture::write (const float* block, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    numSamples = std::min (numSamples, maxBlockSize);
    const int start = writeIndex.load (std::memory_order_relaxed);
    const int firstPart = std::min (numSamples, ringSize - start);
    juce::FloatVectorOperations::copy (samples.data() + start, block, firstPart);

    if (firstPart < numSamples)
        juce::FloatVectorOperations::copy (samples.data(), block + firstPart, numSamples - firstPart);

    // Release: a reader that sees the new index (or the count that follows it) sees the samples.
    writeIndex.store ((start + numSamples) % ringSize, std::memory_order_release);

    if (available.fetch_add (numSamples, std::memory_order_acq_rel) + numSamples > ringSize)
        available.store (numSamples, std::memory_order_release);

    const auto range = juce::FloatVectorOperations::findMinAndMax (block, numSamples);
    isSilent = (range.getEnd() - range.getStart()) < 0.001f;
}

void ScopeCapture::markRestart (int sampleInNextBlock) noexcept
{
    const int start = writeIndex.load (std::memory_order_relaxed);
    restartMark.store ((start + std::clamp (sampleInNextBlock, 0, maxBlockSize)) % ringSize, std::memory_order_relaxed);
    restartsMarked.fetch_add (1, std::memory_order_release);
}

bool ScopeCapture::dropSamplesBeforeRestart() noexcept
{
    const unsigned marked = restartsMarked.load (std::memory_order_acquire);

    if (marked == restartsTaken)
        return true;

    const int unread = available.load (std::memory_order_acquire);
    const int end = writeIndex.load (std::memory_order_acquire);
    const int start = ((end - std::max (0, unread)) % ringSize + ringSize) % ringSize;

    // How far the mark lies past the oldest unread sample, within half a ring either way.
    int distance = (restartMark.load (std::memory_order_relaxed) - start + ringSize) % ringSize;

    if (distance > ringSize / 2)
        distance -= ringSize;

    if (distance > unread)
    {
        // The block holding the mark is not written yet: nothing before it is worth showing.
        if (unread > 0)
            consume (unread);

        return false;
    }

    if (distance > 0)
        consume (distance);

    restartsTaken = marked;
    return true;
}

int ScopeCapture::read (float* dest, int maxSamples) noexcept
{
    if (! dropSamplesBeforeRestart())
        return 0;

    const int unread = available.load (std::memory_order_acquire);

    if (unread <= 0 || maxSamples <= 0)
        return 0;

    if (unread > maxReadableBacklog)
    {
        discardAvailable();
        return 0;
    }

    // The unread samples end where the writer has finished (it may have finished more since the
    // count was read: those are taken next time).
    const int end = writeIndex.load (std::memory_order_acquire);
    const int start = ((end - unread) % ringSize + ringSize) % ringSize;
    const int m = std::min (unread, maxSamples);
    const int firstPart = std::min (m, ringSize - start);
    juce::FloatVectorOperations::copy (dest, samples.data() + start, firstPart);

    if (firstPart < m)
        juce::FloatVectorOperations::copy (dest + firstPart, samples.data(), m - firstPart);

    readIndex.store ((start + m) % ringSize, std::memory_order_relaxed);
    consume (m);
    return m;
}

void ScopeCapture::discardAvailable() noexcept
{
    const int unread = available.load (std::memory_order_acquire);
    readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_relaxed);

    if (unread > 0)
        consume (unread);
}

void ScopeCapture::consume (int count) noexcept
{
    // The writer may have reset the count since it was read: it never goes below zero.
    int current = available.load (std::memory_order_acquire);

    while (! available.compare_exchange_weak (current, std::max (0, current - count), std::memory_order_acq_rel))
    {
    }
}
