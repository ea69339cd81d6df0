/*
 * Keeps an envelope as a linked list of points in the units of a given width and height, and
 * converts it to and from a block of normalised parameter values. Each point owns its successor
 * through nextPoint, while previous, first and end are plain pointers into the same list.
 * createPointList reads the block or makes a default shape, the setters refuse moves that break
 * the order of the points, and updateParamsValues writes the list back and tells the owner. A
 * point's index is also its slot in the block, so after a change of links the end and the indices
 * must be rebuilt before anything is written.
 */
#include "SplineOscillatorPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// One flag serves all lists. It is read at the moment of a move, so switching it on leaves points
// that are already placed where they are.
std::atomic<bool> splineEditorGridLocked { false };

namespace
{
    /** Rounds half away from zero, as the grid snapping does. */
    double roundHalfAway (double value) noexcept { return std::round (value); }

    /** The point type a slot's stored type stands for in the list: slot 0 is the start; later slots
        hold linear, quadratic or cubic points, and anything else ends the list as an empty slot. */
    SplinePointType typeForSlot (int slot, int32_t decoded) noexcept
    {
        if (slot == 0)
            return SplinePointType::Start;

        if (decoded == toInt (SplinePointType::Linear) || decoded == toInt (SplinePointType::Quadratic)
            || decoded == toInt (SplinePointType::Cubic))
            return static_cast<SplinePointType> (decoded);

        return SplinePointType::NoPoint;
    }
}

double splineRandom() noexcept
{
    return (double) std::rand() / 2147483647.0;
}

//==================================================================================================
SplineOscillatorPoint::SplineOscillatorPoint (double w, double h, SplineListOwner* owner, double* blockToUse)
    : type (SplinePointType::Start),
      first (this),
      end (this),
      width (w),
      height (h),
      index (0),
      editor (owner),
      block (blockToUse)
{
}

SplineOscillatorPoint::~SplineOscillatorPoint()
{
    // Long lists are unlinked one by one rather than destroyed recursively.
    deleteAllNextPoints();
}

// Puts a new point between previous and its successor and returns a pointer that the list owns.
// Existing points stay at their addresses, but their indices may shift: after an insertion behind
// index 1, the old point 2 is point 3.
SplineOscillatorPoint* SplineOscillatorPoint::insertAfter (SplineOscillatorPoint* previous, SplinePointType type)
{
    auto* first = previous->first;
    std::unique_ptr<SplineOscillatorPoint> created (new SplineOscillatorPoint (unknownSize, unknownSize, nullptr, nullptr));
    created->type = type;
    created->first = first;
    created->index = -1;

    if (first->width != unknownSize)
    {
        created->width = first->width;
        created->height = first->height;
    }

    created->block = first->block;
    created->editor = first->editor;
    created->previous = previous;
    // The successor has to move into the new point before the new point moves into previous. In
    // the other order, the assignment to previous->nextPoint would destroy the whole rest of the
    // list.
    created->nextPoint = std::move (previous->nextPoint);
    previous->nextPoint = std::move (created);

    auto* point = previous->nextPoint.get();

    if (auto* after = point->nextPoint.get())
        after->previous = point;

    // Searching on from the old end is enough, because an insertion can only push the end further
    // back. A linear point added behind the end becomes the end; an added NoPoint does not.
    first->setEndPoint (first->end != nullptr ? first->end : first);
    first->renumberFromFirst();
    return point;
}

// Stores the end in this point and those after it, not in earlier ones, so it has to be called on
// first to reach the whole list.
void SplineOscillatorPoint::setEndPoint (SplineOscillatorPoint* newEnd)
{
    // The end moves on past points that follow it and are not empty slots.
    while (newEnd != nullptr && newEnd->getNext() != nullptr && newEnd->getNext()->type != SplinePointType::NoPoint)
        newEnd = newEnd->getNext();

    for (auto* p = this; p != nullptr; p = p->getNext())
        p->end = newEnd;
}

// Searches from first instead of from the old end, so it can also move the end to an earlier
// point, which setEndPoint by itself cannot do.
void SplineOscillatorPoint::reestablishEnd()
{
    auto* last = first;

    while (last->getNext() != nullptr && last->getNext()->type != SplinePointType::NoPoint)
        last = last->getNext();

    first->setEndPoint (last);
}

