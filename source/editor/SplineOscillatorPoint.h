#pragma once

#include "spline/SplineParameterBlock.h"

#include <array>
#include <atomic>
#include <memory>

/** Grid lock of the spline editors, shared by every editor in the process: x snaps to width / 32,
    y to height / 16. Message thread. */
extern std::atomic<bool> splineEditorGridLocked;

/** What a point list tells the component that shows it. */
class SplineListOwner
{
public:
    virtual ~SplineListOwner() = default;

    /** The list was written back into its block: tell whoever renders it (when the editor is
        visible and enabled). */
    virtual void notifySplineChanged (double* block) = 0;

    /** The list changed: draw it again. */
    virtual void repaintSpline() = 0;
};

/** One modulation group of a point: carried data, never changing the sound (see the block's notes). */
struct PointModulation
{
    int direction = 0;   ///< 0 off, 1 horizontal, 2 vertical
    int shape = 0;
    double amount = 0.0; ///< the full amount: a fraction of the width (horizontal) or height (vertical)
    double rate = 0.0;
    int speedMode = 0;
};

/**
    One point of a spline being edited, in pixels of the editing area, linked into a doubly linked
    list from the start point to the end point. Each point owns the point after it; the editor owns
    the start point.

    The operations keep the list's invariants: the start point first (index 0, type Start), indices
    in order, the end point at the right edge and at the start point's height, points and their
    controls in horizontal order and inside the area, at most sixteen points written to the block.
    A coordinate move that would break them is ignored, not clamped.

    Plain data and arithmetic: no component, callable from tests. Message thread (or a test).
*/
class SplineOscillatorPoint
{
public:
    /** Width and height of a list whose area is not known yet. */
    static constexpr double unknownSize = 999.0;

    /** Most points a list may hold (indices 0 to 15). */
    static constexpr int maxPoints = kNumSplineSlots;

    /** A start point: its own first point, index 0, no neighbours. */
    SplineOscillatorPoint (double width, double height, SplineListOwner* owner, double* block);

    /** Creates a point of type after previous and links it in before previous's old next point; size,
        block and owner are taken from the list's first point and the indices are renumbered. Returns
        the new point, owned by previous. */
    static SplineOscillatorPoint* insertAfter (SplineOscillatorPoint* previous, SplinePointType type);

    ~SplineOscillatorPoint();

    SplineOscillatorPoint (const SplineOscillatorPoint&) = delete;
    SplineOscillatorPoint& operator= (const SplineOscillatorPoint&) = delete;

    //==============================================================================================
    // The list

    SplineOscillatorPoint* getNext() const noexcept { return nextPoint.get(); }
    bool isFirst() const noexcept { return first == this; }
    bool isEnd() const noexcept { return end == this; }

    /** Makes end the end point of this and every later point, moving it on past points that follow
        it and are not empty slots. */
    void setEndPoint (SplineOscillatorPoint* end);

    /** Finds the end again from the first point: the last point before the first empty slot. */
    void reestablishEnd();

    /** From this point to the end, points each next point's previous pointer back at its predecessor. */
    void ensureNextAndPreviousPoints();

    /** Destroys every point after this one. */
    void deleteAllNextPoints();

    /** Numbers the points 0, 1, 2, ... from the first point. */
    void renumberFromFirst();

    /** Number of points reachable from the first point through the next pointers. */
    int countPoints() const noexcept;

    //==============================================================================================
    // Editing, in pixels

    /** Moves the point (which 0), control 1 (1) or control 2 (2) horizontally; snapped to the grid
        when grid lock is on; ignored when the move would break the list's order or leave the area.
        Returns whether it was taken. */
    bool setX (double value, int which);

    /** Moves control 1 horizontally (see setX); then checks the point. */
    bool setControlX (double value);

    /** Moves the point (which 0) or a control vertically; ignored outside 0 to height; snapped to the
        grid when grid lock is on. The start and end points share their height. Returns whether it was
        taken. */
    bool setY (double value, int which);

