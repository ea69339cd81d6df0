/*
 * Reads a spline block into a list of points, edits that list and writes it back. A point carries
 * the segment that leads to it, so its type and controls describe the curve from its predecessor;
 * the start lies at x = 0, the end at x = 1, and the two share one height. Single moves are tested
 * against the neighbours, including their horizontal modulation, and then go through
 * sanityCheckAndFix or makeSureModulationWithinLimits where needed. Shifting, doubling and nudging
 * work on a copy that replaces the list only when isInOrder accepts it. The caller owns list and
 * block, and an edit reaches the block only through writeBlock.
 */
#include "SplineEdits.h"

#include <algorithm>
#include <cmath>

namespace
{
    using T = SplinePointType;

    /** The point type a slot's stored type stands for in the list: slot 0 is the start; later slots
        hold linear, quadratic or cubic points, and anything else ends the list as an empty slot. */
    T typeForSlot (int slot, int32_t decoded) noexcept
    {
        // The type stored in slot 0 is ignored, so the first slot can never read as empty.
        if (slot == 0)
            return T::Start;

        if (decoded == toInt (T::Linear) || decoded == toInt (T::Quadratic) || decoded == toInt (T::Cubic))
            return static_cast<T> (decoded);

        return T::NoPoint;
    }

    /** Half a group's horizontal modulation range, when the group is horizontal; else 0. */
    double horizontalReach (const SplineOscillatorPoint& point, int which) noexcept
    {
        // The amount is the full width of the swing: 0.2 lets the coordinate travel 0.1 to either
        // side.
        const auto& group = point.modulation[(size_t) which];
        return group.direction == 1 ? group.amount * 0.5 : 0.0;
    }

    /** The next point's left limit: its first control x (or x), moved in by horizontal modulation;
        1 after the end. */
    double nextLeftLimit (const SplinePointList& list, int index) noexcept
    {
        // The end has no successor, so the right edge of the area is its limit.
        if (index + 1 >= list.size())
            return 1.0;

        const auto& next = list[index + 1];

        // A curved segment is bounded by its first control, which lies left of its point; group 1
        // belongs to that control, group 0 to the point itself.
        if (next.type == T::Quadratic || next.type == T::Cubic)
            return next.control1X - horizontalReach (next, 1);

        return next.x - horizontalReach (next, 0);
    }

    /** Clears the control modulation a quadratic or cubic point can no longer use. */
    void dropControlModulation (SplineOscillatorPoint& point) noexcept
    {
        if (point.type == T::Cubic || point.type == T::Quadratic)
            point.modulation[2].direction = 0;

        if (point.type == T::Quadratic)
            point.modulation[1].direction = 0;
    }

    // Compares exactly and includes the ids, so deleteCoordinate can tell whether anything
    // changed, even when a point was replaced by an equal one.
    bool sameSpline (const SplinePointList& a, const SplinePointList& b) noexcept
    {
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
        {
            const auto& p = a[i];
            const auto& q = b[i];

            if (p.id != q.id || p.type != q.type || p.x != q.x || p.y != q.y || p.control1X != q.control1X
                || p.control1Y != q.control1Y || p.control2X != q.control2X || p.control2Y != q.control2Y
                || ! (p.modulation == q.modulation))
                return false;
        }

        return true;
    }

    /** Random coordinates within a point's limits. */
    void randomValues (SplinePointList& list, int index, const SplineGrid& grid, const SplineRandom& random)
    {
        auto& p = list[index];

        // The start and the end keep their x, since they mark the edges of the cycle; only their
        // heights are drawn.
        if (! list.isFirst (index) && ! list.isEnd (index))
        {
            const double a = index > 0 ? list[index - 1].x : 0.0;
            const double b = nextLeftLimit (list, index);
            p.x = a + (b - a) * random();

            if (p.type == T::Cubic)
            {
                // With a = 0.2, p.x = 0.5 and two draws of 0.5, d is 0.15, control 2 lands at 0.35
                // and control 1 at 0.275. Scaling the second draw by d keeps control 1 at or left
                // of control 2.
                const double d = (p.x - a) * random();
                p.control2X = a + d;
                p.control1X = a + d * random();
            }
            else if (p.type == T::Quadratic)
            {
                p.control1X = a + (p.x - a) * random();
            }
        }

        SplineEdits::setY (list, index, random(), 0, grid);

        // Hands the end's height to the start as well, even if setY refused the random value
        // above.
        if (list.isEnd (index))
            SplineEdits::setY (list, 0, list[index].y, 0, grid);

        // Drawn for every type, used or not, so the number of random calls here does not depend on
        // whether the point has controls.
        list[index].control2Y = random();
        list[index].control1Y = random();
    }

    void readSlot (SplineOscillatorPoint& p, const double* block, int slot)
    {
        const auto field = [block, slot] (int f) { return block[splineFieldIndex (slot, f)]; };

        p.x = field (kFieldX);
        p.y = field (kFieldY);
        p.control1X = field (kFieldControl1X);
        p.control1Y = field (kFieldControl1Y);
        p.control2X = field (kFieldControl2X);
        p.control2Y = field (kFieldControl2Y);
        p.type = typeForSlot (slot, decodeSplineInteger (field (kFieldPointType)));

        const int directions[3] = { kFieldPointModDirection, kFieldControl1ModDirection, kFieldControl2ModDirection };

        for (int g = 0; g < 3; ++g)
        {
            // The five fields of a group are read by offset from its direction field, so their
            // order in the block layout must stay as it is; writeSlot relies on the same order.
            const int base = directions[g]; // direction, amount, speed mode, rate, shape follow in this order
            auto& group = p.modulation[(size_t) g];
            group.direction = decodeSplineInteger (field (base));
            // The block stores half the amount, which is the reach to one side: a stored 0.3 is an
            // amount of 0.6, and horizontalReach gives 0.3 again. writeSlot halves it on the way
            // back.
            group.amount = field (base + 1) * 2.0;
            group.speedMode = decodeSplineInteger (field (base + 2));
            group.rate = field (base + 3);
            group.shape = decodeSplineInteger (field (base + 4));
        }
    }