// Rebuilds the back pointers from the owning forward links. The stop comes after the link is set,
// so a slot right behind the end gets its back pointer too.
void SplineOscillatorPoint::ensureNextAndPreviousPoints()
{
    for (auto* p = this; p != nullptr && p->getNext() != nullptr; p = p->getNext())
    {
        p->getNext()->previous = p;

        if (p == p->end)
            break;
    }
}

void SplineOscillatorPoint::deleteAllNextPoints()
{
    // The chain is detached first, then each step takes over the next point before the current one
    // is destroyed. A point thus has no successor left when its destructor runs, and the call
    // depth does not grow with the list. The end and the indices are not updated here.
    auto rest = std::move (nextPoint);

    while (rest != nullptr)
        rest = std::move (rest->nextPoint);
}

void SplineOscillatorPoint::renumberFromFirst()
{
    int i = 0;

    for (auto* p = first; p != nullptr; p = p->getNext())
        p->index = i++;
}

// Counts from first, whichever point it is called on, and includes empty slots: three drawn points
// with a NoPoint behind them give 4.
int SplineOscillatorPoint::countPoints() const noexcept
{
    int n = 0;

    for (auto* p = first; p != nullptr; p = p->getNext())
        ++n;

    return n;
}

//==================================================================================================
double SplineOscillatorPoint::snapX (double value) const noexcept
{
    if (! splineEditorGridLocked.load())
        return value;

    // With a width of 640 the step is 20: 47 is 2.35 steps and snaps to 40, while 50 is 2.5 steps
    // and snaps to 60.
    const double step = width / 32.0;
    return roundHalfAway (value / step) * step;
}

double SplineOscillatorPoint::snapY (double value) const noexcept
{
    if (! splineEditorGridLocked.load())
        return value;

    const double step = height / 16.0;
    return roundHalfAway (value / step) * step;
}

// How far modulation swings a coordinate to either side, which is 0 unless its direction is 1. An
// amount of 0.2 on a width of 500 gives 50, so the coordinate covers 100 in all.
double SplineOscillatorPoint::horizontalReach (int which) const noexcept
{
    const auto& group = modulation[(size_t) which];
    return group.direction == 1 ? group.amount * 0.5 * width : 0.0;
}

// The furthest left that the next segment can reach: its control 1 if it is curved, otherwise the
// point itself, less that coordinate's own swing. Points to the left have to stay below this
// value.
double SplineOscillatorPoint::nextLeftLimit() const noexcept
{
    const auto* next = getNext();

    if (next == nullptr)
        return width;

    if (next->type == SplinePointType::Quadratic || next->type == SplinePointType::Cubic)
        return next->control1X - next->horizontalReach (1);

    return next->x - next->horizontalReach (0);
}

// Gives the range in which a coordinate plus and minus its swing has to stay. The order along x is
// previous point, control 1, control 2, point, next segment, and the neighbours' swings are
// already taken off the room.
void SplineOscillatorPoint::getHorizontalModulationLimits (int which, double& low, double& high) const
{
    // An empty range at 0 leaves the start no room to swing, so makeSureModulationWithinLimits
    // shrinks a horizontal modulation there until it is switched off.
    if (isFirst())
    {
        low = high = 0.0;
        return;
    }

    const double previousX = previous != nullptr ? previous->x + previous->horizontalReach (0) : 0.0;

    if (which == 0)
    {
        if (type == SplinePointType::Cubic)
            low = control2X + horizontalReach (2);
        else if (type == SplinePointType::Quadratic)
            low = control1X + horizontalReach (1);
        else
            low = previousX;

        high = getNext() != nullptr ? nextLeftLimit() : width;
    }
    else if (which == 1)
    {
        low = previousX;
        high = type == SplinePointType::Cubic ? control2X - horizontalReach (2) : x - horizontalReach (0);
    }
    else
    {
        low = control1X + horizontalReach (1);
        high = x - horizontalReach (0);
    }
}

