/*
 * Runs the attraction stage on small grids and checks the cell fields it leaves behind. A test
 * lays a grid, registers a box body with an attraction, lets the core process its bodies, calls
 * Attract and reads the cells: frameVx and frameT as scratch, vx and vy as the resulting velocity.
 * The fixture shares the core and the grid size, so the grid has to be laid before a body is added
 * or a cell index is taken.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/bodies/RigidBody.h"
#include "solver/stages/Attraction.h"
#include "solver/tests/StageTestGrid.h"
#include "solver/tests/TestBodies.h"

namespace {

using namespace stagetest;
using bodytest::TriangleBody;
using GlimraUtils::Vector;

// The test's bodies go before its solver: the registrations left are
// deleted without calling the bodies back.
inline void ForgetBodies(CFluidCore& core)
{
    for (int i = 0; i < core.rigidBodies.Count(); ++i)
        core.rigidBodies[i]->flags |= CFluidCore::RigidBody::kRemovalRequested;
}

class Attraction : public ::testing::Test {
protected:
    // The bodies are locals of the test function and already destroyed when this runs, so it may
    // write to the registrations but must not reach the bodies.
    void TearDown() override { ForgetBodies(core); }

    void Lay(const IntPoint& n)
    {
        size = n;
        core.params.liquidMode = 1;
        core.dt = 0.1f;
        LayGrid(core, n);
    }

    // Registered and voxelised, not solid: the field sees it, the fluid is
    // not walled off.
    void Body(TriangleBody& body, float attraction)
    {
        body.attraction = attraction;
        body.flags = 0;
        core.AddRigidBody(&body);
        core.ProcessRigidBodies();
    }

    // The body's settings reach the stage at the next step's start.
    void Refresh(TriangleBody& body)
    {
        core.UpdateRigidBody(&body, 0);
        core.ProcessRigidBodies();
    }

    int At(int x, int y, int z) const { return IntPoint(x, y, z).LinearIndex(size); }

    CFluidCore core{nullptr};
    IntPoint size{0, 0, 0};
};

TEST_F(Attraction, NearRadiusFromTheNearZone)
{
    struct Case {
        int zone;
        int width;  // cells the near field reaches along x: 8r + 1, and the body
    };
    // The width gives the radius back: 9 cells is r = 1 and 17 is r = 2, so the radius is 1 for
    // the zones up to 3 and steps up at 4. The widest reach, 12 to 28 around the voxel at 20,
    // stays clear of the grid's ends.
    for (const Case c : {Case{-5, 9}, Case{0, 9}, Case{3, 9}, Case{4, 17}}) {
        CFluidCore fresh(nullptr);
        fresh.params.liquidMode = 1;
        fresh.params.nearZone = c.zone;
        fresh.params.farStrength = 0.0f;
        fresh.dt = 0.1f;
        LayGrid(fresh, IntPoint(40, 40, 40));
        // A small cube: its voxels are inside along x, y and z.
        TriangleBody body(bodytest::Box(Vector(19.6f, 19.6f, 19.6f), Vector(20.4f, 20.4f, 20.4f)));
        body.attraction = 1.0f;
        fresh.AddRigidBody(&body);
        fresh.ProcessRigidBodies();
        Attract(fresh, 0);
        int reached = 0;
        for (int x = 0; x < 40; ++x)
            reached += fresh.cells[IntPoint(x, 20, 20).LinearIndex(fresh.gridSize)].frameVx > 0.0f ? 1 : 0;
        EXPECT_EQ(reached, c.width) << c.zone;
        // The body is declared after the core and so destroyed first; its registration has to be
        // marked before the scope ends.
        ForgetBodies(fresh);
    }
}

TEST_F(Attraction, TinyAttractionPassesTheGateAndInjectsNothing)
{
    Lay(IntPoint(12, 12, 12));
    TriangleBody body(bodytest::Box(Vector(4.6f, 4.6f, 4.6f), Vector(7.4f, 7.4f, 7.4f)));
    Body(body, 0.0005f);
    // frameT gets a marker: 0 afterwards shows that the stage ran, 7 that it left the scratch
    // alone.
    for (int i = 0; i < int(core.CellCount()); ++i) {
        core.cells[i].frameT = 7.0f;
        core.cells[i].T = 1.0f;
    }
    Attract(core, 0);
    for (int i = 0; i < int(core.CellCount()); ++i) {
        EXPECT_EQ(core.cells[i].frameT, 0.0f);
        EXPECT_EQ(core.cells[i].vx, 0.0f);
    }
    // No attraction at all: the gate closes and the scratch is untouched.
    body.attraction = 0.0f;
    Refresh(body);
    core.cells[0].frameT = 7.0f;
    Attract(core, 0);
    EXPECT_EQ(core.cells[0].frameT, 7.0f);
}

TEST_F(Attraction, SmallGridHasNoFarBlur)
{
    Lay(IntPoint(3, 3, 3));
    TriangleBody body(bodytest::Box(Vector(0.6f, 0.6f, 0.6f), Vector(1.4f, 1.4f, 1.4f)));
    Body(body, 1.0f);
    Attract(core, 0);
    for (int i = 0; i < int(core.CellCount()); ++i)
        EXPECT_EQ(core.cells[i].frameT, core.cells[i].frameVx) << i;
}

TEST_F(Attraction, FluidMovingAwayIsHeldHarderAndSolidOrEmptyCellsFeelNothing)
{
    Lay(IntPoint(24, 8, 8));
    core.params.nearStrength = 0.0f;
    core.params.farStrength = 1.0f;
    core.params.hold = 2.0f;
    TriangleBody body(bodytest::Box(Vector(3.6f, 3.6f, 3.6f), Vector(4.4f, 4.4f, 4.4f)));
    Body(body, 1.0f);
    const int toward = At(14, 4, 4), away = At(16, 4, 4), empty = At(15, 4, 4), solid = At(18, 4, 4);
    for (int cell : {toward, away, solid})
        core.cells[cell].T = 1.0f;
    core.cells[empty].T = 0.0005f;
    core.cells[toward].vx = -1.0f;  // toward the body at x = 4
    core.cells[away].vx = 1.0f;
    core.cells[solid].solid |= 1;
    Attract(core, 0);
    // Subtracting the starting velocity leaves the pull: about -10 for the cell moving toward the
    // body and -30 for the one moving away, since hold = 2 multiplies it by 1 + 2. Near strength
    // is 0, so the near field adds nothing to either.
    const float pullToward = core.cells[toward].vx - -1.0f;
    const float pullAway = core.cells[away].vx - 1.0f;
    EXPECT_LT(pullToward, 0.0f);
    EXPECT_NEAR(pullAway / pullToward, 3.0f, 1e-3);
    EXPECT_NEAR(std::fabs(pullToward), 100.0f * 0.1f, 1e-3);  // Sf x 100 x U, U = h dt
    EXPECT_EQ(core.cells[empty].vx, 0.0f);
    EXPECT_EQ(core.cells[solid].vx, 0.0f);
}

TEST_F(Attraction, LiquidBesideABodyIsPulledTowardIt)
{
    Lay(IntPoint(24, 16, 16));
    TriangleBody body(bodytest::Box(Vector(5.6f, 5.6f, 5.6f), Vector(9.4f, 9.4f, 9.4f)));
    Body(body, 1.0f);
    // The body covers voxels 6 to 9 on each axis, centred on 7.5, so a drop at x = 13, y = 9 must
    // be pulled down in both components.
    const int drop = At(13, 9, 8);
    core.cells[drop].T = 1.0f;
    Attract(core, 0);
    EXPECT_LT(core.cells[drop].vx, 0.0f);
    EXPECT_LT(core.cells[drop].vy, 0.0f);

    // Cleared so that a nonzero velocity below can come only from the second call.
    core.cells[drop].vx = core.cells[drop].vy = core.cells[drop].vz = 0.0f;
    body.attraction = 0.0f;
    Refresh(body);
    Attract(core, 0);
    EXPECT_EQ(core.cells[drop].vx, 0.0f);
}

}  // namespace
