/*
 * Checks the light map of a self-illumination sweep against physics, against the symmetry of the
 * scene and against sweeps of the same scene split or accelerated differently. A test fills a
 * SweepFixture with extinction and sources, sets mode, box and stop transparency, then calls its
 * Sweep, which hands these to a fresh job and returns a copy of the map. One test works a level
 * lower and prepares a job and a workspace itself, to look at the scratch arrays between sources.
 * Extinction is log2 per cell and negative in smoke, so d cells at e pass 2^(e * d) of the light.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "shading/Shade.h"
#include "shading/selfillum/SweepWorkspace.h"
#include "shading/selfillum/tests/SweepFixture.h"

using GlimraUtils::Color;
using selfillumtest::SweepFixture;

namespace {

// The result is exact for small integer coordinates, so comparing it with 0.0 reliably picks out
// the source's own cell.
double Dist2(const IntPoint& a, const IntPoint& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// A medium of patches of smoke and clear pockets (runs and marks), the
// same for a given seed.
void FillPatchy(SweepFixture& f, unsigned seed)
{
    // The engine is seeded afresh on each call. Standard distributions may give other numbers in
    // another library, so the tests rest on properties of the medium and not on particular cells.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> depth(-0.3f, -0.01f);
    for (float& v : f.extinction)
        v = depth(rng);
    // Centres are drawn from the shortest side so that one distribution serves all three axes: 26
    // x 24 x 22 gives 0 to 21. Each pocket is a cube of 7 cells a side, clipped at the grid faces,
    // and pockets may overlap.
    std::uniform_int_distribution<int> at(0, std::min({f.size.x, f.size.y, f.size.z}) - 1);
    for (int pocket = 0; pocket < 6; ++pocket) {
        const IntPoint c(at(rng), at(rng), at(rng));
        for (int z = std::max(c.z - 3, 0); z < std::min(c.z + 4, f.size.z); ++z)
            for (int y = std::max(c.y - 3, 0); y < std::min(c.y + 4, f.size.y); ++y)
                for (int x = std::max(c.x - 3, 0); x < std::min(c.x + 4, f.size.x); ++x)
                    f.extinction[size_t(f.Index(x, y, z))] = 0.0f;
    }
}

// Cells are drawn independently of each other and of the medium, so two sources may share a cell
// and a source may lie in a clear pocket.
void AddRandomSources(SweepFixture& f, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> x(0, f.size.x - 1), y(0, f.size.y - 1), z(0, f.size.z - 1);
    std::uniform_real_distribution<float> power(0.2f, 2.0f);
    for (int i = 0; i < n; ++i)
        f.AddSource(IntPoint(x(rng), y(rng), z(rng)), Color(power(rng), power(rng), power(rng)));
}

double Sum(const Color& c) { return double(c.r) + c.g + c.b; }

}  // namespace

// One source in a nearly clear medium: every cell gets the source's colour
// over its squared distance, the six pyramids' shares of the shared faces
// and edges adding up to one.
TEST(SelfIllumSweepTest, FollowsTheInverseSquareLaw)
{
    for (bool table : {false, true}) {
        SweepFixture f(IntPoint(21, 21, 21));
        // Faint smoke rather than zero, because clear cells can fall into runs and would then
        // receive nothing. The farthest cell is sqrt(300) = 17.3 cells away and still gets
        // 2^-0.00173 = 0.9988 of the light, well inside the tolerance of 0.01.
        f.Fill(-1e-4f);
        f.colorTableMode = table;
        const IntPoint source(10, 10, 10);
        const Color s(1.0f, 0.5f, 0.25f);
        f.AddSource(source, s);
        const std::vector<Color> light = f.Sweep(1);
        int lit = 0;
        for (int z = 0; z < 21; ++z)
            for (int y = 0; y < 21; ++y)
                for (int x = 0; x < 21; ++x) {
                    const IntPoint c(x, y, z);
                    const Color& l = light[size_t(f.Index(c))];
                    // A source puts no light into its own cell, where the inverse square has no
                    // value. Skipping it here also keeps it out of the count of lit cells.
                    if (Dist2(c, source) == 0.0) {
                        EXPECT_EQ(Sum(l), 0.0);
                        continue;
                    }
                    ++lit;
                    const double d2 = Dist2(c, source);
                    ASSERT_NEAR(l.r * d2 / s.r, 1.0, 0.01) << table << " " << x << " " << y << " " << z;
                    ASSERT_NEAR(l.b * d2 / s.b, 1.0, 0.01) << table << " " << x << " " << y << " " << z;
                }
        EXPECT_EQ(lit, 21 * 21 * 21 - 1);
    }
}

TEST(SelfIllumSweepTest, AttenuatesAlongTheAxesAsBeerLambert)
{
    const float e = -0.1f;
    SweepFixture f(IntPoint(25, 25, 25));
    f.Fill(e);
    // The farthest corner, at squared distance 432, gets about 2^-2.08 / 432 = 5.5e-4, far above
    // this stop, so the cut-off plays no part in the comparison.
    f.shader.stopTransparency = 1e-7f;
    const IntPoint source(12, 12, 12);
    const Color s(1.0f, 1.0f, 1.0f);
    f.AddSource(source, s);
    const std::vector<Color> light = f.Sweep(1);
    // Multiplying by the squared distance undoes the inverse square and leaves the transmittance
    // alone: 4 cells along an axis at -0.1 per cell give 2^-0.4 = 0.7579.
    auto ratio = [&](const IntPoint& c) { return light[size_t(f.Index(c))].g * Dist2(c, source) / s.g; };
    EXPECT_NEAR(ratio(IntPoint(16, 12, 12)), 0.7579, 1e-3);
    const IntPoint axes[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (const IntPoint& a : axes)
        for (int d = 1; d <= 12; ++d)
            EXPECT_NEAR(ratio(source + a * d), std::exp2(e * d), 1e-3) << a.x << a.y << a.z << " " << d;
    for (int z = 0; z < 25; ++z)
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x) {
                const IntPoint c(x, y, z);
                const double d2 = Dist2(c, source);
                if (d2 > 0.0) {
                    // Off the axes the smoke is measured along the straight line to the source,
                    // and the bound is a relative 5 percent instead of the absolute 1e-3 used on
                    // the axes.
                    ASSERT_NEAR(ratio(c) / std::exp2(e * std::sqrt(d2)), 1.0, 0.05) << x << " " << y << " " << z;
                }
            }
}

// A centred source in a medium with the symmetries of the cube (clear
// pockets inside, smoke on the faces) gives a map with them too.
TEST(SelfIllumSweepTest, IsSymmetricUnderTheCubeGroup)
{
    const int n = 15, c = 7;
    SweepFixture f(IntPoint(n, n, n));
    f.shader.stopTransparency = 1e-8f;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Sorted absolute offsets are the same for all mirrored and permuted copies of a
                // cell, so anything computed from them has the cube's symmetry. The offset (-3, 1,
                // 0) sorts to (0, 1, 3) and is a pocket; (1, 2, 5) is smoke with (1 + 4 + 5) % 3 =
                // 1, an extinction of -0.08.
                std::array<int, 3> d = {std::abs(x - c), std::abs(y - c), std::abs(z - c)};
                std::sort(d.begin(), d.end());
                const bool pocket = d[2] >= 3 && d[2] <= 4 && d[0] <= 2;
                f.extinction[size_t(f.Index(x, y, z))] = pocket ? 0.0f : -0.05f - 0.03f * float((d[0] + 2 * d[1] + d[2]) % 3);
            }
    f.AddSource(IntPoint(c, c, c), Color(1.0f, 1.0f, 1.0f));
    const std::vector<Color> light = f.Sweep(1);
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    double worst = 0.0;
    for (const auto& p : perms)
        for (int signs = 0; signs < 8; ++signs)
            for (int z = 0; z < n; ++z)
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const int d[3] = {x - c, y - c, z - c};
                        int e[3];
                        // Each of the 48 symmetries permutes the axes and flips those whose bit is
                        // set in signs. With p = {1, 0, 2} and signs = 1 the offset (2, -3, 4)
                        // goes to (3, 2, 4). The odd side puts the centre on a cell, so the image
                        // stays inside the grid.
                        for (int a = 0; a < 3; ++a)
                            e[a] = (signs >> a & 1 ? -1 : 1) * d[p[a]];
                        const float u = light[size_t(f.Index(x, y, z))].r;
                        const float v = light[size_t(f.Index(e[0] + c, e[1] + c, e[2] + c))].r;
                        // The floor of 1e-30 keeps the division defined on cells without light,
                        // such as the source's own.
                        worst = std::max(worst, std::fabs(double(u) - v) / std::max(double(u), 1e-30));
                    }
    EXPECT_LT(worst, 1e-5);
}

TEST(SelfIllumSweepTest, WorkerCountsAgree)
{
    SweepFixture f(IntPoint(24, 20, 22));
    FillPatchy(f, 7);
    AddRandomSources(f, 40, 11);
    const std::vector<Color> eightA = f.Sweep(8);
    const std::vector<Color> eightB = f.Sweep(8);
    const std::vector<Color> one = f.Sweep(1);
    double total = 0.0;
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(eightA[i].r, eightB[i].r) << i;
        ASSERT_EQ(eightA[i].g, eightB[i].g) << i;
        ASSERT_EQ(eightA[i].b, eightB[i].b) << i;
        // Float sums taken in another grouping may round differently, so one worker is held to a
        // relative 1e-5 while repeated runs with eight must match bit for bit. Where the single
        // worker leaves a cell dark the tolerance is zero.
        ASSERT_NEAR(eightA[i].g, one[i].g, 1e-5 * std::fabs(one[i].g)) << i;
        total += Sum(one[i]);
    }
    EXPECT_GT(total, 0.0);
}

// Runs and quadrant marks only skip work: on cells with smoke the map is
// the one of a plain walk through every cell, up to FastExp2(0) = 1.0000153
// per clear cell crossed.
TEST(SelfIllumSweepTest, EmptySpaceAccelerationsAreNeutral)
{
    for (bool table : {false, true}) {
        SweepFixture f(IntPoint(26, 24, 22));
        FillPatchy(f, 3);
        f.colorTableMode = table;
        f.shader.stopTransparency = 1e-9f;
        AddRandomSources(f, 6, 5);
        const std::vector<Color> fast = f.Sweep(2, true);
        // The words must be counted before the plain sweep below, which refills the fixture's run
        // tables with zeros.
        int skipped = 0;
        for (const uint16_t word : f.runs.table[0])
            skipped += (word & 0x0FFF) != 0;
        const std::vector<uint8_t> empty = EmptyCellMap(f.extinction, f.size, f.box);
        const std::vector<Color> plain = f.Sweep(2, false);
        // No straight path crosses more cells than the three sides added, 72 here, so the allowed
        // relative error is 1.6e-5 * 72 = 0.00115.
        const double perCell = 1.6e-5 * (26 + 24 + 22);
        int compared = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            // Clear cells are left out because the accelerated sweep may skip them without
            // depositing light, while the plain one walks through them.
            if (empty[i])
                continue;
            ++compared;
            ASSERT_NEAR(fast[i].r, plain[i].r, perCell * plain[i].r + 1e-30) << table << " " << i;
        }
        // Both counts guard against a medium in which the comparison would pass with little smoke
        // to compare or few runs to skip.
        EXPECT_GT(compared, 1000);
        EXPECT_GT(skipped, 100);
    }
}

TEST(SelfIllumSweepTest, CellsInsideRunsReceiveNothing)
{
    SweepFixture f(IntPoint(20, 20, 20));
    FillPatchy(f, 9);
    f.shader.stopTransparency = 1e-9f;
    AddRandomSources(f, 5, 1);
    const std::vector<Color> light = f.Sweep(1);
    int runCells = 0;
    for (size_t i = 0; i < light.size(); ++i) {
        // Each direction has its own run table. A cell skipped in some directions can still be lit
        // from another, so darkness is required only where all six tables have a run.
        bool everywhere = true;
        for (int d = 0; d < 6; ++d)
            everywhere = everywhere && (f.runs.table[d][i] & 0x0FFF) != 0;
        if (!everywhere)
            continue;
        ++runCells;
        EXPECT_EQ(Sum(light[i]), 0.0) << i;
    }
    EXPECT_GT(runCells, 50);
}

// After each source every scratch entry and every plane entry is at rest,
// for sources inside, on the faces of and outside the active box.
TEST(SelfIllumSweepTest, LeavesEveryWorkingArrayAtRest)
{
    for (bool table : {false, true}) {
        SweepFixture f(IntPoint(18, 16, 14));
        FillPatchy(f, 21);
        f.colorTableMode = table;
        // The box must be narrowed before Prepare, which copies its bounds into the job. It now
        // spans x 2 to 17, y 0 to 12 and z 1 to 11, so (2, 8, 6) lies on a face, (17, 12, 11) on a
        // corner and (0, 15, 13) outside on every axis.
        f.box.lower[0] = 2;
        f.box.upper[1] = 12;
        f.box.lower[2] = 1;
        f.box.upper[2] = 11;
        MTCalcSelfIllumMap job;
        f.Prepare(job, true);
        // One workspace serves all the sources in turn, so an entry left over by one would be read
        // by the next. The light is meant to add up across them and is not part of the rest state.
        SweepWorkspace ws;
        ws.Allocate(job);
        const float rest = ScratchRestValue(table);
        const IntPoint sources[] = {{9, 8, 6}, {2, 8, 6}, {17, 12, 11}, {0, 15, 13}, {2, 0, 1}, {10, 12, 1}};
        for (const IntPoint& s : sources) {
            const int32_t cell[3] = {s.x, s.y, s.z};
            PropagateSelfIllumination(job, ws, Color(1.0f, 1.0f, 1.0f), cell);
            for (size_t i = 0; i < ws.scratch.size(); ++i)
                ASSERT_EQ(ws.scratch[i], rest) << table << " source " << s.x << "," << s.y << "," << s.z << " cell " << i;
            for (int d = 0; d < 6; ++d) {
                for (size_t i = 0; i < ws.litDepth[d].size(); ++i) {
                    ASSERT_EQ(ws.litDepth[d][i], 0) << table << " direction " << d << " line " << i;
                    ASSERT_EQ(ws.walked[d][i], 0) << table << " direction " << d << " line " << i;
                }
            }
        }
        double total = 0.0;
        for (const Color& c : ws.light)
            total += Sum(c);
        EXPECT_GT(total, 0.0);
    }
}

TEST(SelfIllumSweepTest, ColourTablesFollowTheAnalyticTransmittance)
{
    Color table[100], slopes[100];
    FillColorTables(table, slopes, Color(0.0f, 0.0f, 0.0f));
    for (int i = 0; i < 100; ++i) {
        // With no albedo the entry at optical depth i is e^-i, cut to zero from 12 on. The
        // tolerance never falls below 1e-9, so e^-12 = 6.1e-6 in place of the zero would fail.
        const float expected = i < 12 ? std::exp(-float(i)) : 0.0f;
        EXPECT_NEAR(table[i].r, expected, 1e-6f * std::max(expected, 1e-3f)) << i;
    }
    const Color albedo(0.2f, 0.5f, 0.9f);
    FillColorTables(table, slopes, albedo);
    for (int i = 0; i < 100; ++i) {
        const Color t = AnalyticTransmittance(Color(float(i), float(i), float(i)), albedo, 1);
        EXPECT_EQ(table[i].g, t.g) << i;
        // A slope is the step to the next entry. The last entry has no next one, and its slope is
        // zero.
        if (i < 99) {
            EXPECT_EQ(slopes[i].b, table[i + 1].b - table[i].b) << i;
        }
    }
    EXPECT_EQ(slopes[99].r, 0.0f);
}

// The stop transparency bounds the light the map leaves out at a cell,
// summed over every source: a fire of many faint cells keeps the light
// that together they throw beyond each one's own reach.
TEST(SelfIllumSweepTest, TheLightLeftOutStaysUnderTheStopTransparencyInAll)
{
    SweepFixture f(IntPoint(26, 24, 22));
    FillPatchy(f, 3);
    // The indices fill a block of 3 x 2 x 2 different cells; i = 7 gives (5, 5, 7).
    for (int i = 0; i < 12; ++i)
        f.AddSource(IntPoint(4 + i % 3, 5 + (i / 3) % 2, 6 + i / 6), Color(0.1f, 0.05f, 0.02f));
    f.shader.stopTransparency = 1e-9f;
    const std::vector<Color> whole = f.Sweep(2);
    const float stop = 1e-3f;
    f.shader.stopTransparency = stop;
    const std::vector<Color> cut = f.Sweep(2);
    double most = 0.0;
    // The loss is summed over the three channels, as the bound covers them together. The reference
    // has a stop of 1e-9, a millionth of the one tested, so what it leaves out itself hardly
    // counts.
    for (size_t i = 0; i < whole.size(); ++i)
        most = std::max(most, Sum(whole[i]) - Sum(cut[i]));
    // Some light must be missing, or the bound below would hold without the cut-off ever having
    // acted.
    EXPECT_GT(most, 0.0);
    EXPECT_LE(most, stop * 1.0001);
}
