#pragma once

#include "foundation/DVector.h"
#include "foundation/Vector.h"

namespace GlimraUtils {

// A pinhole camera: position, the point it looks at, the up direction and
// the horizontal field of view.
struct PinholeCamera {
    DVector position{0, 0, -10};
    Vector target{0, 0, 0};
    Vector up{0, 1, 0};
    float horizontalFovDegrees = 45.0f;

    // The unit direction through image point (px, py) of a width x height
    // image, pixel centres at half-integers, y down.
    Vector DirectionThrough(double px, double py, int width, int height) const;
};

}  // namespace GlimraUtils
