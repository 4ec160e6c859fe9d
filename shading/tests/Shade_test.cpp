/*
 * Checks Shade, which marches a ray through a list of smoke volumes and returns alpha and, on
 * request, colour. Most tests send a ray along x through uniform smoke, where the answer has a
 * closed form, and compare against it over several step sizes. Shadow queries pass neither colour
 * nor illuminator and go through a helper that also checks the return value. Other tests cover the
 * analytic scattering formulas, clipping by a mesh, overlapping volumes, the record stack and
 * degenerate rays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/TriangleTree.h"
#include "shading/RayDataStack.h"
#include "shading/Shade.h"
#include "shading/tests/SmokeVolume.h"
#include "shading/tests/TestIlluminator.h"

using GlimraUtils::Color;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using shadingtest::SmokeVolume;
using shadingtest::TestIlluminator;

namespace {

const IntPoint kGrid(24, 8, 8);
const Vector kFrom(5.0f, 3.5f, 3.5f);
const Vector kTo(9.0f, 3.5f, 3.5f);  // 4 cells, wholly inside

// A shadow query returns 1 even for several volumes, unlike the colour query, which returns their
// number. Do not use this where the ray is expected to miss.
float ShadowAlpha(VolumeShader* const* shaders, int n, const Vector& a = kFrom, const Vector& b = kTo)
{
    Color alpha;
    EXPECT_EQ(Shade(a, b, nullptr, alpha, nullptr, 0.0f, shaders, n), 1);
    return alpha.g;
}

// A volume moved by `shift` cells along x in world space.
void Shift(VolumeShader& shader, float shift)
{
    Transform t;
    t.MakeIdentity();
    // The transform takes world to cells, hence the minus sign: with a shift of 3, world x = 5 is
    // cell x = 2.
    t.offset = Vector(-shift, 0.0f, 0.0f);
    shader.SetTransforms(t, nullptr);
}

// A closed axis-aligned box mesh with outward faces.
iArray<TriangleTree::Triangle> BoxMesh(const Vector& lo, const Vector& hi)
{
    iArray<TriangleTree::Triangle> list;
    // Bit 0 of a corner's index picks x, bit 1 picks y and bit 2 picks z; the quads below depend
    // on this order.
    const Vector c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                         {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    // The winding gives outward normals: the first quad goes along y, then x, and y cross x points
    // to -z.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        list.Append(TriangleTree::Triangle{{c[q[0]], c[q[1]], c[q[2]]}});
        list.Append(TriangleTree::Triangle{{c[q[0]], c[q[2]], c[q[3]]}});
    }
    return list;
}

}  // namespace

TEST(ShadeTest, TransmittanceFollowsBeerLambertForEveryStepSize)
{
    const float cases[][2] = {{0.5f, 1.0f}, {0.8f, 2.5f}, {0.3f, 0.4f}};  // smoke transparency, density
    for (const auto& c : cases)
        for (float step : {0.25f, 0.5f, 1.0f})
            for (int noScatter : {0, 1}) {
                SmokeVolume v(kGrid, c[1], c[0]);
                v.shader.stepSize = step;
                v.shader.noScatter = noScatter;
                VolumeShader* list[] = {&v.shader};
                // Density scales the exponent over 4 cells: 0.5 at density 1 leaves 0.5^4 =
                // 0.0625, hence the alpha of 0.9375 below.
                const double expected = std::pow(double(c[0]), double(c[1]) * 4.0);
                const double got = 1.0 - ShadowAlpha(list, 1);
                // Compares the ratio, so the tolerance is relative to the small transmittances.
                EXPECT_NEAR(got / expected, 1.0, 1e-3) << c[0] << " " << c[1] << " step " << step;
            }
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    VolumeShader* list[] = {&v.shader};
    EXPECT_NEAR(ShadowAlpha(list, 1), 0.9375f, 1e-4f);
}

TEST(ShadeTest, EmittingSlabGivesEmissionTimesOpacityOnBlack)
{
    TestIlluminator light(Color(1, 1, 1));
    for (float step : {0.25f, 0.5f, 1.0f}) {
        SmokeVolume v(kGrid, 0.7f, 0.5f);
        v.SetEmission(3.0f);
        // With diffuse off, the white light adds nothing and emission is the only source of
        // colour.
        v.shader.flags &= ~VolumeShader::diffuseOn;
        v.shader.stepSize = step;
        VolumeShader* list[] = {&v.shader};
        Color colour(0, 0, 0), alpha;
        ASSERT_EQ(Shade(kFrom, kTo, &colour, alpha, &light, 0.0f, list, 1), 1);
        // T = 0.5^2.8, about 0.144, so the colour should be near 3 * 0.856 = 2.57.
        const float T = std::exp(-0.7f * std::log(2.0f) * 4.0f);
        EXPECT_NEAR(colour.r, 3.0f * (1.0f - T), 3e-3f) << step;
        EXPECT_NEAR(alpha.b, 1.0f - T, 1e-3f) << step;
    }
    // Without alpha the emission adds up along the path.
    SmokeVolume v(kGrid, 0.0f, 0.5f);
    v.SetEmission(0.5f);
    v.shader.flags = (v.shader.flags & ~VolumeShader::diffuseOn) | VolumeShader::noAlphaEmission;
    VolumeShader* list[] = {&v.shader};
    Color colour(0, 0, 0), alpha;
    ASSERT_EQ(Shade(kFrom, kTo, &colour, alpha, &light, 0.0f, list, 1), 1);
    // Zero density would give zero under the opacity rule above; here 0.5 per cell over 4 cells
    // gives 2.
    EXPECT_NEAR(colour.g, 0.5f * 4.0f, 1e-4f);
    EXPECT_EQ(alpha.r, 0.0f);
}

TEST(ShadeTest, AnalyticShadowsInvertAndMatchKnownValues)
{
    const Color zero(0, 0, 0);
    for (float tau : {0.5f, 3.0f, 11.5f})
        EXPECT_NEAR(AnalyticTransmittance(Color(tau, tau, tau), zero, 0).r, std::exp(-tau), 1e-6f);
    // Exactly zero, not exp(-13): depths this large are cut off, while 11.5 above still gets its
    // true value.
    EXPECT_EQ(AnalyticTransmittance(Color(13, 13, 13), zero, 0).g, 0.0f);
    EXPECT_EQ(AnalyticTransmittance(zero, Color(0.5f, 0.5f, 0.5f), 1).r, 1.0f);
    const Color half(0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(AnalyticTransmittance(Color(2, 2, 2), half, 0).r, 0.22540f, 1e-5f);
    EXPECT_NEAR(AnalyticTransmittance(Color(2, 2, 2), half, 1).r, 0.33810f, 1e-5f);
    for (float tau : {0.5f, 2.0f, 8.0f})
        for (float omega : {0.0f, 0.5f, 0.995f})
            for (int self : {0, 1}) {
                const Color w(omega, omega, omega);
                const Color T = AnalyticTransmittance(Color(tau, tau, tau), w, self);
                // Round trip from depth to transmittance and back. The depths stay at 8 or less,
                // below the cutoff, where the depth could not be recovered.
                EXPECT_NEAR(AnalyticDepth(T.r, w, self).r, tau, 1e-4f * tau) << tau << " " << omega << " " << self;
            }
}

TEST(ShadeTest, AnalyticVolumeUsesItsOpticalDepth)
{
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    v.shader.noScatter = 3;
    v.shader.diffuseAverage = Color(0.5f, 0.0f, 0.5f);  // green has depth but no albedo
    VolumeShader* list[] = {&v.shader};
    Color alpha;
    ASSERT_EQ(Shade(kFrom, kTo, nullptr, alpha, nullptr, 0.0f, list, 1), 1);
    float opticalDepth = 0.0f;  // the summed step opacities
    // Eight half-cell steps cover the 4 cells. Each adds 1 - sqrt(0.5) = 0.293, for a depth of
    // about 2.34, not the 2.77 of 4 * ln 2.
    for (int i = 0; i < 8; ++i)
        opticalDepth += 1.0f - std::sqrt(0.5f);
    const Color expected =
        AnalyticTransmittance(Color(opticalDepth, opticalDepth, opticalDepth), v.shader.diffuseAverage, 0);
    EXPECT_NEAR(alpha.r, 1.0f - expected.r, 1e-4f);
    EXPECT_NEAR(alpha.g, 1.0f - expected.g, 1e-4f);
    // Green has zero albedo, where a division by albedo would give NaN.
    EXPECT_FALSE(std::isnan(alpha.g));

    // The same smoke scattering nothing: Beer-Lambert through its four
    // cells, whatever its scattering colour says.
    v.shader.flags &= ~VolumeShader::diffuseOn;
    EXPECT_NEAR(ShadowAlpha(list, 1), 1.0f - 0.0625f, 1e-4f);

    SmokeVolume empty(kGrid, 0.0f, 0.5f);
    empty.shader.noScatter = 3;
    VolumeShader* none[] = {&empty.shader};
    EXPECT_EQ(ShadowAlpha(none, 1), 0.0f);
}

TEST(ShadeTest, OverlappingSlabsMultiplyTheirTransmittances)
{
    for (int n : {2, 17}) {
        std::vector<std::unique_ptr<SmokeVolume>> volumes;
        std::vector<VolumeShader*> list;
        double product = 1.0;
        const Vector a(2.0f, 3.5f, 3.5f), b(20.0f, 3.5f, 3.5f);
        for (int i = 0; i < n; ++i) {
            // Held by pointer, so that the shader addresses in the list stay valid while the
            // vector grows.
            volumes.push_back(std::make_unique<SmokeVolume>(IntPoint(6, 8, 8), 0.05f + 0.01f * i, 0.5f));
            volumes.back()->shader.stepSize = 0.25f;
            // Starts are half a cell apart, from x = 3 to x = 11 for the 17th, so neighbours
            // overlap partly and all lie within the ray.
            Shift(volumes.back()->shader, 3.0f + 0.5f * i);
            VolumeShader* one[] = {&volumes.back()->shader};
            // Each volume is measured alone over the same ray; the product is what the whole list
            // must reproduce.
            product *= 1.0 - ShadowAlpha(one, 1, a, b);
            list.push_back(&volumes.back()->shader);
        }
        EXPECT_NEAR((1.0 - ShadowAlpha(list.data(), n, a, b)) / product, 1.0, 1e-3) << n;  // float products
        TestIlluminator light(Color(0, 0, 0));
        Color colour(0, 0, 0), alpha;
        ASSERT_EQ(Shade(a, b, &colour, alpha, &light, 0.0f, list.data(), n), n);
        EXPECT_NEAR((1.0 - alpha.r) / product, 1.0, 1e-3) << n;
    }
}

TEST(ShadeTest, RecordStackOverflowsIntoBlocksWithoutMovingRecords)
{
    RayDataStack stack;
    std::vector<CGlimraBridge::RayData*> taken;
    for (int i = 0; i < 40; ++i)
        taken.push_back(stack.Take());
    EXPECT_EQ(stack.Blocks(), 2);
    // Compares all pairs: a record handed out twice would let one volume overwrite another's data.
    for (size_t i = 0; i < taken.size(); ++i)
        for (size_t j = i + 1; j < taken.size(); ++j)
            ASSERT_NE(taken[i], taken[j]);
}

TEST(ShadeTest, GizmoClipsTheIntervalAndInvertingItKeepsTheRest)
{
    TriangleTree tree;
    ASSERT_TRUE(tree.SetTriangles(BoxMesh(Vector(6.0f, 1.0f, 1.0f), Vector(7.5f, 6.0f, 6.0f))));
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    v.shader.stepSize = 0.25f;
    v.shader.gizmo = &tree;
    v.shader.gizmoTm[0].MakeIdentity();
    VolumeShader* list[] = {&v.shader};
    // The box covers x from 6 to 7.5, so 1.5 of the ray's 4 cells are kept; inverted, the other
    // 2.5 are.
    EXPECT_NEAR(1.0f - ShadowAlpha(list, 1), std::pow(0.5f, 1.5f), 1e-3f);
    v.shader.flags |= VolumeShader::invertGizmo;
    EXPECT_NEAR(1.0f - ShadowAlpha(list, 1), std::pow(0.5f, 2.5f), 1e-3f);

    // No crossing: the whole interval when inverted, nothing otherwise.
    const Vector a(12.0f, 3.5f, 3.5f), b(15.0f, 3.5f, 3.5f);
    EXPECT_NEAR(1.0f - ShadowAlpha(list, 1, a, b), std::pow(0.5f, 3.0f), 1e-3f);
    v.shader.flags &= ~VolumeShader::invertGizmo;
    Color alpha;
    EXPECT_EQ(Shade(a, b, nullptr, alpha, nullptr, 0.0f, list, 1), 0);
}

TEST(ShadeTest, DegenerateQueriesEndCleanly)
{
    SmokeVolume v(kGrid, 1.0f, 0.5f);
    VolumeShader* list[] = {&v.shader};
    Color alpha(5, 5, 5), colour(0.25f, 0.25f, 0.25f);
    // Adding 1e-7 to 5 is lost in float rounding, so both ends coincide. Alpha starts at 5 to
    // prove that it is reset even when nothing is hit.
    EXPECT_EQ(Shade(kFrom, kFrom + Vector(1e-7f, 0, 0), nullptr, alpha, nullptr, 0.0f, list, 1), 0);
    EXPECT_EQ(alpha.r, 0.0f);
    EXPECT_EQ(Shade(kFrom, kTo, &colour, alpha, nullptr, 0.0f, list, 1), -1);  // colour needs an illuminator
    EXPECT_EQ(colour.r, 0.25f);
    // A geometry-mode shader never sets the end flag; the shadow ray still ends.
    v.shader.flags &= ~VolumeShader::volumetricMode;
    EXPECT_GT(ShadowAlpha(list, 1), 0.8f);
    // An opaque slab with a stop threshold: alpha exactly 1, the colour behind replaced.
    SmokeVolume thick(kGrid, 20.0f, 0.5f);
    thick.SetEmission(1.0f);
    // One cell lets through 0.5^20, far below this threshold, so the ray stops early and alpha is
    // set to 1 rather than to nearly 1.
    thick.shader.stopTransparency = 0.01f;
    VolumeShader* opaque[] = {&thick.shader};
    TestIlluminator light(Color(0, 0, 0));
    colour = Color(9, 9, 9);
    Shade(kFrom, kTo, &colour, alpha, &light, 0.0f, opaque, 1);
    EXPECT_EQ(alpha.r, 1.0f);
    // The starting colour of 9 must be gone, leaving at most the emission of 1 plus rounding.
    EXPECT_LT(colour.r, 1.01f);
}
