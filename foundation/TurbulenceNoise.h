#pragma once

#include <cstdint>

#include "foundation/Transform.h"
#include "foundation/Vector.h"

// A smooth, periodic, multi-octave 3D noise field with an analytic gradient.
// The base field interpolates an 8 x 8 x 8 periodic lattice of random values
// with a tri-quadratic B-spline, so value and gradient are continuous; each
// extra octave samples the same lattice through a random scaled rotation.
// Points are in noise units: one unit spans the whole lattice, so the base
// field repeats with period 1 along each axis.
//
// Build writes the table on one thread while nobody samples; afterwards the
// table is read-only and any number of threads may sample it at once.
class TurbulenceNoise {
public:
    static constexpr int kLatticeSide = 8;
    static constexpr int kLatticeValues = kLatticeSide * kLatticeSide * kLatticeSide;
    // Far beyond any visible detail; bounds the octave allocation.
    static constexpr int kMaxOctaves = 64;

    TurbulenceNoise() = default;
    ~TurbulenceNoise() { FreeOctaves(); }
    TurbulenceNoise(const TurbulenceNoise&) = delete;
    TurbulenceNoise& operator=(const TurbulenceNoise&) = delete;

    // (Re)builds the whole table: lattice values from seed at phase argument
    // phase (moving it animates the field smoothly), then octaves extra
    // octaves, the last one at 1 / frequencyRatio times the base frequency
    // with amplitude amplitudeRatio. The values are scaled so that the base
    // field plus the weighted octaves has unit variance. Octaves outside
    // [0, kMaxOctaves], a frequency ratio that is not positive, a negative
    // amplitude ratio or any non-finite argument is refused with a log line,
    // leaving the table as it was; the result is false then.
    bool Build(int octaves, float frequencyRatio, float amplitudeRatio, int32_t seed, float phase);

    // The field value at a point in noise units.
    float SampleValue(const GlimraUtils::Vector& point) const;
    // The gradient at a point, per noise unit.
    GlimraUtils::Vector SampleGradient(const GlimraUtils::Vector& point) const;

    // Frees the octave transforms; the field keeps its base lattice.
    void FreeOctaves();

    // Lattice value i, index x + 8y + 64z.
    float Value(int i) const { return values[i]; }
    int OctaveCount() const { return octaveCount; }
    // The per-octave amplitude factor.
    float Gain() const { return gain; }
    // Octave i's map from a lattice point into the octave, and the
    // back-rotation whose matrix turns an octave's gradient back.
    const GlimraUtils::Transform& Forward(int i) const { return forward[i]; }
    const GlimraUtils::Transform& Backward(int i) const { return backward[i]; }

private:
    float values[kLatticeValues] = {};
    int32_t octaveCount = 0;
    float gain = 1.0f;
    // One allocation of 2 * octaveCount transforms: forward first, then
    // backward right behind it.
    GlimraUtils::Transform* forward = nullptr;
    GlimraUtils::Transform* backward = nullptr;

    void BuildLattice(int32_t seed, float phase);
    void BuildOctaves(int octaves, float frequencyRatio, float amplitudeRatio, int32_t seed);
};
