#include "platform/glimra/Dielectric.h"

#include <gtest/gtest.h>

#include <cmath>

// A smooth boundary against the textbook optics: the reflectance at normal
// incidence, Snell's law, total internal reflection, and the sideways
// shift of what is seen through a flat slab.

namespace GlimraUtils {
namespace {

constexpr double kPi = 3.14159265358979;

// A unit direction at `angle` from -z, leaning towards +x.
Vector Downward(double angle) { return Vector(float(std::sin(angle)), 0.0f, float(-std::cos(angle))); }

TEST(Dielectric, NormalIncidenceReflectsTheSquareOfTheIndexContrast)
{
    for (double n : {1.33, 1.5, 2.4}) {
        const double expected = std::pow((n - 1.0) / (n + 1.0), 2.0);
        EXPECT_NEAR(FresnelReflectance(1.0f, 1.0f, float(n)), expected, 0.01 * expected) << n;
        EXPECT_NEAR(FresnelReflectance(1.0f, float(n), 1.0f), expected, 0.01 * expected) << n;
    }
    // Grazing light is all reflected.
    EXPECT_NEAR(FresnelReflectance(0.0f, 1.0f, 1.33f), 1.0f, 1e-6f);
}

TEST(Dielectric, ARayIntoWaterBendsBySnellsLaw)
{
    const Vector up(0, 0, 1);
    for (double degrees : {0.0, 10.0, 30.0, 45.0, 60.0, 80.0, 89.0}) {
        const double angle = degrees * kPi / 180.0;
        Vector t;
        ASSERT_TRUE(Refract(Downward(angle), up, 1.0f / 1.33f, t)) << degrees;
        EXPECT_NEAR(t.Length(), 1.0f, 1e-6f) << degrees;
        const double bent = std::atan2(double(t.x), -double(t.z));
        EXPECT_NEAR(bent, std::asin(std::sin(angle) / 1.33), 1e-4) << degrees;
    }
}

TEST(Dielectric, PastTheCriticalAngleTheLightStaysInside)
{
    const double critical = std::asin(1.0 / 1.33);
    const Vector down(0, 0, -1);  // the surface seen from under the water
    for (double past : {-0.01, 0.01, 0.3}) {
        const double angle = critical + past;
        // Upward from under the surface at `angle` from +z.
        const Vector d(float(std::sin(angle)), 0.0f, float(std::cos(angle)));
        Vector t(7, 7, 7);
        const bool through = Refract(d, down, 1.33f, t);
        EXPECT_EQ(through, past < 0.0) << past;
        const float r = FresnelReflectance(float(std::cos(angle)), 1.33f, 1.0f);
        if (past > 0.0) {
            EXPECT_EQ(r, 1.0f) << past;
            EXPECT_EQ(t.x, 7.0f);
        } else {
            EXPECT_LT(r, 1.0f) << past;
        }
    }
    const Vector mirrored = Reflect(Vector(0.6f, 0.0f, 0.8f), down);
    EXPECT_NEAR(mirrored.x, 0.6f, 1e-6f);
    EXPECT_NEAR(mirrored.z, -0.8f, 1e-6f);
}

// Through a slab of glass of thickness h, a ray leaves parallel to itself,
// shifted sideways by h sin(a) (1 - cos(a) / sqrt(n^2 - sin^2(a))).
TEST(Dielectric, AGlassSlabShiftsTheImageByTheAnalyticAmount)
{
    const double n = 1.5, h = 2.0;
    for (double degrees : {15.0, 40.0, 70.0}) {
        const double a = degrees * kPi / 180.0;
        const Vector d = Downward(a);
        Vector inside, out;
        ASSERT_TRUE(Refract(d, Vector(0, 0, 1), float(1.0 / n), inside));
        // From the top face at the origin down to the bottom face at z = -h.
        const double travel = h / -double(inside.z);
        const double ex = inside.x * travel;
        ASSERT_TRUE(Refract(inside, Vector(0, 0, 1), float(n), out));
        EXPECT_NEAR(out.x, d.x, 1e-6f) << degrees;
        EXPECT_NEAR(out.z, d.z, 1e-6f) << degrees;
        // The exit point's distance from the unbent ray's line.
        const double unbentX = std::tan(a) * h;
        const double shift = (unbentX - ex) * std::cos(a);
        const double s = std::sin(a);
        const double expected = h * s * (1.0 - std::cos(a) / std::sqrt(n * n - s * s));
        EXPECT_NEAR(shift, expected, 1e-5 * h) << degrees;
    }
}

}  // namespace
}  // namespace GlimraUtils
