#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

// The length of the part of the ray o + t d (t >= 0) inside the axis-aligned
// box [lo, hi], in units of |d|; 0 when the ray misses it. The analytic
// reference the volume renderers' chord tests compare against.
inline double RayBoxChord(const double o[3], const double d[3], const double lo[3], const double hi[3])
{
    double near = 0.0, far = 1e30;
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < 1e-12) {
            if (o[i] < lo[i] || o[i] > hi[i])
                return 0.0;
            continue;
        }
        double a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
        if (a > b)
            std::swap(a, b);
        near = std::max(near, a);
        far = std::min(far, b);
    }
    return far > near ? far - near : 0.0;
}
