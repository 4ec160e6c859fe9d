/*
 * Checks the light one cell emits: first its entry's colour weighted by opacity, then black when
 * emission is switched off or the volume has been freed. Each test builds a 2 x 2 x 2 volume,
 * writes a single entry and reads that cell's emission back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "shading/tests/EmissiveVolume.h"

using GlimraUtils::Color;
using shadingtest::EmissiveVolume;

namespace {

struct OpacityCase {
    const char* name;
    bool noAlpha;
    float density;     // raw transparency channel value
    float skip;        // skipTransparency
    float expectedAlpha;  // to the fast exponential's precision
};

// Emission times the mean opacity 1 - e^(density * smokeDensity), nothing at
// or below the skip transparency.
TEST(CellEmission, WeightsTheEmissionByTheCellsOpacity)
{
    // With the logarithm of one half, each unit of density halves the light let through: two units
    // give 1 - 0.5 * 0.5 = 0.75.
    const float smokeDensity = std::log(0.5f);
    const OpacityCase cases[] = {
        {"no alpha", true, 0.0f, 0.01f, 1.0f},
        {"one unit of smoke", false, 1.0f, 0.01f, 0.5f},
        {"two units of smoke", false, 2.0f, 0.01f, 0.75f},
        {"below the skip transparency", false, 1.0f, 0.6f, 0.0f},
        {"no smoke", false, 0.0f, 0.01f, 0.0f},
    };
    for (const OpacityCase& c : cases) {
        EmissiveVolume v(IntPoint(2, 2, 2));
        std::vector<float> transparency(8, c.density);
        v.shader.channels.slot[kTransparencySlot] = transparency.data();
        v.shader.smokeDensity = smokeDensity;
        v.shader.skipTransparency = c.skip;
        if (!c.noAlpha)
            v.shader.flags &= ~uint32_t(VolumeShader::noAlphaEmission);
        v.SetEntry(1, 0, 1, 4000);
        const Color e = v.Emission(v.Index(1, 0, 1));
        EXPECT_NEAR(e.r, 0.5f * c.expectedAlpha, 2e-4f) << c.name;
        EXPECT_NEAR(e.g, 0.25f * c.expectedAlpha, 1e-4f) << c.name;
    }
}

TEST(CellEmission, BlackWithoutAReadyVolumeOrWithEmissionOff)
{
    EmissiveVolume v(IntPoint(2, 2, 2));
    v.SetEntry(0, 0, 0, 4000);
    EXPECT_EQ(v.Emission(0).r, 0.5f);
    v.shader.flags &= ~uint32_t(VolumeShader::emissionOn);
    EXPECT_EQ(v.Emission(0).r, 0.0f);
    // Emission goes back on so that the next black can come only from the freed volume.
    v.shader.flags |= VolumeShader::emissionOn;
    v.shader.FreeVolume();
    EXPECT_EQ(v.Emission(0).r, 0.0f);
}

}  // namespace
