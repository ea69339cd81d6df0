/*
 * Checks the point list of the spline editor against the block of doubles it is built from and
 * written back to. A typical test fills a block, builds a list with createPointList, edits it
 * through setX, setY, deletePoint or AddSplinePointAfterPoint, and then looks at the points, the
 * block or both. Positions in a block are fractions, while the points hold them scaled to the area
 * given at creation, so 0.5 on an area 680 wide is 340. updateParamsValues takes no target and
 * writes into the block the list was built from, so that block has to outlive the list.
 */
#include "editor/SplineOscillatorPoint.h"
#include "SplineBlockRows.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    using namespace splinerows;

    constexpr double areaWidth = 680.0, areaHeight = 350.0;

    /** The points of a list from the first to the end. */
    std::vector<SplineOscillatorPoint*> pointsOf (SplineOscillatorPoint* first)
    {
        // Stops at the end point even if something is still linked behind it, and at null if there
        // is no end, so a broken chain shows up as a wrong count or a wrong last point.
        std::vector<SplineOscillatorPoint*> points;

        for (auto* p = first; p != nullptr; p = p->getNext())
        {
            points.push_back (p);

            if (p->isEnd())
                break;
        }

        return points;
    }

    // Counts what a list reports to its owner. Building a list can already notify, so a test of a
    // single edit has to compare with the count taken just before that edit.
    struct CountingOwner : SplineListOwner
    {
        void notifySplineChanged (double*) override { ++notifications; }
        void repaintSpline() override { ++repaints; }
        int notifications = 0, repaints = 0;
    };

    // The lock is a global flag, so the destructor clears it however the test is left, including
    // the early return of a failed ASSERT. It sets false rather than the former value, so two of
    // these must not be nested.
    struct GridLock
    {
        explicit GridLock (bool on) { splineEditorGridLocked = on; }
        ~GridLock() { splineEditorGridLocked = false; }
    };

    // A three-point spline: start, a middle point of the given type, a linear end.
    Block threePoints (SplinePointType middle)
    {
        // Each row reads type, x, y, control 1 x and y, control 2 x and y. The x values rise from
        // control 1 (0.2) over control 2 (0.4) to the point (0.5), the order the list insists on.
        return makeBlock ({ { SplinePointType::Start, 0.0, 0.5 },
                            { middle, 0.5, 0.2, 0.2, 0.1, 0.4, 0.9 },
                            { SplinePointType::Linear, 1.0, 0.5 } });
    }
}

TEST (SplinePointModel, AnAllZeroBlockGetsTheDefaultShapeWrittenIntoIt)
{
    // In a zero block each type entry decodes to 0, the code of a start point, so no slot names a
    // point that could end the spline.
    Block block {};
    CountingOwner owner;
    auto list = createPointList (block.data(), areaWidth, areaHeight, &owner);

    EXPECT_EQ (pointsOf (list.get()).size(), 3u);
    // Integers are stored in hundredths to fit the 0 to 1 range: 0.01 decodes to 1, the linear
    // type, and 0.07 to 7, which is no type at all.
    EXPECT_EQ (decodeSplineInteger (field (block, 0, kFieldPointType)), 0);
    EXPECT_EQ (decodeSplineInteger (field (block, 1, kFieldPointType)), 1);
    EXPECT_DOUBLE_EQ (field (block, 1, kFieldX), 0.5);
    EXPECT_EQ (decodeSplineInteger (field (block, 2, kFieldPointType)), 3);
    EXPECT_DOUBLE_EQ (field (block, 2, kFieldX), 1.0);
    EXPECT_NEAR (field (block, 2, kFieldControl1X), 0.7, 1.0e-12);
    EXPECT_NEAR (field (block, 2, kFieldControl1Y), 0.1, 1.0e-12);
    EXPECT_NEAR (field (block, 2, kFieldControl2X), 0.8, 1.0e-12);
    EXPECT_NEAR (field (block, 2, kFieldControl2Y), 0.95, 1.0e-12);
    EXPECT_EQ (field (block, 0, kFieldY), field (block, 2, kFieldY)) << "the start and the end share their height";

    // Unused slots have to carry 10, because a 0 left in them would read as another start point.
    for (int slot = 3; slot < kNumSplineSlots; ++slot)
        EXPECT_EQ (decodeSplineInteger (field (block, slot, kFieldPointType)), 10) << slot;

    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ (field (block, slot, kFieldControl1ModRate), kDefaultControl1ModRate) << slot;

    EXPECT_GT (owner.notifications, 0) << "the owner hears of the write-back";
}

