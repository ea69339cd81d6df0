/*
 * Turns a mouse-drawn rectangle into a selection of spline coordinates, then moves or scales them
 * with it. The rectangle is kept in pixels while the points hold fractions of the area, so pixel
 * positions come from multiplying by its size and edits are divided by it before they reach
 * SplineEdits::mapCoordinates. spanTo comes first, then finishCreation, whose bounds drag and
 * resizeTo need. Selected coordinates are remembered by point id and looked up in the list again
 * when their positions are needed.
 */
#include "SquareMarking.h"

// The mutex is built on first use. None of the selection methods below lock it, so the caller has
// to hold it around them; being recursive, it can be taken again by a thread that already has it.
std::recursive_mutex& getSquareMarkingLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Only a pointer to the list is kept, so the list must outlive the selection. The area size is
// copied, so a later change of the editor's size doesn't reach it.
SquareMarking::SquareMarking (double mx, double my, SplinePointList& listToUse, double width, double height)
    : x (mx), y (my), anchorX (mx), anchorY (my), list (&listToUse), areaWidth (width), areaHeight (height)
{
}

template <typename Function>
void SquareMarking::forEachCoordinate (Function&& f) const
{
    for (int i = 0; i < list->size(); ++i)
    {
        const auto& p = (*list)[i];
        f (i, 0);

        if (p.usesControl1())
            f (i, 1);

        if (p.usesControl2())
            f (i, 2);
    }
}

juce::Point<double> SquareMarking::pixelsOf (const SplineOscillatorPoint& p, int which) const noexcept
{
    return { p.coordinateX (which) * areaWidth, p.coordinateY (which) * areaHeight };
}

void SquareMarking::findAndAddContainedPoints (bool fullHeight)
{
    items.clear();

    forEachCoordinate ([&] (int i, int which)
    {
        const auto& p = (*list)[i];
        const auto c = pixelsOf (p, which);
        const bool inside = c.x >= x && c.x <= x + w
                         && (fullHeight ? (c.y >= 0.0 && c.y <= areaHeight) : (c.y >= y && c.y <= y + h));

        if (! inside)
            return;

        // The coordinates of one point arrive one after another, so comparing with the last item
        // is enough to keep a single item per point.
        if (items.empty() || items.back().id != p.id)
            items.push_back ({ p.id });

        auto& item = items.back();
        (which == 0 ? item.point : (which == 1 ? item.control1 : item.control2)) = true;
    });
}

bool SquareMarking::isSelected (int id, int which) const noexcept
{
    for (const auto& item : items)
        if (item.id == id)
            return which == 0 ? item.point : (which == 1 ? item.control1 : item.control2);

    return false;
}

std::vector<juce::Point<double>> SquareMarking::getContainedSubPoints() const
{
    std::vector<juce::Point<double>> result;

    for (const auto& item : items)
    {
        const int i = list->indexOf (item.id);

        // A selected point may have left the list since it was selected; its id then has no index
        // and it is skipped.
        if (i < 0)
            continue;

        const auto& p = (*list)[i];

        if (item.point)
            result.push_back (pixelsOf (p, 0));

        if (item.control1)
            result.push_back (pixelsOf (p, 1));

        if (item.control2)
            result.push_back (pixelsOf (p, 2));
    }

    return result;
}

std::vector<juce::Point<double>> SquareMarking::getAllPoints() const
{
    std::vector<juce::Point<double>> result;
    forEachCoordinate ([&] (int i, int which) { result.push_back (pixelsOf ((*list)[i], which)); });
    return result;
}

int SquareMarking::getNumSelectedCoordinates() const noexcept
{
    int n = 0;

    for (const auto& item : items)
        n += (item.point ? 1 : 0) + (item.control1 ? 1 : 0) + (item.control2 ? 1 : 0);

    return n;
}

void SquareMarking::scalePoints (juce::Rectangle<double> from, juce::Rectangle<double> to, const SplineGrid& grid)
{
    const auto normalised = [this] (juce::Rectangle<double> r)
    {
        return SplineArea { r.getX() / areaWidth, r.getY() / areaHeight, r.getWidth() / areaWidth, r.getHeight() / areaHeight };
    };

    SplineEdits::mapCoordinates (*list, items, normalised (from), normalised (to), grid);
}