    void writeSlot (SplineOscillatorPoint& p, double* block, int slot)
    {
        const auto set = [block, slot] (int f, double value) { block[splineFieldIndex (slot, f)] = value; };

        set (kFieldX, p.x);
        set (kFieldY, p.y);
        set (kFieldControl1X, p.control1X);
        set (kFieldControl1Y, p.control1Y);
        set (kFieldControl2X, p.control2X);
        set (kFieldControl2Y, p.control2Y);
        set (kFieldPointType, encodeSplineInteger (toInt (p.type)));

        // Also changes the list's point, not just the block, so both hold the same rate after
        // writing.
        if (p.modulation[1].rate == 0.0)
            p.modulation[1].rate = kDefaultControl1ModRate;

        const int directions[3] = { kFieldPointModDirection, kFieldControl1ModDirection, kFieldControl2ModDirection };

        for (int g = 0; g < 3; ++g)
        {
            const int base = directions[g];
            const auto& group = p.modulation[(size_t) g];
            set (base, encodeSplineInteger (group.direction));
            set (base + 1, group.amount * 0.5);
            set (base + 2, encodeSplineInteger (group.speedMode));
            set (base + 3, group.rate);
            set (base + 4, encodeSplineInteger (group.shape));
        }
    }

    /** The block's points as stored: slots are read until an empty one, a point at the right edge
        or the sixteenth slot. */
    SplinePointList readPoints (const double* block)
    {
        SplinePointList list;

        for (int slot = 0; slot < kNumSplineSlots; ++slot)
        {
            SplineOscillatorPoint p;
            readSlot (p, block, slot);

            if (p.type == T::NoPoint)
                break;

            // Ids are handed out in reading order and stay with a point while its index changes;
            // selections refer to points by them.
            p.id = list.nextId++;
            list.points.push_back (p);

            // Written as a negation so that an x that is not a number ends the list too.
            if (! (p.x < 1.0))
                break;
        }

        return list;
    }
}

//==================================================================================================
bool SplineEdits::holdsValidSpline (const double* block)
{
    // Two first slots at the same x leave no room for a segment; a block of nothing but zeros is
    // caught here.
    if (block == nullptr || block[splineFieldIndex (0, kFieldX)] == block[splineFieldIndex (1, kFieldX)])
        return false;

    // The negated range test also refuses values that are not numbers. Unlike readBlock, this
    // check leaves the block unchanged.
    for (int i = 0; i < kSplineNumClampedEntries; ++i)
        if (! (block[i] >= 0.0 && block[i] <= 1.0))
            return false;

    // A start whose x is already 1, or one followed by an empty slot, gives a single point and is
    // refused.
    return readPoints (block).size() >= 2;
}

SplinePointList SplineEdits::readBlock (double* block, const SplineGrid& grid, const SplineRandom& random)
{
    bool valid = false;

    if (block != nullptr)
    {
        // The same test as in holdsValidSpline, made before the clamping below can change either
        // x.
        valid = block[splineFieldIndex (0, kFieldX)] != block[splineFieldIndex (1, kFieldX)];

        for (int i = 0; i < kSplineNumClampedEntries; ++i)
        {
            if (! (block[i] >= 0.0 && block[i] <= 1.0))
            {
                // Above 1 becomes 1; negative values and non-numbers become 0. The loop goes on
                // after the first bad entry, so the caller's block ends up in range even though
                // the default shape is returned.
                block[i] = block[i] > 1.0 ? 1.0 : 0.0;
                valid = false;
            }
        }
    }

    // One entry out of range discards the whole spline. The default shape is only returned as a
    // list; the block receives it when the caller uses writeBlock.
    if (! valid)
        return defaultShape (grid, random);

    auto list = readPoints (block);

    // A spline needs an end besides its start; a block without one gets the default shape.
    if (list.size() < 2)
        return defaultShape (grid, random);

    // Checked from the last point back to the first, each pass to the end.
    for (int i = list.size() - 1; i >= 0; --i)
        sanityCheckAndFix (list, i);

    // The start and the end are one junction: a block that says otherwise takes the start's height.
    list[list.size() - 1].y = list[0].y;

    // Runs after positions and heights are settled, because the room for a modulation depends on
    // the neighbours' coordinates.
    for (int i = 0; i < list.size(); ++i)
        makeSureModulationWithinLimits (list, i);

    return list;
}

SplinePointList SplineEdits::defaultShape (const SplineGrid& grid, const SplineRandom& random)
{
    // Each new point is the end while it is made, so its random height is passed on to the start
    // point: the start and end share one random level, the middle keeps another.
    SplinePointList list;
    // Index -1 puts the start in front of everything; the two additions below count on it being at
    // index 0.
    list.insertAfter (-1, T::Start);

    const int middle = addPointAfter (list, 0, T::Linear, grid, random);
    list[middle].x = 0.5;
    // Taken before the end is added: the end's random height then replaces the start's but leaves
    // this copy alone.
    list[middle].y = list[0].y;
    list[middle].control1X = list[middle].control1Y = list[middle].control2X = list[middle].control2Y = 0.0;

    const int last = addPointAfter (list, middle, T::Cubic, grid, random);
    auto& end = list[last];
    end.x = 1.0;
    end.y = list[0].y;
    // The controls lie at 0.7 and 0.8, between the middle point at 0.5 and the end at 1, so the
    // order the checks ask for holds.
    end.control1X = 0.7;
    end.control1Y = 0.1;
    end.control2X = 0.8;
    end.control2Y = 0.95;

    sanityCheckAndFix (list);
    return list;
}

void SplineEdits::writeBlock (SplinePointList& list, double* block)
{
    if (block == nullptr)
        return;

    for (int i = 0; i < list.size() && i < kNumSplineSlots; ++i)
    {
        // Checks from this point to the end and repairs at most one fault. Its result is not used:
        // the slot is written either way, and the clamping at the bottom bounds the values.
        sanityCheckAndFix (list, i);
        writeSlot (list[i], block, i);

        if (list.isEnd (i))
        {
            // Only the type of the unused slots is reset; their other fields keep what they held,
            // which readers ignore because they stop at the end or at an empty slot.
            for (int slot = i + 1; slot < kNumSplineSlots; ++slot)
                block[splineFieldIndex (slot, kFieldPointType)] = encodeSplineInteger (toInt (T::NoPoint));

            break;
        }
    }

    // Covers the leading entries that must lie in [0, 1]. Entries after kSplineNumClampedEntries
    // are written as they are.
    for (int i = 0; i < kSplineNumClampedEntries; ++i)
        block[i] = block[i] > 0.0 ? std::min (block[i], 1.0) : 0.0; // below 0 and not a number: 0
}

