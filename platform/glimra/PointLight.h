#pragma once

#include <functional>

#include "foundation/DVector.h"
#include "platform/glimra/sdk/LightInterface.h"

namespace GlimraUtils {

// The light of a point source at position reflected by brdf at the
// context's hit, with a shadow ray that passes semi-transparent hits when
// castsShadows. unlitAt gives the source's unshadowed light along the unit
// direction towards it at the distance.
using UnlitLight = std::function<Color(const Vector& towards, double distance)>;
Color IlluminateFromPoint(GlimraContext& context, BRDFSampler& brdf, const DVector& position, bool castsShadows,
                          const UnlitLight& unlitAt);

// A point light: colour times intensity over the squared distance, with
// shadow rays that pass semi-transparent hits.
class PointLight final : public LightInterface {
public:
    PointLight(const DVector& position, const Color& color, float intensity)
        : position(position),
          color(color),
          intensity(intensity)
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
