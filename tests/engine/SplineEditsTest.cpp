/*
 * Exercises the editing functions for a spline held as a list of two to sixteen points and stored
 * in a flat block of doubles. Most tests build a block, open it (read it into a list, then write
 * the repaired list back), apply an edit and check the list or the block. expectSane states the
 * rules that hold after an edit: start first, end at x = 1 with the start's height, points and
 * controls in order. The transform tests go one step further and render lists through the
 * oscillator, comparing the played envelope before and after.
 */
#include "spline/SplineEdits.h"
#include "SplineBlockRows.h"
#include "spline/SplineOscillator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
    using namespace splinerows;
    using T = SplinePointType;

    // Used where a test needs positions taken as given, without snapping.
    const SplineGrid noGrid {};

    /** Random numbers from a seeded generator, so a test sees the same points every run. */
    SplineRandom seeded (unsigned seed)
    {
        // The generator sits behind a shared pointer so that copies of the returned function
        // advance one common sequence. A generator captured by value would replay the same numbers
        // in each copy.
        auto generator = std::make_shared<std::mt19937> (seed);
        return [generator] { return std::uniform_real_distribution<double> (0.0, 1.0) (*generator); };
    }

    /** A list read from a block and written back into it, as an editor opens one. */
    SplinePointList open (Block& block, const SplineGrid& grid = noGrid, const SplineRandom& random = seeded (1))
    {
        // Opening also repairs: the list that comes out of a damaged or empty block is written
        // straight back, so tests can inspect the block as well as the list. The default random
        // source is built anew for each call with seed 1.
        auto list = SplineEdits::readBlock (block.data(), grid, random);
        SplineEdits::writeBlock (list, block.data());
        return list;
    }

    // A three-point spline: start, a middle point of the given type, a linear end.
    Block threePoints (T middle)
    {
        // Each row gives type, x, y, control 1 and control 2. The middle point sits at (0.5, 0.2)
        // with its controls at (0.2, 0.1) and (0.4, 0.9); a linear middle does not use them.
        return makeBlock ({ { T::Start, 0.0, 0.5 }, { middle, 0.5, 0.2, 0.2, 0.1, 0.4, 0.9 }, { T::Linear, 1.0, 0.5 } });
    }

    /** The list's rules hold: start first, end at x = 1 at the start's height, points and controls
        in order. */
    void expectSane (const SplinePointList& list)
    {
        // Checked with ASSERT because the lines after it index the first and last point. A failure
        // leaves only this helper, and the calling test goes on.
        ASSERT_GE (list.size(), 2);
        ASSERT_LE (list.size(), 16);
        EXPECT_EQ (list[0].type, T::Start);
        EXPECT_EQ (list[list.size() - 1].x, 1.0);
        EXPECT_EQ (list[list.size() - 1].y, list[0].y);

        for (int i = 1; i < list.size(); ++i)
        {
            const auto& p = list[i];
            // Equal positions are allowed here: two points may share an x, which draws a vertical
            // step.
            EXPECT_LE (list[i - 1].x, p.x) << i;

            if (p.usesControl1())
            {
                EXPECT_LE (p.control1X, p.x) << i;
                EXPECT_GE (p.control1X, list[i - 1].x) << i;
            }

            if (p.usesControl2())
            {
                EXPECT_LE (p.control1X, p.control2X) << i;
            }
        }
    }
}

TEST (SplineEdits, AnAllZeroBlockGetsTheDefaultShapeWrittenIntoIt)
{
    Block block {};
    const auto list = open (block);

    EXPECT_EQ (list.size(), 3);
    // Stored types decode to 0 for the start, 1 for a linear point and 3 for a cubic one, so the
    // default shape is a line to the middle and a cubic to the end.
    EXPECT_EQ (decodeSplineInteger (field (block, 0, kFieldPointType)), 0);
    EXPECT_EQ (decodeSplineInteger (field (block, 1, kFieldPointType)), 1);
    EXPECT_DOUBLE_EQ (field (block, 1, kFieldX), 0.5);
    EXPECT_EQ (decodeSplineInteger (field (block, 2, kFieldPointType)), 3);
    EXPECT_DOUBLE_EQ (field (block, 2, kFieldX), 1.0);
    EXPECT_DOUBLE_EQ (field (block, 2, kFieldControl1X), 0.7);
    EXPECT_DOUBLE_EQ (field (block, 2, kFieldControl1Y), 0.1);
    EXPECT_DOUBLE_EQ (field (block, 2, kFieldControl2X), 0.8);
    EXPECT_DOUBLE_EQ (field (block, 2, kFieldControl2Y), 0.95);
    EXPECT_EQ (field (block, 0, kFieldY), field (block, 2, kFieldY)) << "the start and the end share their height";
    EXPECT_NE (field (block, 1, kFieldY), field (block, 0, kFieldY)) << "the middle has a height of its own";

    // Type 10 marks an unused slot; the slots after the last point must all carry it.
    for (int slot = 3; slot < kNumSplineSlots; ++slot)
        EXPECT_EQ (decodeSplineInteger (field (block, slot, kFieldPointType)), 10) << slot;

    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ (field (block, slot, kFieldControl1ModRate), kDefaultControl1ModRate) << slot;

    // The random heights come from the source passed in: the same source gives the same shape.
    Block again {};
    // This call gets a fresh generator with the same seed, so the whole block has to match the
    // first one, heights included.
    open (again);
    EXPECT_EQ (again, block);
}

