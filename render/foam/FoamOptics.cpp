/*
 * Computes Fresnel reflectance and a repeatable random integer from the arguments alone; the
 * generator's state belongs to the caller.
 */
#include "render/foam/FoamOptics.h"

#include <cmath>

namespace foam {

float FresnelDielectric(float c, float n)
{
    if (c < 1e-6f)
        return 1.0f;
    const float k = 1.0f - (1.0f - c * c) / (n * n);
    // Negated so that a NaN k also reflects everything.
    if (!(k > 0.0f))
        return 1.0f;
    const float t = std::sqrt(k);
    const float rs = (c - n * t) / (c + n * t);
    const float rp = (t - n * c) / (t + n * c);
    return (rs * rs + rp * rp) * 0.5f;
}

uint32_t RandomInt32(uint32_t& state)
{
    const uint32_t s1 = state * 1103515245u + 12345u;
    const uint32_t s2 = s1 * 1103515245u + 12345u;
    state = s2;
    return (s2 & 0xFFFF0000u) | (s1 >> 16);
}

}  // namespace foam
