/*
 * Hands a parent's ray derivatives on to a child ray. The first pair is copied in every mode,
 * while the second pair is zeroed for shadow rays.
 */
#include "platform/glimra/sdk/ReflectDerivs.h"

#include "platform/glimra/sdk/GlimraContext.h"

namespace GlimraUtils {

namespace {

constexpr int kShadowRay = 2;

}  // namespace

void setReflectDerivs(const GlimraContext& parent, GlimraContext& child, const Vector&, int mode, double)
{
    child.rayDerivs[0] = parent.rayDerivs[0];
    child.rayDerivs[1] = parent.rayDerivs[1];
    const bool spread = mode != kShadowRay;
    child.rayDerivs[2] = spread ? parent.rayDerivs[2] : Vector(0, 0, 0);
    child.rayDerivs[3] = spread ? parent.rayDerivs[3] : Vector(0, 0, 0);
}

}  // namespace GlimraUtils
