#include "standalone/library/FoamRenderer.h"

#include <thread>

#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "render/bridge/RayRecord.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

// A ray velocity shorter than this writes no motion.
constexpr float kLeastVelocity = 1e-7f;

}  // namespace

void FoamRenderer::SpinLock(std::atomic<uint32_t>* word)
{
    uint32_t expected = 0;
    while (!word->compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        std::this_thread::yield();
    }
}

// The shader hands the reflected direction beside the hit: an environment
// texture reads it from the context as the ray's direction.
GlimraUtils::AColor FoamRenderer::SampleTexture(int map, const Vector& direction, const Vector& p) const
{
    const int32_t thread = CallingThread() < 0 ? 0 : CallingThread();
    if (GlimraUtils::GlimraContext* context = ThreadContext(thread))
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
    Color& velocity = illum.elements[VolumeShader::Illuminator::kAcc113];
    const Vector v(rd.spareColor.r, rd.spareColor.g, rd.spareColor.b);
    if (!rd.Has(CGlimraBridge::RayRecord::kHoldsVelocity) || v.Length() < kLeastVelocity) {
        velocity = Color(0, 0, 0);
        return;
    }
    const Vector screen = ProjectVectorToScreen(*context, rd.ray.tMin, v) * weight;
    velocity = Color(screen.x, screen.y, screen.z);
}

}  // namespace Kindral
