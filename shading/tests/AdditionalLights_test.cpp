/*
 * Tests how a volume's emission is turned into a list of point lights under the simple, inside and
 * grid placements, and how that list is sorted and capped. Most tests write emission into an
 * EmissiveVolume, call CalcAdditionalLights and compare the lights with sums worked out from the
 * cells. The third argument turns on sorting and the cap; without it the grid placement ignores
 * the requested count. Where no transforms are set, positions and sizes are compared in cells.
 */
#include "shading/AdditionalLights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "foundation/MessageOnlyProgress.h"
#include "foundation/iBuffer.h"
#include "shading/tests/EmissiveVolume.h"

using GlimraUtils::Color;
using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using shadingtest::EmissiveVolume;
using ALight = VolumeShader::ALight;

namespace {

using Lights = iBuffer<ALight>;

// World to cells: two cells per world unit, cell (0, 0, 0) at world (-0.5, -1, -1.5).
Transform WorldToCells() { return Transform(Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(1, 2, 3)); }
// The inverse of WorldToCells: cell (3, 2, 3) lies at world (1, 0, 0).
Vector CellToWorld(const IntPoint& c) { return (c.ToVector() - Vector(1, 2, 3)) * 0.5f; }

double SumOf(const Color& c) { return double(c.r) + c.g + c.b; }

struct GridLightsCase {
    float gridReduct;  // "gridreduct" in percent
    int margin;        // emission kept this far below the upper faces
};

// Emission in random cells at least `margin` below the upper faces.
int Scatter(EmissiveVolume& v, int margin, unsigned seed, int minEntry = 1000)
{
    // About one cell in four emits. An entry is drawn only for those, so changing the margin or
    // the size shifts the whole pattern after the first difference. The returned count is exact
    // because each cell is visited once.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> entry(minEntry, 7999);
    int count = 0;
    for (int z = 0; z + margin < v.size.z; ++z)
        for (int y = 0; y + margin < v.size.y; ++y)
            for (int x = 0; x + margin < v.size.x; ++x)
                if (random() % 4 == 0) {
                    v.SetEntry(x, y, z, entry(random));
                    ++count;
                }
    return count;
}

TEST(AdditionalLights, RatioOneMakesEachBrightCellOneLight)
{
    EmissiveVolume v(IntPoint(7, 6, 5));
    v.shader.SetTransforms(WorldToCells(), nullptr);
    v.shader.gridReductionFactor = 1.0f;  // "gridreduct" 100
    // The count below matches only if the dimmest entry drawn still passes this threshold.
    v.shader.selfIllumMinPower = 0.1f;
    const int emitting = Scatter(v, 0, 17);
    Lights lights(0);
    ASSERT_EQ(v.shader.CalcAdditionalLights(3, &lights, 0, kGridPlacement), 0);
    ASSERT_EQ(lights.Count(), emitting);
    std::map<int, const ALight*> byCell;
    double lightSum = 0.0;
    for (int k = 0; k < lights.Count(); ++k) {
        // Applies the world to cell transform by hand; rounding then absorbs the float error
        // before the cell index is formed.
        const Vector c = lights[k].position * 2.0f + Vector(1, 2, 3);
        byCell[IntPoint::FromVectorRounded(c).LinearIndex(v.size)] = &lights[k];
        lightSum += SumOf(lights[k].color);
        // A cell is half a world unit wide, so a size measured in cells is halved.
        EXPECT_FLOAT_EQ(lights[k].size, 0.6404f * 0.5f);
    }
    double emissionSum = 0.0;
    for (int i = 0; i < int(v.shader.CellCount()); ++i) {
        const Color e = v.Emission(i);
        emissionSum += SumOf(e);
        if (SumOf(e) == 0.0)
            continue;
        // Together with the equal counts above, finding each emitting cell in the map proves a one
        // to one match: a second light in a cell would leave another cell without one.
        ASSERT_EQ(byCell.count(i), 1u) << i;
        const ALight& l = *byCell[i];
        EXPECT_EQ(l.color.r, e.r);
        EXPECT_EQ(l.color.g, e.g);
        EXPECT_EQ(l.color.b, e.b);
        const Vector w = CellToWorld(CellFromIndex(i, v.size));
        EXPECT_FLOAT_EQ(l.position.x, w.x);
        EXPECT_FLOAT_EQ(l.position.y, w.y);
        EXPECT_FLOAT_EQ(l.position.z, w.z);
    }
    EXPECT_NEAR(lightSum, emissionSum, 1e-5 * emissionSum);
    EXPECT_EQ(v.shader.selfIllumCell, 1.0f);
    EXPECT_EQ(v.shader.selfIllumSize[0], 7);
}

// With every splatted reduced cell above the threshold, the lights carry
// f times the emission over the ratio.
TEST(AdditionalLights, ReducedLightsCarryTheEmissionOverTheRatio)
{
    const GridLightsCase cases[] = {{12.5f, 2}, {10.0f, 3}, {50.0f, 2}};
    for (const GridLightsCase& c : cases) {
        EmissiveVolume v(IntPoint(20, 17, 15));
        // The percentage becomes a volume ratio: 12.5 gives 8, which is cbrt(8) = 2 cells along
        // each axis.
        v.shader.gridReductionFactor = 100.0f / c.gridReduct;
        v.shader.selfIllumMinPower = 0.0f;
        Scatter(v, c.margin, 5);
        double emissionSum = 0.0;
        for (int i = 0; i < int(v.shader.CellCount()); ++i)
            emissionSum += SumOf(v.Emission(i));
        Lights lights(0);
        ASSERT_EQ(v.shader.CalcAdditionalLights(0, &lights, 0, kGridPlacement), 0);
        double lightSum = 0.0;
        for (int k = 0; k < lights.Count(); ++k)
            lightSum += SumOf(lights[k].color);
        const double ratio = v.shader.gridReductionFactor;
        // At a ratio of 8 the lights carry 2 / 8, a quarter of the emission; at a ratio of 2 they
        // carry 1.26 / 2 = 0.63 of it.
        const double expected = std::cbrt(ratio) * emissionSum / ratio;
        EXPECT_NEAR(lightSum, expected, 1e-4 * expected) << "gridreduct " << c.gridReduct;
    }
}

TEST(AdditionalLights, SortAndCapKeepsTheBrightestFirst)
{
    EmissiveVolume v(IntPoint(10, 10, 10));
    v.shader.gridReductionFactor = 1.0f;
    std::vector<double> sums;
    for (int k = 0; k < 50; ++k) {
        // The 50 cells all differ, since five successive k share a layer and 7k mod 10 does not
        // repeat among them. The entries differ too: 31 and 50 have no common factor, so 31k mod
        // 50 runs through 0 to 49 in mixed order, from entry 1000 to 5753.
        v.SetEntry((k * 7) % 10, (k * 3) % 10, k / 5, 1000 + 97 * ((k * 31) % 50));
        sums.push_back(SumOf(v.table[1000 + 97 * ((k * 31) % 50)]));
    }
    std::sort(sums.rbegin(), sums.rend());
    Lights lights(0);
    ASSERT_EQ(v.shader.CalcAdditionalLights(8, &lights, 1, kGridPlacement), 0);
    ASSERT_EQ(lights.Count(), 8);
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(float(SumOf(lights[k].color)), float(sums[k])) << k;

    ASSERT_EQ(v.shader.CalcAdditionalLights(8, &lights, 0, kGridPlacement), 0);
    EXPECT_EQ(lights.Count(), 50);  // without the cap the budget does not count
}

TEST(LightSort, MergeSortOrdersByDecreasingBrightnessAndKeepsTies)
{
    for (int n : {5, 6, 7, 40}) {
        LightSort lights;
        // Brightness repeats every seven lights while the x position records the original order.
        // The first tie is between k = 0 and k = 7, so of these lengths only 40 puts the order of
        // ties to the test.
        for (int k = 0; k < n; ++k)
            lights.Append(ALight{Color(float(k % 7), 0.0f, 0.0f), Vector(float(k), 0, 0), 1.0f});
        lights.Sort(0, 0, nullptr);
        for (int k = 1; k < n; ++k) {
            ASSERT_GE(lights[k - 1].color.r, lights[k].color.r) << n;
            if (n > 6 && lights[k - 1].color.r == lights[k].color.r) {
                EXPECT_LT(lights[k - 1].position.x, lights[k].position.x) << "merge keeps ties in order";
            }
        }
    }
}

// A ball of uniform emission of radius 4 around (10, 11, 12).
void EmitBall(EmissiveVolume& v)
{
    for (int z = 0; z < v.size.z; ++z)
        for (int y = 0; y < v.size.y; ++y)
            for (int x = 0; x < v.size.x; ++x)
                if ((Vector(x, y, z) - Vector(10, 11, 12)).LengthSquared() <= 16.0f)
                    v.SetEntry(x, y, z, 4000);
}

// The weighted spread of the half cells (2h, doubled coordinates) about the
// centroid, straight from its definition.
double ReferenceSpread(const EmissiveVolume& v, const Vector& centroid)
{
    std::map<int, double> halves;
    double total = 0.0;
    for (int i = 0; i < int(v.shader.CellCount()); ++i) {
        const double w = SumOf(v.Emission(i));
        if (w == 0.0)
            continue;
        const IntPoint c = CellFromIndex(i, v.size);
        // The three half coordinates are packed into one key, two decimal digits each, which needs
        // sides below 200 cells. Cell (11, 7, 9) has halves (5, 3, 4) and key 40305, unpacked
        // below to the doubled point (10, 6, 8).
        halves[(c.z / 2 * 100 + c.y / 2) * 100 + c.x / 2] += w;
        total += w;
    }
    double sum = 0.0;
    for (const auto& [key, w] : halves) {
        const Vector doubled(2.0f * (key % 100), 2.0f * (key / 100 % 100), 2.0f * (key / 10000));
        sum += (doubled - centroid).LengthSquared() * w;
    }
    // A root mean square distance weighted by emission; the total must not be zero, so the volume
    // needs at least one emitting cell.
    return std::sqrt(sum / total);
}

TEST(AdditionalLights, SimplePlacementSpreadsSeededLightsAroundTheCentre)
{
    const Vector centre(10, 11, 12);
    std::vector<Vector> firstRun;
    // The second run starts from a new volume and must repeat the first one's positions, which
    // shows that the random directions do not depend on state left by an earlier call.
    for (int run = 0; run < 2; ++run) {
        EmissiveVolume v(IntPoint(24, 24, 24));
        EmitBall(v);
        Lights lights(0);
        ASSERT_EQ(v.shader.CalcAdditionalLights(6, &lights, 0, kSimplePlacement), 0);
        ASSERT_EQ(lights.Count(), 6);
        const double sigma = ReferenceSpread(v, centre);
        EXPECT_NEAR((lights[0].position - centre).Length(), 0.0f, 1e-4f);
        // Only the distance from the centre is fixed for the other lights, at 1.5 times the
        // spread; their directions are free.
        for (int k = 1; k < 6; ++k)
            EXPECT_NEAR((lights[k].position - centre).Length(), 1.5 * sigma, 1e-4 * sigma) << k;
        EXPECT_NEAR(lights[0].size, 4.0 * sigma / std::sqrt(6.0), 1e-4);
        for (int k = 0; k < 6; ++k) {
            if (run == 0)
                firstRun.push_back(lights[k].position);
            else
                EXPECT_EQ(lights[k].position.x, firstRun[k].x) << k;
        }
    }
    // With one or two lights none is moved out: each sits at the centroid.
    for (int count : {1, 2}) {
        EmissiveVolume v(IntPoint(24, 24, 24));
        EmitBall(v);
        Lights lights(0);
        v.shader.CalcAdditionalLights(count, &lights, 0, kSimplePlacement);
        for (int k = 0; k < count; ++k)
            EXPECT_NEAR((lights[k].position - centre).Length(), 0.0f, 1e-4f) << count;
    }
}

TEST(AdditionalLights, NoEmissionGivesDarkOrNoLights)
{
    for (int placement : {kSimplePlacement, kInsidePlacement, kGridPlacement}) {
        EmissiveVolume v(IntPoint(6, 6, 6));
        Lights lights(0);
        // The list starts with stale lights to show that it is replaced: grid placement empties
        // it, while the other two fill it to the requested count with dark lights at the origin.
        lights.SetCount(3);
        EXPECT_EQ(v.shader.CalcAdditionalLights(4, &lights, 1, placement), 0);
        if (placement == kGridPlacement) {
            EXPECT_EQ(lights.Count(), 0);
            continue;
        }
        ASSERT_EQ(lights.Count(), 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(lights[k].size, ALight::kDark);
            EXPECT_EQ(SumOf(lights[k].color), 0.0);
            EXPECT_EQ(lights[k].position.LengthSquared(), 0.0f);
        }
    }
}

// One emitting cell at even coordinates has no spread: the radius is held
// at half a cell, so the colour stays finite. The three share the cell's
// emission over the radius squared: beyond the radius they light a point
// with the emission over its squared distance.
TEST(AdditionalLights, SingleEvenCellGetsHalfACellOfRadius)
{
    for (int placement : {kSimplePlacement, kInsidePlacement}) {
        EmissiveVolume v(IntPoint(8, 8, 8));
        // Even coordinates make the doubled half cell fall on the cell itself: 4 / 2 * 2 = 4, a
        // distance of 0 from the centroid. An odd coordinate such as 5 would give 4 and a spread.
        v.SetEntry(4, 2, 6, 4000);
        Lights lights(0);
        ASSERT_EQ(v.shader.CalcAdditionalLights(3, &lights, 0, placement), 0);
        const Color e = v.Emission(v.Index(4, 2, 6));
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(lights[k].size, 0.5f) << placement;
            // Each light gets a third of the emission over 0.5 squared, so 4/3 of it; times the
            // squared radius the three add up to the cell's emission again.
            EXPECT_FLOAT_EQ(lights[k].color.r, e.r / 3.0f / 0.25f) << placement;
            EXPECT_TRUE(std::isfinite(lights[k].position.x));
        }
        if (placement == kSimplePlacement) {
            EXPECT_EQ(lights[0].position.x, 4.0f);
        }
    }
}