TEST (SplineEdits, MalformedBlocksOpenAsARepairedOrTheDefaultShape)
{
    // Each row damages a valid three-point block. The flag tells the two outcomes apart: true
    // means the contents are replaced by the default shape, false means the list is repaired
    // without that demand.
    struct Row { const char* name; std::function<void (Block&)> damage; bool defaultShape; };

    const Row rows[] = {
        { "an entry above 1", [] (Block& b) { field (b, 1, kFieldY) = 1.5; }, true },
        { "a negative entry", [] (Block& b) { field (b, 2, kFieldControl1X) = -0.25; }, true },
        { "not a number", [] (Block& b) { field (b, 1, kFieldX) = std::numeric_limits<double>::quiet_NaN(); }, true },
        { "infinity", [] (Block& b) { field (b, 0, kFieldY) = std::numeric_limits<double>::infinity(); }, true },
        { "points out of order", [] (Block& b) { field (b, 1, kFieldX) = 0.8; field (b, 2, kFieldX) = 0.3; }, false },
        { "an unknown point type", [] (Block& b) { field (b, 1, kFieldPointType) = 0.07; }, true },
        { "an unknown type later on", [] (Block& b) { field (b, 2, kFieldPointType) = 0.07; }, false },
        { "a start point later on", [] (Block& b) { field (b, 2, kFieldPointType) = 0.0; }, false },
        { "sixteen points and no end", [] (Block& b)
          {
              // Fills the slots up to 15 with linear points at slot / 17, the last at 15 / 17,
              // about 0.88. No point reaches x = 1, so opening the block has to supply an end
              // without exceeding sixteen points.
              for (int slot = 1; slot < kNumSplineSlots; ++slot)
              {
                  field (b, slot, kFieldX) = slot / 17.0;
                  field (b, slot, kFieldPointType) = 0.01;
              }
          }, false },
        { "slot 0 beyond the end", [] (Block& b) { field (b, 0, kFieldX) = 1.0; }, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto block = threePoints (T::Cubic);
        row.damage (block);
        const auto list = open (block);
        expectSane (list);

        // Written as two comparisons that must both hold, so a NaN left in the block fails too.
        for (int i = 0; i < kSplineNumClampedEntries; ++i)
            ASSERT_TRUE (block[(size_t) i] >= 0.0 && block[(size_t) i] <= 1.0) << "entry " << i << " of the written block";

        if (row.defaultShape)
        {
            EXPECT_EQ (list.size(), 3);
            EXPECT_DOUBLE_EQ (field (block, 1, kFieldX), 0.5) << "the default shape";
        }

        // Reading the written block back gives the same spline and the same bytes.
        auto again = block;
        // Opening has to be stable: a second read finds nothing left to repair. Otherwise a saved
        // shape would drift each time it is opened.
        const auto reread = open (again);
        EXPECT_EQ (reread.size(), list.size());
        EXPECT_EQ (again, block);
    }
}

TEST (SplineEdits, RandomEditsNeverBreakTheList)
{
    // Whatever a block holds and whatever edits follow, the functions terminate and the list stays sane.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::uniform_int_distribution<int> pick (0, 15);
    const auto source = seeded (11);

    for (int round = 0; round < 400; ++round)
    {
        auto block = threePoints (T::Quadratic);

        // Hits one of entries 1 to 8 in one of sixteen groups of thirty, at most index 1 + 15 * 30
        // + 7 = 458. About one value in ten is negative, down to -3, and the others lie between 0
        // and 1.
        for (int k = 0; k < 40; ++k)
            block[(size_t) (1 + pick (random) * 30 + pick (random) % 8)] = unit (random) < 0.1 ? -unit (random) * 3.0 : unit (random);

        // Every third round gives slots 1 to 15 a linear, quadratic or cubic type, so that lists
        // longer than three points can come up. Types are stored as hundredths, hence the factor
        // 0.01.
        if (round % 3 == 0)
            for (int slot = 1; slot < kNumSplineSlots; ++slot)
                field (block, slot, kFieldPointType) = 0.01 * (1 + pick (random) % 3);

        // Even rounds run with the grid lock on, odd ones with it off.
        const SplineGrid grid { round % 2 == 0 };
        auto list = open (block, grid, source);

        for (int edit = 0; edit < 12; ++edit)
        {
            const int i = pick (random) % list.size();
            const int which = pick (random) % 3;
            // Positions reach slightly outside the area, x from -0.025 to 1.025 and y from -0.03
            // to 1.03, so the edits also meet values they have to refuse or limit.
            const double x = unit (random) * 1.05 - 0.025, y = unit (random) * 1.06 - 0.03;

            switch (edit % 6)
            {
                // Twelve edits per round run each of the six kinds twice. Edits that can add a
                // point are held back at fifteen points, and since nothing can follow the end, an
                // insertion aimed at it goes after the start instead.
                case 0: SplineEdits::setX (list, i, x, which, grid); SplineEdits::setY (list, i, y, which, grid); break;
                case 1: SplineEdits::deleteCoordinate (list, i, which); break;
                case 2: if (list.size() < 15) SplineEdits::addPointAfter (list, list.isEnd (i) ? 0 : i, (T) (1 + which), grid, source); break;
                case 3: if (list.size() < 15) SplineEdits::insertAt (list, x, y, grid); break;
                case 4: SplineEdits::dragCoordinate (list, i, which, x, y, grid); break;
                case 5: if (list.size() < 15) SplineEdits::doubleClickCoordinate (list, i, which, x, y, grid, source); break;
            }

            // The repair runs after each edit, before the list is written, so the next edit starts
            // from a list that has been through it.
            SplineEdits::sanityCheckAndFix (list);
            SplineEdits::writeBlock (list, block.data());
        }

        ASSERT_LE (list.size(), 16) << round;
        ASSERT_EQ (list[list.size() - 1].x, 1.0) << round;

        for (int i = 0; i < kSplineNumClampedEntries; ++i)
            ASSERT_TRUE (block[(size_t) i] >= 0.0 && block[(size_t) i] <= 1.0) << round;
    }
}

TEST (SplineEdits, ASlotAtTheRightEdgeEndsTheList)
{
    // Slot 1 already lies at x = 1, so it becomes the end and the cubic in slot 2 is dropped
    // although its own values are valid.
    auto block = makeBlock ({ { T::Start, 0.0, 0.4 }, { T::Linear, 1.0, 0.4 }, { T::Cubic, 0.5, 0.1, 0.2, 0.2, 0.3, 0.3 } });
    EXPECT_EQ (open (block).size(), 2);
    EXPECT_EQ (decodeSplineInteger (field (block, 2, kFieldPointType)), 10) << "slot 2 is left as an empty slot";
}

TEST (SplineEdits, StartAndEndShareTheirHeightAndOnlyMoveVertically)
{
    auto block = threePoints (T::Linear);
    auto list = open (block);

    // The end's new height must show up at the start, and the next pair of lines checks the other
    // direction. The envelope repeats, so different heights would make it jump at the seam.
    EXPECT_TRUE (SplineEdits::setY (list, 2, 0.3, 0, noGrid));
    EXPECT_EQ (list[0].y, 0.3);
    EXPECT_TRUE (SplineEdits::setY (list, 0, 0.05, 0, noGrid));
    EXPECT_EQ (list[2].y, 0.05);

    EXPECT_FALSE (SplineEdits::setX (list, 0, 0.01, 0, noGrid));
    EXPECT_FALSE (SplineEdits::setX (list, 2, 0.9, 0, noGrid));
    EXPECT_FALSE (SplineEdits::setY (list, 2, 1.01, 0, noGrid)) << "outside the area: ignored";
    EXPECT_EQ (list[2].y, 0.05);
}

TEST (SplineEdits, MovesThatWouldBreakTheOrderAreIgnored)
{
    auto block = threePoints (T::Cubic); // middle at x 0.5, controls at 0.2 and 0.4
    auto list = open (block);

    // Names one move of point 1 or of one of its controls, and whether setX has to accept it. Here
    // 0 is the point itself, 1 and 2 are its controls.
    struct Row { int which; double value; bool taken; };

    // The rows build on one another. After the first, the point is at 0.45, so 0.4 is refused
    // because control 2 is there. Control 1 then moves to 0.15, which makes 0.13 too far left for
    // control 2, and control 2 moves to 0.37 but not to 0.45, where the point is. Landing exactly
    // on a neighbour counts as passing it.
    for (const auto& row : { Row { 0, 0.45, true }, Row { 0, 0.4, false }, Row { 0, 1.0, false }, Row { 0, 1.03, false },
                             Row { 1, 0.0, false }, Row { 1, 0.15, true }, Row { 1, 0.41, false },
                             Row { 2, 0.13, false }, Row { 2, 0.37, true }, Row { 2, 0.45, false } })
    {
        const double before = list[1].coordinateX (row.which);
        EXPECT_EQ (SplineEdits::setX (list, 1, row.value, row.which, noGrid), row.taken) << "which " << row.which << " to " << row.value;
        EXPECT_EQ (list[1].coordinateX (row.which), row.taken ? row.value : before);
    }
}

TEST (SplineEdits, ADragPastTheTopOrTheFloorLandsOnIt)
{
    // A quick drag reaches the mouse in a few far steps; the last may lie well outside the area.
    for (const bool locked : { false, true })
        for (const int which : { 0, 1, 2 })
            for (const auto& [target, expected] : { std::pair { 1.4, 1.0 }, std::pair { -0.3, 0.0 }, std::pair { 1.0e9, 1.0 } })
            {
                const SplineGrid grid { locked };
                auto block = threePoints (T::Cubic);
                auto list = open (block, grid);
                const double x = list[1].coordinateX (which);

                // A drag holds the target at the nearest edge, where setY refuses a height outside
                // the area. So 1.4 and 1.0e9 both give 1.0, and -0.3 gives 0.0. Keeping x as it is
                // leaves the height as the only change.
                SplineEdits::dragCoordinate (list, 1, which, x, target, grid);
                EXPECT_EQ (list[1].coordinateY (which), expected) << "which " << which << " to " << target << (locked ? ", grid" : "");
                expectSane (list);

                // A drag to no position at all moves nothing.
                SplineEdits::dragCoordinate (list, 1, which, x, std::numeric_limits<double>::quiet_NaN(), grid);
                EXPECT_EQ (list[1].coordinateY (which), expected) << "which " << which;
            }
}

TEST (SplineEdits, GridLockSnapsToThirtySecondsAndSixteenths)
{
    const SplineGrid grid { true };
    auto block = threePoints (T::Linear);
    auto list = open (block, grid);

    // Values go to the nearest grid line: 0.2675 * 32 is 8.56 and rounds to 9, 0.29 * 16 is 4.64
    // and rounds to 5, and 0.265 * 32 is 8.48 and rounds to 8.
    EXPECT_TRUE (SplineEdits::setX (list, 1, 0.2675, 0, grid));
    EXPECT_EQ (list[1].x, 9.0 / 32.0);
    EXPECT_TRUE (SplineEdits::setY (list, 1, 0.29, 0, grid));
    EXPECT_EQ (list[1].y, 5.0 / 16.0);
    EXPECT_TRUE (SplineEdits::setX (list, 1, 0.265, 0, grid));
    EXPECT_EQ (list[1].x, 8.0 / 32.0);
}

TEST (SplineEdits, DeletingFollowsThePointTypes)
{
    // pointsAfter leaves out the end, so 3 means that the point is gone and 4 that it stayed in a
    // simpler form. middleAfter is the type found at index 2 afterwards, which is the old next
    // point when the middle one is gone. nextAfter is compared only when the point stayed.
    struct Row
    {
        const char* name;
        T middle, next;
        int which;
        int pointsAfter;
        T middleAfter, nextAfter;
    };

    // When a point goes, its controls pass to the next point, which can hold two. A quadratic
    // before a quadratic makes 1 + 1 controls, hence a cubic. A quadratic before a cubic would
    // make three, and so would a cubic before a quadratic; there the point stays and gives up one
    // control instead.
    const Row rows[] = {
        { "linear point", T::Linear, T::Linear, 0, 3, T::Linear, T::Linear },
        { "quadratic point before a line", T::Quadratic, T::Linear, 0, 3, T::Quadratic, T::Linear },
        { "quadratic point before a quadratic", T::Quadratic, T::Quadratic, 0, 3, T::Cubic, T::Linear },
        { "quadratic point before a cubic", T::Quadratic, T::Cubic, 0, 4, T::Linear, T::Cubic },
        { "cubic point before a line", T::Cubic, T::Linear, 0, 3, T::Cubic, T::Linear },
        { "cubic point before a quadratic", T::Cubic, T::Quadratic, 0, 4, T::Quadratic, T::Quadratic },
        { "control of a quadratic", T::Quadratic, T::Linear, 1, 4, T::Linear, T::Linear },
        { "control 1 of a cubic", T::Cubic, T::Linear, 1, 4, T::Quadratic, T::Linear },
        { "control 2 of a cubic", T::Cubic, T::Linear, 2, 4, T::Quadratic, T::Linear },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // start, a line, the middle point, its next point, the end
        auto block = makeBlock ({ { T::Start, 0.0, 0.5 },
                                  { T::Linear, 0.2, 0.5 },
                                  { row.middle, 0.5, 0.3, 0.3, 0.1, 0.4, 0.2 },
                                  { row.next, 0.8, 0.6, 0.6, 0.7, 0.7, 0.8 },
                                  { T::Linear, 1.0, 0.5 } });
        auto list = open (block);
        // Copied before the deletion, which changes or removes the point at this index.
        const auto middle = list[2];

        EXPECT_TRUE (SplineEdits::deleteCoordinate (list, 2, row.which));
        ASSERT_EQ (list.size(), row.pointsAfter + 1) << "points left, the end included";
        EXPECT_EQ (list[2].type, row.middleAfter);

        if (row.pointsAfter == 3)
        {
            EXPECT_EQ (list[2].x, 0.8) << "the point is gone; its neighbour took over its curve";
        }
        else
        {
            EXPECT_EQ (list[3].type, row.nextAfter);
        }

        if (row.middle == T::Quadratic && row.next == T::Cubic && row.which == 0)
        {
            EXPECT_EQ (list[2].x, middle.control1X) << "moved to its control point";
        }

        if (row.middle == T::Quadratic && row.next == T::Quadratic)
        {
            // The merged cubic takes the deleted point's control first, at 0.3, and the next
            // point's at 0.6 second, which keeps the controls in order along x.
            EXPECT_EQ (list[2].control1X, middle.control1X);
            EXPECT_EQ (list[2].control1Y, middle.control1Y);
            EXPECT_EQ (list[2].control2X, 0.6) << "the next point's old control";
        }

        if (row.middle == T::Cubic && row.which == 1)
        {
            EXPECT_EQ (list[2].control1X, middle.control2X) << "control 2 became control 1";
        }

        expectSane (list);
    }

    // The end point cannot be deleted, nor the start: nothing changes, and the call says so.
    auto block = threePoints (T::Linear);
    auto list = open (block);
    // Both ends are needed by the list's rules, so the refusal has to leave all three points in
    // place.
    EXPECT_FALSE (SplineEdits::deleteCoordinate (list, 2, 0));
    EXPECT_FALSE (SplineEdits::deleteCoordinate (list, 0, 0));
    EXPECT_EQ (list.size(), 3);
}

TEST (SplineEdits, AddingPointsKeepsTheOrderAndStopsAtSixteen)
{
    auto block = threePoints (T::Cubic);
    auto list = open (block);
    const auto random = seeded (3);

    // Three points plus thirteen insertions make sixteen. Each one goes directly after the start,
    // into a gap that earlier insertions have already narrowed, and the points must still stay
    // strictly apart.
    for (int i = 0; i < 13; ++i)
    {
        const int added = SplineEdits::addPointAfter (list, 0, (T) (1 + i % 3), noGrid, random);

        for (int k = 1; k < list.size(); ++k)
            EXPECT_LT (list[k - 1].x, list[k].x) << "insertion " << i;

        EXPECT_LT (list[0].x, list[added].x);
    }

    EXPECT_EQ (list.size(), 16);
    SplineEdits::writeBlock (list, block.data());
    // The last slot holds the linear end and not the marker for an unused slot.
    EXPECT_EQ (decodeSplineInteger (field (block, 15, kFieldPointType)), 1) << "all sixteen slots used";
}

TEST (SplineEdits, WriteBackFillsAnEmptyControlRateAndClampsTheBlock)
{
    auto block = threePoints (T::Linear);
    field (block, 15, kFirstReservedField) = 1.0;
    block[480] = 1.5; // outside the clamped range: left alone
    // An entry above 1 inside the clamped range would bring up the default shape. Entry 480 lies
    // beyond that range, so its 1.5 neither spoils the block nor gets clamped.
    const auto list = open (block);

    // Element 0 of modulation belongs to the point and element 1 to control 1. The rate was empty
    // in the block, and the default has to reach both the list and the block, or the two would
    // disagree.
    EXPECT_EQ (list[0].modulation[1].rate, kDefaultControl1ModRate) << "the point takes the value too";
    EXPECT_EQ (field (block, 1, kFieldControl1ModRate), kDefaultControl1ModRate);
    EXPECT_EQ (block[480], 1.5);
}

TEST (SplineEdits, HorizontalModulationShrinksToFitBetweenItsNeighbours)
{
    auto block = threePoints (T::Linear);
    field (block, 1, kFieldX) = 0.2;
    field (block, 1, kFieldPointModDirection) = 0.01; // horizontal
    // Around x = 0.2 this range would run from -0.25 to 0.65, past the start on the left, so
    // opening the block has to reduce it.
    field (block, 1, kFieldPointModAmount) = 0.45;    // a range of 0.9 of the width: far too wide
    auto list = open (block);

    ASSERT_EQ (list[1].modulation[0].direction, 1);
    double low = 0.0, high = 0.0;
    SplineEdits::getHorizontalModulationLimits (list, 1, 0, low, high);
    // The amount is the full width of the swing, so half of it lies on either side of the point.
    // Both extremes have to stay within the limits set by the neighbours.
    const double reach = list[1].modulation[0].amount * 0.5;
    EXPECT_GE (list[1].x - reach, low);
    EXPECT_LE (list[1].x + reach, high);
    EXPECT_LT (list[1].modulation[0].amount, 0.9);

    // The point may now move only as far as its range fits.
    EXPECT_FALSE (SplineEdits::setX (list, 1, high - reach / 2.0, 0, noGrid));
}

TEST (SplineEdits, ADoubleClickOnEmptySpaceBendsOrSplitsTheSegmentThere)
{
    // start (0, 0.5), the tested point at x 0.6 with its controls at 0.2 and 0.4, a linear end.
    struct Row
    {
        const char* name;
        T type;
        double x;
        std::vector<T> typesAfter;
    };

    // A line and a quadratic have room for one more control and only change their type. A cubic is
    // full, so a new point splits it and the old controls are shared out by position: both go to
    // the new point at 0.5, one to each side at 0.3, and both stay with the old point at 0.1.
    const Row rows[] = {
        { "a line becomes a quadratic", T::Linear, 0.3, { T::Start, T::Quadratic, T::Linear } },
        { "a quadratic, right of its control, becomes a cubic", T::Quadratic, 0.3, { T::Start, T::Cubic, T::Linear } },
        { "a quadratic, left of its control, becomes a cubic", T::Quadratic, 0.1, { T::Start, T::Cubic, T::Linear } },
        { "a cubic, right of control 2: a new cubic point", T::Cubic, 0.5, { T::Start, T::Cubic, T::Linear, T::Linear } },
        { "a cubic, between its controls: a new quadratic point", T::Cubic, 0.3, { T::Start, T::Quadratic, T::Quadratic, T::Linear } },
        { "a cubic, left of control 1: a new linear point", T::Cubic, 0.1, { T::Start, T::Linear, T::Cubic, T::Linear } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto block = makeBlock ({ { T::Start, 0.0, 0.5 }, { row.type, 0.6, 0.3, 0.2, 0.1, 0.4, 0.9 }, { T::Linear, 1.0, 0.5 } });
        auto list = open (block);
        EXPECT_TRUE (SplineEdits::insertAt (list, row.x, 0.7, noGrid));

        // Only the types are collected, as they show both the number of points and which segment
        // was changed.
        std::vector<T> types;
        for (const auto& p : list.points)
            types.push_back (p.type);

        EXPECT_EQ (types, row.typesAfter);
        expectSane (list);
    }

    // Left of the start: nothing to bend.
    auto block = threePoints (T::Linear);
    auto list = open (block);
    // No segment lies left of x = 0, so the call returns false and adds no point.
    EXPECT_FALSE (SplineEdits::insertAt (list, -0.01, 0.5, noGrid));
    EXPECT_EQ (list.size(), 3);
}

TEST (SplineEdits, SplittingACubicAtItsSecondControlKeepsThePointsInOrderWithAndWithoutTheGrid)
{
    // "sidechain_long" in a 680 x 350 editor: its fourth point is a cubic at (364, 11) with controls
    // at (298, 250) and (308, 21), after a point at (242, 288). With the grid, its second control
    // snaps to 297.5, left of where its first control was.
    for (const bool locked : { false, true })
    {
        SCOPED_TRACE (locked ? "grid lock" : "no grid");
        const SplineGrid grid { locked };
        // Positions are pixels divided by the editor's size, which gives controls only 10 pixels
        // apart. That is less than half a grid step, since 1 / 32 of 680 is 21.25 pixels.
        auto block = makeBlock ({ { T::Start, 0.0, 325.0 / 350.0 },
                                  { T::Quadratic, 30.0 / 680.0, 1.0, 8.0 / 680.0, 1.0 },
                                  { T::Quadratic, 242.0 / 680.0, 288.0 / 350.0, 153.0 / 680.0, 349.0 / 350.0 },
                                  { T::Cubic, 364.0 / 680.0, 11.0 / 350.0, 298.0 / 680.0, 250.0 / 350.0, 308.0 / 680.0, 21.0 / 350.0 },
                                  { T::Quadratic, 663.0 / 680.0, 0.0, 436.0 / 680.0, 0.0 },
                                  { T::Quadratic, 1.0, 325.0 / 350.0, 679.0 / 680.0, 7.0 / 350.0 } });
        auto list = open (block, grid);
        ASSERT_EQ (list.size(), 6);

        // Point 3, coordinate 2 is the cubic's second control. The click turns it into a point of
        // its own, which keeps control 1, and the old point becomes linear.
        SplineEdits::doubleClickCoordinate (list, 3, 2, 308.0 / 680.0, 21.0 / 350.0, grid, seeded (5));

        ASSERT_EQ (list.size(), 7);
        EXPECT_EQ (list[3].type, T::Quadratic);
        EXPECT_EQ (list[4].type, T::Linear);
        // 308 / 680 * 32 is 14.49, which snaps to 14 / 32, or 297.5 pixels. Control 1 is at 298,
        // so it has to be moved as well to stay left of the new point; expectSane checks that.
        EXPECT_NEAR (list[3].x, locked ? 297.5 / 680.0 : 308.0 / 680.0, 1.0e-12);
        expectSane (list);
        EXPECT_TRUE (SplineEdits::sanityCheckAndFix (list));
    }
}

TEST (SplineEdits, ADoubleClickOnAControlOrAPoint)
{
    // On control 1 of a quadratic: the control goes and a linear point takes its place.
    auto block = makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Quadratic, 0.6, 0.3, 0.2, 0.1 }, { T::Linear, 1.0, 0.5 } });
    auto list = open (block);
    SplineEdits::doubleClickCoordinate (list, 1, 1, 0.2, 0.1, noGrid, seeded (2));
    // The control became a point, so the list grows by one. The old point has no control left and
    // is linear now.
    ASSERT_EQ (list.size(), 4);
    EXPECT_EQ (list[1].type, T::Linear);
    EXPECT_EQ (list[1].x, 0.2);
    EXPECT_EQ (list[1].y, 0.1);
    EXPECT_EQ (list[2].type, T::Linear);

    // On a point: the point goes.
    SplineEdits::doubleClickCoordinate (list, 1, 0, 0.2, 0.1, noGrid, seeded (2));
    // Index 1 was the point made by the first double click. With it gone, the point at 0.6 moves
    // back to that index.
    EXPECT_EQ (list.size(), 3);
    EXPECT_EQ (list[1].x, 0.6);
}