//==================================================================================================
bool SplineEdits::sanityCheckAndFix (SplinePointList& list, int index)
{
    // Walks from index to the end and stops at the first fault, repairing it when there is a
    // simple repair. True means that nothing was wrong up to the end; false can also mean that
    // something was just repaired, so a second call may succeed. An index past the last point
    // gives false.
    for (int i = std::max (0, index); i < list.size(); ++i)
    {
        auto& p = list[i];

        if (list.isEnd (i) && p.x != 1.0)
        {
            p.x = 1.0;
            return false;
        }

        // Reported but not repaired, and the points after this one are not looked at in this call.
        // The negation catches non-numbers too.
        if (! (p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0))
            return false;

        if (! (p.control1X >= 0.0 && p.control1X <= 1.0))
            return false;

        if (! (p.control1Y >= 0.0))
        {
            p.control1Y = 0.0;
            return false;
        }

        if (p.control1Y > 1.0)
            return false;

        // The type is not asked, so this also pulls in the stored control of a linear point.
        if (p.control1X > p.x)
        {
            p.control1X = p.x;
            return false;
        }

        // Only cubic points are held to the order of their two controls; a fault here is reported
        // and left in place.
        if (p.type == T::Cubic && (p.control1X > p.control2X || ! (p.control2X >= 0.0 && p.control2X <= 1.0)))
            return false;

        if (! (p.control2Y >= 0.0))
        {
            p.control2Y = 0.0;
            return false;
        }

        if (p.control2Y > 1.0)
        {
            p.control2Y = 1.0;
            return false;
        }

        // The only successful way out: every point from index on has passed, and the end's
        // modulation has been fitted.
        if (list.isEnd (i))
        {
            makeSureModulationWithinLimits (list, i);
            return true;
        }

        // Equal x values pass here; isInOrder is stricter and refuses them.
        if (p.x > list[i + 1].x)
            return false;
    }

    return false;
}

void SplineEdits::makeSureModulationWithinLimits (SplinePointList& list, int index)
{
    auto& p = list[index];

    for (int which = 0; which < 3; ++which)
    {
        // A control that the point's type does not use has no place in the curve, so its
        // modulation needs no limit.
        if ((which == 1 && ! p.usesControl1()) || (which == 2 && ! p.usesControl2()))
            continue;

        auto& group = p.modulation[(size_t) which];

        // Shrinks by a fifth per pass until the swing fits. With room for 0.1 on each side, an
        // amount of 0.5 goes to 0.4, 0.32, 0.256, 0.2048 and 0.16384, whose half, 0.082, fits. An
        // amount below 0.001 that still does not fit is switched off, which ends the loop when
        // there is no room at all.
        while (group.direction == 1)
        {
            double low = 0.0, high = 0.0;
            getHorizontalModulationLimits (list, index, which, low, high);
            const double c = p.coordinateX (which);
            const double r = group.amount * 0.5;

            if (! (c + r > high || c - r < low))
                break;

            if (group.amount >= 0.001)
                group.amount *= 0.8;
            else
                group.direction = 0;
        }
    }
}

void SplineEdits::getHorizontalModulationLimits (const SplinePointList& list, int index, int which, double& low, double& high)
{
    // The start may not move sideways. An empty range at 0 makes makeSureModulationWithinLimits
    // shrink the start's horizontal modulation until it is switched off.
    if (list.isFirst (index))
    {
        low = high = 0.0;
        return;
    }

    const auto& p = list[index];
    // The farthest right the previous point swings: at x = 0.2 with an amount of 0.1 it is 0.25.
    const double previousX = list[index - 1].x + horizontalReach (list[index - 1], 0);

    if (which == 0)
    {
        // A point is bounded on the left by its nearest own control at that control's rightmost
        // swing, or by the previous point when it has none.
        if (p.type == T::Cubic)
            low = p.control2X + horizontalReach (p, 2);
        else if (p.type == T::Quadratic)
            low = p.control1X + horizontalReach (p, 1);
        else
            low = previousX;

        high = nextLeftLimit (list, index);
    }
    else if (which == 1)
    {
        // Control 1 lies between the previous point and whatever follows it: control 2 in a cubic,
        // otherwise the point itself.
        low = previousX;
        high = p.type == T::Cubic ? p.control2X - horizontalReach (p, 2) : p.x - horizontalReach (p, 0);
    }
    else
    {
        // Control 2 lies between control 1 and the point, each taken at the near end of its swing.
        low = p.control1X + horizontalReach (p, 1);
        high = p.x - horizontalReach (p, 0);
    }
}

//==================================================================================================
bool SplineEdits::setX (SplinePointList& list, int index, double value, int which, const SplineGrid& grid)
{
    // Snaps before the tests, so what is tested is what gets stored. A snapped value that hits a
    // neighbour is refused, not moved aside.
    value = grid.snapX (value);

    if (which == 1)
        return setControlX (list, index, value);

    auto& p = list[index];
    const double r = horizontalReach (p, which);

    if (which == 2)
    {
        // The comparisons are strict and include the modulation of all three coordinates, so
        // control 2 cannot meet control 1 or the point even at full swing.
        if (! (value - r >= 0.0 && value + r <= 1.0 && value - r > p.control1X + horizontalReach (p, 1)
               && value + r < p.x - horizontalReach (p, 0)))
            return false;

        p.control2X = value;
        sanityCheckAndFix (list, index);
        return true;
    }

    // The ends of the cycle are fixed at 0 and 1. Past this line the point has a neighbour on both
    // sides, which the tests below need.
    if (list.isFirst (index) || list.isEnd (index))
        return false;

    bool ok = value - r >= 0.0 && value + r <= 1.0 && value + r < nextLeftLimit (list, index);
    ok = ok && value - r > list[index - 1].x + horizontalReach (list[index - 1], 0);

    if (p.usesControl1())
        ok = ok && value - r > p.control1X + horizontalReach (p, 1);

    if (p.usesControl2())
        ok = ok && value - r > p.control2X + horizontalReach (p, 2);

    // A refused move leaves the list as it was; callers such as doubleClickCoordinate use the
    // result to try another position.
    if (! ok)
        return false;

    p.x = value;
    return true;
}

bool SplineEdits::setControlX (SplinePointList& list, int index, double value)
{
    auto& p = list[index];
    const double r = horizontalReach (p, 1);
    // The value is taken as given, without snapping; setX snaps before it comes here, while a drag
    // passes the raw position.
    bool ok = value - r >= 0.0 && value + r <= 1.0 && value + r < p.x - horizontalReach (p, 0);

    if (index > 0)
        ok = ok && value - r > list[index - 1].x + horizontalReach (list[index - 1], 0);

    if (p.type == T::Cubic)
        ok = ok && value + r < p.control2X - horizontalReach (p, 2);

    if (! ok)
        return false;

    p.control1X = value;
    // The new position has passed the tests already, so the result of this check does not change
    // the answer.
    sanityCheckAndFix (list, index);
    return true;
}

