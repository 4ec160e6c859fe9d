/*
 * Ties one scene node to a simulator, frame by frame. beginFrame compares the node's first and
 * last transforms with those the simulator holds, then claims it, shares it or has the host make a
 * duplicate, and registers the resulting bridge as geometry. Shading queries use the bridge that
 * beginFrame left, so a null bridge means no shading and a zero position. The original simulator
 * is only borrowed, while a duplicate lives until the instance's destructor gives it back to the
 * host.
 */
#include "standalone/library/KindralInstance.h"

#include "foundation/ProgressCallback.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/PluginDescriptors.h"
#include "platform/glimra/sdk/PluginHost.h"
#include "platform/glimra/sdk/SceneModifierInterface.h"
#include "standalone/library/KindralRenderer.h"
#include "standalone/library/ParameterDuplicator.h"
#include "standalone/library/ParameterStore.h"
#include "standalone/library/KindralPlugin.h"

using GlimraUtils::GlimraRenderer;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

// The time at which a provider hands out the frame it holds.
constexpr double kCurrentFrame = 1e18;

GlimraUtils::GlimraPluginInterface* PluginPartOf(PluginBase* plugin)
{
    return plugin ? dynamic_cast<GlimraUtils::GlimraPluginInterface*>(
                        plugin->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin))
                  : nullptr;
}

GlimraUtils::GlimraSceneModifierInterface* ModifierPartOf(PluginBase* plugin)
{
    return plugin ? dynamic_cast<GlimraUtils::GlimraSceneModifierInterface*>(
                        plugin->getInterface(GlimraUtils::InterfaceIds::kSceneModifier))
                  : nullptr;
}

GlimraUtils::PluginHostInterface* HostOf(GlimraRenderer& renderer)
{
    return dynamic_cast<GlimraUtils::PluginHostInterface*>(
        renderer.Core().getInterface(GlimraUtils::InterfaceIds::kPluginHost));
}

// The stand-in renderer has no scene origin of its own: positions are the
// world's.
GlimraUtils::DVector SceneOrigin() { return GlimraUtils::DVector(0, 0, 0); }

Transform Placed(const GlimraUtils::TraceTransform& t, const GlimraUtils::DVector& origin)
{
    return Transform(t.m, Vector(float(t.offs.x + origin.x), float(t.offs.y + origin.y), float(t.offs.z + origin.z)));
}

// The comparison is exact: an offset of 2.0 against 2.001 already counts as another placement and
// can cost a duplicate simulator. A NaN component equals nothing, so a transform holding one never
// matches.
bool SameTransform(const Transform& a, const Transform& b)
{
    for (int i = 0; i < 3; ++i) {
        const Vector &u = a.matrix.axis[i], &v = b.matrix.axis[i];
        if (u.x != v.x || u.y != v.y || u.z != v.z)
            return false;
    }
    return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.offset.z == b.offset.z;
}

// Parameters are visited through the plug-in's own store.
bool EnumParams(PluginBase* plugin, GlimraUtils::EnumParamsCallback& callback)
{
    if (auto* own = dynamic_cast<KindralPlugin<>*>(plugin)) {
        own->params().Enum(callback);
        return true;
    }
    return false;
}

}  // namespace

KindralInstance::KindralInstance(const GlimraUtils::InstanceArguments& arguments, PluginBase* simulator)
    : BaseInstance(arguments), simulator(simulator)
{
}

// A shared bridge outlives its instances: it keeps no pointer to one gone.
KindralInstance::~KindralInstance()
{
    // Both tests must run before ReleaseDuplicate, which clears bridge and may destroy the plug-in
    // that holds it. They compare with this instance because the last one to begin a frame on a
    // shared bridge has its pointers there, and another instance must not clear them.
    if (bridge && bridge->renderInstance == this)
        bridge->renderInstance = nullptr;
    if (bridge && bridge->shadeData == &shadeData)
        bridge->shadeData = nullptr;
    ReleaseDuplicate();
}

// The duplicate leaves the render as it joined it, in reverse.
void KindralInstance::ReleaseDuplicate()
{
    if (!ownsDuplicate || !renderer)
        return;
    PluginBase* duplicate = simulator;
    GlimraUtils::GlimraPluginInterface* part = PluginPartOf(duplicate);
    GlimraUtils::GlimraSceneModifierInterface* modifier = ModifierPartOf(duplicate);
    if (part)
        part->frameEnd(renderer);
    if (modifier)
        modifier->modifierFrameEnd(renderer);
    if (part)
        part->renderEnd(renderer);
    if (modifier)
        modifier->modifierShutdown(renderer);
    if (GlimraUtils::PluginHostInterface* host = HostOf(*renderer))
        host->deletePlugin(duplicate);
    ownsDuplicate = false;
    simulator = nullptr;
    sim = nullptr;
    bridge = nullptr;
    transforms = nullptr;
}

PluginInterface* KindralInstance::getInterface(GlimraUtils::InterfaceId id)
{
    // Particle data alone is answered by the base instance; every other id, the mapped surface
    // among them, goes to the shade data.
    if (id == GlimraUtils::InterfaceIds::kGeomParticleData)
        return BaseInstance::getInterface(id);
    return shadeData.getInterface(id);
}

