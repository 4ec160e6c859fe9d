#pragma once

#include <atomic>
#include <cstdint>

#include "render/foam/FoamShader.h"
#include "standalone/library/KindralRenderer.h"

namespace Kindral {

// The foam shader over the stand-alone volume renderer: textures are
// looked up with the direction the shader gives beside the point, and a
// sample writes the material-ID and screen-velocity render elements too.
class FoamRenderer final : public FoamShader<KindralRenderer> {
public:
    void SpinLock(std::atomic<uint32_t>* word) override;
    // Marches as the render thread of the ray's context, so that textures
    // are looked up on that thread's own context.
    int MarchShade(CGlimraBridge::RayData& rd, VolumeShader::Illuminator* illum, float time, int first) override;
    GlimraUtils::AColor SampleTexture(int map, const GlimraUtils::Vector& direction,
                                      const GlimraUtils::Vector& p) const override;
    void WriteOwnRenderElements(CGlimraBridge::Illuminator& illum, const CGlimraBridge::RayData& rd,
                                float weight) const override;
};

}  // namespace Kindral
