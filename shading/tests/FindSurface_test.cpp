/*
 * Checks FindSurface on a liquid ball whose crossings can be solved exactly. SphereField samples
 * the ball into a grid and hangs it on the shader's surface slot, while SphereRoots solves the
 * same sphere as a quadratic to give the expected distances. A hit is reported in the ray's tMax,
 * so the tests build a fresh ray for each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/RSRay.h"
#include "shading/VolumeShader.h"
#include "shading/tests/TestVolume.h"

using GlimraUtils::DVector;
using GlimraUtils::RSRay;
using GlimraUtils::Vector;

namespace {

const IntPoint kGrid(32, 32, 32);
// With a radius of 12 the ball spans 3.2 to 27.7 cells over the three axes, so it lies wholly
// inside the grid.
const Vector kCentre(15.5f, 15.2f, 15.7f);
constexpr float kRadius = 12.0f;
// Separate bits, so that 3 asks for both kinds of crossing.
constexpr int kLeaving = 1, kEntering = 2;

using GlimraUtils::Dot;

// A liquid ball: above the level 1500 inside, 100 units per cell of depth.
class SphereField : public ::testing::Test {
protected:
    void SetUp() override
    {
        field = shadingtest::MakeField(kGrid, [](float x, float y, float z) {
            const Vector d = Vector(x, y, z) - kCentre;
            return 1500.0f + 100.0f * (kRadius - std::sqrt(Dot(d, d)));
        });
        ASSERT_TRUE(shader.InitVolume(kGrid));
        shader.samplerMode = kLinearSampler;
        // The slot holds a bare pointer into field: refilling the vector in place changes what the
        // shader sees, but resizing it would leave the pointer dangling.
        shader.channels.slot[kSurfaceSlot] = field.data();
    }

    static RSRay Ray(const Vector& from, const Vector& dir)
    {
        RSRay r;
        r.Init(DVector(from), dir, 0.0, 1e9);
        return r;
    }

    std::vector<float> field;
    VolumeShader shader;
};

// The two roots of |from + t dir - centre| = radius.
bool SphereRoots(const Vector& from, const Vector& dir, double& t0, double& t1)
{
    // Putting the ray into the sphere equation gives a t^2 + b t + c = 0 with o the start relative
    // to the centre. Keeping a allows directions of any length, and the roots are in ray units.
    const Vector o = from - kCentre;
    const double a = Dot(dir, dir);
    const double b = 2.0 * Dot(o, dir);
    const double c = Dot(o, o) - double(kRadius) * kRadius;
    const double disc = b * b - 4 * a * c;
    // A ray that just touches the sphere counts as a miss, and t0 and t1 are then left unset.
    if (disc <= 0)
        return false;
    t0 = (-b - std::sqrt(disc)) / (2 * a);
    t1 = (-b + std::sqrt(disc)) / (2 * a);
    return true;
}

}  // namespace

TEST_F(SphereField, HitsTheAnalyticRootsWithRadialNormals)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
        // The target is at most 2 * sqrt(3), about 3.5 cells, from the centre, well within the
        // radius of 12.
        Vector target = kCentre + Vector(u(rng), u(rng), u(rng)) * 2.0f;  // no grazing rays
        Vector from = Vector(u(rng), u(rng), u(rng)) * 30.0f + kCentre;
        Vector dir = target - from;
        // One ray unit is 1.5 cells, so the step 0.5 / 1.5 below is half a cell and distances
        // times 1.5 are in cells.
        dir = dir * (1.5f / std::sqrt(Dot(dir, dir)));  // not unit: the step is in ray units
        double r0, r1;
        // A negative first root means the ray starts inside the ball, where there is no entry to
        // compare.
        if (!SphereRoots(from, dir, r0, r1) || r0 < 0.0)
            continue;
        for (int side : {kEntering, kLeaving}) {
            RSRay ray = Ray(from, dir);
            Vector n;
            ASSERT_EQ(shader.FindSurface(ray, &n, 0.5f / 1.5f, side, 0.0f, nullptr), 1);
            const double expected = side == kEntering ? r0 : r1;
            EXPECT_NEAR(ray.tMax * 1.5, expected * 1.5, 0.05);  // in cells
            Vector radial = (from + dir * float(ray.tMax)) - kCentre;
            radial = radial / std::sqrt(Dot(radial, radial));
            // The normal points out of the liquid on both sides, within one degree of the radius,
            // even where the ray is leaving.
            EXPECT_GT(Dot(n, radial), std::cos(1.0 * M_PI / 180.0)) << side;
            ++hits;
        }
    }
    // Skipped rays check nothing, so this makes sure that more than 50 of the 200 were used, at
    // two hits each.
    EXPECT_GT(hits, 100);
}

TEST_F(SphereField, BothSidesTakeTheFirstCrossingAndStartStateIsReported)
{
    const Vector from(1.0f, 15.2f, 15.7f), dir(1.0f, 0.0f, 0.0f);
    RSRay ray = Ray(from, dir);
    int state = -1;
    ASSERT_EQ(shader.FindSurface(ray, nullptr, 0.5f, kEntering | kLeaving, 0.0f, &state), 1);
    EXPECT_EQ(state, 0);
    // The near side is at x = 15.5 - 12 = 3.5, which is 2.5 units from the start at x = 1.
    EXPECT_NEAR(ray.tMax, kCentre.x - kRadius - 1.0f, 0.05);
    // From inside, entering finds nothing; leaving finds the far side.
    RSRay inside = Ray(kCentre, dir);
    EXPECT_EQ(shader.FindSurface(inside, nullptr, 0.5f, kEntering, 0.0f, &state), 0);
    EXPECT_EQ(state, 1);
    inside = Ray(kCentre, dir);
    ASSERT_EQ(shader.FindSurface(inside, nullptr, 0.5f, kLeaving, 0.0f, nullptr), 1);
    EXPECT_NEAR(inside.tMax, kRadius, 0.05);
}

TEST_F(SphereField, BadStepsFindNothingAndTinyStepsStayBounded)
{
    for (float step : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        RSRay ray = Ray(Vector(1.0f, 15.2f, 15.7f), Vector(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(shader.FindSurface(ray, nullptr, step, 3, 0.0f, nullptr), 0) << step;
    }
    // A step far below a cell is capped, not a count that overflows.
    RSRay ray = Ray(Vector(1.0f, 15.2f, 15.7f), Vector(1.0f, 0.0f, 0.0f));
    shader.FindSurface(ray, nullptr, 1e-30f, 3, 0.0f, nullptr);
    SUCCEED();
}

TEST_F(SphereField, LiquidAtTheBoxFaceIsHitAtTheFace)
{
    // The whole grid is above the level, so the ray meets liquid on entering the box at x = 0, 5
    // units from its start. A constant field has no gradient, so the expected normal is that of
    // the face.
    std::fill(field.begin(), field.end(), 2000.0f);
    RSRay ray = Ray(Vector(-5.0f, 10.0f, 10.0f), Vector(1.0f, 0.0f, 0.0f));
    Vector n;
    ASSERT_EQ(shader.FindSurface(ray, &n, 0.5f, kEntering, 0.0f, nullptr), 1);
    EXPECT_DOUBLE_EQ(ray.tMax, 5.0);
    EXPECT_EQ(n.x, -1.0f);
    std::fill(field.begin(), field.end(), 1500.0f);  // exactly at the level: below
    ray = Ray(Vector(-5.0f, 10.0f, 10.0f), Vector(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(shader.FindSurface(ray, &n, 0.5f, 3, 0.0f, nullptr), 0);
}
