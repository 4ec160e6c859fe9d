/*
 * Checks how a solver reads, writes, pushes and marks single cells. The tests lay a small grid,
 * change one cell through the solver's accessors and compare the result with the raw CELL record
 * and the channel arrays. Solid marks are a count that shares a word with flag bits, so the mark
 * tests follow the count up and down and watch the neighbours' open bits change with it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

// Every channel array except 14, which never has one.
constexpr uint32_t kAllArrays = 0xffffu & ~(1u << 14);

// The member initialisers run before the constructor body, so LayGrid gets a finished core and
// size although both are declared further down. Three different side lengths make a mix-up of axes
// show.
class CellAccess : public ::testing::Test {
protected:
    CellAccess() { LayGrid(core, size, kAllArrays); }

    int At(int x, int y, int z) const { return IntPoint(x, y, z).LinearIndex(size); }

    CFluidCore core{nullptr};
    const IntPoint size{4, 3, 5};
};

TEST_F(CellAccess, RoundTripOfEveryChannelId)
{
    const int cell = At(1, 2, 3);
    for (int id = 0; id <= 15; ++id) {
        if (id == 3 || id == 12 || id == 13)
            continue;  // read only, or read from a different place (below)
        // Quarters are exact in float, so the test can ask for equality. Id 1 also passes through
        // the scale of 300 K, 18.25 / 300 x 300, and must still return 18.25.
        const float value = 17.25f + float(id);
        core.SetCellValue(cell, id, &value);
        float back = -1.0f;
        core.GetCellValue(cell, id, &back);
        EXPECT_EQ(back, id == 14 ? 0.0f : value) << "id " << id;
    }
    const float vector[3] = {1.5f, -2.0f, 3.25f};
    for (int id : {100, 101}) {
        core.SetCellValue(cell, id, vector);
        float back[3] = {};
        core.GetCellValue(cell, id, back);
        EXPECT_EQ(std::memcmp(back, vector, sizeof back), 0) << "id " << id;
    }
    EXPECT_EQ(core.cells[cell].vy, -2.0f);
    EXPECT_EQ(core.channels[CFluidCore::kStateSet][9][cell], 3.25f);
}

TEST_F(CellAccess, VolumeAndPressureAreWrittenToTheCellButReadFromTheArrays)
{
    const int cell = At(2, 1, 0);
    // The arrays hold 4 and 6 and the write brings 0.5, so each check can tell which of the two
    // places it sees.
    core.channels[CFluidCore::kStateSet][12][cell] = 4.0f;
    core.channels[CFluidCore::kStateSet][13][cell] = 6.0f;
    const float written = 0.5f;
    for (int id : {12, 13}) {
        core.SetCellValue(cell, id, &written);
        float back = 0.0f;
        core.GetCellValue(cell, id, &back);
        EXPECT_EQ(back, id == 12 ? 4.0f : 6.0f);
    }
    EXPECT_EQ(core.cells[cell].volume, 0.5f);
    EXPECT_EQ(core.cells[cell].pressure, 0.5f);
}

TEST(CellAccessValues, TemperatureSpeedAndMissingArrays)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(2, 2, 2));
    float out = -1.0f;
    core.GetCellValue(0, 1, &out);
    EXPECT_EQ(out, 300.0f);
    const float hot = 600.0f;
    core.SetCellValue(0, 1, &hot);
    EXPECT_EQ(core.cells[0].T, 2.0f);
    // Gas temperatures are stored in units of 300 K, but in liquid mode T is read without the
    // factor: the same T = 1 gives 1 instead of 300.
    core.params.liquidMode = 1;
    core.cells[0].T = 1.0f;
    core.GetCellValue(0, 1, &out);
    EXPECT_EQ(out, 1.0f);

    core.cells[1].vx = 3.0f;
    core.cells[1].vy = 4.0f;
    core.GetCellValue(1, 3, &out);
    EXPECT_EQ(out, 5.0f);

    float colour[3] = {9.0f, 9.0f, 9.0f};
    core.GetCellValue(1, 101, colour);
    EXPECT_EQ(colour[0], 9.0f);  // no colour arrays: untouched
    core.GetCellValue(1, 2, &out);
    EXPECT_EQ(out, 0.0f);  // no smoke array: 0
    out = -1.0f;
    core.GetCellValue(1, 20, &out);
    EXPECT_EQ(out, 0.0f);

    core.runFlags.Clear(RunFlag::kActive);
    const float v[3] = {0.0f, 0.0f, 1.0f};
    core.SetCellValue(1, 100, v);
    EXPECT_TRUE(core.runFlags.Test(RunFlag::kActive));

    // Cells outside the grid are refused, not read.
    out = -1.0f;
    // The grid has cells 0 to 7, so 8 is the first index past the end. A refused cell leaves out
    // at -1, while an unknown channel id writes 0.
    core.GetCellValue(8, 1, &out);
    core.GetCellValue(-1, 1, &out);
    EXPECT_EQ(out, -1.0f);
    core.SetCellValue(8, 1, &hot);
}

TEST(CellAccessForces, ModesFollowTheDensityDeviation)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(2, 1, 1), 1u << 2);
    core.dt = 0.5f;
    core.params.smokeBuoyancy = 2.0f;
    core.params.forcesMassMultiplier = 3.0f;
    const float force[3] = {0.0f, 0.0f, 4.0f};

    core.ApplyForce(0, force, 1);  // 300 K, no smoke: b = 0
    EXPECT_EQ(core.cells[0].vz, 0.0f);
    // Mode 0 adds force x dt = 4 x 0.5 = 2 and ignores b.
    core.ApplyForce(0, force, 0);
    EXPECT_EQ(core.cells[0].vz, 2.0f);

    // With b = 1, mode 1 subtracts force x dt x b = 2. Mode 2 adds 2 x (1 + b x 3) = 8, which
    // takes vz from -2 to 6.
    core.cells[1].T = 1.5f;  // b = 0.5 + smoke 0.25 x 2
    core.channels[CFluidCore::kStateSet][2][1] = 0.25f;
    core.ApplyForce(1, force, 1);
    EXPECT_FLOAT_EQ(core.cells[1].vz, -2.0f);
    core.ApplyForce(1, force, 2);
    EXPECT_FLOAT_EQ(core.cells[1].vz, -2.0f + 2.0f * (1.0f + 1.0f * 3.0f));

    core.params.liquidMode = 1;
    core.params.liquidDensity = 3.0f;
    core.cells[0].T = 0.5f;  // 1 / (1.5 + 0.5) - 1 = -0.5
    EXPECT_FLOAT_EQ(core.DensityDeviation(0), -0.5f);

    // From 0, a push on the solid cell would show. Mode 7 does not exist and must leave the 6
    // reached above.
    core.cells[0].vz = 0.0f;
    ASSERT_EQ(core.SetCellSolid(IntPoint(0, 0, 0), true, false), 1);
    core.ApplyForce(0, force, 0);
    core.ApplyForce(1, force, 7);
    EXPECT_EQ(core.cells[0].vz, 0.0f);
    EXPECT_FLOAT_EQ(core.cells[1].vz, 6.0f);
}

uint16_t Marks(const CELL& c)
{
    return c.solid & CELL::kSolidMarks;
}

TEST_F(CellAccess, MarksCloseAndReopenTheNeighboursFaces)
{
    const IntPoint p(1, 1, 2);
    const int cell = p.LinearIndex(size);
    // The sides follow the order of the open bits: -x, -y, -z, +x, +y, +z. So (d + 3) % 6 is the
    // opposite direction: the neighbour at -x (d = 0) loses its bit 3, the face towards +x.
    const int sides[6] = {At(0, 1, 2), At(1, 0, 2), At(1, 1, 1), At(2, 1, 2), At(1, 2, 2), At(1, 1, 3)};
    ASSERT_EQ(core.SetCellSolid(p, true, true), 1);
    for (int d = 0; d < 6; ++d) {
        const CELL& n = core.cells[sides[d]];
        EXPECT_EQ(n.neighbours & CELL::OpenBit((d + 3) % 6), 0) << "side " << d;
        EXPECT_EQ(n.solid & CELL::kNeighbourhoodUnchanged, 0) << "side " << d;
    }
    ASSERT_EQ(core.SetCellSolid(p, true, false), 1);
    EXPECT_EQ(Marks(core.cells[cell]), 2);
    // The first removal only lowers the count from 2 to 1. The second frees the cell and must also
    // clear these two values and the frozen bit.
    core.cells[cell].volume = 3.0f;
    core.cells[cell].pressure = 4.0f;
    ASSERT_EQ(core.SetCellSolid(p, false, false), 1);
    EXPECT_TRUE(core.cells[cell].IsSolid());
    ASSERT_EQ(core.SetCellSolid(p, false, false), 1);
    EXPECT_FALSE(core.cells[cell].IsSolid());
    EXPECT_EQ(core.cells[cell].solid & CELL::kFrozen, 0);
    EXPECT_EQ(core.cells[cell].volume, 0.0f);
    EXPECT_EQ(core.cells[cell].pressure, 0.0f);
    for (int d = 0; d < 6; ++d)
        EXPECT_NE(core.cells[sides[d]].neighbours & CELL::OpenBit((d + 3) % 6), 0) << "side " << d;

    // Removing from a free cell changes nothing and still answers 1.
    const CELL before = core.cells[cell];
    EXPECT_EQ(core.SetCellSolid(p, false, false), 1);
    EXPECT_EQ(std::memcmp(&before, &core.cells[cell], sizeof before), 0);
}

TEST(CellAccessMarks, ClosedSidesAndFlatAxes)
{
    CFluidCore core(nullptr);
    const IntPoint size(3, 1, 2);
    LayGrid(core, size);
    // The corner has no neighbour at -x, -y or -z, nor at +y on an axis one cell wide, so bits 0,
    // 1, 2 and 4 can only close on the cell itself.
    const IntPoint corner(0, 0, 0);
    ASSERT_EQ(core.SetCellSolid(corner, true, false), 1);
    const CELL& c = core.cells[0];
    // Closed sides close on the cell itself; the faces toward +x and +z
    // close on the neighbours.
    EXPECT_EQ(c.neighbours & CELL::kOpenBits, CELL::OpenBit(3) | CELL::OpenBit(5));
    EXPECT_EQ(core.cells[1].neighbours & CELL::OpenBit(0), 0);
    ASSERT_EQ(core.SetCellSolid(corner, false, false), 1);
    // Reopened everywhere except along y, which is one cell wide.
    EXPECT_EQ(c.neighbours & CELL::kOpenBits,
              CELL::kOpenBits & ~(CELL::OpenBit(1) | CELL::OpenBit(4)));
    EXPECT_NE(core.cells[1].neighbours & CELL::OpenBit(0), 0);
}

TEST_F(CellAccess, OutsideTheGridNothingChanges)
{
    // Each point lies one step outside on one axis. x = 4 and y = 3 would still fall on cells 4
    // and 12 of the array, so a check of the linear index alone would let them through.
    for (const IntPoint p : {IntPoint(-1, 0, 0), IntPoint(0, 3, 0), IntPoint(4, 0, 0), IntPoint(0, 0, 5)}) {
        EXPECT_EQ(core.SetCellSolid(p, true, false), 0);
        EXPECT_EQ(core.SetCellSolid(p, false, false), 0);
    }
    for (int i = 0; i < int(core.CellCount()); ++i)
        ASSERT_FALSE(core.cells[i].IsSolid());
}

TEST_F(CellAccess, MarksSaturateAt1023AndRefusedClaimantsReleaseNothing)
{
    const IntPoint p(2, 1, 1);
    const int cell = p.LinearIndex(size);
    core.cells[cell].solid |= CELL::kFrozen;
    std::vector<int> granted;
    // Claimants 0 to 1022 get a mark; 1023 to 1029 get 0 and must not release, or they would take
    // away marks that others still hold.
    for (int claimant = 0; claimant < 1030; ++claimant)
        granted.push_back(core.SetCellSolid(p, true, false));
    EXPECT_EQ(Marks(core.cells[cell]), 1023);
    EXPECT_NE(core.cells[cell].solid & CELL::kFrozen, 0);
    for (int claimant = 1023; claimant < 1030; ++claimant)
        EXPECT_EQ(granted[size_t(claimant)], 0);
    // A 1024th mark would have carried into the neighbourhood bit and left
    // a count of 0.
    EXPECT_NE(core.cells[cell].solid & CELL::kNeighbourhoodUnchanged, 0);
    EXPECT_FALSE(core.AddSolidMark(cell));

    for (int claimant = 0; claimant < 1030; ++claimant) {
        if (granted[size_t(claimant)] == 1)
            core.SetCellSolid(p, false, false);
        // By now 1022 marks are gone and one is left, which claimant 1022 releases to free the
        // cell.
        if (claimant == 1021) {
            EXPECT_TRUE(core.cells[cell].IsSolid());
        }
    }
    EXPECT_FALSE(core.cells[cell].IsSolid());
    EXPECT_EQ(core.cells[cell].solid & CELL::kFrozen, 0);
    EXPECT_NE(core.cells[At(1, 1, 1)].neighbours & CELL::OpenBit(3), 0);
}

}  // namespace
