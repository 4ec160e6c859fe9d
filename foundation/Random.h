#pragma once

#include <cstdint>

#include "foundation/Vector.h"

// The 32-bit generator of particles and cells: state = state * 1103515245 +
// 12345 (mod 2^32). The state is the caller's, passed by reference and
// advanced in place; a state shared between threads is the caller's to guard.

// Advances the state once and returns state / 4294967295 in [0, 1].
inline double RandomUniform(uint32_t& state)
{
    state = state * 1103515245u + 12345u;
    return state / 4294967295.0;
}

// A point uniformly distributed in the unit ball, by rejection.
void RandomInUnitBall(uint32_t& state, GlimraUtils::Vector& out);

// Starts the stream of particle or cell i.
inline void SeedFromIndex(uint32_t& state, uint32_t i)
{
    state = i ^ (i << 10) ^ (i * 8192u + 7u);
}

// A Poisson-distributed count with mean a * b: exact below a mean of 15, a
// normal approximation from 25 draws above. A mean that is not positive
// gives -1 and leaves the state alone; callers take any result below 1 as no
// event.
int32_t PoissonRandom(uint32_t& state, float a, float b);

// The generator of the noise tables: a 48-bit linear congruential state
// stirred by a sine.
struct Random48 {
    double lastSine;
    int64_t state;

    void Seed(int32_t s) { Step(s); }
    void Next() { Step(state); }

    // The current state as a float in [0, 1); does not advance.
    float Uniform() const { return float(state >> 18) * (1.0f / 1073741824.0f); }

private:
    void Step(int64_t s);
};