// Two far cells damp each other's scores to nothing after a few dozen
// lights; the lights after that sit at the centroid.
TEST(AdditionalLights, InsidePlacementFallsBackToTheCentroid)
{
    EmissiveVolume v(IntPoint(64, 64, 64));
    // Two equal cells at opposite corners put the centroid at 63 / 2 = 31.5 on each axis, far from
    // both, so a light that falls back is easy to tell from one placed at a cell.
    v.SetEntry(0, 0, 0, 4000);
    v.SetEntry(63, 63, 63, 4000);
    Lights lights(0);
    ASSERT_EQ(v.shader.CalcAdditionalLights(120, &lights, 0, kInsidePlacement), 0);
    EXPECT_EQ(lights[0].position.x, 1.0f);  // the half cell (0, 0, 0) plus one
    // The scores sink towards zero as lights are added, and no position may turn infinite or NaN
    // on the way.
    for (int k = 0; k < 120; ++k)
        ASSERT_TRUE(std::isfinite(lights[k].position.x)) << k;
    EXPECT_EQ(lights[119].position.x, 31.5f);
    EXPECT_EQ(lights[119].position.y, 31.5f);
    EXPECT_EQ(lights[119].position.z, 31.5f);
}

class CancelledProgress : public GlimraUtils::MessageOnlyProgress {
public:
    int GetAbort() override { return 1; }
};

