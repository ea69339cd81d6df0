#pragma once

#include "spline/SplineOscillatorPoint.h"

#include <vector>

/** A rectangle in normalised spline coordinates. */
struct SplineArea
{
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

/** The coordinates of one point a selection holds. */
struct SelectedCoordinates
{
    int id = 0;
    bool point = false, control1 = false, control2 = false;
};

/**
    The edits of a spline: plain functions on a list of normalised points, with the grid and the
    random numbers passed in. The editor converts between its pixels and these coordinates and calls
    them; tests call them directly. "which" names a coordinate of a point: 0 the point, 1 control 1,
    2 control 2.

    Every function keeps the list's rules (see SplinePointList): a move that would break them is
    ignored and reported as not taken. Nothing here writes a block: writeBlock does, once the edit
    is done.
*/
namespace SplineEdits
{
    //==============================================================================================
    // Blocks

    /** Builds the list of a block: the block's own points when it holds a valid spline (entries 0
        to 479 all in [0, 1], slot 1 not at slot 0's x, an end besides the start), else the default
        shape. Entries of 0 to 479 outside [0, 1] are clamped in the block first. A null block gives
        the default shape. The caller writes the list back (writeBlock). */
    SplinePointList readBlock (double* block, const SplineGrid& grid, const SplineRandom& random);

    /** True when readBlock would keep the block's own points: it holds a valid spline as described
        there. A loaded or pasted shape that does not is refused rather than replaced by the default. */
    bool holdsValidSpline (const double* block);

    /** The default shape: a start and an end at one random height, a linear point at half the width
        at another, and a cubic end segment. */
    SplinePointList defaultShape (const SplineGrid& grid, const SplineRandom& random);

    /** Writes the list into a block (after checking it, point by point): its points' slots, empty
        slots after the end, an empty control-1 rate filled in (in the list too), and entries 0 to 479
        held within [0, 1]. */
    void writeBlock (SplinePointList& list, double* block);

    //==============================================================================================
    // Checks

    /** Checks, and where it can repairs, the list from the point at index to the end; true only
        when all of it is valid. A repair ends the pass with false. */
    bool sanityCheckAndFix (SplinePointList& list, int index = 0);

    /** Shrinks a point's horizontal modulation that would reach beyond its limits, or switches it off. */
    void makeSureModulationWithinLimits (SplinePointList& list, int index);

    /** The interval in which a coordinate of a point may be dragged. */
    void getHorizontalModulationLimits (const SplinePointList& list, int index, int which, double& low, double& high);

    //==============================================================================================
    // Moves

    /** Moves a coordinate horizontally, snapped to the grid; ignored when the move would break the
        list's order or leave [0, 1] (the start and the end never move sideways). Returns whether it
        was taken. */
    bool setX (SplinePointList& list, int index, double x, int which, const SplineGrid& grid);

    /** Moves control 1 horizontally, unsnapped; then checks the point. Returns whether it was taken. */
    bool setControlX (SplinePointList& list, int index, double x);

    /** Moves a coordinate vertically, snapped to the grid; ignored outside [0, 1]. The start and the
        end share their height. Returns whether it was taken. */
    bool setY (SplinePointList& list, int index, double y, int which, const SplineGrid& grid);

    /** A coordinate dragged to (x, y), as the mouse drags it: a height beyond the area's top or
        floor is held at that edge; a move across the neighbouring coordinates is ignored, as setX
        ignores it. */
    void dragCoordinate (SplinePointList& list, int index, int which, double x, double y, const SplineGrid& grid);

    /** Maps the selected coordinates from one area to another (the start and the end keep their
        x), then moves each through setX/setY as a drag would. Nothing happens for an empty source
        area. */
    void mapCoordinates (SplinePointList& list, const std::vector<SelectedCoordinates>& selection,
                         SplineArea from, SplineArea to, const SplineGrid& grid);

    //==============================================================================================
    // Points

    /** Inserts a point of a type with random coordinates within its limits after the point at index
        (the end: the new point becomes the end); returns its index. */
    int addPointAfter (SplinePointList& list, int index, SplinePointType type, const SplineGrid& grid,
                       const SplineRandom& random);

    /** Deletes a point (which 0) or one of its controls, by the rules of its type: a point's curve
        passes to its neighbour, a deleted control turns a cubic quadratic and a quadratic linear.
        The end point cannot be deleted, nor the start. Returns whether the list changed. */
    bool deleteCoordinate (SplinePointList& list, int index, int which);

    /** A double-click on empty space at (x, y): bends the segment there (a line becomes a
        quadratic, a quadratic a cubic) or splits a cubic segment with a new point. Returns whether
        the list changed. */
    bool insertAt (SplinePointList& list, double x, double y, const SplineGrid& grid);

    /** A double-click on a coordinate of the point at index: control 2 of a cubic splits it into a
        quadratic up to that control and a line; control 1 is deleted and a linear point takes its
        place at (x, y); a point is deleted. */
    void doubleClickCoordinate (SplinePointList& list, int index, int which, double x, double y,
                                const SplineGrid& grid, const SplineRandom& random);

    //==============================================================================================
    // Transforms of the whole spline. Each keeps the list's rules (the start and the end share their
    // height); a refused one leaves the list as it was.

    /** Turns the envelope upside down: every height h becomes 1 - h. */
    void invert (SplinePointList& list);

    /** Plays the envelope backwards: every x becomes 1 - x, each segment keeping its curve. */
    void reverse (SplinePointList& list);

    /** Moves the envelope right by step (0 < step < 1), what leaves the end coming back at the start.
        The curve is cut where it crosses 1 - step, unless a point lies there; refused (false) when
        the cut would need a point beyond the most a list holds. */
    bool shiftRight (SplinePointList& list, double step = SplineGrid::stepX);

    /** Puts two cycles of the envelope into one; refused (false) when they would need more points
        than a list holds. */
    bool doubleCycles (SplinePointList& list);

    /** Leaves the start and a straight line to the end at the start's height. */
    void flatten (SplinePointList& list);

    /** Moves the selected coordinates by (dx, dy) as a drag of the selection would (see
        mapCoordinates); nothing moves beyond [0, 1]. */
    void nudge (SplinePointList& list, const std::vector<SelectedCoordinates>& selection, double dx, double dy,
                const SplineGrid& grid);
}