bool SplineOscillatorPoint::setX (double value, int which)
{
    // Snapping comes before the checks, so they judge the place the coordinate would really take.
    // A mouse position that is free can therefore be refused when its grid line lies on a
    // neighbour. A refused move changes nothing.
    value = snapX (value);

    if (which == 1)
        return setControlX (value);

    const double r = horizontalReach (which);

    if (which == 2)
    {
        if (! (value - r >= 0.0 && value + r <= width && value - r > control1X + horizontalReach (1)
               && value + r < x - horizontalReach (0)))
            return false;

        control2X = value;
        sanityCheckAndFixPoints();
        return true;
    }

    // The start and the end keep their x, so the envelope goes on spanning the full width.
    if (isFirst() || isEnd())
        return false;

    bool ok = value - r >= 0.0 && value + r <= width && value + r < nextLeftLimit();

    if (previous != nullptr)
        ok = ok && value - r > previous->x + previous->horizontalReach (0);

    if (usesControl1())
        ok = ok && value - r > control1X + horizontalReach (1);

    if (usesControl2())
        ok = ok && value - r > control2X + horizontalReach (2);

    if (! ok)
        return false;

    x = value;
    return true;
}

// Moves control 1 and takes the value as it is; the snapping has been done by setX. The control
// with its swing must stay strictly between the previous point and whatever follows it, which is
// control 2 in a cubic segment and the point itself otherwise.
bool SplineOscillatorPoint::setControlX (double value)
{
    const double r = horizontalReach (1);
    bool ok = value - r >= 0.0 && value + r <= width && value + r < x - horizontalReach (0);

    if (previous != nullptr)
        ok = ok && value - r > previous->x + previous->horizontalReach (0);

    if (type == SplinePointType::Cubic)
        ok = ok && value + r < control2X - horizontalReach (2);

    if (! ok)
        return false;

    control1X = value;
    sanityCheckAndFixPoints();
    return true;
}

bool SplineOscillatorPoint::setY (double value, int which)
{
    // Written as a negated range so that a value that is not a number is refused as well. Checking
    // before snapping is enough, since 0 and the full height are grid lines themselves.
    if (! (value >= 0.0 && value <= height))
        return false;

    value = snapY (value);

    if (which == 1)
    {
        control1Y = value;
        sanityCheckAndFixPoints();
        return true;
    }

    if (which == 2)
    {
        control2Y = value;
        sanityCheckAndFixPoints();
        return true;
    }

    y = value;

    // The start and the end are one junction of the looping envelope: they share their height.
    if (isFirst() && end != nullptr && end != this)
        end->y = value;

    if (isEnd() && first != this)
        first->y = value;

    return true;
}

// Gives the point a random place between its neighbours. The end keeps its x and the x of its
// controls and gets only random heights, and its own height is passed on to the start.
void SplineOscillatorPoint::randomValues()
{
    if (! isFirst() && ! isEnd())
    {
        const double a = previous != nullptr ? previous->x : 0.0;
        const double b = getNext() != nullptr ? nextLeftLimit() : width;
        x = a + (b - a) * splineRandom();

        if (type == SplinePointType::Cubic)
        {
            // Drawing control 1 as a share of control 2's distance keeps the order a, control 1,
            // control 2, x. With a = 100, x = 200 and draws of 0.6 and 0.5, d is 60, control 2
            // lands at 160 and control 1 at 130.
            const double d = (x - a) * splineRandom();
            control2X = a + d;
            control1X = a + d * splineRandom();
        }
        else if (type == SplinePointType::Quadratic)
        {
            control1X = a + (x - a) * splineRandom();
        }
    }

    setY (height * splineRandom(), 0);

    if (isEnd())
        first->setY (y, 0);

    // The control heights are assigned directly, so the grid lock does not apply to them as it
    // does to the point's height in setY.
    control2Y = height * splineRandom();
    control1Y = height * splineRandom();
}