bool SplineEdits::setY (SplinePointList& list, int index, double value, int which, const SplineGrid& grid)
{
    // Refuses, instead of clamping, a height outside the area or one that is not a number, and
    // does so before the grid is applied.
    if (! (value >= 0.0 && value <= 1.0))
        return false;

    value = grid.snapY (value);
    auto& p = list[index];

    if (which == 1 || which == 2)
    {
        (which == 1 ? p.control1Y : p.control2Y) = value;
        sanityCheckAndFix (list, index);
        return true;
    }

    p.y = value;

    // The start and the end are one junction of the looping envelope: they share their height.
    if (list.isFirst (index) && list.size() > 1)
        list[list.size() - 1].y = value;

    if (list.isEnd (index) && index > 0)
        list[0].y = value;

    return true;
}

void SplineEdits::dragCoordinate (SplinePointList& list, int index, int which, double x, double y, const SplineGrid& grid)
{
    auto& p = list[index];

    // std::clamp does not remove a non-number, so such a position is dropped before it can reach
    // the list.
    if (std::isnan (x) || std::isnan (y))
        return;

    // The pointer's height is held to the area: a mouse reports a quick drag past the top or the
    // floor in a few far steps, and ignoring those would leave the coordinate wherever the last step
    // inside the area happened to put it.
    y = std::clamp (y, 0.0, 1.0);

    if (which == 0)
    {
        // Height and position are set separately: a point blocked by its neighbour still follows
        // the pointer up and down.
        setY (list, index, y, 0, grid);
        setX (list, index, x, 0, grid);
    }
    else if (which == 1)
    {
        setControlX (list, index, x);
        p.control1Y = grid.snapY (y);
        sanityCheckAndFix (list, index);
    }
    else
    {
        const double cx = grid.snapX (x);

        // The x is taken only strictly between control 1 and the point, compared at their resting
        // positions; the height below follows the pointer either way.
        if (cx >= 0.0 && cx <= 1.0 && cx < p.x && cx > p.control1X)
        {
            p.control2X = cx;
            sanityCheckAndFix (list, index);
        }

        p.control2Y = grid.snapY (y);
        sanityCheckAndFix (list, index);
    }
}

void SplineEdits::mapCoordinates (SplinePointList& list, const std::vector<SelectedCoordinates>& selection,
                                  SplineArea from, SplineArea to, const SplineGrid& grid)
{
    // The mapping divides by the size of the source area, so an empty one changes nothing.
    if (from.width <= 0.0 || from.height <= 0.0)
        return;

    const auto map = [&] (double& cx, double& cy)
    {
        // With from.x = 0.2, width 0.4, mapped to x = 0.3, width 0.2, a coordinate at 0.5 goes to
        // 0.3 + 0.75 * 0.2 = 0.45.
        cx = to.x + (cx - from.x) / from.width * to.width;
        cy = to.y + (cy - from.y) / from.height * to.height;
    };

    for (const auto& item : selection)
    {
        const int i = list.indexOf (item.id);

        // An id that is no longer in the list is skipped, so a selection may outlive a deleted
        // point.
        if (i < 0)
            continue;

        auto& p = list[i];

        if (item.point)
        {
            // The start and the end stay at the edges: only their heights follow the selection.
            const double keptX = p.x;
            map (p.x, p.y);

            if (list.isFirst (i) || list.isEnd (i))
                p.x = keptX;
        }

        if (item.control1)
            map (p.control1X, p.control1Y);

        if (item.control2)
            map (p.control2X, p.control2Y);
    }

    // The area's bounds keep every coordinate between its neighbours; this only takes back what the
    // division above rounds past them (a point that lands on its neighbour must not end beyond it).
    const auto keepBetween = [] (double low, double high, double v) { return std::min (std::max (v, low), std::max (low, high)); };

    // Goes from left to right, so each point is held against a predecessor that is settled
    // already, and control 2 against a control 1 that is.
    for (int i = 1; i < list.size(); ++i)
    {
        auto& p = list[i];
        const double previousX = list[i - 1].x;

        if (! list.isEnd (i))
            p.x = keepBetween (previousX, list[i + 1].x, p.x);

        if (p.usesControl1())
            p.control1X = keepBetween (previousX, p.x, p.control1X);

        if (p.usesControl2())
            p.control2X = keepBetween (p.control1X, p.x, p.control2X);
    }

    // Then through the moves, which link the start and the end and repair what they repair.
    for (const auto& item : selection)
    {
        const int i = list.indexOf (item.id);

        if (i < 0)
            continue;

        if (item.point)
        {
            // The mapped value is in the list already: accepting it puts it on the grid, and
            // refusing it leaves it unsnapped. A height outside [0, 1] therefore stays in the
            // list, which nudge later detects with isInOrder.
            setX (list, i, list[i].x, 0, grid);
            setY (list, i, list[i].y, 0, grid);
        }

        if (item.control1)
        {
            setControlX (list, i, list[i].control1X);
            setY (list, i, list[i].control1Y, 1, grid);
        }

        if (item.control2)
        {
            setX (list, i, list[i].control2X, 2, grid);
            setY (list, i, list[i].control2Y, 2, grid);
        }
    }
}

//==================================================================================================
int SplineEdits::addPointAfter (SplinePointList& list, int index, SplinePointType type, const SplineGrid& grid,
                                const SplineRandom& random)
{
    const int added = list.insertAfter (index, type);
    randomValues (list, added, grid, random);

    // All points are fitted again, because the new one takes room from its neighbours' horizontal
    // modulation.
    for (int i = 0; i < list.size(); ++i)
        makeSureModulationWithinLimits (list, i);

    sanityCheckAndFix (list);
    return added;
}

