#pragma once

#include "spline/SplineParameterBlock.h"

#include <array>
#include <functional>
#include <vector>

/** One modulation group of a point: carried data, never changing the sound (see the block's notes). */
struct PointModulation
{
    int direction = 0;   ///< 0 off, 1 horizontal, 2 vertical
    int shape = 0;
    double amount = 0.0; ///< the full amount: a fraction of the width (horizontal) or height (vertical)
    double rate = 0.0;
    int speedMode = 0;

    bool operator== (const PointModulation& other) const noexcept
    {
        return direction == other.direction && shape == other.shape && amount == other.amount
            && rate == other.rate && speedMode == other.speedMode;
    }
};

/**
    One point of a spline being edited, normalised: x from 0 (the start) to 1 (the end), y from 0
    (the top, the envelope's 1) to 1 (the bottom, its 0), as the block stores them. Its controls are
    used by quadratic (control 1) and cubic (both) points.

    Plain data; the operations that keep a list of them sane are in SplineEdits.
*/
struct SplineOscillatorPoint
{
    SplinePointType type = SplinePointType::Start;
    double x = 0.0, y = 0.0;
    double control1X = 0.0, control1Y = 0.0, control2X = 0.0, control2Y = 0.0;
    std::array<PointModulation, 3> modulation {}; ///< the point, control 1, control 2

    /** Names the point while it is edited, whatever its place in the list: a selection or a menu
        keeps it across edits that insert or remove others. Not stored in the block. */
    int id = 0;

    /** A coordinate by which: 0 the point, 1 control 1, 2 control 2. */
    double coordinateX (int which) const noexcept { return which == 0 ? x : (which == 1 ? control1X : control2X); }
    double coordinateY (int which) const noexcept { return which == 0 ? y : (which == 1 ? control1Y : control2Y); }

    /** Whether the type uses control 1 / control 2. */
    bool usesControl1() const noexcept { return type == SplinePointType::Quadratic || type == SplinePointType::Cubic; }
    bool usesControl2() const noexcept { return type == SplinePointType::Cubic; }
};

/**
    A spline as it is edited: the start point first, the end point last (at x = 1 and at the start
    point's height), every point and its controls in horizontal order and inside [0, 1], at most
    sixteen points. The edit functions keep these rules; a move that would break them is ignored,
    not clamped.
*/
struct SplinePointList
{
    /** Most points a list may hold. */
    static constexpr int maxPoints = kNumSplineSlots;

    std::vector<SplineOscillatorPoint> points;
    int nextId = 1; ///< the id the next new point gets

    int size() const noexcept { return (int) points.size(); }
    SplineOscillatorPoint& operator[] (int index) noexcept { return points[(size_t) index]; }
    const SplineOscillatorPoint& operator[] (int index) const noexcept { return points[(size_t) index]; }

    /** The index of the point with an id, or -1. */
    int indexOf (int id) const noexcept;

    /** Whether the point at index is the start or the end. */
    bool isFirst (int index) const noexcept { return index == 0; }
    bool isEnd (int index) const noexcept { return index == size() - 1; }

    /** Inserts a point of a type after index, with a new id; returns its index. */
    int insertAfter (int index, SplinePointType type);

    /** Removes the point at index. */
    void remove (int index);
};

/** The grid of an editor with grid lock on: x snaps to 1/32 of the width, y to 1/16 of the height. */
struct SplineGrid
{
    /** One step of the grid, in normalised coordinates. */
    static constexpr double stepX = 1.0 / 32.0, stepY = 1.0 / 16.0;

    bool locked = false;

    double snapX (double x) const noexcept;
    double snapY (double y) const noexcept;
};

/** Uniform random numbers in [0, 1], for the coordinates of new points. */
using SplineRandom = std::function<double()>;

/** A uniform random number in [0, 1] from the C library's rand(): what the editor gives new points. */
double splineRandom() noexcept;
