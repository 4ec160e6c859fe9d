/*
 * Finds which lights matter at a shading point and picks one of them by weight. CollectLights
 * tests each light with Reaches and stores those that pass with a running total of weights, which
 * Choose then searches. The position and owner must be set before CollectLights, and the light
 * list must stay put afterwards, as candidates point into it.
 */
#include "render/lights/PointSampler.h"

#include <cmath>
#include <new>

#include "foundation/Log.h"
#include "render/lights/ContextQueries.h"

using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace {

bool InFront(const Vector& faceNormal, const Vector& d)
{
    // d is not normalised, so the limit applies to the whole product and not to a cosine.
    return !(double(faceNormal.x) * d.x + double(faceNormal.y) * d.y + double(faceNormal.z) * d.z < 1e-6);
}

}  // namespace

bool KindralEmLights::PointSampler::Reaches(const VolumeShader::ALight& light, const KindralLights::Receiver& receiver,
                                            float cutoff, float cutoffScale, Reach& reach) const
{
    // A negative size is how the additional-lights pass marks a record off.
    if (light.size < 0.0f)
        return false;
    // Subtracting before narrowing to float keeps small offsets exact far from the origin.
    reach.toLight = (GlimraUtils::DVector(light.position) - position).ToFloat();
    reach.distance = reach.toLight.Length();
    if (reach.distance < 1e-6f || (receiver.faceBound && !InFront(receiver.faceNormal, reach.toLight)))
        return false;
    // Size 2 at distance 8 gives 0.25, so the square falloff is 0.0625. Within the light's own
    // size the ratio is 1 or more and the intensity is not raised.
    const float ratio = light.size / reach.distance;
    reach.falloff = receiver.phase;
    if (ratio < 1.0f && falloff == Falloff::kLinear)
        reach.falloff *= ratio;
    else if (ratio < 1.0f && falloff == Falloff::kSquare)
        reach.falloff *= ratio * ratio;
    reach.weight = 0.33333334f * reach.falloff * light.color.Sum();
    // A light of no weight could never be chosen, and would divide by 0.
    return reach.weight > 0.0f && !(cutoff > reach.weight * cutoffScale);
}

void KindralEmLights::PointSampler::CollectLights(GlimraContext& context)
{
    total = 0.0;
    candidates.SetCount(0);
    const int32_t n = owner->lights.Count();
    try {
        candidates.SetCount(n, true);  // appending below never reallocates
    } catch (const std::bad_alloc&) {
        LogPrintf("[KindralEmLights] No memory for %d light candidates\n", int(n));
        // The list is empty and the total 0 here, so Choose returns null and the point gets no
        // light.
        return;
    }
    candidates.SetCount(0);
    const KindralLights::Receiver receiver = KindralLights::ReceiverOf(context);
    const float cutoff = owner->settings.cutoff, scale = KindralLights::CutoffScale(context);
    for (int32_t i = 0; i < n; ++i) {
        const VolumeShader::ALight& light = owner->lights[i];
        Reach reach;
        if (!Reaches(light, receiver, cutoff, scale, reach))
            continue;
        total += reach.weight;
        candidates.Append(Candidate{&light, reach.toLight / reach.distance, reach.distance, reach.falloff,
                                    float(total), reach.weight});
    }
}

const KindralEmLights::Candidate* KindralEmLights::PointSampler::Choose(float u) const
{
    const int32_t n = candidates.Count();
    if (n == 0)
        return nullptr;
    // Weights 1, 3 and 4 have running totals 1, 4 and 8: u = 0.5 gives x = 4 and the second
    // candidate, u = 0.6 gives 4.8 and the third.
    const float x = float(double(u) * total);
    return &candidates[FirstReaching(n, x, [this](int32_t i) { return candidates[i].cumulative; })];
}
