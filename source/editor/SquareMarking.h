#pragma once

#include "spline/SplineEdits.h"

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <vector>

/** Guards every selection while it is made, changed, painted or used for deletion. Process-wide,
    recursive; message thread. */
std::recursive_mutex& getSquareMarkingLock();

/**
    The rubber-band selection of the spline editor: a rectangle, in the editor's pixels, and the
    points and control points it holds (by point id). Drawn out with the mouse, it becomes a vertical
    band of the spline on release; it can then be moved sideways (up to the nearest coordinates
    outside it) or scaled by its corners, which maps the selected coordinates through
    SplineEdits::mapCoordinates.

    Plain data and arithmetic over the editor's point list and its size; message thread (or a test).
*/
class SquareMarking
{
public:
    /** Least size of a resized selection, and the size of a corner handle, in pixels. */
    static constexpr double minimumSize = 15.0, handleSize = 15.0;

    /** A selection being drawn out from (x, y) over a list shown in an area of width x height pixels. */
    SquareMarking (double x, double y, SplinePointList& list, double width, double height);

    /** Selects the coordinates inside the rectangle (at any height when fullHeight). */
    void findAndAddContainedPoints (bool fullHeight);

    /** Pixel positions of the selected coordinates, and of every coordinate of the spline. */
    std::vector<juce::Point<double>> getContainedSubPoints() const;
    std::vector<juce::Point<double>> getAllPoints() const;

    /** Number of selected coordinates. */
    int getNumSelectedCoordinates() const noexcept;

    /** Maps the selected coordinates from one rectangle (pixels) to another. */
    void scalePoints (juce::Rectangle<double> from, juce::Rectangle<double> to, const SplineGrid& grid);

    /** Moves the selection with the mouse (the first call only notes where it was grabbed). */
    void drag (double mx, double my, const SplineGrid& grid);

    /** Drawing out: the rectangle spanned by the anchor and the mouse; selects what it holds. */
    void spanTo (double mx, double my);

    /** Resizing by the grabbed corner towards the mouse (held in bounds, never below 15 px). */
    void resizeTo (double mx, double my, const SplineGrid& grid);

    /** On release after drawing out: becomes the vertical band between the outermost selected
        coordinates and finds how far it may move. Needs at least two selected coordinates. */
    void finishCreation();

    /** The corner handle (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) at a position, or -1. */
    int cornerAt (double mx, double my) const noexcept;

    /** True when the position is inside the rectangle, edges included. */
    bool contains (double mx, double my) const noexcept;

    juce::Rectangle<double> getRectangle() const noexcept { return { x, y, w, h }; }
    juce::Rectangle<double> getBounds() const noexcept { return bounds; }
    const std::vector<SelectedCoordinates>& getItems() const noexcept { return items; }

    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    bool creating = true;
    juce::Rectangle<double> bounds;
    double anchorX = 0.0, anchorY = 0.0;
    bool resizing = false, moving = false;
    double dragOffsetX = 0.0, dragOffsetY = 0.0;
    int corner = 0;

private:
    /** Calls f (index, which) for every coordinate of the spline from the start to the end point. */
    template <typename Function>
    void forEachCoordinate (Function&& f) const;

    bool isSelected (int id, int which) const noexcept;
    juce::Point<double> pixelsOf (const SplineOscillatorPoint& p, int which) const noexcept;

    SplinePointList* list;
    double areaWidth, areaHeight;
    std::vector<SelectedCoordinates> items;
};
