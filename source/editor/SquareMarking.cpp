#include "SquareMarking.h"

std::recursive_mutex& getSquareMarkingLock()
{
    static std::recursive_mutex lock;
    return lock;
}

SquareMarking::SquareMarking (double mx, double my, SplineOscillatorPoint* first)
    : x (mx), y (my), anchorX (mx), anchorY (my), firstPoint (first)
{
}

template <typename Function>
void SquareMarking::forEachCoordinate (Function&& f) const
{
    for (auto* p = firstPoint; p != nullptr; p = p->getNext())
    {
        f (p, 0);

        if (p->usesControl1())
            f (p, 1);

        if (p->usesControl2())
            f (p, 2);

        if (p->isEnd())
            break;
    }
}

void SquareMarking::findAndAddContainedPoints (bool fullHeight)
{
    items.clear();
    const double areaHeight = firstPoint != nullptr ? firstPoint->height : 0.0;

    forEachCoordinate ([&] (SplineOscillatorPoint* p, int which)
    {
        const double cx = p->coordinateX (which), cy = p->coordinateY (which);
        const bool inside = cx >= x && cx <= x + w
                         && (fullHeight ? (cy >= 0.0 && cy <= areaHeight) : (cy >= y && cy <= y + h));

        if (! inside)
            return;

        if (items.empty() || items.back().point != p)
            items.push_back ({ p });

        auto& item = items.back();
        (which == 0 ? item.pointSelected : (which == 1 ? item.control1Selected : item.control2Selected)) = true;
    });
}

bool SquareMarking::isSelected (const SplineOscillatorPoint* point, int which) const noexcept
{
    for (const auto& item : items)
        if (item.point == point)
            return which == 0 ? item.pointSelected : (which == 1 ? item.control1Selected : item.control2Selected);

    return false;
}

std::vector<juce::Point<double>> SquareMarking::getContainedSubPoints() const
{
    std::vector<juce::Point<double>> result;

    for (const auto& item : items)
    {
        if (item.pointSelected)
            result.push_back ({ item.point->x, item.point->y });

        if (item.control1Selected)
            result.push_back ({ item.point->control1X, item.point->control1Y });

        if (item.control2Selected)
            result.push_back ({ item.point->control2X, item.point->control2Y });
    }

    return result;
}

std::vector<juce::Point<double>> SquareMarking::getAllPoints() const
{
    std::vector<juce::Point<double>> result;
    forEachCoordinate ([&] (SplineOscillatorPoint* p, int which) { result.push_back ({ p->coordinateX (which), p->coordinateY (which) }); });
    return result;
}

int SquareMarking::getNumSelectedCoordinates() const noexcept
{
    int n = 0;

    for (const auto& item : items)
        n += (item.pointSelected ? 1 : 0) + (item.control1Selected ? 1 : 0) + (item.control2Selected ? 1 : 0);

    return n;
}

void SquareMarking::scalePoints (juce::Rectangle<double> from, juce::Rectangle<double> to)
{
    if (from.getWidth() <= 0.0 || from.getHeight() <= 0.0)
        return;

    const auto map = [&] (double& cx, double& cy)
    {
        cx = to.getX() + (cx - from.getX()) / from.getWidth() * to.getWidth();
        cy = to.getY() + (cy - from.getY()) / from.getHeight() * to.getHeight();
    };

    for (auto& item : items)
    {
        auto* p = item.point;

        if (item.pointSelected)
        {
            // The start and the end stay at the edges: only their heights follow the selection.
            const double keptX = p->x;
            map (p->x, p->y);

            if (p->isFirst() || p->isEnd())
                p->x = keptX;
        }

        if (item.control1Selected)
            map (p->control1X, p->control1Y);

        if (item.control2Selected)
            map (p->control2X, p->control2Y);
    }

    // Through the point operations, which link the start and the end and repair what they repair.
    for (auto& item : items)
    {
        auto* p = item.point;

        if (item.pointSelected)
        {
            p->setX (p->x, 0);
            p->setY (p->y, 0);
        }

        if (item.control1Selected)
        {
            p->setControlX (p->control1X);
            p->setY (p->control1Y, 1);
        }

        if (item.control2Selected)
        {
            p->setX (p->control2X, 2);
            p->setY (p->control2Y, 2);
        }
    }

    if (firstPoint != nullptr)
        firstPoint->updateParamsValues();
}

void SquareMarking::drag (double mx, double my)
{
    if (! moving)
    {
        dragOffsetX = mx - x;
        dragOffsetY = my - y;
        moving = true;
        return;
    }

    double nx = juce::jlimit (bounds.getX(), juce::jmax (bounds.getX(), bounds.getRight() - w), mx - dragOffsetX);
    double ny = juce::jlimit (bounds.getY(), juce::jmax (bounds.getY(), bounds.getBottom() - h), my - dragOffsetY);

    if (firstPoint != nullptr && isSelected (firstPoint, 0))
        nx = 0.0;

    if (firstPoint != nullptr && firstPoint->end != nullptr && isSelected (firstPoint->end, 0))
        nx = firstPoint->width - w;

    const juce::Rectangle<double> moved (nx, ny, w, h);

    if (bounds.contains (moved))
    {
        scalePoints (getRectangle(), moved);
        x = nx;
        y = ny;
    }
}

void SquareMarking::spanTo (double mx, double my)
{
    x = juce::jmin (anchorX, mx);
    y = juce::jmin (anchorY, my);
    w = std::abs (mx - anchorX);
    h = std::abs (my - anchorY);
    findAndAddContainedPoints (false);
}

void SquareMarking::resizeTo (double mx, double my)
{
    mx = juce::jlimit (bounds.getX(), bounds.getRight(), mx);
    my = juce::jlimit (bounds.getY(), bounds.getBottom(), my);

    double left = x, top = y, right = x + w, bottom = y + h;
    const bool leftCorner = corner == 0 || corner == 2;
    const bool topCorner = corner == 0 || corner == 1;

    if (leftCorner)
    {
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
        scalePoints (getRectangle(), resized);
        x = left;
        y = top;
        w = right - left;
        h = bottom - top;
    }
}

void SquareMarking::finishCreation()
{
    if (firstPoint == nullptr || getNumSelectedCoordinates() < 2)
        return;

    double maxX = -1.0, minX = 10000.0, maxY = -1.0, minY = 10000.0;

    for (const auto& c : getContainedSubPoints())
    {
        if (c.x > maxX) maxX = c.x + 1.0;
        if (c.x < minX) minX = c.x - 1.0;
        if (c.y > maxY) maxY = c.y + 1.0;
        if (c.y < minY) minY = c.y - 1.0;
    }

    const double areaWidth = firstPoint->width, areaHeight = firstPoint->height;
    const auto all = getAllPoints();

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