TEST (SplinePointModel, MalformedBlocksOpenAsARepairedOrTheDefaultShape)
{
    // With defaultShape true the row must end as the default three points. False does not claim
    // the opposite: such a row only gets the checks that apply to all rows.
    struct Row { const char* name; std::function<void (Block&)> damage; bool defaultShape; };

    // One entry out of range or not finite resets the whole shape, but for a wrong type the slot
    // matters: code 7 in slot 1 gives the default, while in slot 2 only a sound list is asked for.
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
              for (int slot = 1; slot < kNumSplineSlots; ++slot)
              {
                  // The last slot lands at 15 / 17, about 0.88, so no slot reaches the right edge
                  // and the list has to produce its own end there.
                  field (b, slot, kFieldX) = slot / 17.0;
                  field (b, slot, kFieldPointType) = 0.01;
              }
          }, false },
        { "slot 0 beyond the end", [] (Block& b) { field (b, 0, kFieldX) = 1.0; }, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto block = threePoints (SplinePointType::Cubic);
        row.damage (block);
        CountingOwner owner;
        auto list = createPointList (block.data(), areaWidth, areaHeight, &owner);
        const auto points = pointsOf (list.get());

        // Two is the smallest spline, a start and an end, and sixteen is the number of slots.
        // These are ASSERTs because front() and back() below need a list that is not empty.
        ASSERT_GE (points.size(), 2u);
        ASSERT_LE (points.size(), 16u);
        EXPECT_EQ (points.front()->type, SplinePointType::Start);
        EXPECT_EQ (points.front()->x, 0.0);
        EXPECT_EQ (points.back()->x, areaWidth) << "the end is at the right edge";
        EXPECT_EQ (points.back()->y, points.front()->y);

        // Written as two comparisons that must hold, so that a NaN left in the block fails as
        // well: each comparison with it is false.
        for (int i = 0; i < kSplineNumClampedEntries; ++i)
            ASSERT_TRUE (block[(size_t) i] >= 0.0 && block[(size_t) i] <= 1.0) << "entry " << i << " of the written block";

        if (row.defaultShape)
        {
            EXPECT_EQ (points.size(), 3u);
            EXPECT_DOUBLE_EQ (field (block, 1, kFieldX), 0.5) << "the default shape";
        }

        // Reading the written block back gives the same spline.
        auto again = block;
        // Repair has to settle in one pass: a second reading of a repaired block may not change a
        // single value. The null owner shows that a list also works with nobody to notify.
        auto reread = createPointList (again.data(), areaWidth, areaHeight, nullptr);
        EXPECT_EQ (pointsOf (reread.get()).size(), points.size());
        EXPECT_EQ (again, block);
    }
}

