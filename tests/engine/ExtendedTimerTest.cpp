#include "services/ExtendedTimer.h"

#include "ThreadWakeUps.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    /** Sleeps until the wall clock has moved past the current millisecond, so that callbacks scheduled
        with delay 0 before this call are due. */
    void letCurrentMillisecondPass()
    {
        const auto start = ExtendedTimer::nowMs();

        while (ExtendedTimer::nowMs() <= start)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    struct ExtendedTimerTest : ::testing::Test
    {
        ExtendedTimer timer;
        std::vector<std::string> log;

        std::function<void()> logs (std::string text)
        {
            return [this, text] { log.push_back (text); };
        }
    };
}

TEST_F (ExtendedTimerTest, DueCallbacksRunOnceInReverseSchedulingOrder)
{
    timer.setTimeout (logs ("a"), 0, 0);
    timer.setTimeout (logs ("b"), 0, 0);
    timer.runAsync (logs ("c"));
    timer.setTimeout (logs ("later"), 60000, 0);

    // Once the millisecond has passed all three are due at the same tick; a second tick runs nothing
    // again. (A tick before that would run whatever happened to fall due already: on a slow machine
    // the clock may move between the calls above.)
    letCurrentMillisecondPass();
    timer.triggerTimeouts();
    timer.triggerTimeouts();

    EXPECT_EQ (log, (std::vector<std::string> { "c", "b", "a" }));
    EXPECT_EQ (timer.getNumPendingTimeouts(), 1);
}

TEST_F (ExtendedTimerTest, IdReplacesPendingCallbackOfTheSameTimerOnly)
{
    ExtendedTimer other;
    std::vector<std::string> otherLog;

    timer.setTimeout (logs ("f"), 0, 7);
    timer.setTimeout (logs ("g"), 0, 7);
    timer.setTimeout (logs ("anonymous"), 0, 0);
    timer.setTimeout (logs ("anonymous"), 0, 0);
    timer.setTimeout (logs ("id 8"), 0, 8);
    other.setTimeout ([&] { otherLog.push_back ("other 7"); }, 0, 7);

    letCurrentMillisecondPass();
    timer.triggerTimeouts();
    other.triggerTimeouts();

    EXPECT_EQ (log, (std::vector<std::string> { "id 8", "anonymous", "anonymous", "g" }));
    EXPECT_EQ (otherLog, (std::vector<std::string> { "other 7" }));
}

TEST_F (ExtendedTimerTest, RemovedAndClearedCallbacksNeverRun)
{
    timer.setTimeout (logs ("removed"), 0, 3);
    timer.setTimeout (logs ("kept"), 0, 4);
    timer.removeTimeoutWithID (3);
    timer.removeTimeoutWithID (99); // not pending: nothing happens

    letCurrentMillisecondPass();
    timer.triggerTimeouts();
    EXPECT_EQ (log, (std::vector<std::string> { "kept" }));

    timer.setTimeout (logs ("cleared 1"), 0, 0);
    timer.setTimeout (logs ("cleared 2"), 0, 5);
    timer.clearTimerCallback();
    EXPECT_EQ (timer.getNumPendingTimeouts(), 0);

    letCurrentMillisecondPass();
    timer.triggerTimeouts();
    EXPECT_EQ (log, (std::vector<std::string> { "kept" }));
}

TEST_F (ExtendedTimerTest, CallbacksMayScheduleAndRemoveOnTheSameTimer)
{
    // The nested tick finds the new callback not yet due, unless the clock moved on to the next
    // millisecond in between (a slow machine): only then may it run there already.
    bool clockMovedInNestedTick = false;
    timer.setTimeout (logs ("cancelled"), 60000, 9);
    timer.setTimeout ([this, &clockMovedInNestedTick]
                      {
                          log.push_back ("first");
                          timer.removeTimeoutWithID (9);
                          const auto scheduledAt = ExtendedTimer::nowMs();
                          timer.runAsync (logs ("scheduled from a callback"));
                          timer.triggerTimeouts();
                          clockMovedInNestedTick = ExtendedTimer::nowMs() != scheduledAt;
                      },
                      0, 0);

    letCurrentMillisecondPass();
    timer.triggerTimeouts();

    if (! clockMovedInNestedTick)
    {
        EXPECT_EQ (log, (std::vector<std::string> { "first" }));
        EXPECT_EQ (timer.getNumPendingTimeouts(), 1);
    }

    letCurrentMillisecondPass();
    timer.triggerTimeouts();
    EXPECT_EQ (log, (std::vector<std::string> { "first", "scheduled from a callback" }));
    EXPECT_EQ (timer.getNumPendingTimeouts(), 0);
}

