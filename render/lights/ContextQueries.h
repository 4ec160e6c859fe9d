#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/ThreadData.h"

// What the fire lights read of a renderer context, in one place.
namespace KindralLights {

// The parts of a surface's response a light sample asks a BRDF for.
constexpr int32_t kDiffusePart = 1;
constexpr int32_t kSpecularPart = 2;
constexpr int32_t kBothParts = kDiffusePart | kSpecularPart;

// The sampling stream the fire lights draw their numbers from.
constexpr int kSamplingDimension = 400;

// A number in [0, 1) from the context's sampling stream.
inline float Uniform(GlimraUtils::GlimraContext& context)
{
    return GlimraUtils::BRDFSampler::getDMCParam(context, kSamplingDimension);
}

// A point of the unit sphere, uniform for uniform u1 and u2.
inline GlimraUtils::Vector UnitSpherePoint(float u1, float u2)
{
    const float z = 1.0f - 2.0f * u1;
    const float s = std::sqrt(std::max(0.0f, 1.0f - z * z));
    const float phi = 6.2831855f * u2;
    return GlimraUtils::Vector(s * std::cos(phi), s * std::sin(phi), z);
}

// -1 for a context of no render thread.
inline int32_t ThreadIndexOf(const GlimraUtils::GlimraContext& context)
{
    return context.threadData ? context.threadData->threadIndex : -1;
}

inline bool ShadowsOn(const GlimraUtils::GlimraContext& context)
{
    return context.core && context.core->getSettings().shadows;
}

inline float CutoffScale(const GlimraUtils::GlimraContext& context)
{
    return context.core ? context.core->getSettings().lightCutoffScale : 1.0f;
}

// The geometric normal of the hit, on the side the ray came from.
inline GlimraUtils::Vector FaceNormal(const GlimraUtils::GlimraContext& context)
{
    return context.flipNormal ? -context.hit.normal : context.hit.normal;
}

// Whether the context is a volume's light query: its point takes light
// from every side, the hit's normal only faces back along the query and
// bounds no hemisphere.
inline bool IsVolumeSample(const GlimraUtils::GlimraContext& context)
{
    return (context.rayTypeBits & GlimraUtils::RayType::kLightQueryClone) != 0;
}

// The isotropic phase function, per steradian.
constexpr float kIsotropicPhase = 0.07957747f;  // 1 / (4 pi)

// How a shading point takes the lights. A surface takes the lights in front
// of its face, its BRDF turning their irradiance into the light it sends on.
// A volume sample takes them from every side, and the smoke's colour scales
// what it scatters: towards the viewer it scatters the isotropic phase's
// share of their irradiance.
struct Receiver {
    GlimraUtils::Vector faceNormal;
    bool faceBound;
    float phase;
};

inline Receiver ReceiverOf(const GlimraUtils::GlimraContext& context)
{
    if (IsVolumeSample(context))
        return Receiver{GlimraUtils::Vector(0, 0, 0), false, kIsotropicPhase};
    return Receiver{FaceNormal(context), true, 1.0f};
}

// What passes a traced shadow ray: 1 - its occlusion, at least 0.
inline GlimraUtils::Color Visibility(const GlimraUtils::GlimraContext& traced)
{
    return traced.tracedColor.WhiteComplement();
}

}  // namespace KindralLights