    /** Random coordinates within this point's limits (the C library's rand()). */
    void randomValues();

    /** Inserts a point of type with random coordinates after this one; returns it. */
    SplineOscillatorPoint* addRandomPointAfterThis (SplinePointType type);

    /** Deletes the point (which 0) or one of its controls, by the rules of its type, writes the list
        back and tells the owner. May destroy point; returns whether the list changed. */
    static bool deletePoint (SplineOscillatorPoint* point, int which);

    /** Checks (and where it can, repairs) the list from this point to the end; true only when all of
        it is valid. A repair ends the pass with false. */
    bool sanityCheckAndFixPoints();

    /** Shrinks horizontal modulation that would reach beyond its limits, or switches it off. */
    void makeSureModulationWithinLimits();

    /** The interval in which a coordinate (0 point, 1 control 1, 2 control 2) may be dragged. */
    void getHorizontalModulationLimits (int which, double& low, double& high) const;

    //==============================================================================================
    // The block

    /** Reads this point from its slot and builds the rest of the list from the following slots. */
    void updateValuesFromParams();

    /** Writes this and the following points into the block, marks the remaining slots empty, tells
        the owner and (from the first point) clamps the block. */
    void updateParamsValues();

    //==============================================================================================
    bool hovered = false, control1Hovered = false, control2Hovered = false;
    bool grabbed = false, control1Grabbed = false, control2Grabbed = false;
    SplinePointType type = SplinePointType::Start;
    SplineOscillatorPoint* previous = nullptr;
    SplineOscillatorPoint* first = nullptr;
    SplineOscillatorPoint* end = nullptr;
    std::array<PointModulation, 3> modulation {}; ///< the point, control 1, control 2
    double x = 0.0, y = 0.0;
    double control1X = 0.0, control1Y = 0.0, control2X = 0.0, control2Y = 0.0;
    double width = unknownSize, height = unknownSize;
    int index = -1;
    SplineListOwner* editor = nullptr;
    double* block = nullptr;

    /** A point's coordinate by which: 0 the point, 1 control 1, 2 control 2. */
    double coordinateX (int which) const noexcept { return which == 0 ? x : (which == 1 ? control1X : control2X); }
    double coordinateY (int which) const noexcept { return which == 0 ? y : (which == 1 ? control1Y : control2Y); }

    /** Whether the type uses control 1 / control 2. */
    bool usesControl1() const noexcept { return type == SplinePointType::Quadratic || type == SplinePointType::Cubic; }
    bool usesControl2() const noexcept { return type == SplinePointType::Cubic; }

    /** x snapped to the grid (width / 32) and y (height / 16) when grid lock is on. */
    double snapX (double value) const noexcept;
    double snapY (double value) const noexcept;

private:
    /** The next point's left limit: its first control x (or x), moved in by horizontal modulation. */
    double nextLeftLimit() const noexcept;
    /** Half a group's horizontal modulation range in pixels, when the group is horizontal; else 0. */
    double horizontalReach (int which) const noexcept;
    void writeSlot();

    std::unique_ptr<SplineOscillatorPoint> nextPoint;
};

/** Inserts a point of type after point with random coordinates within its limits, links it in and
    checks the list from the first point. Returns the new point. */
SplineOscillatorPoint* AddSplinePointAfterPoint (SplineOscillatorPoint* point, SplinePointType type);

/** A uniform random number in [0, 1] from the C library's rand(). */
double splineRandom() noexcept;

/**
    Builds the point list of an editing area of width x height from a block: the block's own points
    when it holds a valid spline (entries 0 to 479 all in [0, 1], slot 1 not at slot 0's x), else the
    default shape (a start and end at one random height, a linear middle point at half the width
    and a cubic end segment). Entries outside [0, 1] are clamped first. The list is written back into
    the block, which tells the owner. A null block gives the default shape, written nowhere.
*/
std::unique_ptr<SplineOscillatorPoint> createPointList (double* block, double width, double height, SplineListOwner* owner);
