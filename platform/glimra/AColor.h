#pragma once

#include "foundation/Color.h"

namespace GlimraUtils {

// A colour with its alpha.
struct AColor {
    Color color{0, 0, 0};
    float alpha = 0.0f;
};

}  // namespace GlimraUtils
