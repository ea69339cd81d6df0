#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    A small background thread that does, off the audio thread, the work the audio thread and host
    threads only ask for: announcing parameter and sample-rate changes on the event bus, and keeping
    envelope tables in step with the host's tempo and sample rate. Every few milliseconds it asks
    whether there is work and, if so, does it; after half a second without any it asks less often
    (every restingIntervalMs) until work turns up again. Works without a message loop, so offline
    rendering gets the same behaviour as a host.
*/
class HousekeepingThread : private juce::Thread
{
public:
    /** hasWork and doWork run on this object's thread (or in runNow, on the caller's); they must
        never be called on the audio thread. */
    HousekeepingThread (std::function<bool()> hasWork, std::function<void()> doWork, int intervalMs = 10);

    /** Stops the thread, waiting for work in progress to finish. */
    ~HousekeepingThread() override;

    /** Does any pending work at once on the calling thread, never at the same time as the thread
        (used by tests and by code that needs everything announced and current before going on).
        Returns whether there was any. */
    bool runNow();

    /** How often a thread at rest asks for work, in ms. */
    static constexpr int restingIntervalMs = 40;

private:
    void run() override;

    std::function<bool()> hasWork;
    std::function<void()> doWork;
    const int intervalMs;
    juce::CriticalSection workLock;
};
