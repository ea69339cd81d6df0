/*
 * Checks how a flat block of 1024 stored doubles becomes sixteen Osc4Data records. The first tests
 * hold the index formula and the integer decoding to literal numbers; the later ones run whole
 * blocks through updateOsc4DataFromParams and rely on both. The last two cover a null block, which
 * must leave the records as they were, and which fields record equality looks at. No test shares
 * state with another.
 */
#include "spline/SplineParameterBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using Block = std::vector<double>;

Block emptyBlock() { return Block (kSplineBlockSize, 0.0); }

std::array<Osc4Data, kNumSplineSlots> recordsOf (const Block& block)
{
    std::array<Osc4Data, kNumSplineSlots> records {};
    updateOsc4DataFromParams (records.data(), block.data());
    return records;
}
} // namespace

TEST (SplineParameterBlock, LayoutConstants)
{
    // Fields count from 1: field 1 of slot 1 sits at 1 x 30 + 1 = 31, and the last field of the
    // last slot at 15 x 30 + 30 = 480, well inside the 1024 values.
    EXPECT_EQ (kSplineBlockSize, 1024);
    EXPECT_EQ (kNumSplineSlots, 16);
    EXPECT_EQ (kSplineSlotStride, 30);
    EXPECT_EQ (splineFieldIndex (1, kFieldX), 31);
    EXPECT_EQ (splineFieldIndex (0, kFieldPointType), 7);
    EXPECT_EQ (splineFieldIndex (15, 30), 480);

    uint64_t bits = 0;
    std::memcpy (&bits, &kDefaultControl1ModRate, sizeof (bits));
    EXPECT_EQ (bits, 0x3FDFD73E68701462ull);
    EXPECT_EQ (kDefaultControl1ModRate, 1.0 / 2.01);
}

TEST (SplineParameterBlock, IntegersDecodeInSinglePrecisionHalvesAwayFromZero)
{
    struct Row { double stored; int32_t expected; };
    // The stored value times 100 is rounded to the nearest integer: 0.0149 gives 1.49 and so 1.
    // NaN, infinity and 1.0e300 have no int32_t value and must give the smallest one.
    const Row rows[] = {
        { 0.0, 0 }, { 0.01, 1 }, { 0.02, 2 }, { 0.03, 3 }, { 0.1, 10 },
        { 0.025, 3 },      // 2.5 after the conversion: away from zero
        { 0.0149, 1 }, { -0.025, -3 }, { 1.0, 100 },
        { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<int32_t>::min() },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::min() },
        { 1.0e300, std::numeric_limits<int32_t>::min() },
    };

    for (const auto& row : rows)
        EXPECT_EQ (decodeSplineInteger (row.stored), row.expected) << "stored " << row.stored;

    for (int n : { 0, 1, 2, 3, 10, 55, 99 })
        EXPECT_EQ (decodeSplineInteger (encodeSplineInteger (n)), n);
}

TEST (SplineParameterBlock, AllZeroBlockGivesSixteenStartRecords)
{
    // A stored 0 decodes to type 0, which is Start, so a zeroed block describes sixteen points at
    // the origin, not an absence of points.
    for (const auto& r : recordsOf (emptyBlock()))
    {
        EXPECT_EQ (r.type, toInt (SplinePointType::Start));
        EXPECT_EQ (r.x, 0.0f);
        EXPECT_EQ (r.y, 0.0f);
    }

    const Osc4Data fresh;
    EXPECT_EQ (fresh.type, toInt (SplinePointType::NoPoint));
    EXPECT_EQ (fresh.x, 0.0f);
    EXPECT_EQ (fresh.control2ModSpeedMode, 0);
}

