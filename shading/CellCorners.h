#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/IntPoint.h"
#include "foundation/Vector.h"
#include "shading/AxisRules.h"

// The corner rule of the per-cell buffers (light cache, displacement grids):
// clamped axes where a point on or beyond the last cell centre lies on the
// upper border and takes no upper corner at all, so nothing outside the grid
// is ever touched.
struct BorderAxis {
    int32_t cell;
    float fraction;
    bool upperBorder;

    static BorderAxis Of(float c, int32_t n)
    {
        c = NanToZero(c);
        if (c >= float(n - 1))
            return {n - 1, 0.0f, true};
        if (c < 0.0f)
            return {0, 0.0f, n == 1};  // an axis of one cell has no upper corner, even at weight 0
        const int32_t cell = int32_t(c);
        return {cell, c - float(cell), false};
    }
};

// Calls visit(cell, index, weight) for the corners of p in the order x
// fastest, then y, then z, skipping the upper corners along a border axis.
template <class Visit>
void ForEachCellCorner(const GlimraUtils::Vector& p, const IntPoint& n, Visit&& visit)
{
    const BorderAxis axis[3] = {BorderAxis::Of(p.x, n.x), BorderAxis::Of(p.y, n.y), BorderAxis::Of(p.z, n.z)};
    for (int c = 0; c < 8; ++c) {
        const int up[3] = {c & 1, (c >> 1) & 1, c >> 2};
        if ((up[0] && axis[0].upperBorder) || (up[1] && axis[1].upperBorder) || (up[2] && axis[2].upperBorder))
            continue;
        float weight = 1.0f;
        for (int a = 0; a < 3; ++a)
            weight *= up[a] ? axis[a].fraction : 1.0f - axis[a].fraction;
        const IntPoint cell(axis[0].cell + up[0], axis[1].cell + up[1], axis[2].cell + up[2]);
        visit(cell, ptrdiff_t(cell.x) + ptrdiff_t(n.x) * (cell.y + ptrdiff_t(n.y) * cell.z), weight);
    }
}