bool SplineEdits::deleteCoordinate (SplinePointList& list, int index, int which)
{
    // The end point cannot be deleted, but its controls can.
    if (index < 0 || index >= list.size() || (which == 0 && list.isEnd (index)))
        return false;

    // Kept for the comparison at the bottom, which decides the return value.
    const auto before = list;
    auto& point = list[index];
    const bool inTheMiddle = index > 0 && index + 1 < list.size();
    bool removed = false;

    switch (point.type)
    {
        case T::Linear:
            if (which == 0)
            {
                if (inTheMiddle)
                {
                    // Dropping the point is enough: the segment stored in the next point now
                    // begins at the previous one. The references point and next must not be used
                    // after a removal.
                    list.remove (index);
                    removed = true;
                }
            }
            else
            {
                point.modulation[1].direction = 0;
                point.modulation[2].direction = 0;
            }
            break;

        case T::Quadratic:
            if (which == 0 && inTheMiddle)
            {
                auto& next = list[index + 1];

                if (next.type == T::Linear)
                {
                    // The deleted point's control moves on to the next point, so the straight
                    // segment turns into a curve that keeps the old bend.
                    next.type = T::Quadratic;
                    next.control1X = point.control1X;
                    next.control1Y = point.control1Y;
                    dropControlModulation (next);
                    list.remove (index);
                    removed = true;
                }
                else if (next.type == T::Quadratic)
                {
                    next.type = T::Cubic;
                    // The next point's own control must move to control 2 before control 1 is
                    // overwritten; the merged cubic then has the controls in their order from left
                    // to right.
                    next.control2X = next.control1X;
                    next.control2Y = next.control1Y;
                    next.control1X = point.control1X;
                    next.control1Y = point.control1Y;
                    dropControlModulation (next);
                    list.remove (index);
                    removed = true;
                }
                else if (next.type == T::Cubic)
                {
                    // The next segment has both controls in use already, so the point is not
                    // removed: it moves to its own control and becomes linear.
                    point.x = point.control1X;
                    point.y = point.control1Y;
                    point.type = T::Linear;
                }
            }
            else if (which == 1)
            {
                point.type = T::Linear;
            }
            break;

        case T::Cubic:
            if (which == 0)
            {
                // A following line has both controls free and can take over the whole cubic.
                if (inTheMiddle && list[index + 1].type == T::Linear)
                {
                    auto& next = list[index + 1];
                    next.type = T::Cubic;
                    next.control1X = point.control1X;
                    next.control1Y = point.control1Y;
                    next.control2X = point.control2X;
                    next.control2Y = point.control2Y;
                    dropControlModulation (next);
                    list.remove (index);
                    removed = true;
                }
                else
                {
                    // Otherwise the cubic steps down by one: the point moves to its second
                    // control, and the first control stays as the only one.
                    point.x = point.control2X;
                    point.y = point.control2Y;
                    point.type = T::Quadratic;
                }
            }
            else if (which == 1)
            {
                // The remaining control always has to be control 1, so control 2 moves there.
                point.control1X = point.control2X;
                point.control1Y = point.control2Y;
                point.type = T::Quadratic;
            }
            else
            {
                point.type = T::Quadratic;
            }
            break;

        case T::Start:
        case T::NoPoint:
        default:
            break;
    }

    // After a removal the index names the next point, which was treated where the two were merged.
    if (! removed)
        dropControlModulation (list[index]);

    sanityCheckAndFix (list);
    return ! sameSpline (list, before);
}

bool SplineEdits::insertAt (SplinePointList& list, double x, double y, const SplineGrid& grid)
{
    int target = -1;

    for (int i = 0; i < list.size(); ++i)
    {
        // The first point at or right of x ends the segment that contains x.
        if (list[i].x >= x)
        {
            target = i;
            break;
        }
    }

    // Index 0 means x is at or left of the start, and -1 that it is right of every point. A list
    // that fails the check is refused as well, even if the check repaired something.
    if (target <= 0 || ! sanityCheckAndFix (list, target))
        return false;

    const int previous = target - 1;
    auto& p = list[target];

    switch (p.type)
    {
        case T::Linear:
            p.type = T::Quadratic;
            // The click bends the line: it becomes the control of the segment and adds no point.
            p.control1X = x;
            p.control1Y = y;
            return true;

        case T::Quadratic:
            if (x > p.control1X)
            {
                const double cx = grid.snapX (x);

                if (cx > p.control1X && cx < p.x && cx >= 0.0 && cx <= 1.0)
                    p.control2X = cx;

                if (y >= 0.0 && y <= 1.0)
                    p.control2Y = grid.snapY (y);
            }
            else
            {
                // Left of the existing control the click becomes control 1, so the old control
                // moves to control 2 first.
                p.control2X = p.control1X;
                p.control2Y = p.control1Y;
                p.control1X = x;
                p.control1Y = y;
            }

            p.type = T::Cubic;
            return true;

        case T::Cubic:
        {
            // A copy, because inserting can move the points in memory and leave p pointing at the
            // old place.
            const auto old = p;

            if (x > old.control2X)
            {
                // Right of both controls: the new point takes over the cubic with both controls,
                // and a line leads from it to the old point.
                const int inserted = list.insertAfter (previous, T::Cubic);
                auto& n = list[inserted];
                n.x = x;
                n.y = y;
                n.control1X = old.control1X;
                n.control1Y = old.control1Y;
                n.control2X = old.control2X;
                n.control2Y = old.control2Y;
                list[inserted + 1].type = T::Linear;
            }
            else if (x > old.control1X)
            {
                // Between the controls the segment divides into two quadratics, each with the
                // control on its side. With controls at 0.3 and 0.6, a click at 0.45 gives the new
                // point 0.3 and the old one 0.6.
                const int inserted = list.insertAfter (previous, T::Quadratic);
                auto& n = list[inserted];
                n.x = x;
                n.y = y;
                n.control1X = old.control1X;
                n.control1Y = old.control1Y;
                auto& t = list[inserted + 1];
                t.control1X = old.control2X;
                t.control1Y = old.control2Y;
                t.type = T::Quadratic;
            }
            else if (x < old.control1X)
            {
                // Left of both controls: a line leads to the new point, and the old cubic keeps
                // its controls.
                const int inserted = list.insertAfter (previous, T::Linear);
                list[inserted].x = x;
                list[inserted].y = y;
            }
            else
            {
                // A click exactly at control 1's x belongs to neither side and is refused.
                return false;
            }

            return true;
        }

        case T::Start:
        case T::NoPoint:
        default:
            return false;
    }
}