SplineOscillatorPoint* SplineOscillatorPoint::addRandomPointAfterThis (SplinePointType newType)
{
    auto* point = insertAfter (this, newType);
    point->width = width;
    point->height = height;
    point->block = block;
    point->editor = editor;
    point->randomValues();
    first->reestablishEnd();
    first->renumberFromFirst();

    // The new point takes room from its neighbours, so a horizontal swing that fitted before may
    // have to shrink now.
    for (auto* p = first; p != nullptr; p = p->getNext())
    {
        p->makeSureModulationWithinLimits();

        if (p == p->end)
            break;
    }

    return point;
}

// Changes the list alone. The block and the owner learn of the new point when updateParamsValues
// is called, unlike deletePoint, which makes that call itself.
SplineOscillatorPoint* AddSplinePointAfterPoint (SplineOscillatorPoint* point, SplinePointType type)
{
    auto* added = point->addRandomPointAfterThis (type);

    for (auto* p = point->first; p != nullptr; p = p->getNext())
        p->block = point->first->block;

    point->first->sanityCheckAndFixPoints();
    return added;
}

//==================================================================================================
bool SplineOscillatorPoint::deletePoint (SplineOscillatorPoint* point, int which)
{
    // The end cannot be deleted, because the envelope needs a point at the right edge, but its
    // controls can. Apart from this case the result is true, even where a point was reshaped or
    // left as it was instead of removed.
    if (point == nullptr || (which == 0 && point->isEnd()))
        return false;

    auto* first = point->first;
    // Holds the removed point until the function returns, so that point can still be read after it
    // has left the list.
    std::unique_ptr<SplineOscillatorPoint> unlinked;

    const auto unlink = [&unlinked] (SplineOscillatorPoint* p)
    {
        auto* prev = p->previous;
        auto* next = p->getNext();
        // Needs a previous point, which the inTheMiddle test at the calls guarantees. Once its
        // nextPoint has moved to prev, the removed point owns nothing, so destroying it later
        // frees no other point.
        unlinked = std::move (prev->nextPoint);
        prev->nextPoint = std::move (p->nextPoint);

        if (next != nullptr)
            next->previous = prev;
    };

    // Clears the control modulation a quadratic or cubic point can no longer use.
    const auto dropControlModulation = [] (SplineOscillatorPoint* p)
    {
        if (p->type == SplinePointType::Cubic || p->type == SplinePointType::Quadratic)
            p->modulation[2].direction = 0;

        if (p->type == SplinePointType::Quadratic)
            p->modulation[1].direction = 0;
    };

    auto* next = point->getNext();
    const bool inTheMiddle = point->previous != nullptr && next != nullptr;

    switch (point->type)
    {
        case SplinePointType::Linear:
            if (which == 0)
            {
                if (inTheMiddle && ! point->isEnd())
                    unlink (point);
            }
            else
            {
                point->modulation[1].direction = 0;
                point->modulation[2].direction = 0;
            }
            break;

        case SplinePointType::Quadratic:
            if (which == 0 && inTheMiddle)
            {
                // Deleting a quadratic point tries to keep the curve by handing its control to the
                // next segment: a linear one becomes quadratic, a quadratic one becomes cubic.
                if (next->type == SplinePointType::Linear)
                {
                    next->type = SplinePointType::Quadratic;
                    next->control1X = point->control1X;
                    next->control1Y = point->control1Y;
                    dropControlModulation (next);
                    unlink (point);
                }
                else if (next->type == SplinePointType::Quadratic)
                {
                    next->type = SplinePointType::Cubic;
                    // The next point's own control has to move to place 2 before place 1 is
                    // overwritten with the deleted point's control.
                    next->control2X = next->control1X;
                    next->control2Y = next->control1Y;
                    next->control1X = point->control1X;
                    next->control1Y = point->control1Y;
                    dropControlModulation (next);
                    unlink (point);
                }
                else if (next->type == SplinePointType::Cubic)
                {
                    // A cubic segment has no place for a third control, so here the point stays in
                    // the list, moves to where its control was and becomes linear.
                    point->x = point->control1X;
                    point->y = point->control1Y;
                    point->type = SplinePointType::Linear;
                }
            }
            else if (which == 1)
            {
                point->type = SplinePointType::Linear;
            }
            break;

        case SplinePointType::Cubic:
            if (which == 0)
            {
                // Both controls can be handed on only to a linear segment. In front of any other,
                // the point survives as a quadratic one: it moves to the place of control 2 and
                // keeps control 1.
                if (inTheMiddle && ! point->isEnd() && next->type == SplinePointType::Linear)
                {
                    next->type = SplinePointType::Cubic;
                    next->control1X = point->control1X;
                    next->control1Y = point->control1Y;
                    next->control2X = point->control2X;
                    next->control2Y = point->control2Y;
                    dropControlModulation (next);
                    unlink (point);
                }
                else
                {
                    point->x = point->control2X;
                    point->y = point->control2Y;
                    point->type = SplinePointType::Quadratic;
                }
            }
            else if (which == 1)
            {
                // A quadratic segment uses control 1, so when that one is deleted the remaining
                // control 2 takes its place. Deleting control 2 needs no more than the change of
                // type.
                point->control1X = point->control2X;
                point->control1Y = point->control2Y;
                point->type = SplinePointType::Quadratic;
            }
            else
            {
                point->type = SplinePointType::Quadratic;
            }
            break;

        case SplinePointType::Start:
        case SplinePointType::NoPoint:
        default:
            break;
    }

    if (unlinked == nullptr)
        dropControlModulation (point);

    // The indices have to be right before the block is written, because each point writes to the
    // slot its index names.
    first->reestablishEnd();
    first->renumberFromFirst();
    first->sanityCheckAndFixPoints();
    first->updateParamsValues(); // writes the block and tells the owner once

    return true; // unlinked, if any, is destroyed here
}

