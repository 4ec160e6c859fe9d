#pragma once

#include <cstdint>

#include "platform/glimra/sdk/MappedSurface.h"
#include "render/base/ShadeInterfaces.h"
#include "standalone/library/KindralSimInterface.h"
#include "standalone/objectmodel/BaseInstance.h"
#include "standalone/objectmodel/BaseShadeData.h"

namespace GlimraUtils {
class GlimraRenderer;
}

namespace Kindral {

class KindralRenderer;

// The render instance of "KindralisSimGeom" for one scene node: each frame
// it places the simulator's grid by the node's transforms and registers the
// simulator's bridge with the renderer as a primitive, shaded through this
// instance's shade data. A node whose transforms differ from the ones the
// simulator already holds (another node uses it) gets a private duplicate
// of the simulator, which the instance owns.
class KindralInstance final : public GlimraUtils::BaseInstance {
public:
    KindralInstance(const GlimraUtils::InstanceArguments& arguments, PluginBase* simulator);
    ~KindralInstance() override;

    void beginFrame(void* renderer, const GlimraUtils::TraceTransform* transforms, void* const* pointers,
                    int32_t n) override;
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    GlimraUtils::BaseShadeData& ShadeData() { return shadeData; }
    PluginBase* Simulator() const { return simulator; }
    bool OwnsDuplicate() const { return ownsDuplicate; }
    KindralRenderer* Bridge() const { return bridge; }
    // The shade flag of a hit: 0 when the renderer turned shading off for
    // the instance, else the bridge's answer for the hit's ray.
    int32_t ShadeFlag(const GlimraUtils::GlimraContext& context) const;
    // The world position of a hit; zero without a bridge.
    GlimraUtils::Vector SurfacePosition(const GlimraUtils::GlimraContext& context) const;

private:
    // The shade data the bridge carries: the base's answers, with this
    // instance's mapped surface.
    class InstanceShadeData final : public GlimraUtils::BaseShadeData {
    public:
        explicit InstanceShadeData(KindralInstance& owner) : BaseShadeData(owner), instance(owner) {}
        PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    private:
        KindralInstance& instance;
    };
    struct MappedPart final : GlimraUtils::MappedSurfaceInterface {
        explicit MappedPart(KindralInstance& i) : instance(i) {}
        PluginBase* getPlugin() override { return &instance; }
        // Identity axes about the hit's world position.
        GlimraUtils::Transform getLocalUVWTransform(const GlimraUtils::GlimraContext& context) override;
        KindralInstance& instance;
    };

    // The simulator this node may render, duplicated when its transforms are
    // another node's; false when there is no geometry this frame.
    bool PlaceSimulator(GlimraUtils::GlimraRenderer& renderer, const GlimraUtils::Transform& start,
                        const GlimraUtils::Transform& end);
    bool Duplicate(GlimraUtils::GlimraRenderer& renderer, const GlimraUtils::Transform& start,
                   const GlimraUtils::Transform& end);
    void RegisterBridge(GlimraUtils::GlimraRenderer& renderer);
    void ReleaseDuplicate();

    GlimraUtils::GlimraRenderer* renderer = nullptr;
    PluginBase* simulator;
    KindralSimInterface* sim = nullptr;
    KindralRenderer* bridge = nullptr;
    const NodeFrames* transforms = nullptr;
    bool ownsDuplicate = false;
    // Once the host could not make the duplicate, the node renders nothing.
    bool lostSimulator = false;
    InstanceShadeData shadeData{*this};
    MappedPart mappedPart{*this};
};

}  // namespace Kindral
