/*
 * Times how long a SplineOscillator takes to fill a table from a shape. A shape is written as a
 * short list of slots, which recordsFor() encodes into a parameter block and converts to the
 * oscillator's records. That happens once, before the timed loop, so only resetting and rendering
 * are measured.
 */
#include "spline/SplineOscillator.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{
constexpr int kTableSize = 480000; // ten seconds at 48 kHz

struct Slot
{
    SplinePointType type;
    double x, y, c1x, c1y, c2x, c2y;
};

std::array<Osc4Data, kNumSplineSlots> recordsFor (const std::vector<Slot>& slots)
{
    std::vector<double> block (kSplineBlockSize, 0.0);

    for (int k = 0; k < kNumSplineSlots; ++k)
    {
        // Returns a reference into the flat block, so the assignments below write the field of
        // slot k directly.
        auto at = [&block, k] (int field) -> double& { return block[static_cast<size_t> (splineFieldIndex (k, field))]; };

        if (k >= static_cast<int> (slots.size()))
        {
            // The zero fill alone does not mark a slot as unused; the type has to say so.
            at (kFieldPointType) = encodeSplineInteger (toInt (SplinePointType::NoPoint));
            continue;
        }

        const auto& s = slots[static_cast<size_t> (k)];
        at (kFieldX) = s.x;
        at (kFieldY) = s.y;
        at (kFieldControl1X) = s.c1x;
        at (kFieldControl1Y) = s.c1y;
        at (kFieldControl2X) = s.c2x;
        at (kFieldControl2Y) = s.c2y;
        at (kFieldPointType) = encodeSplineInteger (toInt (s.type));
        at (kFieldControl1ModRate) = kDefaultControl1ModRate;
    }

    std::array<Osc4Data, kNumSplineSlots> records {};
    updateOsc4DataFromParams (records.data(), block.data());
    return records;
}

/** The built-in "sine": two cubic segments. */
std::vector<Slot> sineShape()
{
    // In both segments each control point has the y of the end it lies next to, so the curve is
    // flat at 0, 0.5 and 1 and the halves join smoothly.
    return { { SplinePointType::Start, 0.0, 0.0, 0, 0, 0, 0 },
             { SplinePointType::Cubic, 0.5, 1.0, 7.0 / 32.0, 0.0, 9.0 / 32.0, 1.0 },
             { SplinePointType::Cubic, 1.0, 0.0, 23.0 / 32.0, 1.0, 25.0 / 32.0, 0.0 } };
}

/** Sixteen used slots: fifteen segments cycling through linear, quadratic and cubic. */
std::vector<Slot> mixedShape()
{
    std::vector<Slot> slots { { SplinePointType::Start, 0.0, 0.8, 0, 0, 0, 0 } };

    for (int k = 1; k <= 15; ++k)
    {
        const double x0 = (k - 1) / 15.0, x1 = k / 15.0, w = x1 - x0;
        const auto type = k % 3 == 1 ? SplinePointType::Linear : (k % 3 == 2 ? SplinePointType::Quadratic : SplinePointType::Cubic);
        // For k = 5 the segment runs from x 0.267 to 0.333 and is quadratic; its end has y 0.1 and
        // its controls are (0.287, 0.25) and (0.313, 0.75). End heights alternate between 0.1 and
        // 0.9, so no segment after the first is level.
        slots.push_back ({ type, k == 15 ? 1.0 : x1, (k % 2) != 0 ? 0.1 : 0.9,
                           x0 + 0.3 * w, (k % 4) * 0.25, x0 + 0.7 * w, 1.0 - (k % 4) * 0.25 });
    }

    return slots;
}

void renderTable (benchmark::State& state, const std::vector<Slot>& shape)
{
    const auto records = recordsFor (shape);
    // The oscillator is given a pointer to the records, so they are kept in a local that outlives
    // it.
    SplineOscillator oscillator (records.data());
    std::vector<float> table (kTableSize);

    for (auto _ : state)
    {
        // Puts the oscillator back to its start, so each iteration renders the same table instead
        // of carrying on from the last.
        oscillator.reset();
        oscillator.calculateFullEnvelope (kTableSize, table.data());
        benchmark::DoNotOptimize (table.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * kTableSize);
}

void BM_SplineRenderSine (benchmark::State& state) { renderTable (state, sineShape()); }
void BM_SplineRenderMixedFifteenSegments (benchmark::State& state) { renderTable (state, mixedShape()); }
} // namespace

BENCHMARK (BM_SplineRenderSine)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SplineRenderMixedFifteenSegments)->Unit (benchmark::kMillisecond);