TEST (SplinePointModel, RandomBlocksNeverBreakTheList)
{
    // Whatever a block holds, building, editing and writing the list terminates and stays sane.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::uniform_int_distribution<int> pick (0, 15);

    for (int round = 0; round < 400; ++round)
    {
        auto block = threePoints (SplinePointType::Quadratic);

        // Spoils up to 40 entries among eight neighbouring fields of the slots. The index is at
        // most 1 + 15 * 30 + 7 = 458, and about one value in ten is negative, down to -3.
        for (int k = 0; k < 40; ++k)
            block[(size_t) (1 + pick (random) * 30 + pick (random) % 8)] = unit (random) < 0.1 ? -unit (random) * 3.0 : unit (random);

        // Random fractions seldom decode to a valid type, so each third round gives all later
        // slots a type from 1 to 3 and makes long lists likely.
        if (round % 3 == 0)
            for (int slot = 1; slot < kNumSplineSlots; ++slot)
                field (block, slot, kFieldPointType) = 0.01 * (1 + pick (random) % 3);

        auto list = createPointList (block.data(), 400.0, 160.0, nullptr);

        for (int edit = 0; edit < 10; ++edit)
        {
            // Collected afresh for each edit, since an insertion or deletion in the previous one
            // leaves the old pointers out of date.
            auto points = pointsOf (list.get());
            auto* p = points[(size_t) pick (random) % points.size()];
            // The targets run from -10 to 410 on a width of 400, and the control index is drawn
            // without regard to the point's type, so moves that cannot be taken are part of the
            // test.
            p->setX (unit (random) * 420.0 - 10.0, pick (random) % 3);
            p->setY (unit (random) * 170.0 - 5.0, pick (random) % 3);

            // Edits 3 and 7 insert, edits 1, 5 and 9 delete. The size limit keeps room for the new
            // point, and an insertion meant for the end goes behind the start instead, because
            // nothing may follow the end.
            if (edit % 4 == 3 && points.size() < 15)
                AddSplinePointAfterPoint (p->isEnd() ? points.front() : p, (SplinePointType) (1 + pick (random) % 3));
            else if (edit % 4 == 1)
                SplineOscillatorPoint::deletePoint (points[(size_t) pick (random) % points.size()], pick (random) % 3);

            list->updateParamsValues();
        }

        const auto points = pointsOf (list.get());
        ASSERT_LE (points.size(), 16u) << round;
        ASSERT_EQ (points.back()->x, 400.0) << round;

        for (int i = 0; i < kSplineNumClampedEntries; ++i)
            ASSERT_TRUE (block[(size_t) i] >= 0.0 && block[(size_t) i] <= 1.0) << round;
    }
}

TEST (SplinePointModel, ASlotAtTheRightEdgeEndsTheList)
{
    // Slot 1 already sits at x 1.0 and so becomes the end. The cubic in slot 2 is well formed by
    // itself but lies behind it and must be dropped.
    auto block = makeBlock ({ { SplinePointType::Start, 0.0, 0.4 },
                              { SplinePointType::Linear, 1.0, 0.4 },
                              { SplinePointType::Cubic, 0.5, 0.1, 0.2, 0.2, 0.3, 0.3 } });
    auto list = createPointList (block.data(), areaWidth, areaHeight, nullptr);
    EXPECT_EQ (pointsOf (list.get()).size(), 2u);
    EXPECT_EQ (decodeSplineInteger (field (block, 2, kFieldPointType)), 10) << "slot 2 is left as an empty slot";
}

TEST (SplinePointModel, StartAndEndShareTheirHeightAndOnlyMoveVertically)
{
    auto block = threePoints (SplinePointType::Linear);
    auto list = createPointList (block.data(), areaWidth, areaHeight, nullptr);
    auto points = pointsOf (list.get());
    auto* start = points[0];
    auto* end = points[2];

    // Both directions are tried, since the shared height has to follow whichever of the two points
    // is moved.
    EXPECT_TRUE (end->setY (100.0, 0));
    EXPECT_EQ (start->y, 100.0);
    EXPECT_TRUE (start->setY (20.0, 0));
    EXPECT_EQ (end->y, 20.0);

    EXPECT_FALSE (start->setX (10.0, 0));
    EXPECT_FALSE (end->setX (600.0, 0));
    EXPECT_FALSE (end->setY (areaHeight + 1.0, 0)) << "outside the area: ignored";
    EXPECT_EQ (end->y, 20.0);
}