void SquareMarking::drag (double mx, double my, const SplineGrid& grid)
{
    // The first call stores the grab offset and moves nothing. Later calls reuse that offset while
    // moving stays true, so it must be false again before a new grab.
    if (! moving)
    {
        dragOffsetX = mx - x;
        dragOffsetY = my - y;
        moving = true;
        return;
    }

    // The inner jmax keeps the upper limit from falling below the lower one when the band is wider
    // than its bounds.
    double nx = juce::jlimit (bounds.getX(), juce::jmax (bounds.getX(), bounds.getRight() - w), mx - dragOffsetX);
    double ny = juce::jlimit (bounds.getY(), juce::jmax (bounds.getY(), bounds.getBottom() - h), my - dragOffsetY);

    // With the start or end point selected, the band is pinned to that side and can only move
    // vertically. The end point is tested last, so it wins when both are selected.
    if (list->size() > 0 && isSelected ((*list)[0].id, 0))
        nx = 0.0;

    if (list->size() > 0 && isSelected ((*list)[list->size() - 1].id, 0))
        nx = areaWidth - w;

    const juce::Rectangle<double> moved (nx, ny, w, h);

    if (bounds.contains (moved))
    {
        // The mapping needs the old rectangle, so x and y change only afterwards.
        scalePoints (getRectangle(), moved, grid);
        x = nx;
        y = ny;
    }
}

void SquareMarking::spanTo (double mx, double my)
{
    // The anchor stays fixed and the mouse may go to either side of it: anchor 100 and mouse 60
    // give x 60 and w 40.
    x = juce::jmin (anchorX, mx);
    y = juce::jmin (anchorY, my);
    w = std::abs (mx - anchorX);
    h = std::abs (my - anchorY);
    findAndAddContainedPoints (false);
}

void SquareMarking::resizeTo (double mx, double my, const SplineGrid& grid)
{
    mx = juce::jlimit (bounds.getX(), bounds.getRight(), mx);
    my = juce::jlimit (bounds.getY(), bounds.getBottom(), my);

    double left = x, top = y, right = x + w, bottom = y + h;
    const bool leftCorner = corner == 0 || corner == 2;
    const bool topCorner = corner == 0 || corner == 1;

    if (leftCorner)
    {
        // An edge that would come too close to the opposite one keeps its last position. With
        // right at 100, a mouse x of 90 leaves only 10 px, so left doesn't move.
        if (right - mx >= minimumSize)
            left = mx;
    }
    else if (mx - left >= minimumSize)
    {
        right = mx;
    }

    if (topCorner)
    {
        if (bottom - my >= minimumSize)
            top = my;
    }
    else if (my - top >= minimumSize)
    {
        bottom = my;
    }

    const juce::Rectangle<double> resized (left, top, right - left, bottom - top);

    if (bounds.contains (resized) && resized != getRectangle())
    {
        scalePoints (getRectangle(), resized, grid);
        x = left;
        y = top;
        w = right - left;
        h = bottom - top;
    }
}

void SquareMarking::finishCreation()
{
    if (list->size() == 0 || getNumSelectedCoordinates() < 2)
        return;

    double maxX = -1.0, minX = 10000.0, maxY = -1.0, minY = 10000.0;

    for (const auto& c : getContainedSubPoints())
    {
        if (c.x > maxX) maxX = c.x + 1.0;
        if (c.x < minX) minX = c.x - 1.0;
        if (c.y > maxY) maxY = c.y + 1.0;
        if (c.y < minY) minY = c.y - 1.0;
    }

    const auto all = getAllPoints();

    // Stretches the band vertically over unselected coordinates between its sides, because the
    // selection made at the end takes them in at any height.
    for (const auto& c : all)
    {
        if (c.x >= minX && c.x <= maxX && c.y >= 0.0 && c.y <= areaHeight)
        {
            if (c.y > maxY + 1.0) maxY = c.y + 1.0;
            if (c.y < minY - 1.0) minY = c.y - 1.0;
        }
    }

    // How far the band may move: up to 1 px before the nearest coordinates on either side.
    bounds = { 0.0, 0.0, areaWidth, areaHeight };

    for (const auto& c : all)
    {
        if (c.x <= minX && c.x >= bounds.getX())
            bounds.setX (c.x - 1.0);

        if (c.x >= maxX && c.x <= bounds.getRight())
            bounds.setRight (c.x + 1.0);
    }

    x = minX;
    y = minY;
    w = maxX - minX;
    h = maxY - minY;
    findAndAddContainedPoints (true);
}

int SquareMarking::cornerAt (double mx, double my) const noexcept
{
    const auto inSquare = [mx, my] (double left, double top)
    {
        return mx >= left && mx <= left + handleSize && my >= top && my <= top + handleSize;
    };

    // The handles lie outside the rectangle and touch its corners: with x and y at 100, handle 0
    // covers 85 to 100 both ways. The shared corner position also counts as inside in contains.
    if (inSquare (x - handleSize, y - handleSize)) return 0;
    if (inSquare (x + w, y - handleSize))          return 1;
    if (inSquare (x - handleSize, y + h))          return 2;
    if (inSquare (x + w, y + h))                   return 3;
    return -1;
}

bool SquareMarking::contains (double mx, double my) const noexcept
{
    return mx >= x && mx <= x + w && my >= y && my <= y + h;
}