TEST (SplineEdits, MappingASelectionMovesItsCoordinatesButNeverTheEndsSideways)
{
    auto block = makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Linear, 0.25, 0.2 }, { T::Linear, 0.4, 0.8 }, { T::Linear, 1.0, 0.5 } });
    auto list = open (block);
    // A selection names points by id and not by index, so it does not depend on where they stand
    // in the list.
    const SelectedCoordinates middle[] = { { list[1].id, true }, { list[2].id, true } };

    // Sideways by 0.1 and down by 0.05.
    SplineEdits::mapCoordinates (list, { middle[0], middle[1] }, { 0.2, 0.1, 0.3, 0.8 }, { 0.3, 0.15, 0.3, 0.8 }, noGrid);
    // Areas are given as x, y, width and height. Source and target have the same size here, so the
    // mapping is a plain shift and 0.25 becomes 0.35.
    EXPECT_NEAR (list[1].x, 0.35, 1.0e-12);
    EXPECT_NEAR (list[1].y, 0.25, 1.0e-12);
    EXPECT_NEAR (list[2].x, 0.5, 1.0e-12);
    EXPECT_NEAR (list[2].y, 0.85, 1.0e-12);

    // The start and the end follow only in height, together.
    const SelectedCoordinates ends[] = { { list[0].id, true }, { list[3].id, true } };
    SplineEdits::mapCoordinates (list, { ends[0], ends[1] }, { 0.0, 0.0, 1.0, 1.0 }, { 0.1, 0.0, 1.0, 0.5 }, noGrid);
    // The target is half as high as the source, so 0.5 becomes 0.25. Both ends are selected, and
    // the height must be scaled once: scaling it again through the shared value would give 0.125.
    EXPECT_EQ (list[0].x, 0.0);
    EXPECT_EQ (list[3].x, 1.0);
    EXPECT_EQ (list[0].y, 0.25);
    EXPECT_EQ (list[3].y, 0.25);

    // An area pushed right up to the next point, in pixel steps of a 680 px editor: the division
    // rounds the point a hair past its neighbour unless the mapping holds it there.
    auto fivePoints = makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Linear, 0.25, 0.2 }, { T::Linear, 0.4, 0.8 },
                                   { T::Linear, 0.6, 0.4 }, { T::Linear, 1.0, 0.5 } });
    auto band = open (fivePoints);
    SplineEdits::mapCoordinates (band, { { band[2].id, true } }, { 169.0 / 680.0, 0.0, 104.0 / 680.0, 1.0 },
                                 { 305.0 / 680.0, 0.0, 104.0 / 680.0, 1.0 }, noGrid);
    // The shift is 136 of 680 pixels, or 0.2, which takes 0.4 exactly to the neighbour at 0.6.
    // Meeting the neighbour is allowed in a mapping, passing it is not.
    EXPECT_LE (band[2].x, band[3].x);
    EXPECT_NEAR (band[2].x, 0.6, 1.0e-12);

    // An empty source area maps nothing.
    const auto before = list[1].x;
    // The source has a width of zero, and scaling by target width over source width would divide
    // by it.
    SplineEdits::mapCoordinates (list, { middle[0] }, { 0.2, 0.1, 0.0, 0.8 }, { 0.3, 0.1, 0.3, 0.8 }, noGrid);
    EXPECT_EQ (list[1].x, before);
}

