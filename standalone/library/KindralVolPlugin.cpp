#include "standalone/library/KindralVolPlugin.h"

#include <algorithm>

#include "foundation/Log.h"
#include "platform/glimra/GlimraRenderer.h"
#include "render/bridge/Illuminator.h"
#include "shading/Shade.h"
#include "standalone/library/KindralRenderer.h"
#include "standalone/library/KindralSimInterface.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

// A segment without an end of its own ends this far out: far beyond any
// grid, near enough for single-precision points.
constexpr double kFarthestSegmentEnd = 1e6;
// Simulations one ray may see at once.
constexpr int kMaxShadersPerRay = 64;

void SetNothing(GlimraContext& context)
{
    context.shadeResult.color = Color(0, 0, 0);
    context.shadeResult.transparency = Color(1, 1, 1);
}

Vector PointAt(const GlimraContext& context, double t)
{
    return Vector(float(context.rayOrigin.x + context.rayDir.x * t), float(context.rayOrigin.y + context.rayDir.y * t),
                  float(context.rayOrigin.z + context.rayDir.z * t));
}

GlimraUtils::RenderVolumeList* VolumeListOf(GlimraRenderer* renderer)
{
    PluginInterface* part = renderer ? renderer->Core().getInterface(GlimraUtils::InterfaceIds::kVolumeList) : nullptr;
    return static_cast<GlimraUtils::RenderVolumeList*>(part);
}

}  // namespace

GlimraUtils::SegmentVolume* KindralVolPlugin::VolumePart()
{
    auto* volumetric = static_cast<GlimraUtils::VolumetricInterface*>(getInterface(GlimraUtils::InterfaceIds::kVolumetric));
    return volumetric->getVolume();
}

void KindralVolPlugin::renderBegin(GlimraRenderer* renderer)
{
    KindralPlugin::renderBegin(renderer);
    if (GlimraUtils::RenderVolumeList* list = VolumeListOf(renderer))
        if (!list->contains(VolumePart()))
            list->add(VolumePart());
}

void KindralVolPlugin::renderEnd(GlimraRenderer* renderer)
{
    if (GlimraUtils::RenderVolumeList* list = VolumeListOf(renderer))
        list->remove(VolumePart());
}

void KindralVolPlugin::frameBegin(GlimraRenderer* renderer)
{
    KindralPlugin::frameBegin(renderer);
    shaders.clear();
    interfaces.clear();
    if (!renderer)
        return;
    frameTime = renderer->FrameTime();
    shutter = renderer->Settings().motionBlur ? renderer->Settings().motionBlurDuration : 0.0;
    CollectShaders(frameTime);
}

void KindralVolPlugin::CollectShaders(double t)
{
    const int32_t count = parameters.Count("kindral_sim");
    for (int32_t i = 0; i < count; ++i) {
        KindralSimInterface* sim = SimInterfaceOf(parameters.Plugin("kindral_sim", t, i));
        if (!sim) {
            LogPrintf("[KindralVolPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n");
            continue;
        }
        if (!sim->isRenderable())
            continue;
        sim->prepareDisplacement(0);
        for (int32_t index = 0; CGlimraBridge::Bridge* bridge = sim->getRenderer(index); ++index) {
            shaders.push_back(bridge);
            interfaces.push_back(sim);
        }
    }
}

float KindralVolPlugin::ShaderTime(double rayTime) const
{
    if (shutter <= 0.0)
        return 0.0f;
    return float(std::clamp((rayTime - frameTime) / shutter + 0.5, 0.0, 1.0));
}

void KindralVolPlugin::shadeSegment(GlimraContext& context, double start, double end)
{
    if (shaders.empty()) {
        SetNothing(context);
        return;
    }
    VolumeShader* visible[kMaxShadersPerRay];
    int n = 0;
    const int32_t thread = CGlimraBridge::ThreadIndexOf(context);
    bool lighting = true;
    for (size_t i = 0; i < interfaces.size() && n < kMaxShadersPerRay; ++i) {
        if (!interfaces[i]->isVisible(context))
            continue;
        VolumeShader* shader = shaders[i];
        visible[n++] = shader;
        if (auto* bridge = dynamic_cast<KindralRenderer*>(shader))
            bridge->SetRayTime(thread, context.rayTime);
        if (shader->Has(VolumeShader::lightCacheOn))
            lighting = false;
    }
    if (n == 0) {
        SetNothing(context);
        return;
    }
    KindralRenderer::SetCallingThread(thread);
    const bool shadowRay = (context.rayTypeBits & GlimraUtils::RayType::kShadow) != 0;
    CGlimraBridge::Illuminator illum;
    illum.context = &context;
    illum.SetupFlags();
    illum.BeginChannels(lighting);
    Color colour(0, 0, 0), alpha(0, 0, 0);
    const Vector from = PointAt(context, start), to = PointAt(context, std::min(end, kFarthestSegmentEnd));
    Shade(from, to, shadowRay ? nullptr : &colour, alpha, &illum, ShaderTime(context.rayTime), visible, n);
    context.shadeResult.color = shadowRay ? Color(0, 0, 0) : colour;
    context.shadeResult.transparency =
        Color(std::max(0.0f, 1.0f - alpha.r), std::max(0.0f, 1.0f - alpha.g), std::max(0.0f, 1.0f - alpha.b));
    illum.FlushChannels();
    KindralRenderer::SetCallingThread(-1);
}

}  // namespace Kindral
