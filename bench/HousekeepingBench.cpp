#include "processor/HousekeepingThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    /** Work that records when the housekeeping thread took it up. */
    struct TimedWork
    {
        std::atomic<bool> pending { false };
        std::atomic<Clock::rep> takenAt { 0 };

        HousekeepingThread* make()
        {
            return new HousekeepingThread ([this] { return pending.load(); },
                                           [this] { pending = false; takenAt = Clock::now().time_since_epoch().count(); });
        }

        /** Leaves work, lets `ask` ask for it, and returns how long until it was taken up, in s. */
        template <typename Ask>
        double timeUntilTaken (Ask&& ask)
        {
            takenAt = 0;
            const auto start = Clock::now();
            pending = true;
            ask();

            while (takenAt.load() == 0)
                std::this_thread::yield();

            return std::chrono::duration<double> (Clock::duration (takenAt.load()) - start.time_since_epoch()).count();
        }
    };

    /** Work a host or the page asks for (a parameter set off the audio thread, a state load): the
        instance wakes the process's housekeeping thread. Goal: well within 10 ms. */
    void housekeepingWorkAskedFor (benchmark::State& state)
    {
        TimedWork work;
        std::unique_ptr<HousekeepingThread> housekeeping (work.make());
        double worst = 0.0;

        for (auto _ : state)
        {
            const double seconds = work.timeUntilTaken ([&] { housekeeping->wake(); });
            worst = std::max (worst, seconds);
            state.SetIterationTime (seconds);
        }

        state.counters["worst_ms"] = worst * 1000.0;
    }

    /** Work the audio thread leaves behind (a tempo change, a parameter from the host's automation):
        it only sets atomics, and the housekeeping thread finds it while that instance's audio runs.
        Goal: within 10 ms. */
    void housekeepingWorkLeftByTheAudioThread (benchmark::State& state)
    {
        TimedWork work;
        std::unique_ptr<HousekeepingThread> housekeeping (work.make());

        // Prepared, as a host does before its audio starts; then blocks of 512 samples at 44.1 kHz.
        housekeeping->wake();
        std::atomic<bool> stop { false };
        std::thread audio ([&]
        {
            while (! stop)
            {
                housekeeping->audioBlockStarted();
                std::this_thread::sleep_for (std::chrono::microseconds (11610));
            }
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        juce::Random random (1);
        double worst = 0.0;

        for (auto _ : state)
        {
            // Work is left at any moment between two of the thread's looks.
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (HousekeepingThread::activeIntervalMs * 1000)));
            const double seconds = work.timeUntilTaken ([] {});
            worst = std::max (worst, seconds);
            state.SetIterationTime (seconds);
        }

        state.counters["worst_ms"] = worst * 1000.0;
        stop = true;
        audio.join();
    }
}

BENCHMARK (housekeepingWorkAskedFor)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (housekeepingWorkLeftByTheAudioThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (100);
