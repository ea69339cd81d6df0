#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

/**
    One channel of the oscilloscope's capture: a ring of wet samples the processor writes on the
    audio thread and the oscilloscope reads on the message thread, without locks.

    writeIndex belongs to the writer, readIndex to the reader; available, which both change, is
    updated atomically (added to by the writer, subtracted from by the reader). A restart mark, set
    by the writer where a retriggered sweep begins, tells the reader where to read on from. The reader never
    writes writeIndex: it takes the unread samples as the stretch that ends at writeIndex, which the
    writer has finished, and empties the ring by consuming what is available, so it can never tear a
    write in progress.
*/
struct ScopeCapture
{
    /** Ring size in samples, about nine seconds at 44.1 kHz. */
    static constexpr int ringSize = 398400;

    /** Largest block the writer appends. */
    static constexpr int maxBlockSize = 8192;

    /** Most unread samples the reader takes: further behind, the writer may be about to overwrite
        the oldest of them, and the ring is emptied instead. */
    static constexpr int maxReadableBacklog = ringSize - 2 * maxBlockSize;

    ScopeCapture() : samples ((std::size_t) ringSize, 0.0f) {}

    /** Restarts the ring: nothing available, both indices at 0. Only while the writer is not
        writing (before capture starts). */
    void restart() noexcept
    {
        readIndex = 0;
        available = 0;
        writeIndex = 0;
        restartsTaken = restartsMarked.load();
    }

    /** Appends a block of at most maxBlockSize samples, wrapping at the ring's end. available grows
        by the block; once it would pass the ring size it becomes the block size. Writer (audio
        thread); never blocks. */
    void write (const float* block, int numSamples) noexcept;

    /** Takes up to maxSamples of the oldest unread samples into dest and returns how many; a backlog
        beyond maxReadableBacklog is dropped instead (returns 0). Reader; never blocks. */
    int read (float* dest, int maxSamples) noexcept;

    /** Drops every unread sample. Reader; safe while the writer writes. */
    void discardAvailable() noexcept;

    /** Marks where a new sweep starts: sampleInNextBlock samples into the block the writer appends
        next. The reader then drops what lies before the mark and reads on from it, including what
        is written after the mark. Writer (audio thread); never blocks. */
    void markRestart (int sampleInNextBlock) noexcept;

    /** Takes count samples off available, stopping at zero. Reader. */
    void consume (int count) noexcept;

    std::vector<float> samples;            ///< ring of wet samples, ringSize long
    std::atomic<int> readIndex { 0 };      ///< next position the oscilloscope reads
    std::atomic<int> available { 0 };      ///< samples written and not yet read
    std::atomic<int> writeIndex { 0 };     ///< next position the processor writes
    std::atomic<bool> isSilent { false };  ///< the last block spanned less than 0.001

    std::atomic<int> restartMark { 0 };        ///< writer: ring position where the last marked sweep starts
    std::atomic<unsigned> restartsMarked { 0 }; ///< writer: counts marks; written after restartMark

private:
    unsigned restartsTaken = 0; ///< reader only: the count of marks it has acted upon

    /** Drops the unread samples before a pending restart mark; false while the mark lies beyond
        what has been written (everything unread was dropped, and the rest goes with the next
        samples). Reader. */
    bool dropSamplesBeforeRestart() noexcept;
};
