#pragma once

#include <cstdint>

#include "foundation/DVector.h"
#include "foundation/Vector.h"
#include "foundation/iBuffer.h"
#include "render/lights/ContextQueries.h"
#include "render/lights/KindralEmLights.h"

// One light that reaches a shading point.
struct KindralEmLights::Candidate {
    const VolumeShader::ALight* light;
    GlimraUtils::Vector direction;  // unit, from the point to the light's centre
    float distance;
    float falloff;
    float cumulative;  // the running total of weights after this candidate
    float weight;
};

// What both samplers share: the shading point, the lights that reach it
// and their weights.
class KindralEmLights::PointSampler {
public:
    // How a light's intensity falls off with distance, size/distance being
    // at most 1: not at all, as size/distance, or as its square.
    enum class Falloff : int32_t { kNone = 0, kLinear = 1, kSquare = 2 };

    // How one light reaches the shading point.
    struct Reach {
        GlimraUtils::Vector toLight;  // light position minus the point
        float distance;
        float falloff;  // with the receiver's phase
        float weight;   // falloff times the mean of the colour
    };

    // Whether the light reaches the shading point of the receiver: in front
    // of its face when it has one, off the point, and above the cut-off.
    // Unused records (negative size) and lights of no weight never reach
    // it. The falloff holds the receiver's phase.
    bool Reaches(const VolumeShader::ALight& light, const KindralLights::Receiver& receiver, float cutoff,
                 float cutoffScale, Reach& reach) const;
    // Fills the candidate list and the total weight for the context's hit.
    void CollectLights(GlimraUtils::GlimraContext& context);
    // The first candidate whose cumulative weight reaches u times the
    // total, or the last; null when there is none.
    const Candidate* Choose(float u) const;

    Falloff falloff = Falloff::kSquare;
    GlimraUtils::DVector position{0, 0, 0};
    KindralEmLights* owner = nullptr;
    iBuffer<Candidate> candidates{100};
    double total = 0.0;
};

// The first index i of n entries whose cumulative(i) >= x, or n - 1 when
// none is; by bisection, cumulative being non-decreasing.
template <typename Cumulative>
int32_t FirstReaching(int32_t n, float x, Cumulative cumulative)
{
    int32_t low = 0, high = n - 1;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (cumulative(middle) >= x)
            high = middle;
        else
            low = middle + 1;
    }
    return high;
}
