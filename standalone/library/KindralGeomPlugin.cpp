/*
 * Puts a simulator into the scene as render geometry. The render begin registers the particle-age
 * channel if the simulator asks for it, and the frame begin stores the renderer that messages go
 * through. Each instance request then checks the simulator, passes the channel's index to its
 * bridge and returns an instance, which does the per-frame work itself.
 */
#include "standalone/library/KindralGeomPlugin.h"

#include <cstdio>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "standalone/library/KindralInstance.h"
#include "standalone/library/KindralRenderer.h"
#include "standalone/library/KindralSimInterface.h"

namespace Kindral {

namespace {

constexpr int kLevelFailure = GlimraUtils::ProgressCallback::kLevelWarning;  // 19998

// A parameter the plug-in was given, at time t; 0 when it was not given.
int32_t GivenInt(PluginBase* plugin, const char* name, double t)
{
    // A null plug-in, one without the parameter interface and a value that is no SceneParameter
    // all end as 0, so a caller can't tell them from a given 0.
    auto* part = plugin ? dynamic_cast<GlimraUtils::GlimraPluginInterface*>(
                              plugin->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin))
                        : nullptr;
    auto* value = part ? dynamic_cast<GlimraUtils::SceneParameter*>(part->getParameter(name)) : nullptr;
    return value ? value->getInt(0, t) : 0;
}

}  // namespace

void KindralGeomPlugin::Report(const char* text) const
{
    GlimraUtils::ProgressCallback* progress = renderer ? renderer->SequenceProgress() : nullptr;
    // Messages are dropped until a frame begin has stored the renderer. The "%s" keeps a percent
    // sign in a plug-in name from being read as a format.
    if (progress)
        progress->Message(0, kLevelFailure, "%s", text);
}

void KindralGeomPlugin::renderBegin(GlimraUtils::GlimraRenderer* r)
{
    KindralPlugin::renderBegin(r);
    RegisterAgeChannel(r);
}

void KindralGeomPlugin::frameBegin(GlimraUtils::GlimraRenderer* r)
{
    KindralPlugin::frameBegin(r);
    renderer = r;
}

// Each render's channel list is new, so the index is taken anew.
void KindralGeomPlugin::RegisterAgeChannel(GlimraUtils::GlimraRenderer* r)
{
    // Forget comes before the tests, so a render whose simulator wants no ages doesn't go on with
    // the index of the render before.
    ageChannel.Forget();
    PluginBase* plugin = parameters.Plugin("kindral_sim", 0.0);
    if (!r || !plugin || !plugin->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin) ||
        GivenInt(plugin, "part_age", 0.0) != 1)
        return;
    PluginInterface* part = r->Core().getInterface(GlimraUtils::InterfaceIds::kRenderChannelList);
    ageChannel.Register(static_cast<GlimraUtils::RenderChannelList*>(part));
}

PluginBase* KindralGeomPlugin::newInstance(const GlimraUtils::InstanceArguments& arguments)
{
    simulator = parameters.Plugin("kindral_sim", 0.0);
    if (!simulator) {
        char text[256];
        std::snprintf(text, sizeof(text), "[KindralGeomPlugin] Kindral simulator not specified for %s.\n",
                      getPluginDesc() ? getPluginDesc()->pluginName() : "KindralisSimGeom");
        Report(text);
        return nullptr;
    }
    KindralSimInterface* sim = SimInterfaceOf(simulator);
    if (!sim) {
        Report("[KindralGeomPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n");
        return nullptr;
    }
    // A simulator that is switched off is a normal case, so the node gets no instance and no
    // message.
    if (sim->isRenderable() == 0)
        return nullptr;
    CGlimraBridge::Bridge* bridge = sim->getRenderer(0);
    if (!bridge)
        return nullptr;
    if (ageChannel.Index() != -1)
        bridge->lightQuery.customChannel = ageChannel.Index();
    return new KindralInstance(arguments, simulator);
}

void KindralGeomPlugin::deleteInstance(PluginBase* instance) { delete instance; }

}  // namespace Kindral
