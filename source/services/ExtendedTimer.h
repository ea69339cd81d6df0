#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/**
    A juce::Timer that also keeps a list of one-shot callbacks, each due at a wall-clock time, and runs
    the due ones on its ticks.

    It gives its owner two services: running something later (setTimeout) and running something on the
    thread that drives the timer, normally the message thread (runAsync). All callbacks that are due at
    one tick run at that tick, each exactly once, in the reverse of their scheduling order. A callback
    scheduled from inside a callback becomes due no earlier than the next tick.

    The owner starts the underlying timer (startTimer). Any thread may schedule and remove callbacks.
    Destruction waits for callbacks that other threads are running at that moment.
*/
class ExtendedTimer : public juce::Timer
{
public:
    /** One scheduled callback. */
    struct CB
    {
        std::function<void()> callback; ///< what to run
        long long dueTime = 0;          ///< wall-clock milliseconds at which it becomes due
        const ExtendedTimer* owner = nullptr; ///< the timer that scheduled it
        int id = 0;                     ///< 0 for an anonymous callback, otherwise the caller's key
    };

    /** Creates a timer with no callbacks; the underlying timer is not started. */
    ExtendedTimer();

    /** Stops the timer, drops the pending callbacks without running them, and waits (polling every
        100 ms) until callbacks that other threads are running have returned. Any thread. */
    ~ExtendedTimer() override;

    ExtendedTimer (const ExtendedTimer&) = delete;
    ExtendedTimer& operator= (const ExtendedTimer&) = delete;

    /** Runs the due callbacks. A subclass that overrides this must call triggerTimeouts() itself.
        Message thread (called by the timer). */
    void timerCallback() override;

    /** Schedules callback to run once, delayMs milliseconds from now. A non-zero id replaces a pending
        callback of this timer with the same id. Any thread. */
    virtual void setTimeout (std::function<void()> callback, long long delayMs, int id);

    /** Schedules callback to run at the next tick after the current millisecond. Any thread. */
    virtual void runAsync (std::function<void()>&& callback);

    /** Takes every callback whose due time has passed out of the list and runs them, the one scheduled
        last first. Callbacks run on the calling thread without the list lock held. */
    virtual void triggerTimeouts();

    /** Removes every pending callback without running it. Any thread. */
    virtual void clearTimerCallback();

    /** Removes this timer's pending callback with that id, if any, without running it. Any thread. */
    virtual void removeTimeoutWithID (int id);

    /** Number of callbacks pending, for diagnostics and tests. Any thread. */
    int getNumPendingTimeouts() const;

    /** Milliseconds until the earliest pending callback falls due (0 if one is due already), or -1
        when none is pending; for an owner that slows its ticks while nothing is due. Any thread. */
    long long msUntilNextTimeout() const;

    /** The clock the due times are measured in: wall-clock time in milliseconds. */
    static long long nowMs() noexcept;

private:
    // Shared with every triggerTimeouts() in progress, so that one still returning from a callback
    // after the timer has been destroyed (by that very callback) never touches freed memory.
    struct State
    {
        std::recursive_mutex lock;
        std::vector<CB> list;
        std::atomic<int> runningCallbacks { 0 }; // counted up and down by the threads running callbacks
        std::atomic<bool> destroyed { false };   // set once by the timer's destructor
    };

    std::shared_ptr<State> state;
};
