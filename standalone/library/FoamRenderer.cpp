/*
 * Fits the foam shader to a renderer that keeps its contexts by thread. MarchShade sets the
 * calling thread's index for the length of a march, and SampleTexture uses that index to find the
 * context that receives the ray direction. WriteOwnRenderElements writes a sample's material ID
 * and, in volumetric mode, its screen velocity.
 */
#include "standalone/library/FoamRenderer.h"

#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "render/bridge/GlimraBridge.h"
#include "render/bridge/RayRecord.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

// A ray velocity shorter than this writes no motion.
constexpr float kLeastVelocity = 1e-7f;

}  // namespace

void FoamRenderer::SpinLock(std::atomic<uint32_t>* word) { YieldingSpinLock(word); }

int FoamRenderer::MarchShade(CGlimraBridge::RayData& rd, VolumeShader::Illuminator* illum, float time, int first)
{
    auto* own = static_cast<CGlimraBridge::Illuminator*>(illum);
    // Without a context there is no thread index to take, so the march runs under the index
    // already set.
    if (!own || !own->context)
        return FoamShader::MarchShade(rd, illum, time, first);
    // Put back after the march, so that a march started inside another leaves the outer one its
    // own index.
    const int32_t outer = CallingThread();
    SetCallingThread(CGlimraBridge::ThreadIndexOf(*own->context));
    const int result = FoamShader::MarchShade(rd, illum, time, first);
    SetCallingThread(outer);
    return result;
}

// The shader hands the reflected direction beside the hit: an environment
// texture reads it from the context as the ray's direction.
GlimraUtils::AColor FoamRenderer::SampleTexture(int map, const Vector& direction, const Vector& p) const
{
    // Outside a march (a set-up pass) only thread 0's context is used.
    const int32_t thread = CallingThread() < 0 ? 0 : CallingThread();
    // The direction must be in the context before the base class looks the texture up.
    if (GlimraUtils::GlimraContext* context = HasMap(map) ? ThreadContext(thread) : nullptr)
        context->rayDir = direction;
    return KindralRenderer::SampleTexture(map, direction, p);
}

void FoamRenderer::WriteOwnRenderElements(CGlimraBridge::Illuminator& illum, const CGlimraBridge::RayData& rd,
                                          float weight) const
{
    GlimraUtils::GlimraContext* context = illum.context;
    if (!context)
        return;
    if (context->channelWriter && context->channelWriter->hasChannel(GlimraUtils::kChannelMaterialId))
        context->channelWriter->writeColor(GlimraUtils::kChannelMaterialId, materialId * weight);
    if (!Has(VolumeShader::volumetricMode))
        return;
    Color& velocity = illum.elements[VolumeShader::Illuminator::kAccVelocity];
    // spareColor holds a velocity only when kHoldsVelocity is set, which the next test checks.
    const Vector v(rd.spareColor.r, rd.spareColor.g, rd.spareColor.b);
    // Zero is written rather than nothing, so the element cannot keep an earlier value.
    if (!rd.Has(CGlimraBridge::RayRecord::kHoldsVelocity) || v.Length() < kLeastVelocity) {
        velocity = Color(0, 0, 0);
        return;
    }
    const Vector screen = ProjectVectorToScreen(*context, rd.ray.tMin, v) * weight;
    velocity = Color(screen.x, screen.y, screen.z);
}

}  // namespace Kindral
