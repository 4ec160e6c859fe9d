#pragma once

#include "platform/glimra/sdk/LightInterface.h"
#include "platform/maxsdk/sdk/LightObject.h"

namespace GlimraUtils {

// A host light that offers the renderer no light of its own kind, as a
// light of the render core: a point source at the descriptor's position
// whose light is what the descriptor answers at the hit, shadowed by the
// renderer's own shadow rays, so that it lights the renderer's volumes.
class StandardRenderLight final : public LightInterface {
public:
    explicit StandardRenderLight(ObjLightDesc& desc) : desc_(desc) {}

    PluginBase* getPlugin() override { return nullptr; }
    Color illuminate(GlimraContext& context, BRDFSampler& brdf, void* extra) override;
    int32_t getNumEmissionSamples() override { return 0; }
    void sampleEmission(GlimraContext&, float) override {}

private:
    ObjLightDesc& desc_;
};

}  // namespace GlimraUtils
