/*
 * Finds, inserts and removes points of an edited spline and snaps coordinates to the editing grid.
 */
#include "SplineOscillatorPoint.h"

#include <cmath>
#include <cstdlib>

int SplinePointList::indexOf (int id) const noexcept
{
    for (int i = 0; i < size(); ++i)
        if (points[(size_t) i].id == id)
            return i;

    return -1;
}

int SplinePointList::insertAfter (int index, SplinePointType type)
{
    SplineOscillatorPoint point;
    point.type = type;
    // The counter only grows here, so the id of a removed point is not given out again.
    point.id = nextId++;
    points.insert (points.begin() + (index + 1), point);
    return index + 1;
}

void SplinePointList::remove (int index)
{
    points.erase (points.begin() + index);
}

//==================================================================================================
double SplineGrid::snapX (double x) const noexcept
{
    // Rounded half away from zero.
    return locked ? std::round (x / stepX) * stepX : x;
}

double SplineGrid::snapY (double y) const noexcept
{
    // With stepY = 0.0625, 0.3 is 4.8 steps, which rounds to 5 and gives 0.3125.
    return locked ? std::round (y / stepY) * stepY : y;
}

double splineRandom() noexcept
{
    return (double) std::rand() / 2147483647.0;
}
