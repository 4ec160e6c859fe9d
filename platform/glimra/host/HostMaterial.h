#pragma once

#include "foundation/Color.h"
#include "platform/glimra/sdk/InstanceCallbacks.h"

namespace GlimraUtils {

class RenderLights;

// A diffuse host material: opaque in its colour, lit by every light of
// the render through the light's own render-time descriptor, which it asks
// with the host shade context of the hit; a standard light's shadows are
// the renderer's shadow rays, which cross the renderer's volumes.
class HostMaterial final : public ShadingObject {
public:
    HostMaterial(const Color& colour, const RenderLights& lights) : colour(colour), lights(lights) {}
    void shade(GlimraContext& context) override;
    int32_t query(void*) override { return 0; }

    const Color colour;

private:
    const RenderLights& lights;
};

}  // namespace GlimraUtils
