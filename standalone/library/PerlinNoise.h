#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "foundation/iArray.h"

namespace GlimraUtils {

// Gradient noise on the integer lattice: 256 unit gradients chosen through
// a 256-entry permutation of 0 to 255. Read-only once constructed.
class PerlinNoise {
public:
    PerlinNoise();

    // The noise at point x frequency; 0 at every lattice point, its value
    // and slope continuous everywhere. Double precision throughout.
    float PerlinNoise3(const Vector& point, float frequency) const { return float(Noise3(point, frequency)); }
    // The same before rounding to float.
    double Noise3(const Vector& point, float frequency) const;

    const iArray<Vector>& Gradients() const { return gradients; }
    const iArray<int32_t>& Permutation() const { return permutation; }

    static constexpr int kSize = 256;

private:
    iArray<Vector> gradients{0, 4};
    iArray<int32_t> permutation{0, 4};
};

}  // namespace GlimraUtils