TEST (ExtendedTimerLoop, RunAsyncFromAnotherThreadRunsOnTheMessageThread)
{
    ExtendedTimer timer;
    std::atomic<int> runs { 0 };
    std::atomic<bool> onMessageThread { false };

    timer.startTimer (10);
    std::thread worker ([&]
                        {
                            timer.runAsync ([&]
                                            {
                                                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                                ++runs;
                                            });
                        });
    worker.join();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return runs.load() > 0; }));
    EXPECT_TRUE (onMessageThread.load());

    // Let a few more ticks go by: the callback ran once only.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (runs.load(), 1);
    timer.stopTimer();
}

// Guards JUCE patch 06-timers-keep-their-phase.
TEST (TimerTicks, TimersStartedTogetherKeepTickingTogether)
{
    // The page starts its repaint, read-out and page timers in one go so that their ticks share the
    // process's wake-ups. That lasts only while a late tick does not shift the timer's later ones.
    //
    // Ticks share a wake-up when the timer thread's one call to the message thread serves both. Each
    // round of callbacks is told apart by a message its first callback posts: the timer thread posts
    // its next call only once this round is over, so the message runs before the next round.
    struct Rounds
    {
        int current = 0;
        bool markerPending = false;

        int enter()
        {
            if (! markerPending)
            {
                ++current;
                markerPending = true;
                juce::MessageManager::callAsync ([this] { markerPending = false; });
            }

            return current;
        }
    };

    struct Ticks : juce::Timer
    {
        explicit Ticks (Rounds& r) : rounds (r) {}
        void timerCallback() override
        {
            if (round.empty())
                firstAt = juce::Time::getMillisecondCounterHiRes();

            round.push_back (rounds.enter());
        }

        Rounds& rounds;
        double firstAt = 0.0;
        std::vector<int> round;
    };

    // A message thread held up for over half a period (a busy machine) restarts the timer a whole
    // period from then, on purpose, and the two part until both are held up together. So the test
    // looks for one undisturbed second in three.
    std::string seen;

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        Rounds rounds;
        Ticks fast (rounds), slow (rounds);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        fast.startTimer (10);
        slow.startTimer (20);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        fast.stopTimer();
        slow.stopTimer();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // lets the last marker run

        ASSERT_GE (slow.round.size(), 20u);
        EXPECT_GE (fast.firstAt - start, 9.0) << "a new timer waits its whole period";
        EXPECT_GE (slow.firstAt - start, 19.0) << "a new timer waits its whole period";

        const auto shared = (size_t) std::count_if (slow.round.begin(), slow.round.end(), [&] (int r)
                                                    { return std::find (fast.round.begin(), fast.round.end(), r) != fast.round.end(); });

        if (shared * 10 >= slow.round.size() * 9)
            return;

        seen += " " + std::to_string (shared) + "/" + std::to_string (slow.round.size());
    }

    ADD_FAILURE() << "slow ticks that came with a fast one, in each second:" << seen;
}

namespace
{
    /** The times JUCE's timer thread has gone to sleep and been woken so far, or -1 when it is not running. */
    juce::int64 timerThreadWakeUps()
    {
        const auto threads = threadSwitches ("JUCE Timer");
        return threads.empty() ? -1 : threads.begin()->second.voluntary;
    }
}

