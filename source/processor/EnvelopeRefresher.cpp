/*
 * Polls one callback and, when it answers yes, runs the other, on a background thread or a direct
 * caller's, with a lock keeping the two from overlapping.
 */
#include "EnvelopeRefresher.h"

EnvelopeRefresher::EnvelopeRefresher (std::function<bool()> needsRefreshToUse, std::function<void()> refreshToUse, int interval)
    : juce::Thread ("EnvelopeRefresher"),
      needsRefresh (std::move (needsRefreshToUse)),
      refresh (std::move (refreshToUse)),
      intervalMs (interval)
{
    // Started last, because run uses the members at once.
    startThread (juce::Thread::Priority::low);
}

EnvelopeRefresher::~EnvelopeRefresher()
{
    stopThread (2000);
}

void EnvelopeRefresher::refreshNowIfNeeded()
{
    const juce::ScopedLock scope (refreshLock);

    if (needsRefresh())
        refresh();
}

void EnvelopeRefresher::run()
{
    while (! threadShouldExit())
    {
        refreshNowIfNeeded();
        wait (intervalMs);
    }
}
