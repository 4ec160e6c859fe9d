/*
 * Runs the whole self-illumination pass on small synthetic fire volumes, then checks the run
 * tables on hand-made grids. The pass tests light cubes of eight cells, call CalcSelfIllumination
 * and read back the map, the caption and the progress calls that FireVolume records. The table
 * tests need no shader: they take one extinction array through ScaleExtinction, EmptyCellMap and
 * BuildRunTables in that order, as the last step needs both the box and the empty-cell map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/ProgressCallback.h"
#include "foundation/Transform.h"
#include "shading/VolumeShader.h"
#include "shading/selfillum/SelfIllumPass.h"
#include "shading/selfillum/SelfIllumTables.h"
#include "shading/selfillum/tests/FireVolume.h"

using GlimraUtils::Color;
using selfillumtest::FireVolume;
using selfillumtest::StoppingProgress;

namespace {

// Adds the channels in double, so that small floats are not lost in a large sum. An empty map also
// gives 0, so a zero sum alone does not show that a map exists.
double MapSum(const VolumeShader& s)
{
    double sum = 0.0;
    for (int i = 0; i < s.selfIllumMap.Count(); ++i)
        sum += double(s.selfIllumMap[i].r) + s.selfIllumMap[i].g + s.selfIllumMap[i].b;
    return sum;
}

}  // namespace

TEST(CalcSelfIlluminationTest, ProgressTextCountsTheSources)
{
    EXPECT_EQ(SelfIllumProgressText(0), "Calculating self-illumination from 0 cells");
    EXPECT_EQ(SelfIllumProgressText(499), "Calculating self-illumination from 499 cells");
    // The unit changes at 500 and 500000, not at 1000, and one decimal is kept: 499999 / 1000 =
    // 499.999 prints as 500.0K.
    EXPECT_EQ(SelfIllumProgressText(500), "Calculating self-illumination from 0.5K cells");
    EXPECT_EQ(SelfIllumProgressText(499999), "Calculating self-illumination from 500.0K cells");
    EXPECT_EQ(SelfIllumProgressText(500000), "Calculating self-illumination from 0.5M cells");
}

TEST(CalcSelfIlluminationTest, ReducesTheGridAndLightsTheSmoke)
{
    FireVolume v(IntPoint(5, 5, 5), 1.0f);
    v.Ignite(IntPoint(2, 2, 2), 4000);
    // The ratio is by volume, so 8 shrinks each axis by its cube root 2: the cell grows from 1 to
    // 2, and 5 cells become 3, as 2.5 is rounded up.
    ASSERT_EQ(v.CalcSelfIllumination(8.0f), 0);
    EXPECT_FLOAT_EQ(v.selfIllumCell, 2.0f);
    EXPECT_EQ(v.selfIllumSize[0], 3);
    EXPECT_EQ(v.selfIllumSize[1], 3);
    EXPECT_EQ(v.selfIllumSize[2], 3);
    EXPECT_EQ(v.selfIllumMap.Count(), 27);
    EXPECT_GT(MapSum(v), 0.0);
    // BeginProgress returned null here, so the pass must also run, and pair begin with end,
    // without a callback.
    EXPECT_EQ(v.begun, 1);
    EXPECT_EQ(v.ended, 1);

    FireVolume full(IntPoint(6, 5, 4), 1.0f);
    full.Ignite(IntPoint(2, 2, 1), 4000);
    ASSERT_EQ(full.CalcSelfIllumination(1.0f), 0);
    EXPECT_EQ(full.selfIllumSize[0], 6);
    EXPECT_EQ(full.selfIllumSize[2], 4);
    EXPECT_EQ(full.text, "Calculating self-illumination from 8 cells");
}

TEST(CalcSelfIlluminationTest, SourceNeedsMoreThanTheMinimumPower)
{
    FireVolume v(IntPoint(6, 6, 6), 1.0f);
    v.Ignite(IntPoint(2, 2, 2), 4000);
    const Color c = v.CellEmission(int(v.Index(2, 2, 2)), IntPoint(2, 2, 2), GlimraUtils::Transform(1));
    // The threshold equals the power of a lit cell and the comparison is strict, so none of the
    // eight counts. One float step lower, all of them do.
    v.selfIllumMinPower = c.r + c.g + c.b;
    ASSERT_EQ(v.CalcSelfIllumination(1.0f), 0);
    EXPECT_EQ(v.text, "Calculating self-illumination from 0 cells");
    EXPECT_EQ(MapSum(v), 0.0);
    v.selfIllumMinPower = std::nextafter(v.selfIllumMinPower, 0.0f);
    ASSERT_EQ(v.CalcSelfIllumination(1.0f), 0);
    EXPECT_EQ(v.text, "Calculating self-illumination from 8 cells");
}

// The opacity is ln T per cell, so the world size of a cell must not
// change the map.
TEST(CalcSelfIlluminationTest, MapDoesNotDependOnTheCellSize)
{
    FireVolume unit(IntPoint(12, 10, 14), 1.0f);
    FireVolume tenth(IntPoint(12, 10, 14), 0.1f);
    for (FireVolume* v : {&unit, &tenth}) {
        v->Ignite(IntPoint(5, 4, 3), 6000);
        v->noScatter = 2;  // the colour-table mode, whose index the old scale pushed around most
        v->diffuseAverage = Color(0.5f, 0.5f, 0.5f);
        ASSERT_EQ(v->CalcSelfIllumination(8.0f), 0);
    }
    ASSERT_EQ(unit.selfIllumMap.Count(), tenth.selfIllumMap.Count());
    ASSERT_GT(MapSum(unit), 0.0);
    for (int i = 0; i < unit.selfIllumMap.Count(); ++i)
        EXPECT_EQ(unit.selfIllumMap[i].g, tenth.selfIllumMap[i].g) << i;
}

TEST(CalcSelfIlluminationTest, CancelReleasesTheMap)
{
    FireVolume v(IntPoint(24, 24, 24), 1.0f);
    for (int k = 2; k < 20; k += 3)
        v.Ignite(IntPoint(k, k, 20 - k), 5000);
    StoppingProgress stop(1);
    v.progress = &stop;
    // The first poll already asks to stop. A cancelled pass returns 1, leaves no map and still
    // ends its progress display.
    EXPECT_EQ(v.CalcSelfIllumination(1.0f), 1);
    EXPECT_EQ(v.selfIllumMap.Count(), 0);
    EXPECT_EQ(v.ended, 1);
    EXPECT_EQ(stop.total, 6 * 8);

    StoppingProgress never(1 << 30);
    v.progress = &never;
    EXPECT_EQ(v.CalcSelfIllumination(1.0f), 0);
    EXPECT_EQ(v.selfIllumMap.Count(), 24 * 24 * 24);
}

TEST(CalcSelfIlluminationTest, ClearVolumeHasAnEmptyBoxAndADarkMap)
{
    FireVolume v(IntPoint(8, 8, 8), 1.0f);
    v.Ignite(IntPoint(3, 3, 3), 6000);
    // Emission stays, so the eight sources are still found, but no smoke is left to take up their
    // light.
    v.density.assign(v.density.size(), 0.0f);
    ASSERT_EQ(v.CalcSelfIllumination(1.0f), 0);
    EXPECT_EQ(v.text, "Calculating self-illumination from 8 cells");
    EXPECT_EQ(v.selfIllumMap.Count(), 512);
    EXPECT_EQ(MapSum(v), 0.0);
}

TEST(CalcSelfIlluminationTest, RefusesRatiosThatGiveNoGrid)
{
    FireVolume v(IntPoint(4, 4, 4), 1.0f);
    v.Ignite(IntPoint(1, 1, 1), 6000);
    // A good run first leaves a map behind, so the zero counts below show that a refused ratio
    // drops the old one, although it returns 0 like a success.
    ASSERT_EQ(v.CalcSelfIllumination(1.0f), 0);
    for (float ratio : {0.0f, -8.0f, NAN, INFINITY, 1e-30f}) {
        EXPECT_EQ(v.CalcSelfIllumination(ratio), 0) << ratio;
        EXPECT_EQ(v.selfIllumMap.Count(), 0) << ratio;
    }
    VolumeShader notReady;
    EXPECT_EQ(notReady.CalcSelfIllumination(8.0f), 0);
}

TEST(SelfIllumTablesTest, RunsStopAtTheirCapAndBeforeTheUpperFace)
{
    const IntPoint n(5000, 1, 1);
    std::vector<float> ext(5000, 0.0f);
    ext[0] = -1.0f;
    ext[4999] = -1.0f;
    const ActiveBox box = ScaleExtinction(ext, n, 1.0f, 0.01f);
    ASSERT_EQ(box.lower[0], 0);
    ASSERT_EQ(box.upper[0], 4999);
    // A cell beside smoke does not count as empty either, which leaves cells 2 to 4997 for the
    // runs.
    const std::vector<uint8_t> empty = EmptyCellMap(ext, n, box);
    EXPECT_EQ(empty[1], 0);
    EXPECT_EQ(empty[2], 1);
    EXPECT_EQ(empty[4998], 0);
    RunTables t;
    BuildRunTables(t, empty, n, box);
    // The low 12 bits hold the run length, so 4095 is the cap. Directions 0 and 3 count toward -x
    // and +x, the cell itself included: cells 2 to 4096 make a full run, 4097 is left out, and
    // 4098 to 4997 make the last 900.
    auto run = [&](int d, int x) { return t.table[d][size_t(x)] & 0x0FFF; };
    EXPECT_EQ(run(0, 2), 1);
    EXPECT_EQ(run(3, 2), 4095);
    EXPECT_EQ(run(0, 4096), 4095);
    EXPECT_EQ(run(3, 4096), 1);
    EXPECT_EQ(run(0, 4097), 0);  // the cell after a full run
    EXPECT_EQ(run(3, 4097), 0);
    EXPECT_EQ(run(3, 4098), 900);
    EXPECT_EQ(run(0, 4997), 900);
}

TEST(SelfIllumTablesTest, UpperFaceCellsAreInNoRunAndMarksCoverOnlyEmptySpace)
{
    const IntPoint n(6, 6, 6);
    std::vector<float> ext(216, 0.0f);
    ext[0] = -1.0f;
    ext[215] = -1.0f;
    const ActiveBox box = ScaleExtinction(ext, n, 1.0f, 0.01f);
    const std::vector<uint8_t> empty = EmptyCellMap(ext, n, box);
    RunTables t;
    BuildRunTables(t, empty, n, box);
    auto at = [&](int x, int y, int z) { return size_t(x + 6 * (y + 6 * z)); };
    ASSERT_EQ(empty[at(5, 0, 2)], 1);
    EXPECT_EQ(t.table[0][at(5, 0, 2)] & 0x0FFF, 0);
    EXPECT_EQ(t.table[3][at(5, 0, 2)] & 0x0FFF, 0);
    EXPECT_EQ(t.table[3][at(4, 0, 2)] & 0x0FFF, 1);
    EXPECT_EQ(t.table[0][at(4, 0, 2)] & 0x0FFF, 5);  // x = 0 ... 4
    for (int d = 0; d < 6; ++d) {
        for (size_t i = 0; i < empty.size(); ++i) {
            if (!empty[i]) {
                EXPECT_EQ(t.table[d][i], 0) << d << " " << i;
            }
        }
    }
    // Toward +x the plane at the face is marked, and a cell whose quadrant
    // block ahead reaches the smoke at (5, 5, 5) loses that quadrant's bit.
    EXPECT_EQ(t.table[3][at(5, 2, 2)] & 0xF000, 0xF000);
    EXPECT_EQ(t.table[3][at(3, 3, 3)] & 0x1000, 0);
    // Quadrants are judged one by one: another bit of the same cell survives.
    EXPECT_EQ(t.table[3][at(3, 3, 3)] & 0x8000, 0x8000);
}
