#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

/** Times a benchmark loop of audio blocks and reports, besides items per second (one item per
    sample frame), the share of one core needed to keep up with real time (from the thread's CPU time).

    With a block function, report() then runs kWorstBlockRun more blocks and times the work between
    each block's beginBlock() and endBlock() on the thread's CPU clock (time spent waiting for a core
    does not count; interrupts taken on it do, unless the kernel accounts them apart), reporting
    worst_block: the slowest of them over their mean, and blocks_over_2x: how many of them took more
    than twice the mean. That clock is slow to read here (microseconds), so it stays out of the
    timed loop, where beginBlock() and endBlock() do nothing. */
class RealTimeMeter
{
public:
    /** Blocks timed one by one after the benchmark loop. */
    static constexpr int kWorstBlockRun = 1000;

    RealTimeMeter (benchmark::State& s, int blockFrames, double sampleRate)
        : state (s), frames (blockFrames), rate (sampleRate), start (threadCpuSeconds())
    {
    }

    /** Marks the start of one block's work. */
    void beginBlock() noexcept
    {
        if (timingBlocks)
            blockStart = threadCpuSeconds();
    }

    /** Marks the end of the work beginBlock() started. */
    void endBlock() noexcept
    {
        if (timingBlocks)
        {
            const double seconds = threadCpuSeconds() - blockStart - clockCost;
            slowestBlock = std::max (slowestBlock, seconds);
            blockSeconds += seconds;

            if (blockTimes.size() < blockTimes.capacity())
                blockTimes.push_back (seconds);
        }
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

    /** As report(), then runs block() kWorstBlockRun times to find the worst block. */
    template <typename BlockFunction>
    void report (BlockFunction&& block)
    {
        report();

        // What reading the clock adds to a measured stretch: the least of many empty ones.
        clockCost = 1.0;

        for (int i = 0; i < 100; ++i)
        {
            const double t = threadCpuSeconds();
            clockCost = std::min (clockCost, threadCpuSeconds() - t);
        }

        blockTimes.reserve (kWorstBlockRun);
        timingBlocks = true;

        for (int i = 0; i < kWorstBlockRun; ++i)
            block();

        timingBlocks = false;

        if (blockSeconds > 0.0)
        {
            const double mean = blockSeconds / kWorstBlockRun;
            state.counters["worst_block"] = slowestBlock / mean;

            // A block the code itself makes slow comes back (at a cycle's wrap, say); one the
            // machine slows does not: how many blocks took more than twice the mean tells them apart.
            state.counters["blocks_over_2x"] = (double) std::count_if (blockTimes.begin(), blockTimes.end(),
                                                                       [mean] (double t) { return t > 2.0 * mean; });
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
    bool timingBlocks = false;
    double clockCost = 0.0;
    double blockStart = 0.0;
    double slowestBlock = 0.0;
    double blockSeconds = 0.0;
    std::vector<double> blockTimes;
};
