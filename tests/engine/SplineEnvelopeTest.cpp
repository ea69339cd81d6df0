#include "spline/SplineEnvelope.h"

#include "processor/globalStuff.h"

#include "AllocationCounter.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
using Records = std::array<Osc4Data, kNumSplineSlots>;

/** A two-point spline from (0, startY) to (1, endY), with optional modulation amount on slot 1. */
std::vector<double> rampBlock (double startY, double endY, double amount = 0.0)
{
    std::vector<double> block (kSplineBlockSize, 0.0);
    auto at = [&block] (int slot, int field) -> double& { return block[static_cast<size_t> (splineFieldIndex (slot, field))]; };

    at (0, kFieldY) = startY;
    at (0, kFieldPointType) = encodeSplineInteger (toInt (SplinePointType::Start));
    at (0, kFieldControl1ModRate) = kDefaultControl1ModRate;
    at (1, kFieldX) = 1.0;
    at (1, kFieldY) = endY;
    at (1, kFieldPointType) = encodeSplineInteger (toInt (SplinePointType::Linear));
    at (1, kFieldControl1ModRate) = kDefaultControl1ModRate;
    at (1, kFieldPointModAmount) = amount;

    for (int k = 2; k < kNumSplineSlots; ++k)
        at (k, kFieldPointType) = encodeSplineInteger (toInt (SplinePointType::NoPoint));

    return block;
}

/** The table the oscillator renders for a block, optionally squared. */
std::vector<float> expectedTable (const std::vector<double>& block, int n, bool squared = false)
{
    Records records {};
    updateOsc4DataFromParams (records.data(), block.data());
    std::vector<float> out (static_cast<size_t> (n), 0.0f);
    SplineOscillator oscillator (records.data());
    oscillator.calculateFullEnvelope (n, out.data());

    if (squared)
        for (auto& v : out)
            v *= v;

    return out;
}

/** Holds an envelope's thread inside one of its background renders (0: the first) until released,
    so that a test can act while that render runs. Made before the envelope, so it outlives the
    envelope's thread; a render still held when a test gives up is let go after ten seconds. */
class RenderGate
{
public:
    /** The envelope's setOnBackgroundRender callback that holds the given render. */
    std::function<void (int)> holding (int renderToHold)
    {
        return [this, renderToHold] (int)
        {
            if (calls++ == renderToHold)
            {
                held.set_value();
                releasedFuture.wait_for (std::chrono::seconds (10));
            }
        };
    }

    /** Returns once the thread is inside the render to hold. */
    void waitUntilHeld() { held.get_future().wait(); }

    void release() { released.set_value(); }

private:
    std::promise<void> held, released;
    std::shared_future<void> releasedFuture { released.get_future().share() };
    std::atomic<int> calls { 0 };
};

std::vector<float> playedTable (const SplineEnvelope& envelope)
{
    const int n = envelope.getCurrentNrOfSamples();
    return { envelope.getTable(), envelope.getTable() + std::max (n, 0) };
}

class SplineEnvelopeTest : public ::testing::Test
{
protected:

    /** Waits for the background render to finish. */
    static bool renderFinished (const SplineEnvelope& envelope)
    {
        return eventually ([&envelope] { return ! envelope.isRendering(); });
    }
};
} // namespace

TEST_F (SplineEnvelopeTest, FirstUpdateRendersOnTheCallingThread)
{
    SplineEnvelope envelope;
    EXPECT_EQ (envelope.getCurrentNrOfSamples(), 0);
    EXPECT_EQ (envelope.getTableCapacity(), SplineEnvelope::kInitialTableSize);

    const auto block = rampBlock (1.0, 0.0);
    envelope.update (nullptr, 1000);
    EXPECT_EQ (envelope.getCurrentNrOfSamples(), 0);

    envelope.update (block.data(), 1000);
    EXPECT_EQ (envelope.getCurrentNrOfSamples(), 1000);
    EXPECT_EQ (playedTable (envelope), expectedTable (block, 1000));
    EXPECT_FALSE (envelope.isRendering());
    EXPECT_EQ (envelope.getBackgroundRenderCount(), 0);
    EXPECT_FALSE (envelope.adoptRenderedTable());
}

