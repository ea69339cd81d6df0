/*
 * Turns short lists of spline points into float tables through SplineOscillator and checks the
 * samples, mostly bit for bit. Points go through makeBlock into a block of doubles, recordsOf
 * converts that into records, and render runs the oscillator over a prefilled table. Expected
 * values come from hand-worked rows for small cases and from referenceRender, a slow second
 * implementation, for random and long ones. Broken blocks have no expected curve, so those tests
 * check only that the table's earlier contents do not show through and that nothing outside it is
 * written.
 */
#include "spline/SplineOscillator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Records = std::array<Osc4Data, kNumSplineSlots>;

// One spline point before the vertical flip: a height y of 0 renders as 1 and a height of 1 as 0.
// A segment takes its type and control points from the point that ends it, so those of the first
// point shape nothing.
struct Point
{
    SplinePointType type;
    double x, y;
    // Control points are absolute positions in the block, not offsets from the point. A quadratic
    // segment uses only the first pair and a linear one neither, so both can be left at 0.
    double c1x = 0.0, c1y = 0.0, c2x = 0.0, c2y = 0.0;
};

/** A block as the editor writes it: the points in slots 0 to e, type 10 after them. */
std::vector<double> makeBlock (const std::vector<Point>& points)
{
    std::vector<double> block (kSplineBlockSize, 0.0);

    // Runs over all slots rather than over the points, so that the unused ones get their end
    // marker too. Points beyond kNumSplineSlots would be dropped silently.
    for (int k = 0; k < kNumSplineSlots; ++k)
    {
        auto at = [&block, k] (int field) -> double& { return block[static_cast<size_t> (splineFieldIndex (k, field))]; };

        if (k >= static_cast<int> (points.size()))
        {
            at (kFieldPointType) = encodeSplineInteger (toInt (SplinePointType::NoPoint));
            continue;
        }

        const auto& p = points[static_cast<size_t> (k)];
        at (kFieldX) = p.x;
        at (kFieldY) = p.y;
        at (kFieldControl1X) = p.c1x;
        at (kFieldControl1Y) = p.c1y;
        at (kFieldControl2X) = p.c2x;
        at (kFieldControl2Y) = p.c2y;
        at (kFieldPointType) = encodeSplineInteger (toInt (p.type));
        at (kFieldControl1ModRate) = kDefaultControl1ModRate;
    }

    return block;
}

Records recordsOf (const std::vector<double>& block)
{
    Records records {};
    updateOsc4DataFromParams (records.data(), block.data());
    return records;
}

// The prefill is what the table holds before rendering; a value other than 0 shows whether samples
// that no segment writes are still set. A negative n gives an empty table but reaches the
// oscillator unchanged.
std::vector<float> render (const Records& records, int n, float prefill = 0.0f)
{
    std::vector<float> out (static_cast<size_t> (std::max (n, 0)), prefill);
    SplineOscillator oscillator (records.data());
    oscillator.reset();
    oscillator.calculateFullEnvelope (n, out.data());
    return out;
}

// Comparing bits is stricter than ==: it tells 0 from -0, and it lets a NaN match itself. The copy
// through memcpy avoids reading a float through a pointer of another type, which is undefined.
uint32_t bitsOf (float value)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** The rendering algorithm transcribed step by step, for well-formed blocks only (it does no bounds
    handling). The oscillator renders curves differently (in batches) and must agree bit for bit. */
