#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/**
    A periodic timer whose ticks the message thread's own event loop delivers. On Linux it is a
    timerfd that the loop polls along with its other descriptors (in a plug-in, the host's loop polls
    it), so a tick wakes the message thread and nothing else; a juce::Timer tick also wakes the timer
    thread twice and passes through the message queue. Elsewhere it is a juce::Timer.

    For a timer that ticks many times a second for as long as a window is open. Message thread only.
*/
class EventLoopTimer
{
public:
    EventLoopTimer();
    virtual ~EventLoopTimer();

    EventLoopTimer (const EventLoopTimer&) = delete;
    EventLoopTimer& operator= (const EventLoopTimer&) = delete;

    /** Called at each tick on the message thread. */
    virtual void timerCallback() = 0;

    /** Ticks every periodMs from now, the first tick a whole period away; restarting moves the
        phase. A period below 1 ms stops the timer. */
    void startTimer (int periodMs);

    void stopTimer();

    /** The period, or 0 when stopped. */
    int getTimerInterval() const noexcept { return period; }
    bool isTimerRunning() const noexcept { return period > 0; }

private:
    int period = 0;

   #if JUCE_LINUX || JUCE_BSD
    int descriptor = -1;
    void tick();
   #else
    struct Fallback;
    std::unique_ptr<Fallback> fallback;
   #endif
};