//==================================================================================================
namespace
{
    /** The envelope a list plays, as a table of n values from 0 to 1. */
    std::vector<float> render (SplinePointList list, int n = 1024)
    {
        // The list is taken by value, so writing it to a block cannot alter the caller's copy.
        // From there it goes the way of a played shape: block, oscillator records, then the full
        // envelope.
        Block block {};
        SplineEdits::writeBlock (list, block.data());
        std::array<Osc4Data, kNumSplineSlots> records {};
        updateOsc4DataFromParams (records.data(), block.data());
        // The oscillator is given a pointer to the records, which are declared before it and so
        // outlive it.
        SplineOscillator oscillator (records.data());
        std::vector<float> table ((size_t) n);
        oscillator.calculateFullEnvelope (n, table.data());
        return table;
    }

    /** Shapes of every segment kind, with and without points on the grid. */
    struct ShapeRow
    {
        const char* name;
        std::vector<PointRow> points;
    };

    // The last shape has a point at 0.96875, which is 31 / 32, just where shifting right by one
    // grid step starts the new cycle. In the others that place lies inside a segment, which has to
    // be cut there, and "cubic end" makes that segment a curve.
    const std::vector<ShapeRow> shapeRows {
        { "line", { { T::Start, 0.0, 0.5 }, { T::Linear, 1.0, 0.5 } } },
        { "ramps", { { T::Start, 0.0, 0.1 }, { T::Linear, 0.25, 0.9 }, { T::Linear, 0.7, 0.3 }, { T::Linear, 1.0, 0.1 } } },
        { "quadratic", { { T::Start, 0.0, 0.8 }, { T::Quadratic, 0.6, 0.1, 0.1, 0.05 }, { T::Linear, 1.0, 0.8 } } },
        { "cubic end", { { T::Start, 0.0, 0.3 }, { T::Linear, 0.4, 0.7 }, { T::Cubic, 1.0, 0.3, 0.5, 0.0, 0.9, 1.0 } } },
        { "mixed", { { T::Start, 0.0, 0.5 }, { T::Cubic, 0.3, 0.0, 0.05, 0.9, 0.2, 0.95 }, { T::Quadratic, 0.55, 1.0, 0.4, 0.2 },
                     { T::Linear, 0.96875, 0.25 }, { T::Quadratic, 1.0, 0.5, 0.99, 0.0 } } },
    };

