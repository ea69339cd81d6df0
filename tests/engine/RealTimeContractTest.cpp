// The audio thread's contract with the rest of the system: it never waits for a lock another thread
// holds and never allocates, whatever the host, the editor and the envelope threads do meanwhile;
// and the threads that share the processor do so without data races (this file runs under
// ThreadSanitizer in CI).

#include "ProcessorTestHelpers.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
    /** Holds, on its own thread, every lock that the editor, the event bus, the state loader and
        the envelope threads take, until released or until a minute has passed. */
    class LockHolder
    {
    public:
        explicit LockHolder (ProcessorCore& p)
            : thread ([this, &p]
            {
                // In the order the processor's own code takes them.
                const juce::ScopedLock editor (p.getEditorLock());
                std::lock_guard<std::recursive_mutex> global (EventAggregator::getGlobalEventLock());
                std::lock_guard<std::recursive_mutex> events (EventAggregator::getEventLock());
                std::vector<const juce::CriticalSection*> locks;

                for (int k = 0; k < kNumEffectTypes; ++k)
                {
                    locks.push_back (&p.getUnit (k).getSplineLock());

                    for (int band = 0; band < SplineEnvelopeBasedEffect::kMaxBands; ++band)
                        locks.push_back (&p.getUnit (k).getEnvelope (band).getLock());
                }

                locks.push_back (&SplineEnvelope::threadLock);

                for (auto* lock : locks)
                    lock->enter();

                holding = true;
                releasedInTime = release.wait (60000);

                for (auto it = locks.rbegin(); it != locks.rend(); ++it)
                    (*it)->exit();
            })
        {
            while (! holding)
                std::this_thread::yield();
        }

        /** Releases the locks; true if that happened before the holder gave up waiting. */
        bool releaseAndJoin()
        {
            release.signal();
            thread.join();
            return releasedInTime;
        }

    private:
        std::atomic<bool> holding { false };
        bool releasedInTime = false;
        juce::WaitableEvent release;
        std::thread thread;
    };

    /** A processor with every unit on, note-triggered, playing at 120 BPM. */
    struct BusyProcessor
    {
        BusyProcessor()
        {
            auto& p = fixture.processor;
            setAllUnitsEnabled (p, true);

            for (int k = 0; k < kNumEffectTypes; ++k)
                p.setCycleMode (kNoteTriggeredLoop, (EffectType) (k));

            p.setPlayHead (&head);
            midi.ensureSize (1024);
        }

        ~BusyProcessor() { fixture.processor.setPlayHead (nullptr); }

        /** One host callback: automation of every parameter, then a block with a note-on. */
        void hostCallback (int blockIndex)
        {
            auto& p = fixture.processor;

            for (int i = 0; i < kNumParams; ++i)
                p.setParameter (i, 0.2f + 0.6f * (float) ((i + blockIndex) % 7) / 6.0f);

            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10 + blockIndex % 100);
            head.setSamplePosition (512 * (juce::int64) blockIndex);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.25f, 512);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.25f, 512);
            p.processBlock (buffer, midi);
        }

        PreparedProcessor fixture;
        RenderPlayHead head { 44100.0, 120.0, 0.0 };
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer { 2, 512 };
    };
}

TEST (RealTimeContract, AudioThreadNeitherWaitsNorAllocatesWhileOtherThreadsHoldTheSharedLocks)
{
    BusyProcessor busy;
    auto& p = busy.fixture.processor;
    std::atomic<int> retriggers { 0 };

    p.setRetriggerCallback ([&] (int, EffectType, int) { ++retriggers; });

    busy.hostCallback (0); // warm-up
    p.dispatchPendingChanges();
    retriggers = 0;

    LockHolder holder (p);
    std::size_t allocations = 0;
    std::atomic<bool> audioFinished { false };

    // The host's audio thread: automation and note-ons while every shared lock is taken elsewhere.
    std::thread audio ([&]
    {
        ScopedAllocationCount count;

        for (int block = 1; block <= 20; ++block)
            busy.hostCallback (block);

        allocations = count.get();
        audioFinished = true;
    });

    // Give the audio thread ample time; a thread that waited for one of the locks would still be
    // waiting when they are released.
    for (int i = 0; i < 3000 && ! audioFinished; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    const bool finishedWhileLocksHeld = audioFinished.load();
    EXPECT_TRUE (holder.releaseAndJoin());
    audio.join();

    EXPECT_TRUE (finishedWhileLocksHeld) << "the audio thread waited for a lock that another thread held";
    EXPECT_EQ (retriggers.load(), 0) << "notifications are dropped while the editor holds its lock";
    EXPECT_EQ (countNonFinite (busy.buffer), 0);

    if (ScopedAllocationCount::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
    }

    // With the lock free again the editor hears of note-ons, and the automation is announced.
    busy.hostCallback (21);
    EXPECT_GT (retriggers.load(), 0);

    p.setRetriggerCallback (nullptr);
}

TEST (RealTimeContract, AudioKeepsRunningWhileOtherThreadsLoadStatesAutomateToggleUnitsAndPlayNotes)
{
    BusyProcessor busy;
    auto& p = busy.fixture.processor;

    juce::MemoryBlock presetState, otherState;
    p.saveState (presetState);
    {
        ProcessorCore other;
        other.setFilterModel (4);
        other.setBandSplits (kMultibandPan, 300.0f, 3000.0f);
        other.setTempo (6, kAmp);
        setAllUnitsEnabled (other, true);
        other.saveState (otherState);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> nonFinite { 0 };
    std::vector<std::thread> threads;

    threads.emplace_back ([&] // the host's message thread restoring projects
    {
        for (int i = 0; ! stop; ++i)
        {
            const auto& state = i % 2 == 0 ? otherState : presetState;
            p.loadState (state.getData(), (int) state.getSize());
            juce::MemoryBlock saved;
            p.saveState (saved);
        }
    });

    threads.emplace_back ([&] // a host automating from another thread
    {
        for (int i = 0; ! stop; ++i)
            p.setParameter (i % kNumParams, 0.1f + 0.8f * (float) (i % 11) / 10.0f);
    });

    threads.emplace_back ([&] // the editor switching units, models, splits and timing
    {
        for (int i = 0; ! stop; ++i)
        {
            p.setEffectIsEnabled (i % kNumEffectTypes, i % 3 != 0);
            p.setFilterModel (i % kNumFilterTypes);
            p.setBandSplits (kMultibandAmp, 200.0f + (float) (i % 50), 5000.0f);
            p.setCycleMode (i % kNumCycleModes, (EffectType) (i % kNumEffectTypes));
            p.setTempo (i % 7, (EffectType) (i % kNumEffectTypes));
            p.dispatchPendingChanges();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The audio thread, with a note-on in every block.
    for (int block = 1; block <= 600; ++block)
    {
        busy.hostCallback (block);
        nonFinite += countNonFinite (busy.buffer);
    }

    stop = true;

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (nonFinite.load(), 0);
}
