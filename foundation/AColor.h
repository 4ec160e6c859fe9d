#pragma once

#include "foundation/Color.h"

namespace GlimraUtils {

// A colour with its alpha, as texture maps return it: four floats, zero
// unless given.
struct AColor {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    AColor() = default;
    AColor(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    AColor(const Color& c, float a) : r(c.r), g(c.g), b(c.b), a(a) {}

    // The mean of the three colour components, the way a map's colour is
    // read as one scalar.
    float Average() const { return (r + g + b) * 0.33333334f; }
};

}  // namespace GlimraUtils