std::vector<float> referenceRender (const Records& source, int n)
{
    std::vector<float> out (static_cast<size_t> (n), 0.0f);
    Records w = source;
    // Folding unknown types into 10 on a copy leaves one end marker for the loop below to test,
    // and the caller's records stay as they were.
    for (auto& r : w)
        if (r.type != 0 && r.type != 1 && r.type != 2 && r.type != 3 && r.type != 10)
            r.type = 10;

    const auto N = static_cast<float> (n);
    int64_t d = 0;
    // Writes relative to d, the first sample of the current segment. The checked at() turns an
    // index outside the table into an exception, including a negative one, which becomes huge in
    // the cast.
    auto put = [&out, &d] (int64_t k, float v) { out.at (static_cast<size_t> (d + k)) = v; };

    for (size_t l = 1; l < 16; ++l)
    {
        const Osc4Data& P = w[l - 1];
        const Osc4Data& Q = w[l];

        if (Q.type == 10 || Q.type == 0)
            break;

        const float diff = Q.x - P.x;
        // The length in samples is cut towards zero: a width of 0.1 at n = 8 gives 0.8, so h = 0.
        // Because each segment is cut separately, the lengths can add up to less than n, which the
        // hold at the end makes up for.
        const auto h = static_cast<int64_t> (diff * N);

        if (Q.type == 1)
        {
            // A line always writes at least its start value, even with h = 0. Since d then does
            // not advance, the next segment overwrites that sample.
            const int64_t M = h < 1 ? 1 : h;
            for (int64_t m = 0; m < M; ++m)
            {
                // s never reaches 1 when M is above 1, so the end point is left to the next
                // segment. Four samples use s = 0, 0.25, 0.5 and 0.75.
                const float s = static_cast<float> (m) / static_cast<float> (M);
                const float a = s * Q.y;
                // The change of precision halfway is part of the expected result. Doing the whole
                // sum in float or in double can change the last bit and fail the comparison.
                put (m, static_cast<float> (static_cast<double> (a) + (1.0 - static_cast<double> (s)) * static_cast<double> (P.y)));
            }
        }
        else if (h >= 0)
        {
            // Curves are walked in five parameter steps per sample, both ends included. With h = 0
            // the loop still runs once, t becomes 0 / 0 = NaN, the test on X fails and nothing is
            // written.
            const int64_t S = 5 * h;
            const auto H = static_cast<float> (h);
            int64_t next = 0;

            for (int64_t i = 0; i <= S; ++i)
            {
                const float t = static_cast<float> (i) / static_cast<float> (S);
                const float u = 1.0f - t;
                float X = 0.0f, value = 0.0f;

                if (Q.type == 2)
                {
                    const float r = (Q.cx1 - P.x) / diff;
                    // X is the distance from the segment's start in samples, with r the control
                    // point's relative position. For the row with r = 0.5 and h = 2 this reduces
                    // to X = 2t, so sample 1 is reached at i = 5, where t = 0.5 and the value is
                    // 0.5.
                    X = H * t * (2.0f * r * u + t);
                    value = (u * P.y + t * Q.cy1) * u + (t * Q.y + u * Q.cy1) * t;
                }
                else
                {
                    const float R1 = (Q.cx1 - P.x) / diff * H;
                    const float R2 = (Q.cx2 - P.x) / diff * H;
                    // This is the cubic Bezier sum 3uutR1 + 3uttR2 + tttH in nested form, with
                    // both control points already scaled to samples. Regrouping the terms would be
                    // equal on paper but could round differently.
                    X = (((t * R2 + u * R1) * 2.0f + u * R1) * u + (t * H + u * R2) * t) * t;
                    const float a = t * Q.cy1 + u * P.y;
                    const float b = t * Q.cy2 + u * Q.cy1;
                    const float c = t * Q.y + u * Q.cy2;
                    const float left = b * t + a * u;
                    const float right = c * t + b * u;
                    value = right * t + left * u;
                }

                // A sample takes the value of the first step that reaches it. Where control points
                // make X run backwards, steps below next are skipped, so finished samples are not
                // rewritten.
                if (X >= static_cast<float> (next))
                {
                    const auto F = static_cast<int64_t> (X);
                    // One step can pass several samples, and all of them get its value. The limit
                    // k < h matters at t = 1, where X arrives at H, the first sample of the next
                    // segment.
                    for (int64_t k = next; k <= F && k < h; ++k)
                        put (k, value);
                    next = F + 1;
                }
            }
        }

        d += h;
    }

    for (auto& v : out)
        v = 1.0f - v;

    // Holds the last written sample, already flipped, to the end of the table. With n = 5 and a
    // line ending at x = 0.5, h is 2, so samples 2 to 4 copy sample 1. The test d > 0 keeps the
    // index d - 1 valid.
    if (d > 0 && d < n)
        for (int64_t i = d; i < n; ++i)
            out[static_cast<size_t> (i)] = out[static_cast<size_t> (i - 1)];

    return out;
}