TEST_F (SplineEnvelopeTest, OnlyRenderRelevantChangesStartARender)
{
    HostValues host;
    const auto block = rampBlock (1.0, 0.0);
    SplineEnvelope envelope;
    envelope.update (block.data(), 1000);

    EXPECT_FALSE (envelope.checkNeedToUpdate (nullptr, 1000));
    EXPECT_FALSE (envelope.checkNeedToUpdate (block.data(), 1000));
    EXPECT_TRUE (envelope.checkNeedToUpdate (block.data(), 999));
    EXPECT_TRUE (envelope.checkNeedToUpdate (rampBlock (1.0, 0.5).data(), 1000));

    // The same block again, and a block differing only in a modulation amount: nothing to do.
    envelope.update (block.data(), 1000);
    const auto amountOnly = rampBlock (1.0, 0.0, 0.25);
    envelope.update (amountOnly.data(), 1000);
    EXPECT_FALSE (envelope.isRendering());
    EXPECT_FALSE (envelope.hasRenderedTable());
    EXPECT_EQ (envelope.getBackgroundRenderCount(), 0);

    // A new sample rate renders again even with block and length unchanged.
    envelope.setHostValues (host);
    host.setSampleRate (48000.0f);
    EXPECT_TRUE (envelope.checkNeedToUpdate (block.data(), 1000));
    envelope.update (block.data(), 1000);
    ASSERT_TRUE (renderFinished (envelope));
    EXPECT_EQ (envelope.getBackgroundRenderCount(), 1);
    EXPECT_TRUE (envelope.adoptRenderedTable());
    EXPECT_FALSE (envelope.checkNeedToUpdate (block.data(), 1000));
}

TEST_F (SplineEnvelopeTest, LengthChangeRendersOnThreadAndOldTablePlaysUntilAdopted)
{
    const auto block = rampBlock (0.0, 1.0);
    SplineEnvelope envelope;
    envelope.update (block.data(), 1000);
    const auto oldTable = playedTable (envelope);

    envelope.update (block.data(), 3000);
    ASSERT_TRUE (renderFinished (envelope));
    ASSERT_TRUE (envelope.hasRenderedTable());

    // Rendered but not adopted: the audio side still plays the old cycle.
    EXPECT_EQ (envelope.getCurrentNrOfSamples(), 1000);
    EXPECT_EQ (playedTable (envelope), oldTable);
    EXPECT_FALSE (envelope.checkNeedToUpdate (block.data(), 3000));

    EXPECT_TRUE (envelope.adoptRenderedTable());
    EXPECT_EQ (envelope.getCurrentNrOfSamples(), 3000);
    EXPECT_EQ (playedTable (envelope), expectedTable (block, 3000));
    EXPECT_FALSE (envelope.adoptRenderedTable());
    EXPECT_FALSE (envelope.checkNeedToUpdate (block.data(), 3000));
}

TEST_F (SplineEnvelopeTest, QuickEditsDuringARenderGiveOneFurtherRender)
{
    RenderGate gate;
    SplineEnvelope envelope;
    envelope.setOnBackgroundRender (gate.holding (0));

    envelope.update (rampBlock (0.0, 0.0).data(), 2000);
    envelope.update (rampBlock (0.0, 1.0).data(), 2000);
    gate.waitUntilHeld(); // the thread is inside its first render

    std::vector<double> last;
    for (int edit = 1; edit <= 10; ++edit)
    {
        last = rampBlock (edit / 10.0, 0.0);
        envelope.update (last.data(), 2000);
        EXPECT_TRUE (envelope.isRendering());
    }

    gate.release();
    ASSERT_TRUE (renderFinished (envelope));
    EXPECT_EQ (envelope.getBackgroundRenderCount(), 2);

    ASSERT_TRUE (envelope.adoptRenderedTable());
    EXPECT_EQ (playedTable (envelope), expectedTable (last, 2000));
}

TEST_F (SplineEnvelopeTest, TheLastLengthAskedForDuringARenderIsTheOneThatPlays)
{
    // A tempo change while the render for an earlier one runs: to a third tempo, and back to the
    // tempo still playing.
    for (const int last : { 3000, 1000 })
    {
        RenderGate gate;
        SplineEnvelope envelope;
        envelope.setOnBackgroundRender (gate.holding (0));

        const auto block = rampBlock (0.0, 1.0);
        envelope.update (block.data(), 1000);
        envelope.update (block.data(), 2000);
        gate.waitUntilHeld(); // the thread is inside the render for 2000

        envelope.update (block.data(), last);
        EXPECT_EQ (envelope.getRequestedNrOfSamples(), last);
        EXPECT_FALSE (envelope.checkNeedToUpdate (block.data(), last)) << "already on its way";

        gate.release();
        ASSERT_TRUE (renderFinished (envelope));
        ASSERT_TRUE (envelope.adoptRenderedTable());
        EXPECT_EQ (envelope.getCurrentNrOfSamples(), last);
        EXPECT_EQ (playedTable (envelope), expectedTable (block, last));
        EXPECT_EQ (envelope.getBackgroundRenderCount(), 2);
    }
}

