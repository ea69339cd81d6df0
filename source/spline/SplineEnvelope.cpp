#include "spline/SplineEnvelope.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

juce::CriticalSection SplineEnvelope::threadLock;

namespace
{
/** Staging tables grow by half again what a render needs, so that small increases of the cycle length
    do not reallocate every time, but by no more than kInitialTableSize samples: a cycle of several
    bars at a high rate runs to millions of samples, and half of that again would be idle memory. */
int grownStagingSize (int nrOfSamples) noexcept
{
    const auto room = std::min<int64_t> (nrOfSamples / 2, SplineEnvelope::kInitialTableSize);
    const auto wanted = static_cast<int64_t> (nrOfSamples) + room;
    return static_cast<int> (std::clamp<int64_t> (wanted, nrOfSamples, std::numeric_limits<int>::max()));
}
} // namespace

SplineEnvelope::SplineEnvelope()
    : juce::Thread ("SplineEnvelope")
{
}

SplineEnvelope::~SplineEnvelope()
{
    // A render is never interrupted: the thread checks for the exit request between renders.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void SplineEnvelope::update (const double* block, int nrOfSamples, bool /*unused*/)
{
    if (block == nullptr)
        return;

    const juce::ScopedLock sl (lock);

    if (checkNeedToUpdate (block, nrOfSamples))
    {
        updateOsc4DataFromParams (renderRecords.data(), block);

        if (firstRenderDone)
        {
            // A render under way picks up the newest records and length when it has finished.
            requestedNrOfSamples.store (nrOfSamples, std::memory_order_release);

            if (renderActive)
                pendingUpdate = true;
            else
                startBackgroundRender();
        }
        else
        {
            updateNrOfSamples (nrOfSamples);
            currentNrOfSamples.store (nrOfSamples, std::memory_order_release);
        }
    }

    updated.store (true, std::memory_order_release);
}

bool SplineEnvelope::checkNeedToUpdate (const double* block, int nrOfSamples)
{
    if (block == nullptr)
        return false;

    const juce::ScopedLock sl (lock);

    if (! initialised)
    {
        initialised = true;
        return true;
    }

    if (renderedSampleRate != host->sampleRate.load())
        return true;

    std::array<Osc4Data, kNumSplineSlots> fresh {};
    updateOsc4DataFromParams (fresh.data(), block);

    if (fresh != renderRecords)
        return true;

    // A render under way or waiting for adoption is for requestedNrOfSamples.
    const bool renderOnItsWay = threadDone.load() || pendingUpdate || renderActive;

    if (renderOnItsWay && nrOfSamples == requestedNrOfSamples)
        return false;

    // The playing length needs nothing, unless a render for another length would replace it.
    if (nrOfSamples == playbackNrOfSamples)
        return renderOnItsWay;

    return true;
}

void SplineEnvelope::updateNrOfSamples (int n)
{
    const juce::ScopedLock sl (lock);

    const int need = std::max (stagingTable.getNumSamples(), n);

    if (playbackTable.getNumSamples() < need)
    {
        playbackTable.setSize (1, need, false, true, true);

        if (! playbackTable.hasBeenCleared())
            playbackTable.clear();
    }
    else if (n > 0)
    {
        playbackTable.clear (0, n); // no-op when already clear; marks clear when n is the whole table
    }

    foregroundOscillator.reset();
    float* out = playbackTable.getWritePointer (0); // marks the table as not clear
    foregroundOscillator.calculateFullEnvelope (n, out);

    if (squared.load())
        squareSamples (out, n);

    playbackNrOfSamples = n;
    firstRenderDone = true;
    renderedSampleRate = host->sampleRate.load();
    currentNrOfSamples.store (n, std::memory_order_release);
    requestedNrOfSamples.store (n, std::memory_order_release);
}

void SplineEnvelope::setRenderRecordsFromBlock (const double* block)
{
    const juce::ScopedLock sl (lock);
    updateOsc4DataFromParams (renderRecords.data(), block);
}

bool SplineEnvelope::adoptRenderedTable() noexcept
{
    if (! (updated.load (std::memory_order_acquire) && threadDone.load (std::memory_order_acquire)
           && tableReady.load (std::memory_order_acquire)))
        return false;

    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked())
        return false;

    // tableReady only goes from true to false under this lock, just before the thread starts writing
    // the staging table again: seen true here, the staging table holds a completed render until the
    // lock is released.
    if (! (threadDone.load() && tableReady.load()))
        return false;

    // The tables trade places: the render becomes the playback table without a copy, and the old
    // playback table is what the thread renders into next.
    std::swap (playbackTable, stagingTable);

    playbackNrOfSamples = stagedNrOfSamples;
    currentNrOfSamples.store (stagedNrOfSamples, std::memory_order_release);
    tableReady.store (false, std::memory_order_release);
    threadDone.store (false, std::memory_order_release);
    return true;
}

void SplineEnvelope::startBackgroundRender()
{
    renderActive = true;

    // A run that has just decided to finish may still be unwinding, and startThread does nothing while
    // it is; it needs none of our locks to finish.
    if (isThreadRunning())
        waitForThreadToExit (-1);

    if (! startThread (Priority::background))
        abandonRender();
}

void SplineEnvelope::abandonRender()
{
    renderActive = false;

    // Nothing is on its way: the next check sees the playing table's length and asks again.
    requestedNrOfSamples.store (playbackNrOfSamples, std::memory_order_release);
}

void SplineEnvelope::run()
{
    for (;;)
    {
        int renderedLength = 0;

        if (! renderOnThread (renderedLength))
            return;

        if (! publishStagedRender (renderedLength))
            return;

        // More changes arrived during the render: let them settle, then render the newest records.
        wait (100);

        const juce::ScopedLock sl (lock);

        if (! pendingUpdate || threadShouldExit())
        {
            renderActive = false;
            return;
        }
    }
}

bool SplineEnvelope::renderOnThread (int& renderedLength)
{
    int n = 0;

    {
        const juce::ScopedLock sl (lock);
        pendingUpdate = false;
        n = requestedNrOfSamples;

        if (n <= 0 || threadShouldExit())
        {
            renderActive = false;
            return false;
        }

        // From here until publishStagedRender the staging table belongs to this thread.
        tableReady.store (false, std::memory_order_release);
        renderedSampleRate = host->sampleRate.load();

        const juce::ScopedLock tl (threadLock);
        threadRecords = renderRecords;

        if (stagingTable.getNumSamples() < n)
        {
            try
            {
                juce::AudioBuffer<float> larger (1, grownStagingSize (n));
                std::swap (stagingTable, larger);
            }
            catch (const std::bad_alloc&)
            {
                abandonRender(); // the old tables stay in use
                return false;
            }
        }
    }

    {
        const juce::ScopedLock tl (threadLock);
        backgroundOscillator.reset();
        float* out = stagingTable.getWritePointer (0); // marks the table as not clear
        backgroundOscillator.calculateFullEnvelope (n, out);

        if (squared.load())
            squareSamples (out, n);
    }

    renderedLength = n;
    ++backgroundRenderCount;

    if (onBackgroundRender)
        onBackgroundRender (n);

    return true;
}

bool SplineEnvelope::publishStagedRender (int renderedLength)
{
    const juce::ScopedLock sl (lock);

    stagedNrOfSamples = renderedLength;
    firstRenderDone = true;
    tableReady.store (true, std::memory_order_release);
    threadDone.store (true, std::memory_order_release);

    if (! pendingUpdate || threadShouldExit())
    {
        renderActive = false;
        return false;
    }

    return true;
}

void SplineEnvelope::squareSamples (float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = samples[i] * samples[i];
}
