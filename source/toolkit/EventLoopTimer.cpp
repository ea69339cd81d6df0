/*
 * Delivers periodic calls of timerCallback on the message thread, from a timerfd registered with
 * JUCE's event loop on Linux and BSD and from a wrapped juce::Timer elsewhere. Both variants
 * record the period on start and set it to 0 on stop.
 */
#include "EventLoopTimer.h"

#if JUCE_LINUX || JUCE_BSD

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

EventLoopTimer::EventLoopTimer()
{
    descriptor = timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    if (descriptor >= 0)
        juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int) { tick(); });
}

EventLoopTimer::~EventLoopTimer()
{
    if (descriptor >= 0)
    {
        // Unregistered before closing, so that the loop does not poll a closed descriptor.
        juce::LinuxEventLoop::unregisterFdCallback (descriptor);
        ::close (descriptor);
    }
}

void EventLoopTimer::startTimer (int periodMs)
{
    if (periodMs < 1)
    {
        stopTimer();
        return;
    }

    period = periodMs;

    if (descriptor < 0)
        return;

    itimerspec spec {};
    spec.it_interval.tv_sec = periodMs / 1000;
    // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500,000,000 ns.
    spec.it_interval.tv_nsec = (long) (periodMs % 1000) * 1000000L;
    // The first expiry needs its own value, as a zero it_value would disarm the timer.
    spec.it_value = spec.it_interval;
    timerfd_settime (descriptor, 0, &spec, nullptr);
}

void EventLoopTimer::stopTimer()
{
    period = 0;

    if (descriptor >= 0)
    {
        // The zero spec disarms the timer but leaves the descriptor registered, ready for the next
        // startTimer.
        itimerspec spec {};
        timerfd_settime (descriptor, 0, &spec, nullptr);
    }
}

void EventLoopTimer::tick()
{
    // Read to re-arm the descriptor; expirations missed while the thread was busy make one tick.
    std::uint64_t expirations = 0;

    // The descriptor is non-blocking, so a read with no expiry pending fails and gives no tick.
    if (::read (descriptor, &expirations, sizeof (expirations)) != (ssize_t) sizeof (expirations) || period <= 0)
        return;

    timerCallback();
}

#else

struct EventLoopTimer::Fallback : juce::Timer
{
    explicit Fallback (EventLoopTimer& o) : owner (o) {}
    void timerCallback() override { owner.timerCallback(); }
    EventLoopTimer& owner;
};

EventLoopTimer::EventLoopTimer() : fallback (std::make_unique<Fallback> (*this)) {}
EventLoopTimer::~EventLoopTimer() { fallback->stopTimer(); }

void EventLoopTimer::startTimer (int periodMs)
{
    period = juce::jmax (0, periodMs);

    if (period > 0)
        fallback->startTimer (period);
    else
        fallback->stopTimer();
}

void EventLoopTimer::stopTimer()
{
    period = 0;
    fallback->stopTimer();
}

#endif