TEST_F (SplineEnvelopeTest, NothingIsAdoptedWhileANewRenderIsInFlight)
{
    RenderGate gate;
    SplineEnvelope envelope;
    envelope.setOnBackgroundRender (gate.holding (1));

    const auto first = rampBlock (0.0, 1.0);
    const auto second = rampBlock (1.0, 0.0);
    envelope.update (first.data(), 1000);
    envelope.update (first.data(), 2000);
    ASSERT_TRUE (renderFinished (envelope));
    ASSERT_TRUE (envelope.hasRenderedTable()); // completed, not adopted yet

    // A new render overwrites the staging table; until it is handed over, neither it nor the
    // earlier render it replaces may be adopted.
    envelope.update (second.data(), 2000);
    gate.waitUntilHeld(); // the second render is done, not yet handed over
    EXPECT_FALSE (envelope.adoptRenderedTable());
    EXPECT_EQ (envelope.getCurrentNrOfSamples(), 1000);

    gate.release();
    ASSERT_TRUE (renderFinished (envelope));
    ASSERT_TRUE (envelope.adoptRenderedTable());
    EXPECT_EQ (playedTable (envelope), expectedTable (second, 2000));
}

TEST_F (SplineEnvelopeTest, PreviewRendersEightySamplesOnTheCallingThread)
{
    const auto block = rampBlock (1.0, 0.0);
    SplineEnvelope envelope;
    envelope.setRenderRecordsFromBlock (block.data());
    envelope.updateNrOfSamples (80);

    EXPECT_EQ (envelope.getCurrentNrOfSamples(), 80);
    EXPECT_EQ (envelope.getTableCapacity(), SplineEnvelope::kInitialTableSize);
    EXPECT_EQ (playedTable (envelope), expectedTable (block, 80));
    EXPECT_FALSE (envelope.isRendering());
}

TEST_F (SplineEnvelopeTest, SquaringAppliesToSynchronousAndThreadRenders)
{
    const auto block = rampBlock (1.0, 0.0);
    SplineEnvelope envelope;
    envelope.setSquared (true);

    envelope.update (block.data(), 500);
    EXPECT_EQ (playedTable (envelope), expectedTable (block, 500, true));

    envelope.update (block.data(), 700);
    ASSERT_TRUE (renderFinished (envelope));
    ASSERT_TRUE (envelope.adoptRenderedTable());
    EXPECT_EQ (playedTable (envelope), expectedTable (block, 700, true));
}

TEST_F (SplineEnvelopeTest, LongCycleGrowsTablesBeforeAdoption)
{
    const auto block = rampBlock (0.2, 0.9);
    SplineEnvelope envelope;
    envelope.update (block.data(), 1000);

    envelope.update (block.data(), 600000);
    ASSERT_TRUE (renderFinished (envelope));
    EXPECT_EQ (envelope.getTableCapacity(), SplineEnvelope::kInitialTableSize); // still the old table

    ASSERT_TRUE (envelope.adoptRenderedTable());
    EXPECT_EQ (envelope.getTableCapacity(), 900000); // the staging size: 600000 x 1.5
    EXPECT_EQ (playedTable (envelope), expectedTable (block, 600000));

    // Shorter again: the render lands in the other table (the old playback table), which is large
    // enough; nothing is allocated for it.
    envelope.update (block.data(), 2000);
    ASSERT_TRUE (renderFinished (envelope));
    ASSERT_TRUE (envelope.adoptRenderedTable());
    EXPECT_EQ (envelope.getTableCapacity(), SplineEnvelope::kInitialTableSize);
    EXPECT_EQ (playedTable (envelope), expectedTable (block, 2000));
}

