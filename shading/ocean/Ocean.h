#pragma once

#include "foundation/Vector.h"
#include "foundation/iArray.h"

#include <cstdint>

// One band of the ocean spectrum.
struct OceanWave {
    float w = 0;          // temporal angular frequency (rad/s), time factor applied
    float amplitude = 0;  // square root of the band's spectral energy
    float k = 0;          // deep-water wavenumber of the band's own frequency; its bits seed the wavelets
};

// A procedural ocean: wave bands from a wind spectrum, each realised as a
// sparse field of hashed circular wavelets on a lattice whose cell follows the
// band's wavelength. No lattice is stored, and every random number comes from
// the wavelet's cell, so Eval is a pure function of the settings and may run on
// any number of threads at once (as long as nobody rebuilds the set).
class Ocean : public iArray<OceanWave> {
public:
    using Wave = OceanWave;

    // Defaults, then 5 bands at time factor 1. The owner sets cellScale.
    Ocean();

    // The bands a surface can hold. Each band's frequency is 1.3 times the
    // last; from the lowest first band a float wind gives, w^5 overflows
    // within about 230 bands, and a band past that stores nothing.
    static constexpr int kMaxBands = 256;

    // Fills n bands (at most kMaxBands) from the wind spectrum; returns the
    // displacement factor. Resets the height offset to 0 and the height
    // scale to 1.
    float BuildWaves(int n, float timeFactor);

    // Scales the height so that 1000 fixed sample points have mean b and
    // standard deviation a / 2. Call after BuildWaves and the other settings.
    void Normalize(float a, float b);

    // The surface at (x, y) at time t (seconds) into out: (dx, dy, height) in
    // vector mode, the height in all three components in scalar mode.
    GlimraUtils::Vector& Eval(GlimraUtils::Vector& out, float x, float y, float t) const;

    float windDirection[2] = {1, 0};
    float displacementFactor = 0;
    float heightOffset = 0;
    float heightScale = 1;
    float wind[2] = {20, 0};
    int32_t seed = 345345;
    int32_t vectorMode = 1;
    float directionSpread = 0.5f;
    float sharpness = 1.0f;
    float cellScale = 1.0f;  // wavelets per wavelength; the owner sets it

private:
    struct Sum {
        float h = 0, dx = 0, dy = 0;
    };
    // Adds the band's wavelets around (x, y); phase0 is the band's time term.
    void AddBand(const Wave& wave, float x, float y, float phase0, Sum& sum) const;
    Sum Surface(float x, float y, float t) const;
};
