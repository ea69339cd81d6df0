#pragma once

#include <benchmark/benchmark.h>

#include <ctime>

/** Times a benchmark loop of audio blocks and reports, besides items per second (one item per
    sample frame), the share of one core needed to keep up with real time (from the thread's CPU time). */
class RealTimeMeter
{
public:
    RealTimeMeter (benchmark::State& s, int blockFrames, double sampleRate)
        : state (s), frames (blockFrames), rate (sampleRate), start (threadCpuSeconds())
    {
    }

    /** Call once, right after the benchmark loop. */
    void report()
    {
        const double elapsed = threadCpuSeconds() - start;
        const double audioSeconds = (double) state.iterations() * frames / rate;
        state.SetItemsProcessed (state.iterations() * frames);

        if (audioSeconds > 0.0)
        {
            state.counters["core_percent"] = 100.0 * elapsed / audioSeconds;
            state.counters["ns_per_frame"] = 1.0e9 * elapsed / ((double) state.iterations() * frames);
        }
    }

private:
    // CPU time of the calling thread, so other work on the machine does not inflate the figures.
    static double threadCpuSeconds() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    benchmark::State& state;
    int frames;
    double rate;
    double start;
};