void SplineEdits::doubleClickCoordinate (SplinePointList& list, int index, int which, double x, double y,
                                         const SplineGrid& grid, const SplineRandom& random)
{
    if (index < 0 || index >= list.size())
        return;

    const int previous = index - 1;
    const int id = list[index].id;

    if (which == 2 && list[index].type == T::Cubic && previous >= 0)
    {
        // Split the cubic at its second control: a quadratic up to it, then a line.
        const auto old = list[index];
        // Made linear first, so that the new point's limits come from the old point and no longer
        // from its controls.
        list[index].type = T::Linear;
        const int inserted = addPointAfter (list, previous, T::Quadratic, grid, random);
        // addPointAfter gives random controls, and setX refuses a point that is not right of its
        // own control. At 0 the control is out of the way until the point is placed.
        list[inserted].control1X = list[inserted].control1Y = 0.0;
        setX (list, inserted, old.control2X, 0, grid);
        setY (list, inserted, old.control2Y, 0, grid);

        // The new point's control takes the old first control's place (on the grid when it is
        // locked). Where snapping moved the new point onto or left of that place, the control goes
        // halfway between the two points, so the list stays in order.
        if (! setX (list, inserted, old.control1X, 1, grid) && ! setControlX (list, inserted, old.control1X))
            setControlX (list, inserted, 0.5 * (list[previous].x + list[inserted].x));

        setY (list, inserted, old.control1Y, 1, grid);
    }
    else if (which == 1 && previous >= 0)
    {
        // Removes the control first, then puts an ordinary point at the clicked position. If setX
        // refuses that position, the point keeps the random x it was created with.
        deleteCoordinate (list, index, 1);
        const int inserted = addPointAfter (list, previous, T::Linear, grid, random);
        setX (list, inserted, x, 0, grid);
        setY (list, inserted, y, 0, grid);
    }
    else if (which == 0 || previous < 0)
    {
        deleteCoordinate (list, list.indexOf (id), which);
    }

    sanityCheckAndFix (list);
}

//==================================================================================================
namespace
{
    struct Xy
    {
        double x, y;
    };

    Xy lerp (Xy a, Xy b, double t) noexcept { return { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t }; }

    /** The Bezier parameter at which a segment whose x runs monotonically reaches x = at. */
    template <typename XOfT>
    double parameterAt (double at, XOfT xOf) noexcept
    {
        // Bisection: 64 halvings shrink the interval to 2^-64, finer than a double near 1
        // resolves. It needs x never to decrease with t, which holds when the controls lie in
        // order between the end points.
        double low = 0.0, high = 1.0;

        for (int i = 0; i < 64; ++i)
        {
            const double mid = 0.5 * (low + high);
            (xOf (mid) < at ? low : high) = mid;
        }

        return 0.5 * (low + high);
    }

    /** Cuts the segment that ends at the point at index at x (strictly inside it) with a new point
        of the same kind, so that the two parts draw the curve the one did. Returns the new point's
        index. The list must have room for it. */
    int cutSegment (SplinePointList& list, int index, double x)
    {
        // Copies of the old geometry, since the insertion below can move the points in memory.
        const auto to = list[index];
        const Xy p0 { list[index - 1].x, list[index - 1].y }, p3 { to.x, to.y };
        const Xy c1 { to.control1X, to.control1Y }, c2 { to.control2X, to.control2Y };
        const auto type = to.type == T::Cubic || to.type == T::Quadratic ? to.type : T::Linear;

        const int inserted = list.insertAfter (index - 1, type);
        auto& cut = list[inserted];
        auto& rest = list[inserted + 1];
        Xy through { x, 0.0 };

        if (type == T::Cubic)
        {
            // de Casteljau at the parameter where the curve reaches x.
            const auto split = [&] (double t, Xy& a, Xy& d, Xy& e, Xy& c)
            {
                // a and d become the controls of the left part, e and c those of the right part,
                // and the returned point is where the two meet.
                a = lerp (p0, c1, t);
                const auto b = lerp (c1, c2, t);
                c = lerp (c2, p3, t);
                d = lerp (a, b, t);
                e = lerp (b, c, t);
                return lerp (d, e, t);
            };
            Xy a {}, d {}, e {}, c {};
            const double t = parameterAt (x, [&] (double u) { return split (u, a, d, e, c).x; });
            // The search overwrites a, d, e and c on every step, so the split is made once more at
            // the final parameter.
            through = split (t, a, d, e, c);
            cut.control1X = a.x; cut.control1Y = a.y;
            cut.control2X = d.x; cut.control2Y = d.y;
            rest.control1X = e.x; rest.control1Y = e.y;
            rest.control2X = c.x; rest.control2Y = c.y;
        }
        else if (type == T::Quadratic)
        {
            const auto at = [&] (double t) { return lerp (lerp (p0, c1, t), lerp (c1, p3, t), t); };
            const double t = parameterAt (x, [&] (double u) { return at (u).x; });
            through = at (t);
            // Example: from (0, 0) over control (0.5, 1) to (1, 0), cut at x = 0.25, gives t =
            // 0.25, controls (0.125, 0.25) and (0.625, 0.75), and the new point (0.25, 0.375).
            const auto a = lerp (p0, c1, t), b = lerp (c1, p3, t);
            cut.control1X = a.x; cut.control1Y = a.y;
            rest.control1X = b.x; rest.control1Y = b.y;
        }
        else
        {
            through = lerp (p0, p3, (x - p0.x) / (p3.x - p0.x));
        }

        // Stores the requested x itself, as the search only comes very close to it.
        cut.x = x;
        cut.y = through.y;
        return inserted;
    }

    /** Removes the point at index when the segments on either side of it are one line or one curve
        cut there (what cutSegment leaves), joining them back into one; returns whether it did. */
    bool joinIfOneSegment (SplinePointList& list, int index)
    {
        // The start and the end are never removed; a point between them has the neighbours used
        // below.
        if (index <= 0 || index >= list.size() - 1)
            return false;

        const auto& p = list[index - 1];
        const auto& j = list[index];
        auto& q = list[index + 1];

        // A point that carries modulation is the user's, never one a shift cut in.
        if (j.type != q.type || j.modulation[0].direction != 0 || j.modulation[1].direction != 0 || j.modulation[2].direction != 0)
            return false;

        // Allows for the rounding of cutting and moving, yet is far below a visible difference.
        constexpr double tolerance = 1.0e-9;
        const auto close = [] (Xy a, Xy b) { return std::abs (a.x - b.x) <= tolerance && std::abs (a.y - b.y) <= tolerance; };
        const Xy p0 { p.x, p.y }, pj { j.x, j.y }, p3 { q.x, q.y };

        // The parameter at which the junction divides the segment from a to b, if it lies on it.
        const auto parameterOn = [&] (Xy a, Xy b, double& t)
        {
            // Refuses a segment with no width before dividing by it.
            if (! (b.x - a.x > tolerance))
                return false;

            t = (pj.x - a.x) / (b.x - a.x);
            return t > 0.0 && t < 1.0 && close (lerp (a, b, t), pj);
        };

        double t = 0.0;

        if (j.type == T::Linear)
        {
            if (! parameterOn (p0, p3, t))
                return false;
        }
        else if (j.type == T::Quadratic)
        {
            const Xy a { j.control1X, j.control1Y }, b { q.control1X, q.control1Y };

            if (! parameterOn (a, b, t))
                return false;

            // Undoes a = lerp (p0, c, t). With a = (0.125, 0.25), p0 = (0, 0) and t = 0.25, c is
            // (0.5, 1), the control before the cut. The right half must then follow from the same
            // c, or the two were never one curve.
            const Xy c { (a.x - (1.0 - t) * p0.x) / t, (a.y - (1.0 - t) * p0.y) / t };

            if (! close (lerp (c, p3, t), b))
                return false;

            q.control1X = c.x;
            q.control1Y = c.y;
        }
        else if (j.type == T::Cubic)
        {
            const Xy a { j.control1X, j.control1Y }, d { j.control2X, j.control2Y };
            const Xy e { q.control1X, q.control1Y }, c { q.control2X, q.control2Y };

            if (! parameterOn (d, e, t))
                return false;

            // Works the cut backwards: b from d, c1 from a, c2 from c. The checks on e and b use
            // what is left over, so both halves must agree on one cubic. t lies strictly between 0
            // and 1, so no divisor is zero.
            const Xy b { (d.x - (1.0 - t) * a.x) / t, (d.y - (1.0 - t) * a.y) / t };
            const Xy c1 { (a.x - (1.0 - t) * p0.x) / t, (a.y - (1.0 - t) * p0.y) / t };
            const Xy c2 { (c.x - t * p3.x) / (1.0 - t), (c.y - t * p3.y) / (1.0 - t) };

            if (! close (lerp (b, c, t), e) || ! close (lerp (c1, c2, t), b))
                return false;

            q.control1X = c1.x; q.control1Y = c1.y;
            q.control2X = c2.x; q.control2Y = c2.y;
        }
        else
        {
            return false;
        }

        // Comes last, since p, j and q refer into the list and are invalid after the removal.
        list.remove (index);
        return true;
    }

