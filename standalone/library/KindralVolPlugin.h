#pragma once

#include <cstdint>
#include <vector>

#include "standalone/library/KindralChannels.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/objectmodel/KindBases.h"

class VolumeShader;

namespace CGlimraBridge {
class Bridge;
class Illuminator;
}

namespace GlimraUtils {
class GlimraRenderer;
}

namespace Kindral {

class KindralRenderer;
class KindralSimInterface;

// "KindralisSimVol": shows the simulations of its "kindral_sim" list as one
// participating medium. Each frame it collects the bridges that are ready;
// each ray segment is marched through every simulation the ray may see in
// one integration, so overlapping simulations mix.
class KindralVolPlugin final : public KindralPlugin<GlimraUtils::GlimraVolumetric> {
public:
    using KindralPlugin::KindralPlugin;

protected:
    void renderBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void renderEnd(GlimraUtils::GlimraRenderer* renderer) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void shadeSegment(GlimraUtils::GlimraContext& context, double start, double end) override;
    float getScatterScale() override { return 1.0f; }
    float getDensityScale() override { return 1.0f; }

private:
    // The render channels one simulator asks for through its parameters.
    struct ChannelWants {
        int32_t normals = 0;
        int32_t zDepth = 0;  // 1 the renderer's z-depth channel, 2 the own one
        int32_t age = 0;
    };

    GlimraUtils::SegmentVolume* VolumePart();
    void RegisterChannels(GlimraUtils::GlimraRenderer* renderer);
    static ChannelWants WantsOf(PluginBase* plugin, double t);
    void SetChannelIndices(CGlimraBridge::Illuminator& illum, const ChannelWants& wanted) const;
    void CollectShaders(double t);
    // The ray time as the shaders take it: 0 without motion blur, else the
    // fraction of the shutter interval.
    float ShaderTime(double rayTime) const;

    std::vector<VolumeShader*> shaders;
    // Parallel to shaders, found once per frame instead of on every ray:
    // each shader's bridge, and the bridge as a stand-alone renderer (which
    // takes the ray times) or null.
    std::vector<CGlimraBridge::Bridge*> bridges;
    std::vector<KindralRenderer*> renderers;
    std::vector<KindralSimInterface*> interfaces;
    std::vector<ChannelWants> wants;  // parallel to interfaces
    CGlimraBridge::RenderChannelNormal normalsChannel;
    CGlimraBridge::RenderChannelZDepth zDepthChannel;
    CGlimraBridge::RenderChannelAge ageChannel;
    // The renderer's own z-depth channel in its channel list, or -1.
    int32_t rendererZDepth = -1;
    double frameTime = 0.0;
    double shutter = 0.0;
};

}  // namespace Kindral
