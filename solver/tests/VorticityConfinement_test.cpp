/*
 * Exercises the vorticity confinement stage on small hand-laid grids and checks the curl it stores
 * and the velocity it adds. A test sets the shared time step and strength through Confining, lays
 * a velocity field, copies the cells, runs the stage in place and compares the result with the
 * copy. Parameters that a test overrides are set after the helper that assigns them, since that
 * helper would overwrite them. The last test hands setup and stage to the thread parity helper
 * instead of keeping its own copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "solver/stages/VorticityConfinement.h"
#include "solver/tests/ThreadParity.h"

namespace {

using namespace stagetest;

constexpr float kDt = 0.04f;
constexpr float kVorticity = 0.5f;

// Returns the core it was given, so a test can override one parameter in the same expression, as
// ZeroVorticityChangesNothing does.
CFluidCore& Confining(CFluidCore& core)
{
    core.dt = kDt;
    core.params.vorticity = kVorticity;
    return core;
}

// Undoes the linear index, in which x runs fastest and z slowest: on a 9 x 9 x 9 grid cell 100 is
// (1, 2, 1), as 1 + 2 * 9 + 1 * 81 = 100.
IntPoint At(const CFluidCore& core, int c)
{
    const IntPoint& s = core.gridSize;
    return IntPoint(c % s.x, (c / s.x) % s.y, c / (s.x * s.y));
}

// Counts the cell layers between a cell and its nearest face: 0 on a face, 4 at the centre of a
// 9-cell cube. Wrapping is ignored.
int Margin(const CFluidCore& core, int c)
{
    const IntPoint p = At(core, c);
    const IntPoint& s = core.gridSize;
    return std::min({p.x, p.y, p.z, s.x - 1 - p.x, s.y - 1 - p.y, s.z - 1 - p.z});
}

// A rigid rotation v = W x (p - centre) has the curl 2 W everywhere; the
// stage's undivided central differences store twice that, exact for a linear
// field. Its magnitude is flat, so nothing is pushed.
TEST(VorticityConfinement, RigidRotationHasCurlTwiceOmegaAndNoForce)
{
    // Small whole numbers keep the velocities and their differences exact in float, which is what
    // allows EXPECT_EQ below. The squares sum to 14, hence the root in the expected magnitude.
    const float w[3] = {1.0f, -2.0f, 3.0f};
    CFluidCore core(nullptr);
    Confining(core);
    LayGrid(core, IntPoint(9, 9, 9));
    for (int c = 0; c < int(core.CellCount()); ++c) {
        const IntPoint p = At(core, c);
        const float r[3] = {float(p.x - 4), float(p.y - 4), float(p.z - 4)};
        core.cells[c].vx = w[1] * r[2] - w[2] * r[1];
        core.cells[c].vy = w[2] * r[0] - w[0] * r[2];
        core.cells[c].vz = w[0] * r[1] - w[1] * r[0];
    }
    std::vector<CELL> before(core.cells, core.cells + core.CellCount());
    VorticityConfinement(core, -1);
    for (int c = 0; c < int(core.CellCount()); ++c) {
        const CELL& cell = core.cells[c];
        if (Margin(core, c) >= 1) {
            // Over two cells vz changes by 2 w[0] along y and vy by -2 w[0] along z; their
            // difference is 4 w[0]. The other components follow in the same way.
            EXPECT_EQ(cell.frameVx, 2.0f * 2.0f * w[0]) << "cell " << c;
            EXPECT_EQ(cell.frameVy, 2.0f * 2.0f * w[1]) << "cell " << c;
            EXPECT_EQ(cell.frameVz, 2.0f * 2.0f * w[2]) << "cell " << c;
            EXPECT_FLOAT_EQ(cell.frameT, 4.0f * std::sqrt(14.0f));
        }
        // The one-sided differences at the faces bend the magnitude next to
        // them; farther in it is flat.
        if (Margin(core, c) >= 2) {
            EXPECT_EQ(cell.vx, before[size_t(c)].vx) << "cell " << c;
            EXPECT_EQ(cell.vy, before[size_t(c)].vy) << "cell " << c;
            EXPECT_EQ(cell.vz, before[size_t(c)].vz) << "cell " << c;
        }
    }
}

// A swirl about z whose speed peaks at sigma, on a grid wrapped along z.
void LayVortex(CFluidCore& core, float amplitude = 1.0f, float drift = 0.0f)
{
    core.params.wrapMask = (1 << 2) | (1 << 5);
    LayGrid(core, IntPoint(17, 17, 4));
    for (int c = 0; c < int(core.CellCount()); ++c) {
        const IntPoint p = At(core, c);
        const float rx = float(p.x - 8), ry = float(p.y - 8);
        // The speed r * exp(-r^2 / 16) peaks at r = sqrt(8), about 2.8 cells. The curl is
        // proportional to 2 - r^2 / 8 times the profile, so it falls to zero at r = 4.
        const float profile = amplitude * std::exp(-(rx * rx + ry * ry) / 16.0f);
        // A uniform drift leaves the curl unchanged, so it alters the speed without altering the
        // swirl's vorticity.
        core.cells[c].vx = drift - ry * profile;
        core.cells[c].vy = rx * profile;
        core.cells[c].vz = 0.0f;
    }
}

float Radius(const CFluidCore& core, int c)
{
    const IntPoint p = At(core, c);
    return std::hypot(float(p.x - 8), float(p.y - 8));
}

// Inside the core the magnitude grows towards the axis: the force, the unit
// gradient crossed with the vorticity, spins the swirl up by epsilon x |w|.
TEST(VorticityConfinement, SpinsUpAVortexCore)
{
    CFluidCore core(nullptr);
    Confining(core);
    LayVortex(core);
    std::vector<CELL> before(core.cells, core.cells + core.CellCount());
    VorticityConfinement(core, -1);
    // 30 * 0.04 * 0.5 = 0.6.
    const float epsilon = 30.0f * kDt * kVorticity;
    int checked = 0;
    for (int c = 0; c < int(core.CellCount()); ++c) {
        const float r = Radius(core, c);
        // On the axis the gradient vanishes and gives no direction, and beyond r = 4 the curl's
        // magnitude rises outwards again. The band stays clear of both.
        if (r < 1.5f || r > 3.0f)
            continue;
        const CELL& was = before[size_t(c)];
        const CELL& cell = core.cells[c];
        const float dx = cell.vx - was.vx, dy = cell.vy - was.vy;
        // A positive dot product with the old velocity means the push follows the swirl.
        EXPECT_GT(dx * was.vx + dy * was.vy, 0.0f) << "cell " << c;
        EXPECT_NEAR(std::hypot(dx, dy), epsilon * cell.frameT, 1e-4f * epsilon * cell.frameT) << "cell " << c;
        EXPECT_EQ(cell.vz, 0.0f);
        ++checked;
    }
    // The band holds 20 cells in each of the 4 slices, 80 in all; the count keeps the loop from
    // passing without checking anything.
    EXPECT_GT(checked, 40);
}

TEST(VorticityConfinement, NoForceNextToASolidOrInLiquid)
{
    CFluidCore core(nullptr);
    Confining(core);
    LayVortex(core);
    const int solid = IntPoint(11, 8, 1).LinearIndex(core.gridSize);
    // This cell lies at radius 2, inside the band that SpinsUpAVortexCore expects to be pushed, so
    // an unchanged velocity here is the solid's doing.
    const int beside = IntPoint(10, 8, 1).LinearIndex(core.gridSize);
    ASSERT_TRUE(core.AddSolidMark(solid));
    const CELL was = core.cells[beside];
    // Copied after the marking, so whatever that does to the cell isn't taken for the stage's
    // work.
    const CELL solidWas = core.cells[solid];
    VorticityConfinement(core, -1);
    EXPECT_EQ(core.cells[beside].vx, was.vx);
    EXPECT_EQ(core.cells[beside].vy, was.vy);
    EXPECT_EQ(core.cells[solid].vx, solidWas.vx);
    EXPECT_EQ(core.cells[solid].vy, solidWas.vy);

    // Liquid mode: the left half is liquid, the right half air.
    CFluidCore liquid(nullptr);
    Confining(liquid);
    liquid.params.liquidMode = 1;
    LayVortex(liquid);
    for (int c = 0; c < int(liquid.CellCount()); ++c)
        liquid.cells[c].T = At(liquid, c).x < 8 ? 0.5f : 0.01f;
    std::vector<CELL> before(liquid.cells, liquid.cells + liquid.CellCount());
    VorticityConfinement(liquid, -1);
    int airPushed = 0;
    for (int c = 0; c < int(liquid.CellCount()); ++c) {
        const bool moved = liquid.cells[c].vx != before[size_t(c)].vx || liquid.cells[c].vy != before[size_t(c)].vy;
        // Air was given exactly 0.01f, so the strict comparison sends it to the else branch.
        if (liquid.cells[c].T > 0.01f)
            EXPECT_FALSE(moved) << "liquid cell " << c;
        else
            airPushed += moved;
    }
    EXPECT_GT(airPushed, 20);
}

// With vorticity from velocity the force shrinks by k = x^2 / (1 + x^2), x
// the smoothed speed times dt: a drift of 0.1 cell per step leaves ~1 %.
TEST(VorticityConfinement, VorticityFromVelocityScalesBySmoothedSpeed)
{
    const float drift = 0.1f / kDt;
    std::vector<CELL> pushed[2];
    std::vector<CELL> before;
    for (int fromVelocity : {0, 1}) {
        CFluidCore core(nullptr);
        Confining(core);
        core.params.vorticityFromVelocity = fromVelocity;
        // The swirl's peak speed is about 0.007 against a drift of 2.5, so the smoothed speed is
        // practically the drift in every cell.
        LayVortex(core, 0.004f, drift);
        // LayVortex assigns the mask itself, so the wider one has to come after it.
        core.params.wrapMask = 0x3f;
        // Both runs start from the same velocities, so the copy left by the second serves for
        // both.
        before.assign(core.cells, core.cells + core.CellCount());
        VorticityConfinement(core, -1);
        pushed[fromVelocity].assign(core.cells, core.cells + core.CellCount());
    }
    const float k = 0.01f / 1.01f;
    int checked = 0;
    for (size_t c = 0; c < before.size(); ++c) {
        // Compares vy because vx carries the drift: near 2.5 floats are about 2.4e-7 apart, too
        // coarse for a scaled push of about 1e-6 that must match within 3 %.
        const float full = pushed[0][c].vy - before[c].vy;
        if (std::fabs(full) < 1e-4f)
            continue;
        EXPECT_NEAR((pushed[1][c].vy - before[c].vy) / full, k, 0.03f * k) << "cell " << c;
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

TEST(VorticityConfinement, FlatGridKeepsNoVelocityAcrossItsOneCellAxis)
{
    CFluidCore core(nullptr);
    Confining(core);
    LayGrid(core, IntPoint(12, 10, 1));
    for (int c = 0; c < int(core.CellCount()); ++c) {
        core.cells[c].vx = Pattern(c) - 50.0f;
        core.cells[c].vy = Pattern(c, 1) - 50.0f;
        // Starts from a pattern rather than zero, so the zeros expected below have to come from
        // the stage.
        core.cells[c].vz = Pattern(c, 2);
    }
    const std::vector<CELL> before(core.cells, core.cells + core.CellCount());
    VorticityConfinement(core, -1);
    int pushed = 0;
    for (int c = 0; c < int(core.CellCount()); ++c) {
        ASSERT_EQ(core.cells[c].vz, 0.0f) << "cell " << c;
        pushed += core.cells[c].vx != before[size_t(c)].vx;
    }
    // More than half of the 120 cells must move, so clearing vz alone doesn't satisfy the test.
    EXPECT_GT(pushed, 60);
}

// The same vortex is pushed in SpinsUpAVortexCore, so the zero strength alone accounts for the
// unchanged bytes.
TEST(VorticityConfinement, ZeroVorticityChangesNothing)
{
    CFluidCore core(nullptr);
    Confining(core).params.vorticity = 0.0f;
    LayVortex(core);
    const std::vector<uint8_t> before = GridBytes(core);
    VorticityConfinement(core, -1);
    EXPECT_EQ(GridBytes(core), before);
}

TEST(VorticityConfinement, SameBitsForAnyThreadCount)
{
    for (int fromVelocity : {0, 1}) {
        ExpectSameBitsForAnyThreadCount(
            [&](CFluidCore& core) {
                Confining(core).params.vorticityFromVelocity = fromVelocity;
                // Bits 0 and 3 wrap x alone, so the threads meet both a seam and plain faces.
                core.params.wrapMask = 0x09;
                LayGrid(core, IntPoint(13, 11, 9));
                for (int c = 0; c < int(core.CellCount()); ++c) {
                    core.cells[c].vx = Pattern(c) - 50.0f;
                    core.cells[c].vy = Pattern(c, 1) - 50.0f;
                    core.cells[c].vz = Pattern(c, 2) - 50.0f;
                }
                // Marks 14 of the 1287 cells; the step of 97 shares no factor with the row length
                // of 13, which spreads the solids over x.
                for (int c = 17; c < int(core.CellCount()); c += 97)
                    core.AddSolidMark(c);
            },
            [](CFluidCore& core, int thread) { VorticityConfinement(core, thread); });
    }
}

}  // namespace