    /** The used geometry of two lists agrees within tolerance. */
    void expectSameShape (const SplinePointList& a, const SplinePointList& b, double tolerance, const char* name)
    {
        // The sizes must agree first, as the loop indexes both lists by the same number.
        ASSERT_EQ (a.size(), b.size()) << name;

        for (int i = 0; i < a.size(); ++i)
        {
            EXPECT_EQ (a[i].type, b[i].type) << name << " point " << i;
            EXPECT_NEAR (a[i].x, b[i].x, tolerance) << name << " point " << i;
            EXPECT_NEAR (a[i].y, b[i].y, tolerance) << name << " point " << i;

            // Controls are compared only where the type uses them; an unused one may hold anything
            // without changing the curve.
            if (a[i].usesControl1())
            {
                EXPECT_NEAR (a[i].control1X, b[i].control1X, tolerance) << name << " point " << i;
                EXPECT_NEAR (a[i].control1Y, b[i].control1Y, tolerance) << name << " point " << i;
            }

            if (a[i].usesControl2())
            {
                EXPECT_NEAR (a[i].control2X, b[i].control2X, tolerance) << name << " point " << i;
                EXPECT_NEAR (a[i].control2Y, b[i].control2Y, tolerance) << name << " point " << i;
            }
        }
    }

