#pragma once

#include "foundation/Vector.h"

namespace GlimraUtils {

class GlimraContext;

// The ray differentials of a child ray leaving the parent's hit along dir:
// the child starts with the parent's footprint; a sampled direction (mode 0)
// keeps the parent's spread of directions, a shadow ray (mode 2) has none.
// distance is the child's maximum length.
void setReflectDerivs(const GlimraContext& parent, GlimraContext& child, const Vector& dir, int mode,
                      double distance);

}  // namespace GlimraUtils
