#pragma once

#include <cstdint>

namespace foam {

// The unpolarised reflectance of a dielectric interface for a cosine of
// incidence and a relative index. Grazing cosines (below 1e-6) and total
// internal reflection reflect everything.
float FresnelDielectric(float cosine, float relativeIndex);

// Two steps of the 32-bit linear congruential generator: the high halves of
// the second and the first state, in that order.
uint32_t RandomInt32(uint32_t& state);

// a / b, or 0 when |b| is below 1e-6: the quotients of the shading whose
// divisor vanishes with a transparent interface.
inline float SafeQuotient(float a, float b) { return (b > 1e-6f || b < -1e-6f) ? a / b : 0.0f; }

}  // namespace foam