    /** Every entry i of table lies within the values the original table takes around sample
        position(i) (a sample and a half either way, wrapping round the cycle), give or take
        tolerance: the two renderings may place a steep stretch a sample apart. */
    template <typename Position>
    void expectEnvelope (const std::vector<float>& table, const std::vector<float>& original, Position position,
                         float tolerance, const std::string& name)
    {
        const int n = (int) table.size();
        int worst = -1;
        float worstError = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            // The order of the two ends depends on the mapping: for a reversed table the first is
            // the larger, hence the min and max in the loop below.
            const double a = position (i - 1.5), b = position (i + 1.5);
            // Both limits start outside the range 0 to 1 of an envelope, so the first sample
            // visited replaces them.
            float low = 2.0f, high = -2.0f;

            for (int k = (int) std::floor (std::min (a, b)); k <= (int) std::ceil (std::max (a, b)); ++k)
            {
                // The remainder of a negative number is negative in C++, so n is added before the
                // second one. With n = 1024, k = -2 gives 1022, and k = 1025 gives 1.
                const float v = original[(size_t) (((k % n) + n) % n)];
                low = std::min (low, v);
                high = std::max (high, v);
            }

            const float v = table[(size_t) i];
            // Zero while the value lies between the limits, otherwise its distance to the nearer
            // one.
            const float error = std::max ({ 0.0f, low - v, v - high });

            if (error > worstError)
            {
                worstError = error;
                worst = i;
            }
        }