TEST(AdditionalLights, ACancelIsReported)
{
    // BeginProgress is overridden to supply the cancelling progress, so the volume is set up by
    // hand here. The progress object is a member and lives as long as the shader that returns its
    // address.
    struct Shader : VolumeShader {
        GlimraUtils::ProgressCallback* BeginProgress() override { return &progress; }
        CancelledProgress progress;
    };
    Shader shader;
    shader.flags = VolumeShader::emissionOn | VolumeShader::noAlphaEmission;
    shader.InitVolume(IntPoint(8, 8, 8));
    // One value for each of the 8 * 8 * 8 cells. The shader is given bare pointers to this vector
    // and to the table, so both must stay alive and unresized through the calls.
    std::vector<float> emission(512, 0.5f);
    std::vector<Color> table(8000, Color(1, 1, 1));
    shader.channels.slot[kEmissionSlot] = emission.data();
    shader.emissionTable = table.data();
    Lights lights(0);
    for (int placement : {kSimplePlacement, kInsidePlacement, kGridPlacement})
        EXPECT_EQ(shader.CalcAdditionalLights(4, &lights, 1, placement), 1) << placement;
}

TEST(AdditionalLights, NotReadyLeavesTheListAlone)
{
    // No volume, channels or emission table are set. The call still returns 0 but keeps the two
    // old lights, unlike a volume without emission, whose list is rebuilt.
    VolumeShader shader;
    Lights lights(0);
    lights.SetCount(2);
    EXPECT_EQ(shader.CalcAdditionalLights(5, &lights, 0, kSimplePlacement), 0);
    EXPECT_EQ(lights.Count(), 2);
}

}  // namespace
