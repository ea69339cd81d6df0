#include "HousekeepingThread.h"

HousekeepingThread::HousekeepingThread (std::function<bool()> hasWorkToUse, std::function<void()> doWorkToUse, int interval)
    : juce::Thread ("Housekeeping"),
      hasWork (std::move (hasWorkToUse)),
      doWork (std::move (doWorkToUse)),
      intervalMs (interval)
{
    startThread (juce::Thread::Priority::low);
}

HousekeepingThread::~HousekeepingThread()
{
    stopThread (4000);
}

bool HousekeepingThread::runNow()
{
    const juce::ScopedLock scope (workLock);

    if (! hasWork())
        return false;

    doWork();
    return true;
}

void HousekeepingThread::run()
{
    const int pollsBeforeResting = juce::jmax (1, 500 / juce::jmax (1, intervalMs));
    int idlePolls = 0;

    while (! threadShouldExit())
    {
        idlePolls = runNow() ? 0 : idlePolls + 1;
        wait (idlePolls < pollsBeforeResting ? intervalMs : juce::jmax (intervalMs, restingIntervalMs));
    }
}
