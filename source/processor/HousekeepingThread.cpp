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

void HousekeepingThread::runNow()
{
    const juce::ScopedLock scope (workLock);

    if (hasWork())
        doWork();
}

void HousekeepingThread::run()
{
    while (! threadShouldExit())
    {
        runNow();
        wait (intervalMs);
    }
}