// Two mirrored cubics, up to height 1 at the middle and back down. All coordinates are multiples
// of 1/32 and so exact in float, which makes the four-sample table 1, 0.5, 0, 0.5 exact as well.
const std::vector<Point> sineShape {
    { SplinePointType::Start, 0.0, 0.0 },
    { SplinePointType::Cubic, 0.5, 1.0, 7.0 / 32.0, 0.0, 9.0 / 32.0, 1.0 },
    { SplinePointType::Cubic, 1.0, 0.0, 23.0 / 32.0, 1.0, 25.0 / 32.0, 0.0 },
};

/** Sixteen used slots, one segment per sixteenth and the last over two. */
std::vector<Point> sixteenSlots()
{
    std::vector<Point> points { { SplinePointType::Start, 0.0, 0.0 } };
    for (int k = 1; k <= 14; ++k)
        points.push_back ({ SplinePointType::Linear, k / 16.0, k / 16.0 });
    // Slot 15 is the last, so this segment has to cover what is left. At n = 16 it renders samples
    // 14 and 15, the second halfway between heights 14/16 and 15/16.
    points.push_back ({ SplinePointType::Linear, 1.0, 15.0 / 16.0 });
    return points;
}
} // namespace

// The table starts with two different nonzero values, so clearing it or spreading one value over
// it would both show.
TEST (SplineOscillator, NonPositiveLengthLeavesOutputUntouched)
{
    const auto records = recordsOf (makeBlock ({ { SplinePointType::Start, 0.0, 0.0 }, { SplinePointType::Linear, 1.0, 1.0 } }));
    SplineOscillator oscillator (records.data());
    float out[2] = { 0.3f, 0.4f };

    for (int n : { 0, -1, -480000 })
    {
        oscillator.calculateFullEnvelope (n, out);
        EXPECT_EQ (out[0], 0.3f);
        EXPECT_EQ (out[1], 0.4f);
    }
}