    /** Holds a value within [low, high], or at low when the two cross. */
    double within (double low, double high, double v) noexcept { return std::min (std::max (v, low), std::max (low, high)); }

    /** Holds every point's controls between the point before it and the point and within [0, 1],
        and unused controls at 0: what moving or joining them can round a hair outside. */
    void settleControls (SplinePointList& list)
    {
        for (int i = 0; i < list.size(); ++i)
        {
            auto& p = list[i];
            const double previousX = i > 0 ? list[i - 1].x : 0.0;

            if (p.usesControl1())
            {
                // Control 1 is settled before control 2, which uses it as its lower bound.
                p.control1X = within (previousX, p.x, p.control1X);
                p.control1Y = within (0.0, 1.0, p.control1Y);
            }
            else
            {
                p.control1X = p.control1Y = 0.0;
            }

            if (p.usesControl2())
            {
                p.control2X = within (p.control1X, p.x, p.control2X);
                p.control2Y = within (0.0, 1.0, p.control2Y);
            }
            else
            {
                p.control2X = p.control2Y = 0.0;
            }
        }
    }

    /** Whether the list keeps its rules: every coordinate in [0, 1], points strictly in order, each
        point's controls between its predecessor and it, the start at 0 and the end at 1. */
    bool isInOrder (const SplinePointList& list) noexcept
    {
        // Compares exactly, so edits must store 0.0 and 1.0 at the ends and not a computed value
        // close to them.
        if (list.size() < 2 || list[0].x != 0.0 || list[list.size() - 1].x != 1.0)
            return false;

        const auto inside = [] (double v) { return v >= 0.0 && v <= 1.0; };

        for (int i = 0; i < list.size(); ++i)
        {
            const auto& p = list[i];

            // Control heights are tested even for types that do not use them; settleControls puts
            // those at 0 beforehand.
            if (! inside (p.x) || ! inside (p.y) || ! inside (p.control1Y) || ! inside (p.control2Y))
                return false;

            if (i == 0)
                continue;

            const double previousX = list[i - 1].x;

            if (! (previousX < p.x))
                return false;

            // Controls may touch each other or a point, while points themselves must be strictly
            // apart.
            if (p.usesControl1() && ! (previousX <= p.control1X && p.control1X <= p.x))
                return false;

            if (p.usesControl2() && ! (p.control1X <= p.control2X && p.control2X <= p.x))
                return false;
        }

        return true;
    }

    void moveX (SplineOscillatorPoint& p, double by) noexcept
    {
        // Shifts unused controls as well; shiftRight calls settleControls afterwards, which puts
        // them back to 0.
        p.x += by;
        p.control1X += by;
        p.control2X += by;
    }
}

void SplineEdits::invert (SplinePointList& list)
{
    for (auto& p : list.points)
    {
        // Only heights change, so the order of the points holds, and a start and end of equal
        // height stay equal.
        p.y = 1.0 - p.y;
        p.control1Y = 1.0 - p.control1Y;
        p.control2Y = 1.0 - p.control2Y;
    }
}

void SplineEdits::reverse (SplinePointList& list)
{
    const int n = list.size();

    if (n < 2)
        return;

    // Every point is built from two old ones, so the originals must survive while the list is
    // overwritten.
    const auto old = list.points;

    for (int k = 0; k < n; ++k)
    {
        // The point mirrors old point n-1-k; the segment that ends at it is old segment n-k run
        // backwards, so a cubic's controls swap.
        const auto& at = old[(size_t) (n - 1 - k)];
        auto& p = list[k];
        // Brings the id and the point's own modulation along, so an inner point stays the same
        // point at its mirrored place.
        p = at;
        p.x = k == 0 ? 0.0 : (k == n - 1 ? 1.0 : 1.0 - at.x);

        if (k == 0)
        {
            p.type = T::Start;
            p.control1X = p.control1Y = p.control2X = p.control2Y = 0.0;
            p.modulation[1] = p.modulation[2] = {};
            continue;
        }

        // With points at 0, 0.3 and 1, the new middle lies at 0.7 and takes the segment of old
        // point 2, which ran from 0.3 to 1 and now runs from 0 to 0.7.
        const auto& segment = old[(size_t) (n - k)];
        p.type = segment.type;
        // The control modulations follow their controls: a cubic's two swap places, a quadratic's
        // single one stays in group 1.
        p.modulation[1] = segment.modulation[segment.type == T::Cubic ? 2 : 1];
        p.modulation[2] = segment.modulation[segment.type == T::Cubic ? 1 : 2];

        if (segment.type == T::Cubic)
        {
            p.control1X = 1.0 - segment.control2X; p.control1Y = segment.control2Y;
            p.control2X = 1.0 - segment.control1X; p.control2Y = segment.control1Y;
        }
        else
        {
            p.control1X = 1.0 - segment.control1X; p.control1Y = segment.control1Y;
        }
    }

    // The start's and the end's ids keep their places: the start stays the start.
    list[0].id = old.front().id;
    list[n - 1].id = old.back().id;
    // The point modulation of the start and the end stays at its own edge, as their ids do.
    list[0].modulation[0] = old.front().modulation[0];
    list[n - 1].modulation[0] = old.back().modulation[0];

    // Clears what linear and quadratic points took over in unused controls, before the modulation
    // is fitted to the new places.
    settleControls (list);

    for (int i = 0; i < n; ++i)
        makeSureModulationWithinLimits (list, i);
}