//==================================================================================================
bool SplineOscillatorPoint::sanityCheckAndFixPoints()
{
    for (auto* p = this; ; p = p->getNext())
    {
        if (p == nullptr)
            return false;

        if (p->isFirst() && p->index != 0)
        {
            p->index = 0;
            return false;
        }

        // Must come before the isEnd tests below, which would otherwise rely on an end that may be
        // out of date.
        p->reestablishEnd();

        if (p->isEnd() && p->getNext() != nullptr && p->getNext()->type != SplinePointType::NoPoint)
        {
            // setEndPoint already moves the end on past such points; kept for lists built by hand.
            p->first->setEndPoint (p->getNext());
            return false;
        }

        // Pinning the end to the full width also makes its stored x exactly 1, the value at which
        // updateValuesFromParams stops reading.
        if (p->isEnd() && p->x != p->width)
        {
            p->x = p->width;
            return false;
        }

        if (! (p->x >= 0.0 && p->x <= p->width && p->y >= 0.0 && p->y <= p->height))
            return false;

        if (! (p->control1X >= 0.0 && p->control1X <= p->width))
            return false;

        // The negated test also catches a value that is not a number and turns it into 0.
        if (! (p->control1Y >= 0.0))
        {
            p->control1Y = 0.0;
            return false;
        }

        if (p->control1Y > p->height)
            return false;

        if (p->control1X > p->x)
        {
            p->control1X = p->x;
            return false;
        }

        if (p->type == SplinePointType::Cubic
            && (p->control1X > p->control2X || ! (p->control2X >= 0.0 && p->control2X <= p->width)))
            return false;

        if (! (p->control2Y >= 0.0))
        {
            p->control2Y = 0.0;
            return false;
        }

        if (p->control2Y > p->height)
        {
            p->control2Y = p->height;
            return false;
        }

        if (p->getNext() == nullptr || p->isEnd())
        {
            p->makeSureModulationWithinLimits();

            if (p->isFirst())
                p->setY (p->y, 0);

            return true;
        }

        if (p->index > 16 || p->getNext()->index != p->index + 1)
        {
            p->first->renumberFromFirst();
            return false;
        }

        if (p->x > p->getNext()->x)
            return false;
    }
}