TEST (SplinePointModel, MovesThatWouldBreakTheOrderAreIgnored)
{
    auto block = threePoints (SplinePointType::Cubic); // middle at x 340, controls at 136 and 272
    auto list = createPointList (block.data(), areaWidth, areaHeight, nullptr);
    auto* middle = pointsOf (list.get())[1];

    struct Row { int which; double value; bool taken; };

    // The rows build on each other, with index 0 for the point, 1 and 2 for its controls. After
    // the point moves to 300, 272 is refused because control 2 is there, and 680 because the end
    // is: equal positions do not count as ordered. Control 1 then goes to 100, so control 2 may
    // not go to 90, may go to 250, and may not reach the point at 300.
    for (const auto& row : { Row { 0, 300.0, true }, Row { 0, 272.0, false }, Row { 0, 680.0, false }, Row { 0, 700.0, false },
                             Row { 1, 0.0, false }, Row { 1, 100.0, true }, Row { 1, 280.0, false },
                             Row { 2, 90.0, false }, Row { 2, 250.0, true }, Row { 2, 300.0, false } })
    {
        const double before = middle->coordinateX (row.which);
        EXPECT_EQ (middle->setX (row.value, row.which), row.taken) << "which " << row.which << " to " << row.value;
        EXPECT_EQ (middle->coordinateX (row.which), row.taken ? row.value : before);
    }
}

TEST (SplinePointModel, GridLockSnapsToThirtySecondsAndSixteenths)
{
    const GridLock locked (true);
    auto block = threePoints (SplinePointType::Linear);
    auto list = createPointList (block.data(), 400.0, 160.0, nullptr);
    auto* middle = pointsOf (list.get())[1];

    // A column is 400 / 32 = 12.5 wide and a row 160 / 16 = 10 high. 107 is 8.56 columns and
    // rounds up to 9, or 112.5, while 47 rounds up to 50.
    EXPECT_TRUE (middle->setX (107.0, 0));
    EXPECT_DOUBLE_EQ (middle->x, 112.5);
    EXPECT_TRUE (middle->setY (47.0, 0));
    EXPECT_DOUBLE_EQ (middle->y, 50.0);
    // 106 is 8.48 columns and rounds down to 8, which shows that the snap goes to the nearest line
    // and not always upwards.
    EXPECT_TRUE (middle->setX (106.0, 0));
    EXPECT_DOUBLE_EQ (middle->x, 100.0);
}

TEST (SplinePointModel, DeletingFollowsThePointTypes)
{
    struct Row
    {
        const char* name;
        SplinePointType middle, next;
        int which;
        // Leaves the end out, so the list itself is one longer. nextAfter is compared only when
        // this is 4, as with 3 the next point has moved up into the place of the deleted one.
        size_t pointsAfter;
        SplinePointType middleAfter, nextAfter;
    };

    using T = SplinePointType;
    // Deleting a point hands its controls to the next point if the two together have at most two,
    // the most a cubic can hold: quadratic and quadratic make a cubic. With three, as for a
    // quadratic before a cubic, the point stays and gives up one control instead. Deleting a
    // control alone lowers the type by one step.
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
        CountingOwner owner;
        auto list = createPointList (block.data(), areaWidth, areaHeight, &owner);
        auto* middle = pointsOf (list.get())[2];
        // Copied before the deletion, because afterwards the middle point may be gone or changed.
        const double c1x = middle->control1X, c1y = middle->control1Y, c2x = middle->control2X;
        const int before = owner.notifications;

        EXPECT_TRUE (SplineOscillatorPoint::deletePoint (middle, row.which));
        const auto points = pointsOf (list.get());
        ASSERT_EQ (points.size(), row.pointsAfter + 1) << "points left, the end included";
        EXPECT_GT (owner.notifications, before);

        if (row.pointsAfter == 3)
        {
            // The point is gone; its neighbour took over its curve.
            EXPECT_EQ (points[2]->type, row.middleAfter);
            // Only the curve is handed over: the neighbour stays at 0.8 * 680 = 544.
            EXPECT_EQ (points[2]->x, 0.8 * areaWidth);
        }
        else
        {
            EXPECT_EQ (points[2]->type, row.middleAfter);
            EXPECT_EQ (points[3]->type, row.nextAfter);
        }

        if (row.middle == T::Quadratic && row.next == T::Cubic && row.which == 0)
        {
            EXPECT_EQ (points[2]->x, c1x) << "moved to its control point";
        }

        // The merged cubic keeps the controls in x order: the deleted point's at 0.3 * 680 = 204
        // first, then the neighbour's own at 408.
        if (row.middle == T::Quadratic && row.next == T::Quadratic)
        {
            EXPECT_EQ (points[2]->control1X, c1x);
            EXPECT_EQ (points[2]->control1Y, c1y);
            EXPECT_EQ (points[2]->control2X, 0.6 * areaWidth) << "the next point's old control";
        }

        if (row.middle == T::Cubic && row.which == 1)
        {
            EXPECT_EQ (points[2]->control1X, c2x) << "control 2 became control 1";
        }
    }

    // The end point cannot be deleted; the start point stays.
    auto block = threePoints (T::Linear);
    auto list = createPointList (block.data(), areaWidth, areaHeight, nullptr);
    EXPECT_FALSE (SplineOscillatorPoint::deletePoint (pointsOf (list.get()).back(), 0));
    SplineOscillatorPoint::deletePoint (list.get(), 0);
    EXPECT_EQ (pointsOf (list.get()).size(), 3u);
}

