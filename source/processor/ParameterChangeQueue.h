#pragma once

#include "definitions/SharedDefinitions.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

/**
    Remembers which parameters changed, and in which order, until a non-audio thread announces them.

    markChanged may be called on any thread, the audio thread included: it is a few atomic operations
    and never blocks or allocates. A parameter that changes again before it was announced keeps its
    first place in the order and is announced once; the listener reads the current value. drain runs
    on one thread at a time and hands the changed indices to a function in the order of their first
    change.
*/
class ParameterChangeQueue
{
public:
    /** Notes a change of parameter index (0 .. kNumParams - 1). Any thread; never blocks. */
    void markChanged (int index) noexcept
    {
        const auto stamp = nextStamp.fetch_add (1, std::memory_order_relaxed);
        std::uint64_t none = 0;
        // Release: whoever takes the stamp also sees the value that was stored before it.
        stamps[(size_t) index].compare_exchange_strong (none, stamp, std::memory_order_acq_rel);
    }

    /** True when a change waits to be announced. Any thread. */
    bool hasChanges() const noexcept
    {
        for (const auto& stamp : stamps)
            if (stamp.load (std::memory_order_relaxed) != 0)
                return true;

        return false;
    }

    /** Calls announce (int index) for every changed parameter, oldest first, and forgets them.
        One thread at a time; changes marked meanwhile are announced by the next call. */
    template <typename Function>
    void drain (Function&& announce)
    {
        std::array<std::pair<std::uint64_t, int>, kNumParams> taken;
        int count = 0;

        for (int i = 0; i < kNumParams; ++i)
            if (const auto stamp = stamps[(size_t) i].exchange (0, std::memory_order_acq_rel); stamp != 0)
                taken[(size_t) count++] = { stamp, i };

        // Insertion sort: at most a hundred entries, nearly always a handful.
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && taken[(size_t) j].first < taken[(size_t) j - 1].first; --j)
                std::swap (taken[(size_t) j], taken[(size_t) j - 1]);

        for (int i = 0; i < count; ++i)
            announce (taken[(size_t) i].second);
    }

private:
    // 0: unchanged; otherwise the order number of the first change since the last drain. Set by
    // any thread that marks a change, cleared by the draining thread.
    std::array<std::atomic<std::uint64_t>, kNumParams> stamps {};
    std::atomic<std::uint64_t> nextStamp { 1 }; // counted up by any thread that marks a change
};