        // One check for the whole table reports the worst sample, where a check per sample could
        // flood the log. The index stays -1 when no entry lies outside its limits.
        EXPECT_LE (worstError, tolerance) << name << " at sample " << worst;
    }
}

TEST (SplineEdits, TransformsPlayTheEnvelopeTheyPromiseOnEveryKindOfSegment)
{
    constexpr int n = 1024;

    for (const auto& row : shapeRows)
    {
        auto block = makeBlock (row.points);
        const auto original = open (block);
        const auto before = render (original, n);

        // Each transform works on its own copy, so a fault in one cannot spoil the next, and all
        // are compared with the same rendering.
        auto inverted = original;
        SplineEdits::invert (inverted);
        expectSane (inverted);
        const auto upsideDown = render (inverted, n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR (upsideDown[(size_t) i], 1.0f - before[(size_t) i], 1.0e-4f) << row.name << " sample " << i;

        auto reversed = original;
        SplineEdits::reverse (reversed);
        expectSane (reversed);
        // Sample i of the reversed table is sample n - i of the original. For i = 0 that is n,
        // which wraps round to 0.
        expectEnvelope (render (reversed, n), before, [] (double i) { return n - i; }, 1.0e-4f, row.name + std::string (" reversed"));

        auto shifted = original;
        ASSERT_TRUE (SplineEdits::shiftRight (shifted)) << row.name;
        expectSane (shifted);
        // One shift is one grid step, 1 / 32 of the cycle or 32 of the 1024 samples. The first
        // samples look back past 0 and so find the end of the original.
        expectEnvelope (render (shifted, n), before, [] (double i) { return i - n / 32; }, 1.0e-4f, row.name + std::string (" shifted"));

        auto doubled = original;
        ASSERT_TRUE (SplineEdits::doubleCycles (doubled)) << row.name;
        expectSane (doubled);
        // The end of the first copy is also the start of the second, so one point is saved: five
        // points become nine and not ten.
        EXPECT_EQ (doubled.size(), 2 * original.size() - 1) << row.name;
        // Half as many samples per curve: the renderer's steps along it fall half as densely.
        expectEnvelope (render (doubled, n), before, [] (double i) { return 2.0 * i; }, 5.0e-3f, row.name + std::string (" doubled"));

        auto flat = original;
        SplineEdits::flatten (flat);
        expectSane (flat);
        EXPECT_EQ (flat.size(), 2);
        // A flat line keeps the height at which the envelope starts, so its first sample is the
        // reference for the whole table.
        for (const float v : render (flat, n))
            EXPECT_FLOAT_EQ (v, before[0]) << row.name;

        // Twice is no change, up to the rounding of 1 - (1 - v).
        SplineEdits::invert (inverted);
        expectSameShape (inverted, original, 1.0e-12, row.name);
        // Reversing only mirrors positions, so a second pass brings back each point and control,
        // and the lists can be compared directly.
        SplineEdits::reverse (reversed);
        expectSameShape (reversed, original, 1.0e-12, row.name);

        // A cycle's worth of shifts comes back round.
        for (int step = 1; step < 32; ++step)
            ASSERT_TRUE (SplineEdits::shiftRight (shifted)) << row.name << " step " << step;

        // With the shift made earlier this is the thirty-second, a full cycle. The result is
        // compared as it plays and not point by point.
        expectEnvelope (render (shifted, n), before, [] (double i) { return i; }, 1.0e-4f, row.name + std::string (" shifted round"));
    }
}

TEST (SplineEdits, TransformsThatWouldNeedMoreThanSixteenPointsAreRefused)
{
    // Eight points double into fifteen; nine would need seventeen.
    const auto withPoints = [] (int count, bool pointAtTheCut)
    {
        // Spreads the inner points at i / count with alternating heights. On request the last
        // inner point goes to 31 / 32 instead, the position that one shift moves onto the right
        // edge.
        std::vector<PointRow> rows { { T::Start, 0.0, 0.5 } };

        for (int i = 1; i < count - 1; ++i)
            rows.push_back ({ T::Linear, pointAtTheCut && i == count - 2 ? 31.0 / 32.0 : i / (double) count, i % 2 == 0 ? 0.2 : 0.8 });

        rows.push_back ({ T::Linear, 1.0, 0.5 });
        return makeBlock (rows);
    };

    auto eight = withPoints (8, false);
    auto list = open (eight);
    // Doubling n points gives 2n - 1, so 8 is the largest count that fits into sixteen.
    EXPECT_TRUE (SplineEdits::doubleCycles (list));
    EXPECT_EQ (list.size(), 15);

    auto nine = withPoints (9, false);
    list = open (nine);
    const auto before = list;
    EXPECT_FALSE (SplineEdits::doubleCycles (list));
    // A tolerance of 0 demands that the refused call left the list exactly as it was, not half
    // transformed.
    expectSameShape (list, before, 0.0, "nine points");

    // A full list shifts only when a point lies where the new cycle begins.
    auto full = withPoints (16, false);
    list = open (full);
    // The inner points end at 14 / 16, so none lies at 31 / 32. Cutting the last segment there
    // would take a seventeenth point.
    EXPECT_FALSE (SplineEdits::shiftRight (list));
    expectSameShape (list, open (full), 0.0, "sixteen points");

    auto fullWithCut = withPoints (16, true);
    list = open (fullWithCut);
    EXPECT_TRUE (SplineEdits::shiftRight (list));
    // The point at 31 / 32 lands on the edge and serves as the new start and end, so the count
    // does not grow.
    EXPECT_EQ (list.size(), 16);
    expectSane (list);
}

TEST (SplineEdits, NudgesMoveTheSelectionUnlessItWouldLeaveTheAreaOrPassANeighbour)
{
    auto block = makeBlock ({ { T::Start, 0.0, 0.5 }, { T::Linear, 0.25, 0.2 }, { T::Linear, 0.4, 0.8 }, { T::Linear, 1.0, 0.5 } });
    auto list = open (block);
    // The ids stay valid while the points move, so one selection serves several nudges.
    const std::vector<SelectedCoordinates> middle { { list[1].id, true }, { list[2].id, true } };

    SplineEdits::nudge (list, middle, SplineGrid::stepX, -SplineGrid::stepY, noGrid);
    // A step is 1 / 32 sideways and 1 / 16 in height, the same as the grid lines. Heights count
    // downwards, so a negative step moves the points up.
    EXPECT_DOUBLE_EQ (list[1].x, 0.25 + 1.0 / 32.0);
    EXPECT_DOUBLE_EQ (list[2].y, 0.8 - 1.0 / 16.0);

    const auto kept = list;
    // Point 1 is at 0.1375 and would end at -0.0625. Point 2 would still fit, but the selection
    // moves as a whole or not at all.
    SplineEdits::nudge (list, middle, 0.0, -0.2, noGrid); // point 1 would rise above the top
    expectSameShape (list, kept, 0.0, "above the top");
    // Point 2 is at 0.43125, so this would take it to 1.03125.
    SplineEdits::nudge (list, { { list[2].id, true } }, 0.6, 0.0, noGrid); // past the end
    expectSameShape (list, kept, 0.0, "past the end");
    // This would take point 2 to 0.23125, left of point 1 at 0.28125.
    SplineEdits::nudge (list, { { list[2].id, true } }, -0.2, 0.0, noGrid); // past point 1
    expectSameShape (list, kept, 0.0, "past its neighbour");

    // The start and the end move up and down together, never sideways.
    SplineEdits::nudge (list, { { list[0].id, true } }, 0.1, 0.1, noGrid);
    // For an end the sideways part is dropped and the vertical part still applies, so the nudge is
    // not refused as a whole. Only the start was selected, yet the end takes the same height.
    EXPECT_EQ (list[0].x, 0.0);
    EXPECT_DOUBLE_EQ (list[0].y, 0.6);
    EXPECT_DOUBLE_EQ (list[3].y, 0.6);
}
