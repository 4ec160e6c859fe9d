/*
 * Checks the shader's field gradient and its heat haze bending on fields with known behaviour.
 * GradientTest hangs a linear field on the surface slot, and the tests then vary the sampler mode,
 * the field or a subclass's texture and compare the result with the expected slope or direction.
 * The slots hold bare pointers, so each field has to outlive the calls that sample it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "shading/VolumeShader.h"
#include "shading/tests/TestVolume.h"

using GlimraUtils::AColor;

using GlimraUtils::Vector;
using shadingtest::LinearField;
using shadingtest::MakeField;

namespace {

const IntPoint kGrid(7, 5, 4);
// The last three numbers are the slope the tests expect along x, y and z: (1.25, -2, 0.75). The
// first does not enter it.
const LinearField kLinear{0.5f, 1.25f, -2.0f, 0.75f};

class GradientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shader.InitVolume(kGrid));
        shader.channels.slot[kSurfaceSlot] = linear.data();
    }

    Vector Gradient(const Vector& q) const
    {
        Vector g;
        // SampleGradient also fills its first argument, which other tests read instead. Returning
        // by value keeps the result independent of the local g.
        return shader.SampleGradient(g, q, nullptr, kSurfaceSlot, 0.0f);
    }

    // Filled during construction, so the data is there when SetUp takes its address.
    std::vector<float> linear = MakeField(kGrid, kLinear);
    VolumeShader shader;
};

// At least one cell inside every border.
std::vector<Vector> InnerPoints(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    // The cells run from 0 to 6, 4 and 3, so these ranges stay one cell away from both ends of
    // each axis.
    std::uniform_real_distribution<float> ux(1, 5), uy(1, 3), uz(1, 2);
    std::vector<Vector> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(ux(rng), uy(rng), uz(rng));
    return points;
}

void ExpectNear(const Vector& a, const Vector& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Returns a displacement map of 0: displaced shading must then keep the
// plain gradient.
class ZeroDisplacementShader : public VolumeShader {
public:
    AColor SampleTexture(int, const Vector&, const Vector&) const override { return AColor(0, 0, 0, 1); }
};

}  // namespace

TEST_F(GradientTest, LinearFieldHasItsSlopeInTheSmoothModes)
{
    for (int mode : {kLinearSampler, kSphericalSampler}) {
        shader.samplerMode = mode;
        for (const Vector& q : InnerPoints(200, 41))
            ExpectNear(Gradient(q), Vector(kLinear.b, kLinear.c, kLinear.d), 1e-4f);
    }
}

TEST_F(GradientTest, ZeroDisplacementKeepsThePlainGradient)
{
    ZeroDisplacementShader displaced;
    ASSERT_TRUE(displaced.InitVolume(kGrid));
    displaced.channels.slot[kSurfaceSlot] = linear.data();
    displaced.samplerMode = kLinearSampler;
    displaced.flags |= VolumeShader::displacementOn;
    for (const Vector& q : InnerPoints(50, 42)) {
        Vector g;
        displaced.SampleGradient(g, q, nullptr, kSurfaceSlot, 0.0f);
        ExpectNear(g, Vector(kLinear.b, kLinear.c, kLinear.d), 1e-4f);
    }
}

TEST_F(GradientTest, BoxModeSeesOnlyTheNearestFace)
{
    shader.samplerMode = kBoxSampler;
    const std::vector<float> alongY = MakeField(kGrid, [](float, float y, float) { return 3.0f * y; });
    shader.channels.slot[kSurfaceSlot] = alongY.data();
    // nearest to an x face: the slot is constant across it, though not along y
    Vector g = Gradient(Vector(2.45f, 1.2f, 1.3f));
    // x = 2.45 is 0.05 from the face at 2.5, while y is 0.3 and z is 0.2 from theirs, so the x
    // face decides and the slope along y goes unseen.
    EXPECT_EQ(g.x, 0.0f);
    EXPECT_EQ(g.y, 0.0f);
    EXPECT_EQ(g.z, 0.0f);
    // nearest to a y face: half the jump across it
    g = Gradient(Vector(2.1f, 1.52f, 1.3f));
    // y = 1.52 is 0.02 past the face at 1.5. The cells on either side hold 3 and 6, and half that
    // jump is 1.5.
    EXPECT_FLOAT_EQ(g.y, 1.5f);
    EXPECT_EQ(g.x, 0.0f);
}

TEST_F(GradientTest, HeatHazeKeepsDirectionsUnitAndIgnoresTheGradientAlongTheRay)
{
    const std::vector<float> wavy = MakeField(kGrid, [](float x, float y, float z) {
        return 50.0f * std::sin(x) * std::cos(y) + 20.0f * z * z;
    });
    shader.channels.slot[kSurfaceSlot] = wavy.data();
    shader.heatHazeStrength = -0.05f;
    std::mt19937 rng(43);
    std::normal_distribution<float> n(0, 1);
    for (const Vector& q : InnerPoints(300, 44)) {
        Vector u(n(rng), n(rng), n(rng));
        u = u / u.Length();
        // HeatHazeBend changes the direction in place, so the copy keeps u for the comparison.
        Vector bent = u;
        shader.HeatHazeBend(q, bent, 2.0f, 0.0f);
        EXPECT_NEAR(bent.Length(), 1.0f, 1e-6f);
        // with a negative strength the ray turns toward lower values
        Vector g;
        shader.SampleGradient(g, q, nullptr, kSurfaceSlot, 0.0f);
        // Since u has unit length, this takes away the part of the gradient along the ray and
        // leaves the part that can turn it.
        const Vector across = g - u * Dot(g, u);
        // With almost no gradient across the ray the bend is close to zero, and the sign of the
        // product would be rounding noise.
        if (across.Length() > 1e-2f) {
            EXPECT_LT(Dot(bent - u, across), 0.0f);
        }
    }

    // The strength is still -0.05, but the ray now runs along the constant slope, so nothing is
    // left across it to bend the ray.
    shader.channels.slot[kSurfaceSlot] = linear.data();
    Vector along(kLinear.b, kLinear.c, kLinear.d);
    along = along / along.Length();
    for (const Vector& q : InnerPoints(50, 45)) {
        Vector u = along;
        shader.HeatHazeBend(q, u, 3.0f, 0.0f);
        ExpectNear(u, along, 1e-6f);
    }
    // With no strength the steep wavy field must leave the direction alone; (0.6, 0, 0.8) already
    // has unit length.
    shader.heatHazeStrength = 0.0f;
    shader.channels.slot[kSurfaceSlot] = wavy.data();
    Vector u(0.6f, 0.0f, 0.8f);
    shader.HeatHazeBend(Vector(3, 2, 1.5f), u, 1.0f, 0.0f);
    ExpectNear(u, Vector(0.6f, 0.0f, 0.8f), 1e-6f);
}

TEST_F(GradientTest, TexturedSurfaceDifferencesTheMap)
{
    class RampMap : public VolumeShader {
    public:
        AColor SampleTexture(int map, const Vector&, const Vector& p) const override
        {
            // The ramp 2x - z has the slope (2, 0, -1). Other maps read 0, so sampling the wrong
            // one would give no gradient.
            const float v = map == kSurfaceMap ? 2.0f * p.x - p.z : 0.0f;
            return AColor(v, v, v, 1);
        }
    } textured;
    ASSERT_TRUE(textured.InitVolume(kGrid));
    // No field is put on the surface slot of this shader, so the slope has to come from the map.
    textured.flags |= VolumeShader::surfaceFromMap;
    Vector g;
    textured.SampleGradient(g, Vector(3, 2, 1), nullptr, kSurfaceSlot, 0.0f);
    ExpectNear(g, Vector(2, 0, -1), 1e-3f);
}
