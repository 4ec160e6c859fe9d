#pragma once

#include <cstdint>
#include <vector>

#include "standalone/library/KindralPlugin.h"
#include "standalone/objectmodel/KindBases.h"

class VolumeShader;

namespace GlimraUtils {
class GlimraRenderer;
}

namespace Kindral {

class KindralSimInterface;

// "KindralisSimVol": shows the simulations of its "kindral_sim" list as one
// participating medium. Each frame it collects the bridges that are ready;
// each ray segment is marched through every simulation the ray may see in
// one integration, so overlapping simulations mix.
class KindralVolPlugin final : public KindralPlugin<GlimraUtils::GlimraVolumetric> {
public:
    using KindralPlugin::KindralPlugin;

    int32_t ShaderCount() const { return int32_t(shaders.size()); }

protected:
    void renderBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void renderEnd(GlimraUtils::GlimraRenderer* renderer) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void shadeSegment(GlimraUtils::GlimraContext& context, double start, double end) override;
    float getScatterScale() override { return 1.0f; }
    float getDensityScale() override { return 1.0f; }

private:
    GlimraUtils::SegmentVolume* VolumePart();
    void CollectShaders(double t);
    // The ray time as the shaders take it: 0 without motion blur, else the
    // fraction of the shutter interval.
    float ShaderTime(double rayTime) const;

    std::vector<VolumeShader*> shaders;
    std::vector<KindralSimInterface*> interfaces;
    double frameTime = 0.0;
    double shutter = 0.0;
};

}  // namespace Kindral
