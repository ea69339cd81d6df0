#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/**
    One instance's share of the process's housekeeping: the work the audio thread and host threads
    only ask for, done off the audio thread (announcing parameter and sample-rate changes on the
    event bus, keeping envelope tables in step with the host's tempo and sample rate).

    One low-priority thread per process serves every instance. It sleeps until an instance asks for
    work with wake() (any thread but the audio thread), and otherwise looks for the work the audio
    thread leaves behind (it only sets atomics): every activeIntervalMs while some instance's audio
    runs or has work in progress, every restingIntervalMs while none does. So a loaded instance with
    nothing to do costs a few wake-ups a second for the whole process, and work that arrives is
    taken up within 10 ms. Works without a message loop, so offline rendering gets the
    same behaviour as a host.
*/
class HousekeepingThread
{
public:
    /** hasWork and doWork run on the process's housekeeping thread (or in runNow, on the caller's),
        one call at a time; they are never called on the audio thread, nor after the destructor. */
    HousekeepingThread (std::function<bool()> hasWork, std::function<void()> doWork);

    /** Leaves the process's thread, waiting for this instance's work in progress to finish; the
        thread ends with the last instance. */
    ~HousekeepingThread();

    /** Does any pending work at once on the calling thread, never at the same time as the thread
        (used by tests and by code that needs everything announced and current before going on).
        Returns whether there was any. Not the audio thread. */
    bool runNow();

    /** Asks the thread to look for work now. Any thread but the audio thread (it signals an event). */
    void wake();

    /** Tells the thread this instance's audio runs: one relaxed atomic increment, so the thread
        keeps looking for the audio thread's work at the active pace. Audio thread, once a block. */
    void audioBlockStarted() noexcept { audioBlocks.fetch_add (1, std::memory_order_relaxed); }

    /** How often the thread looks for work while audio runs or work is in progress, in ms: work the
        audio thread leaves is taken up within 10 ms with room for the scheduler's delays. */
    static constexpr int activeIntervalMs = 8;

    /** How often it looks while nothing runs anywhere in the process, in ms. */
    static constexpr int restingIntervalMs = 200;

    /** How long an instance counts as running after its last block or its last work, in ms. */
    static constexpr int lingerMs = 500;

    /** The number of instances the process's thread serves now (0 when it is not running). */
    static int getNumServedInstances();

private:
    class Service;
    struct Client;

    std::shared_ptr<Client> client;
    std::shared_ptr<Service> service;
    std::atomic<juce::uint32> audioBlocks { 0 }; // written by the audio thread only
};
