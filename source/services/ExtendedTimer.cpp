#include "ExtendedTimer.h"

#include <algorithm>
#include <limits>

namespace
{
    // The timers whose callbacks the current thread is running at the moment (one entry per
    // triggerTimeouts() in progress). A timer destroyed from inside its own callback must not wait
    // for that callback to return: it never would.
    thread_local std::vector<const void*> triggersOnThisThread;

    /** Keeps the running count of a trigger up to date even if a callback throws. */
    struct RunningScope
    {
        RunningScope (std::atomic<int>& countToUse, const void* stateToMark)
            : count (countToUse), mark (stateToMark)
        {
            triggersOnThisThread.push_back (mark);
        }

        ~RunningScope()
        {
            const auto it = std::find (triggersOnThisThread.rbegin(), triggersOnThisThread.rend(), mark);

            if (it != triggersOnThisThread.rend())
                triggersOnThisThread.erase (std::next (it).base());

            // Last: once the count drops, the destructor of the timer may go ahead.
            --count;
        }

        RunningScope (const RunningScope&) = delete;
        RunningScope& operator= (const RunningScope&) = delete;

        std::atomic<int>& count;
        const void* mark;
    };
}

ExtendedTimer::ExtendedTimer()
    : state (std::make_shared<State>())
{
}

ExtendedTimer::~ExtendedTimer()
{
    stopTimer();

    // Callbacks already taken out of the list by a trigger in progress are skipped from now on.
    state->destroyed = true;

    {
        const std::lock_guard<std::recursive_mutex> lock (state->lock);
        state->list.clear();
    }

    const auto ownTriggers = (int) std::count (triggersOnThisThread.begin(), triggersOnThisThread.end(),
                                               static_cast<const void*> (state.get()));

    while (state->runningCallbacks.load() > ownTriggers)
        juce::Thread::sleep (100);
}

long long ExtendedTimer::nowMs() noexcept
{
    return (long long) juce::Time::currentTimeMillis();
}

void ExtendedTimer::timerCallback()
{
    triggerTimeouts();
}

void ExtendedTimer::setTimeout (std::function<void()> callback, long long delayMs, int id)
{
    const std::lock_guard<std::recursive_mutex> lock (state->lock);
    auto& list = state->list;

    if (id != 0)
    {
        const auto it = std::find_if (list.begin(), list.end(),
                                      [this, id] (const CB& cb) { return cb.owner == this && cb.id == id; });

        if (it != list.end())
            list.erase (it);
    }

    const auto now = nowMs();
    constexpr auto maxTime = std::numeric_limits<long long>::max();
    const auto dueTime = delayMs > maxTime - now ? maxTime : now + delayMs;

    list.push_back ({ std::move (callback), dueTime, this, id });
}

void ExtendedTimer::runAsync (std::function<void()>&& callback)
{
    setTimeout (std::move (callback), 0, 0);
}

void ExtendedTimer::triggerTimeouts()
{
    // A copy of the state: a callback may destroy this timer while the rest of this call still runs.
    const auto s = state;
    std::vector<CB> due;

    {
        const std::lock_guard<std::recursive_mutex> lock (s->lock);

        if (s->list.empty() || s->destroyed)
            return;

        const auto now = nowMs();
        auto& list = s->list;
        auto keep = list.begin();

        for (auto it = list.begin(); it != list.end(); ++it)
        {
            if (it->dueTime < now)
            {
                due.push_back (std::move (*it));
            }
            else
            {
                if (keep != it)
                    *keep = std::move (*it);

                ++keep;
            }
        }

        list.erase (keep, list.end());

        if (due.empty())
            return;

        // Counted while the lock is held, so a destructor that has cleared the list sees it.
        ++s->runningCallbacks;
    }

    const RunningScope running (s->runningCallbacks, s.get());

    // The entry scheduled last runs first.
    for (auto it = due.rbegin(); it != due.rend(); ++it)
    {
        if (s->destroyed)
            break;

        const auto callback = std::move (it->callback);

        if (callback)
            callback();
    }

    // Whatever the callbacks captured is released before the count drops.
    due.clear();
}

void ExtendedTimer::clearTimerCallback()
{
    const std::lock_guard<std::recursive_mutex> lock (state->lock);
    state->list.clear();
}

void ExtendedTimer::removeTimeoutWithID (int id)
{
    const std::lock_guard<std::recursive_mutex> lock (state->lock);
    auto& list = state->list;

    const auto it = std::find_if (list.begin(), list.end(),
                                  [this, id] (const CB& cb) { return cb.owner == this && cb.id == id; });

    if (it != list.end())
        list.erase (it);
}

int ExtendedTimer::getNumPendingTimeouts() const
{
    const std::lock_guard<std::recursive_mutex> lock (state->lock);
    return (int) state->list.size();
}

long long ExtendedTimer::msUntilNextTimeout() const
{
    const std::lock_guard<std::recursive_mutex> lock (state->lock);

    if (state->list.empty())
        return -1;

    long long earliest = std::numeric_limits<long long>::max();

    for (const auto& cb : state->list)
        earliest = std::min (earliest, cb.dueTime);

    return std::max (0LL, earliest - nowMs());
}