TEST (SplineOscillator, HandComputedTables)
{
    struct Row
    {
        std::string name;
        std::vector<Point> points;
        int n;
        float prefill;
        std::vector<float> expected;
    };

    std::vector<float> sixteenExpected;
    for (int i = 0; i < 15; ++i)
        sixteenExpected.push_back (1.0f - static_cast<float> (i) / 16.0f);
    sixteenExpected.push_back (0.09375f); // 1 - (15/16 + 14/16) / 2

    // In the step row, n = 4: the first line writes height 1 to samples 0 and 1, the zero-width
    // line writes 1 to sample 2 without advancing, and the last line overwrites samples 2 and 3
    // with 0. Flipped, that is 0, 0, 1, 1.
    const Row rows[] = {
        { "initshape is all 1", { { SplinePointType::Start, 0, 0 }, { SplinePointType::Linear, 1, 0 } }, 5, 0.0f, { 1, 1, 1, 1, 1 } },
        { "linear ramp", { { SplinePointType::Start, 0, 1 }, { SplinePointType::Linear, 1, 0 } }, 4, 0.0f, { 0, 0.25f, 0.5f, 0.75f } },
        // s x Q.y in single precision, (1 - s) x P.y in double precision, the sum rounded to single.
        { "linear mixed precision", { { SplinePointType::Start, 0, 0.9 }, { SplinePointType::Linear, 1, 1.0 } }, 3, 0.0f,
          { 0x1.9999ap-4f, 0x1.11111p-4f, 0x1.11112p-5f } },
        { "tail holds the last value", { { SplinePointType::Start, 0, 0 }, { SplinePointType::Linear, 0.5, 1 } }, 5, 0.0f,
          { 1, 0.5f, 0.5f, 0.5f, 0.5f } },
        { "quadratic", { { SplinePointType::Start, 0, 1 }, { SplinePointType::Quadratic, 1, 0, 0.5, 0.5 } }, 2, 0.0f, { 0, 0.5f } },
        { "sine, two cubics", sineShape, 4, 0.0f, { 1, 0.5f, 0, 0.5f } },
        { "equal x gives a step",
          { { SplinePointType::Start, 0, 1 }, { SplinePointType::Linear, 0.5, 1 }, { SplinePointType::Linear, 0.5, 0 }, { SplinePointType::Linear, 1, 0 } },
          4, 0.0f, { 0, 0, 1, 1 } },
        { "sixteen used slots", sixteenSlots(), 16, 0.0f, sixteenExpected },
        // Samples no segment reaches hold the start height, whatever the table held (0.25 here).
        { "slot 1 of type start renders nothing", { { SplinePointType::Start, 0, 0.3 }, { SplinePointType::Start, 1, 0 } }, 3, 0.25f,
          { 0.7f, 0.7f, 0.7f } },
        { "quadratic shorter than a sample writes nothing",
          { { SplinePointType::Start, 0, 0.5 }, { SplinePointType::Quadratic, 0.1, 1, 0.05, 1 } }, 8, 0.25f,
          { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
        { "cubic shorter than a sample writes nothing",
          { { SplinePointType::Start, 0, 0.5 }, { SplinePointType::Cubic, 0.1, 1, 0.05, 1, 0.06, 1 } }, 8, 0.25f,
          { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
        { "linear shorter than a sample writes its start",
          { { SplinePointType::Start, 0, 0.5 }, { SplinePointType::Linear, 0.1, 1 } }, 8, 0.25f,
          { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
        { "next segment starts where a short curve did",
          { { SplinePointType::Start, 0, 0.5 }, { SplinePointType::Cubic, 0.1, 0, 0.05, 0, 0.06, 0 }, { SplinePointType::Linear, 1, 0 } },
          4, 0.25f, { 1, 1, 1, 1 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto out = render (recordsOf (makeBlock (row.points)), row.n, row.prefill);
        ASSERT_EQ (out.size(), row.expected.size());

        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ (bitsOf (out[i]), bitsOf (row.expected[i])) << "sample " << i << ": " << out[i] << " vs " << row.expected[i];
    }
}

TEST (SplineOscillator, UnknownPointTypesEndTheSpline)
{
    auto block = makeBlock ({ { SplinePointType::Start, 0, 0 }, { SplinePointType::Linear, 0.5, 1 }, { SplinePointType::Linear, 1, 1 } });
    const auto expected = render (recordsOf (block), 8); // 1 until the middle, then 0

    // With slot 2 ignored, the first line fills samples 0 to 3 with 1, 0.75, 0.5 and 0.25, and
    // 0.25 is held from there. If a stored value were read as a line, samples 4 to 7 would be 0,
    // which the final inequality rules out.
    for (double storedType : { 0.05, 0.07, 0.5, -0.01, std::numeric_limits<double>::quiet_NaN() })
    {
        auto changed = block;
        changed[static_cast<size_t> (splineFieldIndex (2, kFieldPointType))] = storedType;
        const auto out = render (recordsOf (changed), 8);

        // Slot 2 counts as empty: the first segment's last value is held.
        EXPECT_EQ (out[0], 1.0f) << storedType;
        for (size_t i = 4; i < 8; ++i)
            EXPECT_EQ (out[i], out[3]) << storedType;
        EXPECT_NE (out, expected) << storedType;
    }
}

// The seed is fixed, so a failing case number can be reproduced with the same standard library;
// the distributions may give other numbers on another one.
TEST (SplineOscillator, MatchesStepByStepReferenceForWellFormedBlocks)
{
    std::mt19937 rng (20240611);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::uniform_int_distribution<int> typeOf (1, 3);

    auto randomBlock = [&]
    {
        const int endSlot = std::uniform_int_distribution<int> (1, 15) (rng);
        const bool onEditorGrid = unit (rng) < 0.3; // the editor stores pixel positions / 680 and / 350
        auto coord = [&] (double scale) { return onEditorGrid ? std::round (unit (rng) * scale) / scale : unit (rng); };

        std::vector<double> xs;
        // One in ten inner points repeats an earlier x, giving zero-width segments after sorting.
        // The factor 0.999 keeps inner points below 1, so the last segment always has some width.
        for (int k = 1; k < endSlot; ++k)
            xs.push_back (unit (rng) < 0.1 && ! xs.empty() ? xs.back() : coord (680.0) * 0.999);
        // The reference needs points in ascending x, as it has no handling for a segment that runs
        // backwards.
        std::sort (xs.begin(), xs.end());
        xs.push_back (1.0);

        std::vector<Point> points { { SplinePointType::Start, 0.0, coord (350.0) } };
        // Control points are drawn without regard to their segment, so they may lie outside its x
        // range and make the curve double back.
        for (double x : xs)
            points.push_back ({ static_cast<SplinePointType> (typeOf (rng)), x, coord (350.0),
                                coord (680.0), coord (350.0), coord (680.0), coord (350.0) });
        return makeBlock (points);
    };

    std::vector<std::pair<std::vector<double>, int>> cases;
    for (int i = 0; i < 400; ++i)
        cases.emplace_back (randomBlock(), std::uniform_int_distribution<int> (1, 3000) (rng));
    for (int i = 0; i < 4; ++i)
        cases.emplace_back (randomBlock(), std::uniform_int_distribution<int> (100000, 700000) (rng));
    cases.emplace_back (makeBlock (sineShape), 480000);
    cases.emplace_back (makeBlock (sixteenSlots()), 480000);
    cases.emplace_back (makeBlock (sineShape), 7000000); // segments too long for batched rendering

    for (size_t c = 0; c < cases.size(); ++c)
    {
        // Both renderers get the same records, so a difference can only come from the rendering
        // and not from the conversion of the block.
        const auto records = recordsOf (cases[c].first);
        const int n = cases[c].second;
        const auto out = render (records, n);
        const auto expected = referenceRender (records, n);

        size_t mismatches = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            mismatches += bitsOf (out[i]) != bitsOf (expected[i]) ? 1u : 0u;
            // All heights and control heights are in [0, 1], and lines and Bezier curves stay
            // within the range of their points, so a sample outside it is an error in its own
            // right.
            ASSERT_TRUE (out[i] >= 0.0f && out[i] <= 1.0f) << "case " << c << " sample " << i;
        }

        ASSERT_EQ (mismatches, 0u) << "case " << c << ", n = " << n;
    }
}

TEST (SplineOscillator, SamplesNoSegmentReachesHoldTheStartHeightWhateverTheTableHeld)
{
    struct Row
    {
        const char* name;
        std::vector<double> block;
        float expected; // every sample; NaN: only the same whatever the table held
    };

    const float any = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        { "an empty block (a state's empty spline element)", std::vector<double> (kSplineBlockSize, 0.0), 1.0f },
        { "a segment that runs backwards", makeBlock ({ { SplinePointType::Start, 0.0, 0.25 }, { SplinePointType::Linear, -0.5, 1.0 } }), any },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto records = recordsOf (row.block);
        const auto first = render (records, 64, 0.0f);

        // The comparison is on bytes because one prefill is NaN: a leftover NaN must count as a
        // difference from the first table, while equal results must match whatever they contain.
        for (const float held : { 0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN() })
            EXPECT_EQ (0, std::memcmp (render (records, 64, held).data(), first.data(), first.size() * sizeof (float))) << held;

        if (! std::isnan (row.expected))
        {
            for (const float v : first)
            {
                ASSERT_EQ (v, row.expected);
            }
        }
    }
}

TEST (SplineOscillator, MalformedBlocksNeverWriteOutsideTheTable)
{
    // Points out of order, a start past x = 0, coordinates far outside [0, 1], infinities, NaN and
    // unknown types. Each block is rendered into an exact-size heap table (seen by AddressSanitizer)
    // and into one with guard regions on both sides (checked here in every build).
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    // 1.0e-40 is below the smallest normal float and max() is beyond the largest one, so the
    // values also strain the step from double to float.
    const double specials[] = { -1.0, 2.0, -1.0e30, 1.0e30, 1.0e-40, -0.5, 1.5, 100.0,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max() };
    const double types[] = { 0.0, 0.01, 0.02, 0.03, 0.1, 0.05, 0.99, std::numeric_limits<double>::quiet_NaN() };

    // Six in ten values are ordinary, two in ten lie in [-2, 2) and the rest are specials, so that
    // bad points mostly sit among usable ones.
    auto value = [&]
    {
        const double pick = unit (rng);
        if (pick < 0.6) return unit (rng);
        if (pick < 0.8) return unit (rng) * 4.0 - 2.0;
        return specials[std::uniform_int_distribution<size_t> (0, std::size (specials) - 1) (rng)];
    };

    constexpr int guard = 256;
    // This pattern is a NaN, which is unequal even to itself under ==, so guard cells have to be
    // compared through bitsOf.
    constexpr uint32_t sentinel = 0x7fc0beefu;
    float sentinelValue = 0.0f;
    std::memcpy (&sentinelValue, &sentinel, sizeof (sentinelValue));

    for (int c = 0; c < 4000; ++c)
    {
        std::vector<double> block (kSplineBlockSize, 0.0);
        for (int k = 0; k < kNumSplineSlots; ++k)
        {
            for (int f = kFieldX; f <= kFieldControl2Y; ++f)
                block[static_cast<size_t> (splineFieldIndex (k, f))] = value();

            const double pick = unit (rng);
            // Most slots get a drawable type; otherwise many splines would end at the first slots
            // and leave the later coordinates unused.
            block[static_cast<size_t> (splineFieldIndex (k, kFieldPointType))]
                = pick < 0.85 ? encodeSplineInteger (std::uniform_int_distribution<int> (1, 3) (rng))
                              : types[std::uniform_int_distribution<size_t> (0, std::size (types) - 1) (rng)];
        }

        const int n = c % 10 == 0 ? std::uniform_int_distribution<int> (1, 2000) (rng)
                                  : std::uniform_int_distribution<int> (1, 64) (rng);
        const auto records = recordsOf (block);
        SplineOscillator oscillator (records.data());
        SCOPED_TRACE ("case " + std::to_string (c) + ", n = " + std::to_string (n));

        auto exact = std::make_unique<float[]> (static_cast<size_t> (n));
        std::fill (exact.get(), exact.get() + n, 0.5f);
        oscillator.calculateFullEnvelope (n, exact.get());

        // The table sits between two guards of 256 floats. Its inside starts at 0.5 like the exact
        // one, so the two renders begin from equal contents.
        std::vector<float> guarded (static_cast<size_t> (n + 2 * guard), sentinelValue);
        std::fill (guarded.begin() + guard, guarded.begin() + guard + n, 0.5f);
        oscillator.calculateFullEnvelope (n, guarded.data() + guard);

        for (size_t i = 0; i < static_cast<size_t> (guard); ++i)
        {
            ASSERT_EQ (bitsOf (guarded[i]), sentinel) << "write before the table at " << i;
            ASSERT_EQ (bitsOf (guarded[guarded.size() - 1 - i]), sentinel) << "write after the table";
        }

        // The same oscillator made both tables without a reset in between, so this also checks
        // that the first render leaves no state that changes the second. Comparing bytes lets
        // equal NaN samples pass.
        ASSERT_EQ (std::memcmp (exact.get(), guarded.data() + guard, static_cast<size_t> (n) * sizeof (float)), 0);
    }
}
