/*
 * Answers the renderer's requests for light at a shading point and hands out pooled light
 * samplers. Illuminate borrows the calling thread's shadow sampler, runs it with a shadow-ray
 * context in the mode the settings name, then copies its sums to the render channels.
 * NewLightSampler takes a block from that thread's pool and DeleteLightSampler gives it back. The
 * context's thread index picks the per-thread object, so threads of different indices touch
 * different ones; shadow samplers and pools must be in place before either path yields anything.
 */
#include "render/lights/KindralEmLights.h"

#include <new>

#include "foundation/Log.h"
#include "render/lights/ContextQueries.h"
#include "render/lights/PointLightSampler.h"
#include "render/lights/PointShadowSampler.h"

using GlimraUtils::BRDFSampler;
using GlimraUtils::Color;
using GlimraUtils::GlimraContext;

namespace {

// A parent ray with this bit gives its shadow rays kShadowOfFlagged.
constexpr int32_t kFlaggedParent = 0x100;
constexpr int32_t kShadowOfFlagged = 0x80000;
// Rays of this depth word ask the adaptive sampler for no samples.
constexpr int32_t kUnsampledRayDepth = 3;

void WriteTo(GlimraUtils::RenderChannelWriter& writer, const iBuffer<int32_t>& ids, const Color& colour)
{
    for (int32_t i = 0; i < ids.Count(); ++i)
        writer.writeColor(ids[i], colour);
}

}  // namespace

KindralEmLights::KindralEmLights() = default;

KindralEmLights::~KindralEmLights() = default;

Color KindralEmLights::Illuminate(GlimraContext& context, BRDFSampler& brdf, void* extra)
{
    Color result(0, 0, 0);
    if (extra || !IsActiveFor(context))
        return result;
    // A context of no render thread gives -1 and, like an index past the shadow samplers, gets
    // black with no channel written.
    const int32_t thread = KindralLights::ThreadIndexOf(context);
    if (thread < 0 || thread >= shadowSamplerCount)
        return result;
    PointShadowSampler& sampler = shadowSamplers[thread];
    sampler.Begin(context, brdf, *this);
    // Begin leaves this flag alone, so it is set for each point. Splitting costs a second BRDF
    // evaluation per light sample, hence only when a diffuse or specular channel wants it.
    sampler.separateParts = diffuseChannels.Count() > 0 || specularChannels.Count() > 0;
    GlimraContext* child =
        context.newSpawnContext(1, Color(1, 1, 1), GlimraUtils::RayType::kShadow, context.shadingNormal);
    if (!child)
        return result;
    if (context.rayTypeBits & kFlaggedParent)
        child->rayTypeBits |= kShadowOfFlagged;
    child->light = this;
    if (settings.mode == SamplingMode::kAdaptive) {
        // The setting is squared: 16 subdivisions ask for 256 samples, a context at the unsampled
        // depth for 0.
        const int32_t n = context.rayDepth == kUnsampledRayDepth ? 0 : settings.subdivisions;
        sampler.RunAdaptive(result, context, *child, n * n, samplingTag);
    } else {
        result = sampler.EvalAllLights(context, *child);
    }
    // The child can go before the channels are written, because the sums live in the sampler.
    child->releaseContext();
    WriteChannels(context, result, sampler);
    return result;
}

void KindralEmLights::WriteChannels(GlimraContext& context, const Color& total, const PointShadowSampler& sampler) const
{
    if (!context.channelWriter)
        return;
    WriteTo(*context.channelWriter, totalChannels, total);
    WriteTo(*context.channelWriter, rawChannels, sampler.raw);
    WriteTo(*context.channelWriter, diffuseChannels, sampler.diffuse);
    WriteTo(*context.channelWriter, specularChannels, sampler.specular);
}

GlimraUtils::LightSampler* KindralEmLights::newLightSampler(GlimraContext& context)
{
    return NewLightSampler(context);
}

void KindralEmLights::deleteLightSampler(GlimraContext& context, GlimraUtils::LightSampler* sampler)
{
    DeleteLightSampler(context, static_cast<PointLightSampler*>(sampler));
}

KindralEmLights::PointLightSampler* KindralEmLights::NewLightSampler(GlimraContext& context)
{
    if (!IsActiveFor(context))
        return nullptr;
    const int32_t thread = KindralLights::ThreadIndexOf(context);
    if (thread < 0 || thread >= poolCount)
        return nullptr;
    SamplerPool::Element* element = samplerPools[thread].Get();  // logs when no block could be had
    if (!element)
        return nullptr;
    PointLightSampler& sampler = element->item;
    // The block may have served another point: position and owner are set before CollectLights,
    // which reads both, and chosen is cleared because it would still point at an old candidate.
    sampler.element = element;
    sampler.position = context.shadingPoint;
    sampler.owner = this;
    sampler.samplingTag = samplingTag;
    sampler.chosen = nullptr;
    sampler.CollectLights(context);
    return &sampler;
}

void KindralEmLights::DeleteLightSampler(GlimraContext& context, PointLightSampler* sampler)
{
    const int32_t thread = KindralLights::ThreadIndexOf(context);
    if (!sampler || thread < 0 || thread >= poolCount)
        return;
    // The pool is found from this context, which must therefore carry the thread index the sampler
    // was made under.
    samplerPools[thread].Release(sampler->element);
}

bool KindralEmLights::IsActiveFor(GlimraContext&) { return true; }

void KindralEmLights::SetShadowSamplers(PointShadowSampler* samplers, int32_t count)
{
    shadowSamplers = samplers;
    // A null array forces the count to 0, so Illuminate's range check turns every thread away.
    shadowSamplerCount = samplers ? count : 0;
}

bool KindralEmLights::CreateSamplerPools(int32_t threadCount)
{
    // Existing pools keep their old count whatever threadCount says; changing it takes
    // FreeSamplerPools first.
    if (samplerPools)
        return true;
    if (threadCount < 1)
        return false;
    try {
        samplerPools.reset(new SamplerPool[size_t(threadCount)]);
    } catch (const std::bad_alloc&) {
        LogPrintf("[KindralEmLights] No memory for %d light-sampler pools\n", int(threadCount));
        return false;
    }
    // Set only once the array exists, so the index checks never admit a missing pool.
    poolCount = threadCount;
    return true;
}

void KindralEmLights::ResetSamplerPools()
{
    for (int32_t i = 0; i < poolCount; ++i)
        samplerPools[i].ReleaseAll();
}

void KindralEmLights::FreeSamplerPools()
{
    samplerPools.reset();
    // With a count of 0, NewLightSampler returns null and DeleteLightSampler does nothing.
    poolCount = 0;
}
