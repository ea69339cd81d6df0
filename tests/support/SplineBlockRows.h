#pragma once

#include "spline/SplineParameterBlock.h"

#include <array>
#include <vector>

// Spline blocks written point by point, for the point-model and editor tests.
namespace splinerows
{
    using Block = std::array<double, kSplineBlockSize>;

    inline double& field (Block& b, int slot, int f) { return b[(size_t) splineFieldIndex (slot, f)]; }

    /** One point: its type, and x, y and the two controls, normalised. */
    struct PointRow { SplinePointType type; double x, y, c1x = 0, c1y = 0, c2x = 0, c2y = 0; };

    /** A block holding the given points from slot 0 on; the other slots are empty. */
    inline Block makeBlock (const std::vector<PointRow>& points)
    {
        Block b {};

        for (int slot = 0; slot < kNumSplineSlots; ++slot)
            field (b, slot, kFieldPointType) = encodeSplineInteger (toInt (SplinePointType::NoPoint));

        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto& p = points[i];
            const int slot = (int) i;
            field (b, slot, kFieldX) = p.x;
            field (b, slot, kFieldY) = p.y;
            field (b, slot, kFieldControl1X) = p.c1x;
            field (b, slot, kFieldControl1Y) = p.c1y;
            field (b, slot, kFieldControl2X) = p.c2x;
            field (b, slot, kFieldControl2Y) = p.c2y;
            field (b, slot, kFieldPointType) = encodeSplineInteger (toInt (p.type));
        }

        return b;
    }
}