// Shrinks a horizontal swing by a fifth at a time until it fits, and switches it off once the
// amount is below 0.001. With a width of 400, 60 of room on either side and an amount of 0.5, the
// swing goes 100, 80, 64, 51.2 and stops there. Group 0 is fitted first, against the controls'
// swings as they stand, so the point gives way before its controls do.
void SplineOscillatorPoint::makeSureModulationWithinLimits()
{
    for (int which = 0; which < 3; ++which)
    {
        if ((which == 1 && ! usesControl1()) || (which == 2 && ! usesControl2()))
            continue;

        auto& group = modulation[(size_t) which];

        while (group.direction == 1)
        {
            double low = 0.0, high = 0.0;
            getHorizontalModulationLimits (which, low, high);
            const double c = coordinateX (which);
            const double r = group.amount * 0.5 * width;

            if (! (c + r > high || c - r < low))
                break;

            if (group.amount >= 0.001)
                group.amount *= 0.8;
            else
                group.direction = 0;
        }
    }
}

//==================================================================================================
void SplineOscillatorPoint::updateValuesFromParams()
{
    // Reads this point's slot, then appends and reads the next one, recursively. An index past the
    // last slot returns here, which bounds the recursion. Points are inserted, not reused, so the
    // call belongs on a start without successors.
    if (block == nullptr || index < 0 || index >= kNumSplineSlots)
        return;

    const auto field = [this] (int f) { return block[splineFieldIndex (index, f)]; };

    x = field (kFieldX) * width;
    y = field (kFieldY) * height;
    control1X = field (kFieldControl1X) * width;
    control1Y = field (kFieldControl1Y) * height;
    control2X = field (kFieldControl2X) * width;
    control2Y = field (kFieldControl2Y) * height;
    type = typeForSlot (index, decodeSplineInteger (field (kFieldPointType)));

    const int directions[3] = { kFieldPointModDirection, kFieldControl1ModDirection, kFieldControl2ModDirection };

    for (int g = 0; g < 3; ++g)
    {
        const int base = directions[g]; // direction, amount, speed mode, rate, shape follow in this order
        auto& group = modulation[(size_t) g];
        group.direction = decodeSplineInteger (field (base));
        // The block holds half the amount, which is the swing to one side as a share of the width:
        // a stored 0.3 becomes an amount of 0.6. writeSlot halves it again, so the two factors
        // have to change together.
        group.amount = field (base + 1) * 2.0;
        group.speedMode = decodeSplineInteger (field (base + 2));
        group.rate = field (base + 3);
        group.shape = decodeSplineInteger (field (base + 4));
    }

    // A slot that is not a point ends the list; so does the point at the right edge.
    if (type != SplinePointType::NoPoint && x / width < 1.0)
    {
        // The new point begins as an empty slot and gets its real type when it reads its own slot,
        // using the index insertAfter has just given it.
        auto* next = insertAfter (this, SplinePointType::NoPoint);
        next->block = block;
        next->updateValuesFromParams();
    }

    reestablishEnd();
    sanityCheckAndFixPoints();
}

// Writes the point to the slot of its index, scaled back to shares of the width and height. It
// checks neither the block nor the index; updateParamsValues does so before the call.
void SplineOscillatorPoint::writeSlot()
{
    const auto set = [this] (int f, double value) { block[splineFieldIndex (index, f)] = value; };

    set (kFieldX, x / width);
    set (kFieldY, y / height);
    set (kFieldControl1X, control1X / width);
    set (kFieldControl1Y, control1Y / height);
    set (kFieldControl2X, control2X / width);
    set (kFieldControl2Y, control2Y / height);
    set (kFieldPointType, encodeSplineInteger (toInt (type)));

    // A rate of exactly 0 is replaced in the point itself as well, so the list and the block keep
    // agreeing.
    if (modulation[1].rate == 0.0)
        modulation[1].rate = kDefaultControl1ModRate;

    const int directions[3] = { kFieldPointModDirection, kFieldControl1ModDirection, kFieldControl2ModDirection };

    for (int g = 0; g < 3; ++g)
    {
        const int base = directions[g];
        const auto& group = modulation[(size_t) g];
        set (base, encodeSplineInteger (group.direction));
        set (base + 1, group.amount * 0.5);
        set (base + 2, encodeSplineInteger (group.speedMode));
        set (base + 3, group.rate);
        set (base + 4, encodeSplineInteger (group.shape));
    }
}