bool SplineEdits::shiftRight (SplinePointList& list, double step)
{
    const int n = list.size();

    // A step of 0 or of a whole cycle would change nothing. The negation refuses a non-number as
    // well.
    if (n < 2 || ! (step > 0.0 && step < 1.0))
        return false;

    // The point where the cycle will now begin: at 1 - step, cut in when no point lies there.
    const double at = 1.0 - step;
    // All work is done on this copy, so every refusal below leaves the caller's list as it was.
    auto shifted = list;
    int cut = -1;

    for (int i = 1; i < n; ++i)
    {
        // Reuses a point that lies within rounding distance; cutting beside it would create a
        // segment with almost no width.
        if (std::abs (shifted[i].x - at) < 1.0e-9)
        {
            cut = i;
            break;
        }

        if (shifted[i].x > at)
        {
            cut = cutSegment (shifted, i, at);
            break;
        }
    }

    // A step so small that the cut falls on the end leaves nothing to bring round.
    if (cut <= 0 || cut >= shifted.size() - 1)
        return false;

    const auto old = shifted.points;
    // Example: points 0, 0.4 and 1 with a step of 0.25 are cut at 0.75, so m is 4 and cut is 2.
    // The result is 0, 0.25, 0.65 and 1.
    const int m = (int) old.size();
    std::vector<SplineOscillatorPoint> result;
    result.reserve ((size_t) m);

    // The start: at the cut's height.
    auto start = old.front();
    start.x = 0.0;
    start.y = old[(size_t) cut].y;
    result.push_back (start);

    // What followed the cut comes round to the start.
    for (int i = cut + 1; i < m - 1; ++i)
    {
        auto p = old[(size_t) i];
        // Points right of the cut move left by 1 - step, which puts the cut itself at 0.
        moveX (p, step - 1.0);
        result.push_back (p);
    }

    // The old end and start, one point now, a step in.
    auto junction = old.back();
    moveX (junction, step - 1.0);
    // Set exactly, because adding step - 1 to 1 can miss step by a rounding error.
    junction.x = step;
    junction.y = old.front().y;
    result.push_back (junction);

    for (int i = 1; i < cut; ++i)
    {
        auto p = old[(size_t) i];
        moveX (p, step);
        result.push_back (p);
    }

    // The end: the cut point, with the segment that led to it (and its id; the junction has the
    // old end's).
    auto end = old[(size_t) cut];
    moveX (end, step);
    end.x = 1.0;
    result.push_back (end);

    shifted.points = std::move (result);

    // A junction that an earlier shift cut into one segment joins it again, so that shift after
    // shift the list does not fill up with points.
    joinIfOneSegment (shifted, m - 1 - cut);
    // Must follow the join, which computes controls anew and can leave them slightly outside their
    // bounds.
    settleControls (shifted);

    // Counted after the join, since a removed junction can make up for the point the cut added.
    if (shifted.size() > SplinePointList::maxPoints)
        return false;

    for (int i = 0; i < shifted.size(); ++i)
        makeSureModulationWithinLimits (shifted, i);

    if (! isInOrder (shifted))
        return false;

    list = std::move (shifted);
    return true;
}

bool SplineEdits::doubleCycles (SplinePointList& list)
{
    const int n = list.size();

    // The two cycles share the point in the middle, so n points become 2n - 1: three become five.
    if (n < 2 || 2 * n - 1 > SplinePointList::maxPoints)
        return false;

    auto doubled = list;
    doubled.points.clear();

    const auto halve = [] (SplineOscillatorPoint p, double offset)
    {
        p.x = p.x * 0.5 + offset;
        p.control1X = p.control1X * 0.5 + offset;
        p.control2X = p.control2X * 0.5 + offset;

        for (auto& group : p.modulation)
            if (group.direction == 1)
                group.amount *= 0.5;

        return p;
    };

    for (int i = 0; i < n; ++i)
        doubled.points.push_back (halve (list[i], 0.0));

    // The first cycle's end is the second one's start: a point in the middle at the start's height.
    doubled.points.back().y = list[0].y;

    for (int i = 1; i < n; ++i)
    {
        // Starts at the second point, because the first cycle's end already serves as the start of
        // the second. Points 0, 0.3 and 1 give 0, 0.15, 0.5, 0.65 and 1.
        auto p = halve (list[i], 0.5);

        // Copies of inner points need ids of their own; the last point keeps the old end's id.
        if (i < n - 1)
            p.id = doubled.nextId++;

        doubled.points.push_back (p);
    }

    // The middle point was made from the old end and still has its id, which now belongs to the
    // last point.
    doubled.points[(size_t) (n - 1)].id = doubled.nextId++;
    doubled.points.back().x = 1.0;
    settleControls (doubled);

    if (! isInOrder (doubled))
        return false;

    list = std::move (doubled);
    return true;
}

void SplineEdits::flatten (SplinePointList& list)
{
    if (list.size() < 2)
        return;

    // Copies, since the assignment to list.points below replaces the points they come from. Both
    // keep their ids and their point modulation.
    auto start = list[0];
    auto end = list[list.size() - 1];
    end.type = T::Linear;
    end.x = 1.0;
    end.y = start.y;
    end.control1X = end.control1Y = end.control2X = end.control2Y = 0.0;
    end.modulation[1] = end.modulation[2] = {};
    list.points = { start, end };
    // Only the end needs fitting: its predecessor is now the start, and the start itself did not
    // move.
    makeSureModulationWithinLimits (list, 1);
}

void SplineEdits::nudge (SplinePointList& list, const std::vector<SelectedCoordinates>& selection, double dx, double dy,
                         const SplineGrid& grid)
{
    auto moved = list;
    // Mapping the unit square onto itself moved by (dx, dy) adds dx and dy to each selected
    // coordinate, while the start and the end keep their x.
    mapCoordinates (moved, selection, { 0.0, 0.0, 1.0, 1.0 }, { dx, dy, 1.0, 1.0 }, grid);

    // The nudge is dropped as a whole when the result breaks the order: a point at height 0.95
    // moved by 0.1 stays at 1.05 in the copy, fails here, and the list is unchanged.
    if (isInOrder (moved))
        list = std::move (moved);
}
