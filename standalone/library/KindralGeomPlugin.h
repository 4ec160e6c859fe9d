#pragma once

#include "standalone/library/KindralChannels.h"
#include "standalone/library/KindralPlugin.h"
#include "standalone/objectmodel/KindBases.h"

namespace GlimraUtils {
class GlimraRenderer;
}

namespace Kindral {

// "KindralisSimGeom": the simulator of "kindral_sim" as a primitive of the
// scene, one render instance per node that uses it, with the particle-age
// render channel when the simulator asks for it.
class KindralGeomPlugin final : public KindralPlugin<GlimraUtils::GlimraStaticGeomSource> {
public:
    using KindralPlugin::KindralPlugin;

    const CGlimraBridge::RenderChannelAge& AgeChannel() const { return ageChannel; }

protected:
    PluginBase* newInstance(const GlimraUtils::InstanceArguments& arguments) override;
    void deleteInstance(PluginBase* instance) override;
    void renderBegin(GlimraUtils::GlimraRenderer* renderer) override;
    void frameBegin(GlimraUtils::GlimraRenderer* renderer) override;

private:
    void Report(const char* text) const;
    // "Kindralis_age" joins the render's channels when the simulator's
    // "part_age" is 1.
    void RegisterAgeChannel(GlimraUtils::GlimraRenderer* renderer);

    GlimraUtils::GlimraRenderer* renderer = nullptr;
    PluginBase* simulator = nullptr;
    CGlimraBridge::RenderChannelAge ageChannel;
};

}  // namespace Kindral
