#include "processor/HousekeepingThread.h"

#include "ThreadWakeUps.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace
{
    /** An instance's work as the tests hand it over: a flag that stands for work left behind. */
    struct Work
    {
        std::atomic<bool> pending { false };
        std::atomic<int> done { 0 };
    };

    /** The process's housekeeping threads, by id, with their wake-ups so far. */
    std::map<juce::String, juce::int64> housekeepingWakeUps()
    {
        std::map<juce::String, juce::int64> wakes;

        for (const auto& [id, switches] : threadSwitches ("Housekeeping"))
            wakes[id] = switches.voluntary + switches.involuntary;

        return wakes;
    }
}

TEST (Housekeeping, OneThreadServesEveryInstanceAndEndsWithTheLast)
{
    const int before = HousekeepingThread::getNumServedInstances();
    {
        Work a, b, c;
        auto first = std::make_unique<HousekeepingThread> ([&a] { return a.pending.load(); }, [&a] { a.pending = false; ++a.done; });
        auto second = std::make_unique<HousekeepingThread> ([&b] { return b.pending.load(); }, [&b] { b.pending = false; ++b.done; });
        auto third = std::make_unique<HousekeepingThread> ([&c] { return c.pending.load(); }, [&c] { c.pending = false; ++c.done; });
        EXPECT_EQ (HousekeepingThread::getNumServedInstances(), before + 3);
        // The thread names itself once it runs.
        EXPECT_TRUE (eventually ([] { return ! housekeepingWakeUps().empty(); }));
        EXPECT_EQ (housekeepingWakeUps().size(), 1u) << "one thread for the whole process";

        // Each instance's work reaches its own functions.
        b.pending = true;
        second->wake();
        ASSERT_TRUE (eventually ([&] { return b.done.load() == 1; }));
        EXPECT_EQ (a.done.load(), 0);
        EXPECT_EQ (c.done.load(), 0);

        // An instance that leaves is never called again, whatever it leaves behind.
        c.pending = true;
        third.reset();
        first->wake();
        a.pending = true;
        ASSERT_TRUE (eventually ([&] { return a.done.load() == 1; }));
        EXPECT_EQ (c.done.load(), 0);
        EXPECT_TRUE (c.pending.load());
        EXPECT_EQ (HousekeepingThread::getNumServedInstances(), before + 2);
    }

    EXPECT_EQ (HousekeepingThread::getNumServedInstances(), before);

    if (before == 0)
    {
        EXPECT_TRUE (eventually ([] { return housekeepingWakeUps().empty(); })) << "the thread ends with the last instance";
    }
}

TEST (Housekeeping, WorkTheAudioThreadLeavesIsFoundWhileItsAudioRuns)
{
    Work work;
    HousekeepingThread housekeeping ([&work] { return work.pending.load(); }, [&work] { work.pending = false; ++work.done; });

    // A stand-in for the audio thread: it only counts blocks and leaves work behind, no wake().
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        for (int block = 0; ! stop; ++block)
        {
            housekeeping.audioBlockStarted();

            if (block % 20 == 0)
                work.pending = true;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    EXPECT_TRUE (eventually ([&] { return work.done.load() >= 5; }));
    stop = true;
    audio.join();

    // runNow does what is left on the calling thread and says whether there was anything.
    work.pending = true;
    EXPECT_TRUE (housekeeping.runNow());
    EXPECT_FALSE (housekeeping.runNow());
}

TEST (Housekeeping, InstancesWithNothingToDoWakeTheProcessOnlyAFewTimesASecond)
{
    std::vector<std::unique_ptr<Work>> works;
    std::vector<std::unique_ptr<HousekeepingThread>> instances;

    for (int i = 0; i < 20; ++i)
    {
        works.push_back (std::make_unique<Work>());
        auto* work = works.back().get();
        instances.push_back (std::make_unique<HousekeepingThread> ([work] { return work->pending.load(); },
                                                                   [work] { work->pending = false; ++work->done; }));
    }

    // Past the pace that follows the last work (the constructors asked for a look).
    std::this_thread::sleep_for (std::chrono::milliseconds (HousekeepingThread::lingerMs + 300));
    ASSERT_TRUE (eventually ([] { return ! housekeepingWakeUps().empty(); }));
    const auto before = housekeepingWakeUps();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto after = housekeepingWakeUps();

    ASSERT_EQ (after.size(), 1u);
    const auto& [id, wakes] = *after.begin();
    const double perSecond = (double) (wakes - (before.count (id) ? before.at (id) : 0)) / seconds;

    // Twenty idle instances: at the resting pace, not twenty times it (a late wake-up only lowers it).
    EXPECT_LE (perSecond, 1000.0 / HousekeepingThread::restingIntervalMs + 1.0);
}
