/*
 * Checks how displacement maps move the cells of a volume in vector, gradient and surface mode. A
 * typical test fills a small grid, hooks its arrays into the shader's channel slots and runs a
 * displacement level. It then reads either the slots, which a baked level redirects to its own
 * storage, or the displacement grid, which holds coordinates to read from rather than offsets.
 * Surface mode adds a second array of directions. The slots are raw pointers into arrays the tests
 * own, so those arrays have to stay alive through each calculation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "shading/DisplacementModes.h"
#include "shading/tests/DisplacedShader.h"
#include "shading/tests/KindralParamTable.h"
#include "shading/tests/TestFrame.h"

using GlimraUtils::AColor;

using GlimraUtils::Vector;
using shadingtest::DisplacedShader;

namespace {

// Baked levels use consecutive maps from here on, so the level shown in a progress text is the map
// minus this value.
constexpr int kBakedMap = kFirstDisplacementMap;

AColor Constant(const Vector& v) { return AColor(v.x, v.y, v.z, 1.0f); }

struct Grid {
    explicit Grid(const IntPoint& n) : size(n), count(size_t(n.x) * n.y * n.z)
    {
        shader.InitVolume(n);
        shader.samplerMode = kLinearSampler;
    }
    // x runs fastest, the same order CellFromIndex undoes: in a 16 x 3 x 3 grid, cell (10, 1, 2)
    // is 10 + 16 * (1 + 3 * 2) = 122.
    int Index(int x, int y, int z) const { return x + size.x * (y + size.y * z); }
    Vector Point(int i) const { return CellFromIndex(i, size).ToVector(); }

    IntPoint size;
    size_t count;
    DisplacedShader shader;
};

// With no texture set the shader samples zero everywhere, so each cell's source must be the cell
// itself, exactly and without rounding.
TEST(VectorDisplacement, ZeroMapKeepsEveryCellsCoordinates)
{
    Grid g(IntPoint(7, 5, 4));
    g.shader.displacement2D = kVectorDisplacement;
    ASSERT_EQ(g.shader.CalcDisplacement(kRenderDisplacementMap, 1, 0), 1);
    EXPECT_TRUE(g.shader.Has(VolumeShader::displacementOn));
    ASSERT_TRUE(g.shader.displacementGrid);
    // Directions belong to surface mode; vector mode leaves this array unset.
    EXPECT_FALSE(g.shader.displacementDirGrid);
    for (int i = 0; i < int(g.count); ++i) {
        const Vector p = g.Point(i);
        const Vector d = g.shader.displacementGrid[i];
        ASSERT_EQ(d.x, p.x);
        ASSERT_EQ(d.y, p.y);
        ASSERT_EQ(d.z, p.z);
    }
}

// Every cell moves 10 cells along +x: cells below x = 10 are never landed
// in; those at 8 and 9 borrow the source of the landed cell at 10, the rest
// keep their own place.
TEST(VectorDisplacement, HolesBorrowFromLandedCellsWithinTwoCells)
{
    Grid g(IntPoint(16, 3, 3));
    g.shader.displacement2D = kVectorDisplacement;
    g.shader.displacementMultiplier = 2.0f;
    g.shader.texture = [](int, const Vector&, const Vector&) { return Constant(Vector(5.0f, 0.0f, 0.0f)); };
    g.shader.CalcVectorDisplacement(kRenderDisplacementMap);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 16; ++x) {
                // A landed cell holds where it came from: cell 12 holds 2. A borrowing cell takes
                // over the landed cell's shift, not its exact source: cell 10 came from 0, so cell
                // 8, two cells before it, gets -2. That point lies outside the grid and is not
                // clamped.
                const float expected = x >= 10 ? float(x - 10) : x >= 8 ? float(x - 10) : float(x);
                const Vector d = g.shader.displacementGrid[g.Index(x, y, z)];
                EXPECT_EQ(d.x, expected) << x;
                EXPECT_EQ(d.y, float(y));
                EXPECT_EQ(d.z, float(z));
            }
}

// Four channels of random values, baked through a constant integer vector
// map: each channel moves by exactly the vector times the multiplier where
// the sampler reads a cell centre.
TEST(VectorDisplacement, BakeShiftsEveryChannelByTheVector)
{
    // After a shift by whole cells the linear sampler gives a single cell the full weight, so both
    // samplers must return the stored values exactly.
    for (int mode : {kBoxSampler, kLinearSampler}) {
        Grid g(IntPoint(9, 8, 7));
        std::mt19937 random(mode + 1);
        std::uniform_real_distribution<float> value(0.0f, 10.0f);
        std::vector<std::vector<float>> planes(4, std::vector<float>(g.count));
        for (int k = 0; k < 4; ++k) {
            for (float& v : planes[k])
                v = value(random);
            g.shader.channels.slot[k] = planes[k].data();
        }
        g.shader.samplerMode = mode;
        g.shader.displacement2D = kVectorDisplacement;
        g.shader.displacementMultiplier = 2.0f;
        const Vector v(1.0f, 0.0f, -1.0f);  // moves by (2, 0, -2)
        g.shader.texture = [&](int, const Vector&, const Vector&) { return Constant(v); };
        ASSERT_EQ(g.shader.CalcDisplacement(kBakedMap, 0, 0), 1);
        // In vector mode the baked slots already hold the moved values, so neither the grid nor
        // the render-time flag stays behind.
        EXPECT_FALSE(g.shader.displacementGrid);
        EXPECT_FALSE(g.shader.Has(VolumeShader::displacementOn));
        for (int k = 0; k < 4; ++k) {
            // The bake keeps the four planes in one block, slot k starting k * count values in,
            // and points each slot at its plane.
            ASSERT_EQ(g.shader.channels.slot[k], g.shader.bakedChannels.get() + k * g.count);
            // Cell (x, y, z) reads from (x - 2, y, z + 2); the loop bounds keep to cells whose
            // source lies inside the grid.
            for (int z = 0; z + 2 < 7; ++z)
                for (int y = 0; y < 8; ++y)
                    for (int x = 2; x < 9; ++x)
                        ASSERT_EQ(g.shader.channels.slot[k][g.Index(x, y, z)], planes[k][g.Index(x - 2, y, z + 2)])
                            << "mode " << mode << " slot " << k << " at " << x << " " << y << " " << z;
        }
    }
}

// The second level samples what the first one baked.
TEST(VectorDisplacement, SecondLevelMovesTheFirstLevelsResult)
{
    Grid g(IntPoint(8, 3, 3));
    std::vector<float> surface(g.count);
    // Each cell's value is its own index, so a result names the cell it came from.
    for (int i = 0; i < int(g.count); ++i)
        surface[i] = float(i);
    g.shader.channels.slot[kSurfaceSlot] = surface.data();
    g.shader.samplerMode = kBoxSampler;
    g.shader.displacement2D = kVectorDisplacement;
    g.shader.texture = [](int, const Vector&, const Vector&) { return Constant(Vector(1.0f, 0.0f, 0.0f)); };
    g.shader.CalcDisplacement(kBakedMap, 0, 0);
    g.shader.CalcDisplacement(kBakedMap + 1, 0, 0);
    // The one-cell moves add up: x = 5 ends with the value of x = 3. Had the second level read the
    // original data, it would hold that of x = 4.
    for (int x = 2; x < 8; ++x)
        EXPECT_EQ(g.shader.channels.slot[kSurfaceSlot][g.Index(x, 1, 2)], surface[g.Index(x - 2, 1, 2)]) << x;
}

TEST(Displacement, BakeLeavesSlotsWithoutDataEmpty)
{
    Grid g(IntPoint(4, 4, 4));
    std::vector<float> surface(g.count, 2.0f);
    g.shader.channels.slot[kSurfaceSlot] = surface.data();
    g.shader.displacement2D = kGradientDisplacement;
    ASSERT_EQ(g.shader.CalcDisplacement(kBakedMap, 0, 0), 1);
    EXPECT_EQ(g.shader.channels.slot[kEmissionSlot], nullptr);
    // The surface plane keeps its fixed place in the block even though the emission slot stays
    // null.
    EXPECT_EQ(g.shader.channels.slot[kSurfaceSlot], g.shader.bakedChannels.get() + 3 * g.count);
    // The surface is 2 in every cell, so cell 5 finds 2 wherever in the grid it reads.
    EXPECT_EQ(g.shader.channels.slot[kSurfaceSlot][5], 2.0f);
}

// s = level + 10 (d0 - n.p): inside below the plane n.p = d0, -grad s = n.
struct PlanarSurface {
    static constexpr float kLevel = 1.5f;
    // The value changes by 10 for each cell along n, so one cell below the plane it is 1.5 + 10 =
    // 11.5. The constructor also puts the shader in surface mode and leaves it a pointer into this
    // object's values, so the object must outlive the calculation.
    explicit PlanarSurface(Grid& g) : n(Vector(1.0f, 2.0f, 2.5f) / Vector(1.0f, 2.0f, 2.5f).Length())
    {
        // The plane passes 0.3 cells from the point at half the grid size, which keeps it well
        // inside the volume. It needs n, already set by the initializer.
        d0 = Dot(n, Vector(g.size.x, g.size.y, g.size.z) * 0.5f) + 0.3f;
        values.resize(g.count);
        for (int i = 0; i < int(g.count); ++i)
            values[i] = kLevel + 10.0f * (d0 - Dot(n, g.Point(i)));
        g.shader.surfaceLevel = kLevel;
        g.shader.channels.slot[kSurfaceSlot] = values.data();
        g.shader.displacement2D = kSurfaceDisplacement;
    }
    Vector n;
    float d0;
    std::vector<float> values;
};

TEST(SurfaceDisplacement, PlanarSurfaceGivesItsNormalAndPointsOnIt)
{
    for (int map : {kBakedMap, int(kRenderDisplacementMap)}) {
        Grid g(IntPoint(32, 30, 28));
        PlanarSurface plane(g);
        ASSERT_EQ(g.shader.CalcDisplacement(map, map == kRenderDisplacementMap, 0), 1);
        ASSERT_TRUE(g.shader.displacementGrid && g.shader.displacementDirGrid);
        int checked = 0;
        for (int i = 0; i < int(g.count); ++i) {
            const Vector dir = g.shader.displacementDirGrid[i];
            const float length = dir.Length();
            ASSERT_TRUE(length == 0.0f || std::fabs(length - 1.0f) < 1e-5f) << i;
            const Vector p = g.Point(i);
            const IntPoint c = CellFromIndex(i, g.size);
            // The grid faces tilt the normals of the cells on them, and the
            // render-time smoothing reaches a few cells.
            constexpr int kMargin = 5;
            const bool interior = std::min({c.x, c.y, c.z}) >= kMargin && c.x < g.size.x - kMargin &&
                                  c.y < g.size.y - kMargin && c.z < g.size.z - kMargin;
            // Farther than two cells from the plane a direction may be zero, so only nearer cells
            // are held to the checks below.
            if (!interior || std::fabs(Dot(plane.n, p) - plane.d0) > 2.0f)
                continue;
            ++checked;
            ASSERT_GT(length, 0.0f) << i;
            // Rounding can lift the dot product of two unit vectors just above 1, where acos gives
            // NaN.
            const double angle = std::acos(std::min(1.0f, Dot(dir, plane.n))) * 180.0 / std::numbers::pi;
            EXPECT_LT(angle, 2.0) << "map " << map << " cell " << i;
            // n has unit length, so this difference is the distance in cells between the stored
            // point and the plane.
            EXPECT_LT(std::fabs(Dot(plane.n, g.shader.displacementGrid[i]) - plane.d0), 0.5f)
                << "map " << map << " cell " << i;
        }
        // Without this count, a condition that skipped every cell would let the loop pass with
        // nothing checked.
        EXPECT_GT(checked, 500);
        // Both maps fill the two arrays, but only the render-time one sets the flag.
        EXPECT_EQ(g.shader.Has(VolumeShader::displacementOn), map == kRenderDisplacementMap);
        // One text is recorded per pass, so index 3 belongs to pass 4.
        EXPECT_EQ(g.shader.texts[3], "Calculating displacement (level " + std::to_string(map - kBakedMap) +
                                         "), pass 4");
    }
}

// A ball of radius 8 cells in surface mode (the default "displ2d" 1) with a
// grey render-time map: every point of its surface moves nearly along the
// ball's outward normal, by the grey times "displmul". The sample's offset is
// where a point looks its field up, so it points inwards: the ball grows.
TEST(SurfaceDisplacement, AGreyMapMovesABallsSurfaceAlongItsNormal)
{
    constexpr float kRadius = 8.0f, kMultiplier = 1.5f, kGrey = 0.5f;
    Grid g(IntPoint(28, 28, 28));
    // Cells run from 0 to 27, so 13.5 is the middle and the ball sits evenly in the grid. The
    // field falls by 1 per cell outwards and meets the level 8 cells from here.
    const Vector centre(13.5f, 13.5f, 13.5f);
    std::vector<float> surface(g.count);
    for (int i = 0; i < int(g.count); ++i)
        surface[size_t(i)] = PlanarSurface::kLevel + (kRadius - (g.Point(i) - centre).Length());
    g.shader.surfaceLevel = PlanarSurface::kLevel;
    g.shader.channels.slot[kSurfaceSlot] = surface.data();
    g.shader.displacement2D = kSurfaceDisplacement;
    g.shader.displacementMultiplier = kMultiplier;
    // Sets the bit that HasMap tests for the render-time map.
    g.shader.maps = 1u << kRenderDisplacementMap;
    g.shader.texture = [](int, const Vector&, const Vector&) { return AColor(kGrey, kGrey, kGrey, 1.0f); };
    ASSERT_EQ(g.shader.CalcDisplacement(kRenderDisplacementMap, 1, 0), 1);
    ASSERT_TRUE(g.shader.Has(VolumeShader::displacementOn));
    std::mt19937 random(29);
    std::normal_distribution<float> normal;
    double largest = 0.0;
    for (int k = 0; k < 300; ++k) {
        // Three independent normal values, once normalised, give directions spread evenly over the
        // sphere; the fixed seed repeats them in each run.
        Vector u(normal(random), normal(random), normal(random));
        u = u / u.Length();
        DisplacementSample d;
        g.shader.SampleDisplacement(centre + u * kRadius, d);
        const float length = d.offset.Length();
        // The expected length is 0.5 * 1.5 = 0.75 cells, with 1 percent allowed either way.
        ASSERT_NEAR(length, kGrey * kMultiplier, 0.01f * kGrey * kMultiplier) << k;
        // The dot product is negated because the offset points inwards while u points outwards, so
        // a perfect match gives an angle of 0. The clamp keeps rounding from leaving the domain of
        // acos.
        const double angle =
            std::acos(std::clamp(-double(Dot(d.offset, u)) / length, -1.0, 1.0)) * 180.0 / std::numbers::pi;
        EXPECT_LT(angle, 8.0) << k;
        largest = std::max(largest, angle);
    }
    // Goes into the test report, so a growing angle can be seen before it reaches the limit of 8
    // degrees.
    RecordProperty("largest_angle_degrees", std::to_string(largest));
    EXPECT_GT(largest, 0.0);
}

// The normals around a lone inside cell nearly cancel at its centre: every
// direction stays finite, of unit length or zero.
TEST(SurfaceDisplacement, OpposedNormalsStayUnitOrZero)
{
    for (int map : {kBakedMap, int(kRenderDisplacementMap)}) {
        Grid g(IntPoint(9, 9, 9));
        std::vector<float> surface(g.count, 1.0f);
        // At 2 this cell alone lies above the level of 1.5; the others, at 1, are outside.
        surface[g.Index(4, 4, 4)] = 2.0f;
        g.shader.surfaceLevel = PlanarSurface::kLevel;
        g.shader.channels.slot[kSurfaceSlot] = surface.data();
        g.shader.displacement2D = kSurfaceDisplacement;
        ASSERT_EQ(g.shader.CalcDisplacement(map, 0, 0), 1);
        for (int i = 0; i < int(g.count); ++i) {
            // Normalising a sum that nearly cancels means dividing by a length close to 0, which
            // could give a wrong length or NaN; an exact zero vector is the accepted answer there.
            const float length = g.shader.displacementDirGrid[i].Length();
            ASSERT_TRUE(length == 0.0f || std::fabs(length - 1.0f) < 1e-5f) << "map " << map << " cell " << i;
            ASSERT_TRUE(std::isfinite(g.shader.displacementGrid[i].x)) << i;
        }
    }
}

TEST(SurfaceDisplacement, NoInsideCellReturnsZeroAndKeepsTheArrays)
{
    Grid g(IntPoint(6, 6, 6));
    std::vector<float> surface(g.count, PlanarSurface::kLevel);  // exactly at the level counts as outside
    g.shader.surfaceLevel = PlanarSurface::kLevel;
    g.shader.channels.slot[kSurfaceSlot] = surface.data();
    g.shader.displacement2D = kSurfaceDisplacement;
    // Stands in for the result of an earlier pass, with a marker in cell 7 and the flag switched
    // on below. The failing call must keep both the address and the contents, yet clear the flag.
    g.shader.displacementGrid.reset(new Vector[g.count]);
    g.shader.displacementGrid[7] = Vector(1.0f, 2.0f, 3.0f);
    const Vector* before = g.shader.displacementGrid.get();
    g.shader.flags |= VolumeShader::displacementOn;
    EXPECT_EQ(g.shader.CalcDisplacement(kRenderDisplacementMap, 1, 0), 0);
    EXPECT_EQ(g.shader.displacementGrid.get(), before);
    EXPECT_EQ(g.shader.displacementGrid[7].y, 2.0f);
    EXPECT_FALSE(g.shader.displacementDirGrid);
    EXPECT_FALSE(g.shader.Has(VolumeShader::displacementOn));
    // Progress is closed exactly once even though the call fails.
    EXPECT_EQ(g.shader.ends, 1);

    g.shader.channels.slot[kSurfaceSlot] = nullptr;  // no surface data at all
    EXPECT_EQ(g.shader.CalcDisplacement(kRenderDisplacementMap, 1, 0), 0);
    EXPECT_EQ(g.shader.displacementGrid.get(), before);
}

// Pass 2 reports from a quarter of the cell count on.
TEST(SurfaceDisplacement, CancelInPassTwoStopsTheLevel)
{
    Grid g(IntPoint(30, 30, 30));
    PlanarSurface plane(g);
    // A quarter of 27000 cells is 6750; ReportProgress returns 1 once the count done reaches it.
    g.shader.cancelFrom = int(g.count / 4);
    EXPECT_EQ(g.shader.CalcDisplacement(kBakedMap, 0, 0), 0);
    // Two texts mean that pass 3 never began. The checks after it show that a cancelled level
    // bakes nothing and leaves the slot on the caller's data.
    ASSERT_EQ(g.shader.texts.size(), 2u);
    EXPECT_EQ(g.shader.texts[1], "Calculating displacement (level 0), pass 2");
    EXPECT_EQ(g.shader.ends, 1);
    EXPECT_FALSE(g.shader.bakedChannels);
    EXPECT_EQ(g.shader.channels.slot[kSurfaceSlot], plane.values.data());
}

// The set-up turns render-time displacement on only when the map-6 pass
// succeeded. The gradient mode computes nothing for map 6 and succeeds: the
// render-time reader then takes the gradient itself.
TEST(Displacement, SetupSetsDisplacementOnOnlyAfterASuccessfulPass)
{
    struct Case {
        float mode;
        bool crossing;
        bool on;
    };
    // Surface mode fails without a crossing and succeeds with one; gradient mode, 0, needs no
    // crossing.
    for (const Case c : {Case{1, false, false}, Case{1, true, true}, Case{0, false, true}}) {
        const bool crossing = c.crossing;
        shadingtest::TestFrame frame(IntPoint(8, 8, 8));
        frame.gridTransform = GlimraUtils::Transform(1);
        // With a crossing, the first 256 of the 512 cells hold 2, above the surface level of 1.5
        // set below, and the rest hold 1. Without one, every cell is at 1 and counts as outside.
        frame.Fill(1, [&](size_t i) { return crossing && i < 256 ? 2.0f : 1.0f; });
        KindralParamTable params;
        params.SetFrame(&frame);
        // Only the first element spells out std::pair: the list's element type is deduced from it,
        // and the bare braces after it convert to that type.
        for (auto [name, value] : {std::pair{L"displacement", 1.0f}, {L"displ2d", c.mode}, {L"displmul", 1.0f},
                                   {L"surflevel", 1.5f}, {L"sarg", 1.0f}, {L"smoketransp", 0.5f}})
            params.Set(name, value);
        DisplacedShader shader;
        shader.maps = 1u << kRenderDisplacementMap;
        GlimraUtils::Transform node(1);
        params.SetupVolumeShader(shader, &frame, node, 0.0, 0, 0);
        EXPECT_EQ(shader.Has(VolumeShader::displacementOn), c.on) << "mode " << c.mode << " crossing " << crossing;
        // Gradient mode has the flag on with no grid, so code that reads the flag cannot take the
        // grid's existence for granted.
        EXPECT_EQ(bool(shader.displacementGrid), c.mode == 1 && crossing);
    }
}

}  // namespace
