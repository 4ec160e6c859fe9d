#pragma once

#include "foundation/DVector.h"
#include "platform/glimra/sdk/LightInterface.h"

namespace GlimraUtils {

// A point light: colour times intensity over the squared distance, with
// shadow rays that pass semi-transparent hits.
class PointLight final : public LightInterface {
public:
    PointLight(const DVector& position, const Color& color, float intensity)
        : position(position), color(color), intensity(intensity)
    {
    }

    PluginBase* getPlugin() override { return nullptr; }
    Color illuminate(GlimraContext& context, BRDFSampler& brdf, void* extra) override;
    int32_t getNumEmissionSamples() override { return 0; }
    void sampleEmission(GlimraContext&, float) override {}

    DVector position;
    Color color;
    float intensity;
    bool castsShadows = true;
};

}  // namespace GlimraUtils
