#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

/**
    One channel of the oscilloscope's capture: a ring of wet samples the processor writes on the
    audio thread and the oscilloscope reads on the message thread, without locks. writeIndex belongs
    to the writer, readIndex to the reader; available, which both change, is updated atomically.
*/
struct ScopeCapture
{
    /** Ring size in samples, about nine seconds at 44.1 kHz. */
    static constexpr int ringSize = 398400;

    ScopeCapture() : samples ((std::size_t) ringSize, 0.0f) {}

    /** Restarts the ring: nothing available, both indices at 0. Not while the writer runs. */
    void restart() noexcept
    {
        readIndex = 0;
        available = 0;
        writeIndex = 0;
    }

    /** Appends a block of at most ringSize samples, wrapping at the ring's end. Audio thread; never blocks.
        available grows by the block; once it would pass the ring size it becomes the block size. */
    void write (const float* block, int numSamples) noexcept;

    std::vector<float> samples;            ///< ring of wet samples, ringSize long
    std::atomic<int> readIndex { 0 };      ///< next position the oscilloscope reads
    std::atomic<int> available { 0 };      ///< samples written and not yet read
    std::atomic<int> writeIndex { 0 };     ///< next position the processor writes
    std::atomic<bool> isSilent { false };  ///< the last block spanned less than 0.001
};
