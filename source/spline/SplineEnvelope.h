#pragma once

#include "spline/SplineOscillator.h"
#include "spline/SplineParameterBlock.h"
#include "definitions/SharedDefinitions.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>

/** Keeps the envelope table of one spline current.

    `update` compares a block and a cycle length with those of the last render. The first render
    happens on the calling thread, so a table exists as soon as `update` returns; every later one runs
    on the envelope's own thread ("SplineEnvelope"), which renders into a staging table. The audio side
    calls `adoptRenderedTable` at the start of each block: a completed render and the playback table
    trade places, so adoption costs the same whatever the table's length; it never waits for a lock
    and never allocates (the thread grows the table it renders into when a render needs more room).

    Locks: the envelope lock guards the render records, the tables' sizes and the flags; the
    process-wide `threadLock` lets one envelope at a time render on a background thread. Order:
    envelope lock before `threadLock`.
*/
class SplineEnvelope : public juce::Thread
{
public:
    /** Length both tables start with: ten seconds at 48 kHz. */
    static constexpr int kInitialTableSize = 480000;

    /** Held while any envelope renders on its background thread (and while it copies its records). */
    static juce::CriticalSection threadLock;

    /** Creates an envelope with empty records and two tables of kInitialTableSize samples. */
    SplineEnvelope();

    /** Waits for the envelope's thread to finish its current render. */
    ~SplineEnvelope() override;

    /** Takes a new block (null: ignored) and cycle length in samples; renders at once the first time,
        afterwards starts the background render when records, length or sample rate changed.
        Message thread or any non-audio thread; may render synchronously. */
    void update (const double* block, int nrOfSamples, bool unused = false);

    /** True when block and length (or the host's sample rate) differ from what was last rendered or
        requested. The first call with a block is always true. Non-audio threads. */
    bool checkNeedToUpdate (const double* block, int nrOfSamples);

    /** Renders the render records into the first n samples of the playback table on the calling
        thread. Writes the playback table in place, so only for an envelope whose table the audio side
        does not play yet (the first render, previews). Non-audio threads. */
    void updateNrOfSamples (int n);

    /** Fills the render records from a block without rendering (previews call updateNrOfSamples next).
        Non-audio threads. */
    void setRenderRecordsFromBlock (const double* block);

    /** Makes a completed background render the playback table; returns true if it did. Does
        nothing while another thread holds the envelope lock: the current table keeps playing and is
        replaced at a later block. Audio thread; never blocks, never allocates. */
    bool adoptRenderedTable() noexcept;

    /** Cycle length in samples of the table the audio side plays; <= 0 means no table yet. Any thread. */
    int getCurrentNrOfSamples() const noexcept { return currentNrOfSamples.load (std::memory_order_acquire); }

    /** Cycle length in samples of the newest table asked for: the one playing, or one being rendered or
        waiting for adoption. Lets a caller see that a new length is already on its way without taking
        the envelope lock, which the audio side needs to adopt it. Any thread. */
    int getRequestedNrOfSamples() const noexcept { return requestedNrOfSamples.load (std::memory_order_acquire); }

    /** The playback table; its first getCurrentNrOfSamples() samples are one cycle. Audio thread (valid
        until its next adoptRenderedTable), or any thread for an envelope without background renders. */
    const float* getTable() const noexcept { return playbackTable.getReadPointer (0); }

    /** Number of samples the playback table has room for. Same threads as getTable(). */
    int getTableCapacity() const noexcept { return playbackTable.getNumSamples(); }

    /** Makes every later render replace each table value by its square. Set before the first update. */
    void setSquared (bool shouldSquare) noexcept { squared.store (shouldSquare); }

    /** Whether renders square the table. Any thread. */
    bool isSquared() const noexcept { return squared.load(); }

    /** True while the background thread has a render to do or is pausing before the next one. Any
        thread; never blocks. */
    bool isRendering() const noexcept { return renderActive.load(); }

    /** True while a completed background render waits for adoption. Any thread. */
    bool hasRenderedTable() const noexcept { return threadDone.load (std::memory_order_acquire); }

    /** The envelope lock, for callers that need several calls to see one consistent state. Never
        from the audio thread. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    /** Number of renders the background thread has completed. Any thread. */
    int getBackgroundRenderCount() const noexcept { return backgroundRenderCount.load(); }

    /** Called on the envelope's thread after each background render, before the table is handed over,
        with the rendered length. For diagnostics and tests; set before the first update. */
    void setOnBackgroundRender (std::function<void (int)> callback) { onBackgroundRender = std::move (callback); }

    /** The host values whose sample rate the tables are rendered for (HostValues::defaults() until
        set); they must outlive the envelope. Set by the owner before the first update. */
    void setHostValues (const HostValues& values) noexcept { host = &values; }

private:
    const HostValues* host = &HostValues::defaults();

    void run() override;

    /** Marks a render as wanted and starts the thread. Called with the envelope lock held. */
    void startBackgroundRender();

    /** Gives up a render that cannot be done; the playing table stays. Called with the envelope lock held. */
    void abandonRender();

    /** Renders requestedNrOfSamples into the staging table; false if nothing was rendered. */
    bool renderOnThread (int& renderedLength);

    /** Hands a completed staging render to the audio side; returns whether the thread goes on. */
    bool publishStagedRender (int renderedLength);

    static void squareSamples (float* samples, int n) noexcept;

    juce::CriticalSection lock;

    std::array<Osc4Data, kNumSplineSlots> renderRecords {};
    SplineOscillator foregroundOscillator { renderRecords.data() };
    juce::AudioBuffer<float> playbackTable { 1, kInitialTableSize };

    std::array<Osc4Data, kNumSplineSlots> threadRecords {};
    SplineOscillator backgroundOscillator { threadRecords.data() };
    juce::AudioBuffer<float> stagingTable { 1, kInitialTableSize };

    // Plain members below are written only under the envelope lock (by the updating thread, the
    // envelope's thread, or the audio thread when its try-lock adopts a table).
    int playbackNrOfSamples = 0;
    std::atomic<int> requestedNrOfSamples { 0 }; ///< written under the envelope lock; read by anyone
    int stagedNrOfSamples = 0;
    std::atomic<int> currentNrOfSamples { 0 };   ///< written under the envelope lock; read by anyone
    float renderedSampleRate = 0.0f;

    std::atomic<bool> squared { false };         ///< written by the owner (any thread but the audio thread)
    bool initialised = false;
    bool firstRenderDone = false;
    std::atomic<bool> updated { false };         ///< set by the updating thread once a table exists
    std::atomic<bool> tableReady { false };      ///< under the envelope lock: set by the envelope's thread, cleared by it or the adopting audio thread
    std::atomic<bool> threadDone { false };      ///< likewise
    bool pendingUpdate = false;
    std::atomic<bool> renderActive { false }; ///< written under the envelope lock; read by anyone

    std::atomic<int> backgroundRenderCount { 0 }; ///< the envelope's thread; read by tests
    std::function<void (int)> onBackgroundRender; ///< set before the first update

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplineEnvelope)
};