TEST (SplineParameterBlock, EveryRecordFieldComesFromItsSlotField)
{
    // Distinct stored value per index; integer fields get values that decode to distinct integers.
    auto block = emptyBlock();
    // An integer field at index i decodes to about i / 10, so the same field one slot on reads 3
    // higher: type is 1 at index 7 and 4 at index 37. Values repeat from index 1000, past the last
    // slot field at 480.
    for (int i = 0; i < kSplineBlockSize; ++i)
        block[static_cast<size_t> (i)] = (i % 1000) * 0.001;

    auto f = [&block] (int slot, int field) { return static_cast<float> (block[static_cast<size_t> (splineFieldIndex (slot, field))]); };
    auto n = [&block] (int slot, int field) { return decodeSplineInteger (block[static_cast<size_t> (splineFieldIndex (slot, field))]); };

    const auto records = recordsOf (block);

    for (int k = 0; k < kNumSplineSlots; ++k)
    {
        const auto& r = records[static_cast<size_t> (k)];
        SCOPED_TRACE (k);
        // The field numbers are literals, not the kField constants, so renumbering a constant
        // shows up here as a mismatch.
        EXPECT_EQ (r.x, f (k, 1));
        EXPECT_EQ (r.y, f (k, 2));
        EXPECT_EQ (r.cx1, f (k, 3));
        EXPECT_EQ (r.cy1, f (k, 4));
        EXPECT_EQ (r.cx2, f (k, 5));
        EXPECT_EQ (r.cy2, f (k, 6));
        EXPECT_EQ (r.type, n (k, 7));
        EXPECT_EQ (r.pointModDirection, n (k, 8));
        EXPECT_EQ (r.pointModAmount, f (k, 9));
        EXPECT_EQ (r.pointModSpeedMode, n (k, 10));
        EXPECT_EQ (r.pointModRate, f (k, 11));
        EXPECT_EQ (r.pointModShape, n (k, 12));
        EXPECT_EQ (r.control1ModDirection, n (k, 13));
        EXPECT_EQ (r.control1ModAmount, f (k, 14));
        EXPECT_EQ (r.control1ModSpeedMode, n (k, 15));
        EXPECT_EQ (r.control1ModRate, f (k, 16));
        EXPECT_EQ (r.control1ModShape, n (k, 17));
        EXPECT_EQ (r.control2ModDirection, n (k, 18));
        EXPECT_EQ (r.control2ModAmount, f (k, 19));
        EXPECT_EQ (r.control2ModSpeedMode, n (k, 20));
        EXPECT_EQ (r.control2ModRate, f (k, 21));
        EXPECT_EQ (r.control2ModShape, n (k, 22));
    }

    // Spot checks against literal values, so that a shifted layout cannot pass by symmetry.
    EXPECT_EQ (records[1].x, static_cast<float> (0.031));
    EXPECT_EQ (records[0].type, 1);  // index 7: 0.007 x 100 = 0.7 -> 1
    EXPECT_EQ (records[2].type, 7);  // index 67: 0.067 x 100 -> 7
}

TEST (SplineParameterBlock, NullBlockLeavesRecordsAlone)
{
    std::array<Osc4Data, kNumSplineSlots> records {};
    records[3].x = 0.5f;
    records[3].type = 2;
    updateOsc4DataFromParams (records.data(), nullptr);
    EXPECT_EQ (records[3].x, 0.5f);
    EXPECT_EQ (records[3].type, 2);
}

TEST (SplineParameterBlock, RecordsCompareEqualExceptForNonAmountFields)
{
    auto base = emptyBlock();
    for (int i = 0; i < kSplineBlockSize; ++i)
        base[static_cast<size_t> (i)] = 0.25;

    const auto reference = recordsOf (base);

    for (int field = 1; field <= kSplineSlotStride; ++field)
    {
        auto changed = base;
        // 0.25 and 0.75 decode to 25 and 75, so the change shows in integer fields as well as in
        // float ones.
        changed[static_cast<size_t> (splineFieldIndex (5, field))] = 0.75;
        const auto records = recordsOf (changed);

        const bool isAmount = field == kFieldPointModAmount || field == kFieldControl1ModAmount
                           || field == kFieldControl2ModAmount;
        // Two kinds of change must go unnoticed: the three modulation amounts, which equality
        // skips although the records carry them, and the reserved fields, which never reach a
        // record.
        const bool readByRecords = field < kFirstReservedField;
        const bool expectEqual = isAmount || ! readByRecords;

        EXPECT_EQ (records[5] == reference[5], expectEqual) << "field " << field;
        EXPECT_EQ (records == reference, expectEqual) << "field " << field;
    }
}