void KindralInstance::beginFrame(void* r, const GlimraUtils::TraceTransform* t, void* const* p, int32_t n)
{
    renderer = static_cast<GlimraRenderer*>(r);
    BaseInstance::beginFrame(r, t, p, n);
    // Cleared first, so that each early return below leaves the node without geometry or shading
    // for this frame instead of with the last frame's bridge.
    bridge = nullptr;
    if (!renderer || lostSimulator)
        return;
    sim = SimInterfaceOf(simulator);
    if (!sim)
        return;
    // The first and last transforms stand for the node's motion over the frame. With n = 1 both
    // are t[0]; with n = 0 the simulator keeps the placement it has.
    if (n > 0) {
        const Transform start = Placed(t[0], SceneOrigin()), end = Placed(t[n - 1], SceneOrigin());
        if (!PlaceSimulator(*renderer, start, end))
            return;
    }
    bridge = dynamic_cast<KindralRenderer*>(sim->getRenderer(0));
    if (!bridge)
        return;
    bridge->renderInstance = this;
    bridge->simInterface = sim;
    // The loop reads kRed, kRed + 1 and kRed + 2 into the three colour slots, so those channel
    // numbers must stay consecutive.
    if (KindralFrameData* frame = sim->loadFrameAtTime(kCurrentFrame))
        for (int k = 0; k < 3; ++k)
            bridge->colorChannels[k] = frame->GetChannel(GridChannel::kRed + k);
    RegisterBridge(*renderer);
}

bool KindralInstance::PlaceSimulator(GlimraRenderer& r, const Transform& start, const Transform& end)
{
    // A simulator without transforms is free, and the first node to arrive claims it. If node A
    // has placed it, node B with equal transforms shares it, while node C elsewhere falls through
    // to Duplicate, because moving the simulator would move A's geometry too.
    transforms = sim->getTransforms();
    if (transforms && SameTransform(transforms->transforms[NodeFrames::kNodeStart], start) &&
        SameTransform(transforms->transforms[NodeFrames::kNodeEnd], end))
        return true;
    if (ownsDuplicate || !transforms) {
        // Our own simulator follows this node alone.
        sim->setNodeTransforms(start, end);
        transforms = sim->getTransforms();
        return true;
    }
    return Duplicate(r, start, end);
}

// The simulator serves another node with other transforms: this node gets
// a copy of its own, made by the renderer's plug-in host with every
// parameter of the original, and run into the render and the frame.
bool KindralInstance::Duplicate(GlimraRenderer& r, const Transform& start, const Transform& end)
{
    GlimraUtils::PluginHostInterface* host = HostOf(r);
    if (!host)
        return false;
    auto* source = PluginPartOf(simulator);
    PluginDesc* descriptor = source ? source->getDescriptor() : nullptr;
    PluginBase* duplicate = descriptor ? host->newPlugin(descriptor->pluginTypeId()) : nullptr;
    GlimraUtils::GlimraPluginInterface* part = PluginPartOf(duplicate);
    if (!part) {
        if (duplicate)
            host->deletePlugin(duplicate);
        // This frame renders the shared simulator; the next ones nothing.
        lostSimulator = true;
        return true;
    }
    // Parameters are copied before the begin calls below, because a plug-in that applies its
    // settings at frame begin would otherwise start from its defaults.
    ParameterDuplicator copy(*part, r.SequenceProgress());
    EnumParams(simulator, copy);
    simulator = duplicate;
    // Ownership is recorded before the interface test further down, so a duplicate that fails it
    // is still ended and deleted by ReleaseDuplicate.
    ownsDuplicate = true;
    GlimraUtils::GlimraSceneModifierInterface* modifier = ModifierPartOf(duplicate);
    // The order is modifier connect, render begin, modifier frame begin, frame begin.
    // ReleaseDuplicate undoes these four steps in reverse, so a change here needs its counterpart
    // there.
    if (modifier)
        modifier->modifierConnect(&r);
    part->renderBegin(&r);
    if (modifier)
        modifier->modifierFrameBegin(&r);
    part->frameBegin(&r);
    sim = SimInterfaceOf(duplicate);
    if (!sim)
        return false;
    sim->setNodeTransforms(start, end);
    transforms = sim->getTransforms();
    return true;
}

// The bridge joins this frame's geometry under a render-object number of
// its own, shaded through this instance.
void KindralInstance::RegisterBridge(GlimraRenderer& r)
{
    GlimraUtils::GeometryRegistry& registry = r.Core().getGeometryRegistry();
    // One fresh number goes to the bridge, its generator and the registry, and the three must
    // agree.
    bridge->renderObjectNumber = registry.nextIndex();
    bridge->shadeData = &shadeData;
    bridge->renderCore = &r.Core();
    sim->prepareDisplacement(0);
    bridge->geomGenerator.registrationIndex = bridge->renderObjectNumber;
    registry.registerGenerator(bridge->renderObjectNumber, &bridge->geomGenerator, &bridge->geomGenerator);
}

int32_t KindralInstance::ShadeFlag(const GlimraUtils::GlimraContext& context) const
{
    // A hit shades only if both the instance's own flag and the bridge's answer are non-zero; any
    // non-zero answer is returned as 1.
    if (shadeFlag() == 0)
        return 0;
    return bridge && bridge->CachedRayShadeFlag(context) ? 1 : 0;
}

Vector KindralInstance::SurfacePosition(const GlimraUtils::GlimraContext& context) const
{
    if (!bridge)
        return Vector(0, 0, 0);
    const GlimraUtils::DVector p = context.hit.hitPoint, o = SceneOrigin();
    return Vector(float(p.x + o.x), float(p.y + o.y), float(p.z + o.z));
}

PluginInterface* KindralInstance::InstanceShadeData::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == GlimraUtils::InterfaceIds::kMappedSurface)
        return &instance.mappedPart;
    return BaseShadeData::getInterface(id);
}

GlimraUtils::Transform KindralInstance::MappedPart::getLocalUVWTransform(const GlimraUtils::GlimraContext& context)
{
    // A hit at world position (2, 3, 5) gives identity axes with the offset (2, 3, 5); without a
    // bridge the offset is zero.
    Transform local(1);
    local.offset = instance.SurfacePosition(context);
    return local;
}

}  // namespace Kindral