TEST (SplinePointModel, AddingPointsKeepsTheOrderAndStopsAtSixteen)
{
    // Makes anything drawn from std::rand repeat from run to run.
    std::srand (3);
    auto block = threePoints (SplinePointType::Cubic);
    auto list = createPointList (block.data(), areaWidth, areaHeight, nullptr);

    // Three points plus 13 insertions fill the sixteen slots exactly. Each one goes in behind the
    // start, into a gap the earlier ones have narrowed, and must still land strictly between its
    // neighbours.
    for (int i = 0; i < 13; ++i)
    {
        auto* added = AddSplinePointAfterPoint (list.get(), (SplinePointType) (1 + i % 3));
        const auto points = pointsOf (list.get());

        for (size_t k = 1; k < points.size(); ++k)
            EXPECT_LT (points[k - 1]->x, points[k]->x) << "insertion " << i;

        EXPECT_LT (list->x, added->x);
    }

    EXPECT_EQ (list->countPoints(), 16);
    list->updateParamsValues();
    // Slot 15 now holds the linear end point, code 1, where an unused slot would read 10.
    EXPECT_EQ (decodeSplineInteger (field (block, 15, kFieldPointType)), 1) << "all sixteen slots used";
}

TEST (SplinePointModel, WriteBackFillsAnEmptyControlRateAndClampsTheBlock)
{
    auto block = threePoints (SplinePointType::Linear);
    field (block, 15, kFirstReservedField) = 1.0;
    block[480] = 1.5; // outside the clamped range: left alone
    auto list = createPointList (block.data(), areaWidth, areaHeight, nullptr);

    // Index 0 of modulation belongs to the point itself and 1 to its control 1. The list and the
    // block must agree on the filled-in rate, or the next write-back would undo it.
    EXPECT_EQ (list->modulation[1].rate, kDefaultControl1ModRate) << "the point takes the value too";
    EXPECT_EQ (field (block, 1, kFieldControl1ModRate), kDefaultControl1ModRate);
    EXPECT_EQ (block[480], 1.5);
}

TEST (SplinePointModel, HorizontalModulationShrinksToFitBetweenItsNeighbours)
{
    auto block = threePoints (SplinePointType::Linear);
    field (block, 1, kFieldX) = 0.2;
    field (block, 1, kFieldPointModDirection) = 0.01; // horizontal
    field (block, 1, kFieldPointModAmount) = 0.45;    // a range of 0.9 of the width: far too wide
    auto list = createPointList (block.data(), areaWidth, areaHeight, nullptr);
    auto* middle = pointsOf (list.get())[1];

    // The limits asked for below concern sideways movement, so the direction has to be settled
    // first.
    ASSERT_EQ (middle->modulation[0].direction, 1);
    double low = 0.0, high = 0.0;
    middle->getHorizontalModulationLimits (0, low, high);
    // The amount spans the whole range, so half of it lies on each side. Unshrunk, 0.9 would reach
    // 306 either way from x 136, far past the start at 0.
    const double reach = middle->modulation[0].amount * 0.5 * areaWidth;
    EXPECT_GE (middle->x - reach, low);
    EXPECT_LE (middle->x + reach, high);
    EXPECT_LT (middle->modulation[0].amount, 0.9);

    // The point may now move only as far as its range fits.
    EXPECT_FALSE (middle->setX (high - reach / 2.0, 0));
}