TEST_F (SplineEnvelopeTest, AdoptionNeverAllocatesEvenWhenTheTableGrows)
{
    if (! ScopedAllocationCount::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    const auto block = rampBlock (0.0, 1.0);
    SplineEnvelope envelope;
    envelope.update (block.data(), 1000);
    envelope.update (block.data(), 2 * SplineEnvelope::kInitialTableSize);
    ASSERT_TRUE (renderFinished (envelope));

    bool adopted = false;
    size_t allocations = 0;
    {
        ScopedAllocationCount count;
        adopted = envelope.adoptRenderedTable();
        allocations = count.get();
    }

    EXPECT_TRUE (adopted);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (envelope.getTableCapacity(), 3 * SplineEnvelope::kInitialTableSize);
}

TEST_F (SplineEnvelopeTest, AdoptionDoesNotWaitForTheEnvelopeLock)
{
    const auto block = rampBlock (0.0, 1.0);
    SplineEnvelope envelope;
    envelope.update (block.data(), 1000);
    envelope.update (block.data(), 1500);
    ASSERT_TRUE (renderFinished (envelope));

    {
        // Another thread (here: this one) holds the lock, as a synchronous render would.
        const juce::ScopedLock sl (envelope.getLock());
        auto adopted = std::async (std::launch::async, [&envelope] { return envelope.adoptRenderedTable(); });
        ASSERT_EQ (adopted.wait_for (std::chrono::seconds (30)), std::future_status::ready);
        EXPECT_FALSE (adopted.get());
        EXPECT_EQ (envelope.getCurrentNrOfSamples(), 1000);
    }

    auto adopted = std::async (std::launch::async, [&envelope] { return envelope.adoptRenderedTable(); });
    EXPECT_TRUE (adopted.get());
    EXPECT_EQ (envelope.getCurrentNrOfSamples(), 1500);
}

TEST_F (SplineEnvelopeTest, AdoptionUnderLoadOnlyHandsOverCompletedRenders)
{
    // Every block renders to one constant value (exact for these levels), and consecutive updates
    // alternate levels and lengths: a table adopted while a render was overwriting the staging table
    // would mix two values or have a length that was never requested.
    const double levels[] = { 0.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625 };
    const int lengths[] = { 150000, 90000, 400000, 700000, 30000, 250000, 520000, 60000 };
    std::set<float> values;
    std::vector<std::vector<double>> blocks;
    for (double level : levels)
    {
        blocks.push_back (rampBlock (level, level));
        values.insert (static_cast<float> (1.0 - level));
    }
    const std::set<int> allowedLengths (std::begin (lengths), std::end (lengths));

    SplineEnvelope envelope;
    envelope.update (blocks[0].data(), lengths[0]);

    std::atomic<bool> editing { true };
    std::atomic<int> adoptions { 0 };
    std::atomic<int> badTables { 0 };

    // The audio side adopts at block starts, a fraction of a millisecond apart, so renders often
    // complete while it is between blocks and the next render starts before it adopts.
    std::thread audio ([&]
    {
        std::minstd_rand blockJitter (1);
        while (editing.load())
        {
            if (envelope.adoptRenderedTable())
            {
                ++adoptions;
                const int n = envelope.getCurrentNrOfSamples();
                const float* table = envelope.getTable();
                bool good = allowedLengths.count (n) == 1 && values.count (table[0]) == 1;
                for (int i = 1; i < n && good; ++i)
                    good = table[i] == table[0];
                badTables += good ? 0 : 1;
            }

            const auto pause = blockJitter() % 200;
            if (pause < 100)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for (std::chrono::microseconds (pause));
        }
    });

    constexpr int edits = 300;
    for (int e = 1; e <= edits; ++e)
    {
        const size_t k = static_cast<size_t> (e % 8);
        envelope.update (blocks[k].data(), lengths[(k * 3) % 8]);

        // Mostly the next edit follows as soon as the render is done; every tenth edit comes in a
        // burst of three, which the thread renders as one further render.
        if (e % 10 == 0)
        {
            for (size_t extra = 1; extra <= 2; ++extra)
                envelope.update (blocks[(k + extra) % 8].data(), lengths[(k + extra) % 8]);
        }
        else
        {
            while (envelope.isRendering())
                std::this_thread::yield();
        }
    }

    // The last render is adopted too.
    const bool settled = renderFinished (envelope) && eventually ([&] { return ! envelope.hasRenderedTable(); });
    editing = false;
    audio.join();

    ASSERT_TRUE (settled);

    EXPECT_EQ (badTables.load(), 0);
    EXPECT_GT (adoptions.load(), 0);
}