// Writes from this point up to the end, so it is called on first to store the whole list. The
// owner is told at the end, once per call and not once per point.
void SplineOscillatorPoint::updateParamsValues()
{
    for (auto* p = this; p != nullptr; p = p->getNext())
    {
        p->sanityCheckAndFixPoints();

        if (p->block == nullptr || p->index < 0 || p->index >= kNumSplineSlots)
            break;

        p->writeSlot();

        if (p->isEnd() || p->getNext() == nullptr)
        {
            // Marking the type is enough to retire the slots behind the end, because reading stops
            // at the first NoPoint. Their other fields keep their old values.
            for (int slot = p->index + 1; slot < kNumSplineSlots; ++slot)
                p->block[splineFieldIndex (slot, kFieldPointType)] = encodeSplineInteger (toInt (SplinePointType::NoPoint));

            if (p->editor != nullptr)
            {
                p->editor->notifySplineChanged (p->block);
                p->editor->repaintSpline();
            }

            break;
        }
    }

    if (isFirst() && block != nullptr)
        for (int i = 0; i < kSplineNumClampedEntries; ++i)
            block[i] = block[i] > 0.0 ? std::min (block[i], 1.0) : 0.0; // below 0 and not a number: 0
}

//==================================================================================================
std::unique_ptr<SplineOscillatorPoint> createPointList (double* block, double width, double height, SplineListOwner* owner)
{
    bool valid = false;

    if (block != nullptr)
    {
        // Equal x in the first two slots means there is no first segment, so a block filled with a
        // single value counts as unset.
        valid = block[splineFieldIndex (0, kFieldX)] != block[splineFieldIndex (1, kFieldX)];

        for (int i = 0; i < kSplineNumClampedEntries; ++i)
        {
            // An entry out of range is corrected and also makes the block invalid: a single 1.2
            // leads to the default shape, not to the stored shape with 1.0 in that place.
            if (! (block[i] >= 0.0 && block[i] <= 1.0))
            {
                block[i] = block[i] > 1.0 ? 1.0 : 0.0;
                valid = false;
            }
        }
    }

    auto start = std::make_unique<SplineOscillatorPoint> (width, height, owner, block);
    auto* first = start.get();

    if (valid)
    {
        first->updateValuesFromParams();
        first->reestablishEnd();

        // A spline needs an end besides its start; a block without one gets the default shape.
        if (first->end == first)
        {
            // Reading has already put values and points into the first list, so a new start
            // replaces it and the old list is destroyed.
            start = std::make_unique<SplineOscillatorPoint> (width, height, owner, block);
            first = start.get();
            valid = false;
        }
    }

    if (valid)
    {
        // The start and the end are one junction: a block that says otherwise takes the start's height.
        first->end->y = first->y;

        for (auto* p = first; p != nullptr; p = p->getNext())
        {
            p->makeSureModulationWithinLimits();

            if (p->isEnd())
                break;
        }

        // Stores the corrections made while reading. With an owner set, it is notified from within
        // this call, before the caller has received the list.
        first->updateParamsValues();
        return start;
    }

    // The default shape. Each new point is the end while it is made, so its random height is passed
    // on to the start point: the start and end share one random level, the middle keeps another.
    auto* middle = first->addRandomPointAfterThis (SplinePointType::Linear);
    // randomValues does not set the x of an end point, and both new points are the end when they
    // are made, so their places are set by hand.
    middle->x = 0.5 * width;
    middle->y = first->y;
    middle->control1X = middle->control1Y = middle->control2X = middle->control2Y = 0.0;

    auto* last = middle->addRandomPointAfterThis (SplinePointType::Cubic);
    last->x = width;
    last->y = first->y;
    // With a width of 1000 the controls lie at 700 and 800, between the middle at 500 and the end
    // at 1000, which is the order sanityCheckAndFixPoints asks for.
    last->control1X = 0.7 * width;
    last->control1Y = 0.1 * height;
    last->control2X = 0.8 * width;
    last->control2Y = 0.95 * height;

    first->setEndPoint (last);
    first->sanityCheckAndFixPoints();
    first->renumberFromFirst();

    for (auto* p = first; p != nullptr; p = p->getNext())
        p->block = block;

    // With a null block nothing is written and the owner is not told, but the list itself is
    // complete and is returned.
    first->updateParamsValues();
    return start;
}