// Guards JUCE patch 11-timer-thread-sleeps-until-a-timer-is-due.
TEST (TimerTicks, TheTimerThreadWakesOnlyWhenATimerFallsDue)
{
    struct Counting : juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    };

    auto* messages = juce::MessageManager::getInstance();
    Counting slow;
    slow.startTimer (400);
    messages->runDispatchLoopUntil (100); // the timer thread starts
    const auto before = timerThreadWakeUps();
    ASSERT_GE (before, 0) << "no timer thread";

    // A tick wakes the thread twice: when it falls due, and when the message thread has served it.
    // Looking every 100 ms on top of that would be ten more a second.
    messages->runDispatchLoopUntil (1300);
    const auto wakesWhileTicking = timerThreadWakeUps() - before;
    EXPECT_GE (slow.ticks, 2);
    EXPECT_LE (wakesWhileTicking, 2 * slow.ticks + 2) << slow.ticks << " ticks";

    // With no timer left it sleeps until one is started (at most once more, for the one stopped).
    slow.stopTimer();
    const auto stoppedAt = timerThreadWakeUps();
    messages->runDispatchLoopUntil (700);
    EXPECT_LE (timerThreadWakeUps() - stoppedAt, 1);

    const int ticksWhenStopped = slow.ticks;
    slow.startTimer (20);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return slow.ticks > ticksWhenStopped; })) << "a timer started later still ticks";
    slow.stopTimer();

    // The approximate clock no longer depends on that thread's looking to stay current.
    juce::Thread::sleep (300);
    const auto approximate = juce::Time::getApproximateMillisecondCounter();
    EXPECT_LE (juce::Time::getMillisecondCounter() - approximate, 5u);
}

TEST (ExtendedTimerLifetime, DestructionWaitsForACallbackRunningOnAnotherThread)
{
    auto* timer = new ExtendedTimer();
    std::atomic<bool> entered { false }, release { false }, callbackFinished { false };
    std::atomic<bool> destroyed { false }, finishedBeforeDestroyed { false };
    std::atomic<int> pendingRuns { 0 };

    timer->setTimeout ([&] { ++pendingRuns; }, 60000, 0);
    timer->runAsync ([&]
                     {
                         entered = true;

                         while (! release)
                             std::this_thread::sleep_for (std::chrono::milliseconds (1));

                         std::this_thread::sleep_for (std::chrono::milliseconds (50));
                         callbackFinished = true;
                     });
    letCurrentMillisecondPass();

    std::thread runner ([timer] { timer->triggerTimeouts(); });

    while (! entered)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    std::thread destroyer ([&]
                           {
                               delete timer;
                               finishedBeforeDestroyed = callbackFinished.load();
                               destroyed = true;
                           });

    std::this_thread::sleep_for (std::chrono::milliseconds (250));
    EXPECT_FALSE (destroyed.load()) << "the destructor returned while a callback was still running";

    release = true;
    runner.join();
    destroyer.join();

    EXPECT_TRUE (finishedBeforeDestroyed.load());
    EXPECT_EQ (pendingRuns.load(), 0);
}

TEST (ExtendedTimerLifetime, CallbackMayDestroyItsOwnTimer)
{
    auto* timer = new ExtendedTimer();
    std::vector<std::string> log;

    // Scheduled first, so it would run after the destroying callback in the same tick.
    timer->setTimeout ([&log] { log.push_back ("after destruction"); }, 0, 0);
    timer->setTimeout ([&log, timer]
                       {
                           log.push_back ("destroying");
                           delete timer;
                       },
                       0, 0);

    letCurrentMillisecondPass();
    timer->triggerTimeouts(); // must return, without waiting for itself

    EXPECT_EQ (log, (std::vector<std::string> { "destroying" }));
}

TEST (ExtendedTimerThreads, EveryCallbackScheduledFromManyThreadsRunsExactlyOnce)
{
    ExtendedTimer timer;
    constexpr int numThreads = 4, perThread = 250;
    std::atomic<int> runs { 0 };
    std::atomic<bool> scheduling { true };

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
                              {
                                  for (int i = 0; i < perThread; ++i)
                                  {
                                      timer.runAsync ([&] { ++runs; });
                                      timer.setTimeout ([] {}, 60000, 1 + t); // replaced each time
                                  }
                              });

    std::thread ticker ([&]
                        {
                            while (scheduling)
                                timer.triggerTimeouts();
                        });

    for (auto& t : threads)
        t.join();

    scheduling = false;
    ticker.join();

    letCurrentMillisecondPass();
    timer.triggerTimeouts();

    EXPECT_EQ (runs.load(), numThreads * perThread);
    EXPECT_EQ (timer.getNumPendingTimeouts(), numThreads); // one pending timeout per id
}
