/*
 * Checks how CFluidCore finds cells, samples velocity and moves particles in small grids whose
 * flow is known beforehand. The first fixture fills its grid with an affine field, so a sample can
 * be compared with the formula; the second gives every cell the same velocity, so the end of a
 * move can be worked out by hand. Positions are measured in cells. Solids and T values are set
 * after the grid is laid, because laying it replaces the cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cstring>
#include <string>

#include "solver/tests/SolverTestSupport.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GlimraUtils::Vector;

// An affine velocity field, which trilinear interpolation reproduces exactly
// between cell positions.
Vector Field(float x, float y, float z)
{
    return Vector(0.5f * x - y + 2.0f, 0.25f * z + 1.0f, -x + 0.5f * y - 0.75f * z);
}

class ParticleMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        LayGrid(core, size);
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x) {
                    // The index comes from LinearIndex, so the field is right whatever order the
                    // cells have in memory.
                    CELL& c = core.cells[IntPoint(x, y, z).LinearIndex(size)];
                    const Vector v = Field(float(x), float(y), float(z));
                    c.vx = v.x;
                    c.vy = v.y;
                    c.vz = v.z;
                }
    }

    CFluidCore core{nullptr};
    const IntPoint size{5, 4, 3};
};

TEST_F(ParticleMotion, CellAtFindsCellsInsideAndNothingOutside)
{
    EXPECT_EQ(core.CellAt(0, 0, 0), core.cells);
    EXPECT_EQ(core.CellAt(4, 3, 2), core.cells + IntPoint(4, 3, 2).LinearIndex(size));
    for (const IntPoint& p : {IntPoint(-1, 0, 0), IntPoint(5, 0, 0), IntPoint(0, 4, 0), IntPoint(0, 0, -3)})
        EXPECT_EQ(core.CellAt(p.x, p.y, p.z), nullptr);
}

TEST_F(ParticleMotion, SampleVelocityIsExactForAnAffineField)
{
    for (const Vector& p : {Vector(0.3f, 1.7f, 0.5f), Vector(3.9f, 0.1f, 1.25f), Vector(2.0f, 2.0f, 1.0f)}) {
        Vector v;
        ASSERT_TRUE(core.SampleVelocity(p, v));
        const Vector want = Field(p.x, p.y, p.z);
        EXPECT_NEAR(v.x, want.x, 1e-5f);
        EXPECT_NEAR(v.y, want.y, 1e-5f);
        EXPECT_NEAR(v.z, want.z, 1e-5f);
    }
    // Beyond the last cell the border cell answers for the missing corner.
    Vector v;
    ASSERT_TRUE(core.SampleVelocity(Vector(4.5f, 1.0f, 1.0f), v));
    // The upper corner would be cell 5 of an axis of 5 cells, so cell 4 stands in for it: vx is
    // 0.5 * 4 - 1 + 2 = 3, where the formula at 4.5 would give 3.25.
    EXPECT_NEAR(v.x, Field(4.0f, 1.0f, 1.0f).x, 1e-5f);
    // Just below the low face: the border value, not an extrapolation.
    ASSERT_TRUE(core.SampleVelocity(Vector(-0.5f, 1.0f, 1.0f), v));
    // Here vx is 0 - 1 + 2 = 1, where an extrapolation to -0.5 would give 0.75.
    EXPECT_NEAR(v.x, Field(0.0f, 1.0f, 1.0f).x, 1e-5f);
}

TEST_F(ParticleMotion, SampleVelocityRefusesPointsOutsideTheGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // These mark the limits: 5.0 is refused where 4.5 was sampled, and -1 where -0.5 was. The
    // remaining two are a NaN and a finite value too large for an int.
    for (const Vector& p : {Vector(5.0f, 1.0f, 1.0f), Vector(1.0f, -1.0f, 1.0f), Vector(nan, 1.0f, 1.0f),
                            Vector(1.0f, 1.0f, 3e38f)}) {
        // Starts at 7 so that the zeros below prove a refused call writes its result too.
        Vector v(7.0f, 7.0f, 7.0f);
        EXPECT_FALSE(core.SampleVelocity(p, v));
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
}

}  // namespace

namespace {

using namespace stagetest;
using GlimraUtils::Vector;

IFluidCore::BaseParticle At(float x, float y, float z)
{
    IFluidCore::BaseParticle p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    return p;
}

// A grid of size with one uniform velocity in every cell.
class UniformFlow : public ::testing::Test {
protected:
    void Lay(const IntPoint& size, const Vector& v)
    {
        // A test may lay a second grid over the first.
        AlignedFree(core.cells);
        // Cleared at once, so that core does not keep a pointer to the freed block while the new
        // grid is laid.
        core.cells = nullptr;
        LayGrid(core, size);
        for (int i = 0; i < size.x * size.y * size.z; ++i) {
            core.cells[i].vx = v.x;
            core.cells[i].vy = v.y;
            core.cells[i].vz = v.z;
        }
    }
    // Uses the size of the grid laid last, so it must be called after Lay.
    void Solid(int x, int y, int z) { core.AddSolidMark(IntPoint(x, y, z).LinearIndex(core.gridSize)); }

    CFluidCore core{nullptr};
};

TEST_F(UniformFlow, AdvectMovesWithTheFlowInHalfCellSubSteps)
{
    Lay(IntPoint(10, 4, 4), Vector(3, 0, 0));
    IFluidCore::BaseParticle p = At(1.25f, 2.5f, 1.5f);
    ASSERT_TRUE(core.AdvectParticle(p, 1.0f));
    // 1.25 plus 3 cells per unit of time over a time of 1.
    EXPECT_NEAR(p.position[0], 4.25f, 1e-4f);
    EXPECT_FLOAT_EQ(p.position[1], 2.5f);
    EXPECT_FLOAT_EQ(p.position[2], 1.5f);
    // No sub-step longer than half a cell: a span that reaches the next cell
    // only through several sub-steps stops where a single leap would not.
    Lay(IntPoint(10, 4, 4), Vector(3, 0, 0));
    Solid(3, 2, 1);
    p = At(1.25f, 2.5f, 1.5f);
    ASSERT_TRUE(core.AdvectParticle(p, 1.0f));
    // A single leap would go from 1.25 to 4.25, into cell 4 and past the solid cell 3. Sub-steps
    // of half a cell meet cell 3 on the way and are held at its low face, 3.0.
    EXPECT_NEAR(p.position[0], 3.0f, 1e-5f);
}

TEST_F(UniformFlow, AdvectSlidesAgainstSolidFaces)
{
    Lay(IntPoint(6, 3, 3), Vector(2, 0, 0));
    Solid(3, 1, 1);
    IFluidCore::BaseParticle p = At(2.25f, 1.5f, 1.5f);
    ASSERT_TRUE(core.AdvectParticle(p, 1.0f));
    // Unhindered it would reach 4.25. The stored 3.0 is the face shared by cells 2 and 3 and still
    // counts as cell 2, although rounding it down would name the solid cell.
    EXPECT_FLOAT_EQ(p.position[0], 3.0f);  // cell 2 with fraction 1

    Lay(IntPoint(6, 3, 3), Vector(-2, 0, 0));
    Solid(1, 1, 1);
    p = At(2.75f, 1.5f, 1.5f);
    ASSERT_TRUE(core.AdvectParticle(p, 1.0f));
    // The mirrored case: the way to 0.75 is blocked at the high face of the solid cell 1.
    EXPECT_FLOAT_EQ(p.position[0], 2.0f);  // cell 2 with fraction 0
}

TEST_F(UniformFlow, AdvectAcrossABorderFailsUnlessTheAxisWraps)
{
    Lay(IntPoint(4, 3, 3), Vector(1, 0, 0));
    IFluidCore::BaseParticle p = At(3.5f, 1.5f, 1.5f);
    EXPECT_FALSE(core.AdvectParticle(p, 1.0f));

    core.params.wrapMask = 0x09;  // -x and +x
    p = At(3.5f, 1.5f, 1.5f);
    ASSERT_TRUE(core.AdvectParticle(p, 1.0f));
    // 3.5 + 1 = 4.5, which wraps by the 4 cells of the axis to 0.5.
    EXPECT_NEAR(p.position[0], 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(p.position[1], 1.5f);
}

TEST_F(UniformFlow, AdvectKeepsTheCoordinateOfASizeOneAxis)
{
    // A z velocity of 7 would carry the particle far out of an axis one cell deep, so the call can
    // only succeed if that component is not applied.
    Lay(IntPoint(5, 5, 1), Vector(0.5f, 0.25f, 7.0f));
    IFluidCore::BaseParticle p = At(1.5f, 1.5f, 0.0f);
    ASSERT_TRUE(core.AdvectParticle(p, 1.0f));
    EXPECT_EQ(p.position[2], 0.0f);
    EXPECT_NEAR(p.position[0], 2.0f, 1e-5f);
}

TEST_F(UniformFlow, AdvectRefusesPositionsOutsideOrNotFinite)
{
    Lay(IntPoint(4, 4, 4), Vector(0, 0, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The inside runs from 0 up to but not including 4: -0.01 and 4.0 are both refused. -3e9 and
    // 1e30 are finite but do not fit a 32-bit int, so they have to be caught before any conversion
    // to a cell index.
    for (const IFluidCore::BaseParticle& start :
         {At(-0.01f, 1, 1), At(4.0f, 1, 1), At(1, nan, 1), At(1, 1, inf), At(1, 1, -3e9f), At(1e30f, 1, 1)}) {
        IFluidCore::BaseParticle p = start;
        EXPECT_FALSE(core.AdvectParticle(p, 1.0f));
        // Compared byte by byte because a NaN coordinate is unequal to itself. A refused particle
        // must be left exactly as it came.
        EXPECT_EQ(std::memcmp(&p, &start, sizeof p), 0);
    }
    // At rest on the low face of a closed border the particle is inside.
    IFluidCore::BaseParticle p = At(0.0f, 1.5f, 1.5f);
    EXPECT_TRUE(core.AdvectParticle(p, 1.0f));
}

TEST_F(UniformFlow, AdvectFailsInANonFiniteFlowInsteadOfLooping)
{
    // No finite number of half-cell sub-steps covers an infinite move, so the call has to give up
    // by itself; that it returns at all is part of the check.
    Lay(IntPoint(4, 4, 4), Vector(std::numeric_limits<float>::infinity(), 0, 0));
    IFluidCore::BaseParticle p = At(1.5f, 1.5f, 1.5f);
    EXPECT_FALSE(core.AdvectParticle(p, 1.0f));
}

TEST_F(UniformFlow, AdvectInLiquidFailsInNearlyDryCells)
{
    core.params.liquidMode = 1;
    // The flow is at rest, so the two calls differ in T alone: 0.05 in every cell makes the
    // advection fail, 1.0 lets it succeed.
    Lay(IntPoint(6, 4, 4), Vector(0, 0, 0));
    for (int i = 0; i < 6 * 4 * 4; ++i)
        core.cells[i].T = 0.05f;
    IFluidCore::BaseParticle p = At(2.5f, 1.5f, 1.5f);
    EXPECT_FALSE(core.AdvectParticle(p, 0.1f));
    for (int i = 0; i < 6 * 4 * 4; ++i)
        core.cells[i].T = 1.0f;
    p = At(2.5f, 1.5f, 1.5f);
    EXPECT_TRUE(core.AdvectParticle(p, 0.1f));
}

TEST_F(UniformFlow, TraceWithoutDisplacementLeavesTheParticle)
{
    Lay(IntPoint(4, 4, 4), Vector(0, 0, 0));
    IFluidCore::BaseParticle p = At(1.5f, 1.5f, 1.5f);
    Vector d(0, 0, 0);
    EXPECT_EQ(core.TraceParticle(p, d, false), CFluidCore::kTraceFree);
    EXPECT_EQ(p.position[0], 1.5f);
}

TEST_F(UniformFlow, TraceRejectsHugeAndNonFiniteMoves)
{
    Lay(IntPoint(4, 4, 4), Vector(0, 0, 0));
    solver_test::LogCapture log;
    IFluidCore::BaseParticle p = At(1.5f, 1.5f, 1.5f);
    Vector far(20000, 0, 0);
    EXPECT_EQ(core.TraceParticle(p, far, false), CFluidCore::kTraceRejected);
    Vector nan(0, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(core.TraceParticle(p, nan, false), CFluidCore::kTraceRejected);
    EXPECT_EQ(p.position[0], 1.5f);
    // Two moves were rejected but one line is expected: the move of 20000, its displacement before
    // the slash and the position after it. The NaN move adds no text.
    EXPECT_EQ(log.Text(), "reject inf trace 20000.000000 0.000000 0.000000 / 1.500000 1.500000 1.500000\n");
}

TEST_F(UniformFlow, TraceFromOutsideToOutside)
{
    Lay(IntPoint(4, 4, 4), Vector(0, 0, 0));
    IFluidCore::BaseParticle p = At(-5.0f, 1.5f, 1.5f);
    Vector d(0, 0, 20);
    EXPECT_EQ(core.TraceParticle(p, d, false), CFluidCore::kTraceOutside);
    // The path stays at x = -5 and never meets the grid, so the whole displacement is applied: 1.5
    // + 20 = 21.5.
    EXPECT_EQ(p.position[2], 21.5f);
    p = At(-5.0f, 1.5f, 1.5f);
    // With the last argument true the same move is rejected, and the particle stays where it was.
    EXPECT_EQ(core.TraceParticle(p, d, true), CFluidCore::kTraceRejected);
    EXPECT_EQ(p.position[2], 1.5f);
    // From outside into the grid.
    p = At(-5.0f, 1.5f, 1.5f);
    d = Vector(6.5f, 0, 0);
    EXPECT_EQ(core.TraceParticle(p, d, false), CFluidCore::kTraceFree);
    // -5 + 6.5 = 1.5: starting outside is no obstacle when the end lies in the grid.
    EXPECT_NEAR(p.position[0], 1.5f, 1e-5f);
}

TEST_F(UniformFlow, TraceEndingBesideASolidReportsIt)
{
    Lay(IntPoint(8, 4, 4), Vector(0, 0, 0));
    Solid(5, 1, 1);
    IFluidCore::BaseParticle p = At(1.5f, 1.5f, 1.5f);
    Vector d(1.0f, 0, 0);
    EXPECT_EQ(core.TraceParticle(p, d, false), CFluidCore::kTraceFree);
    d = Vector(2.0f, 0, 0);
    // The first move ended at 2.5, away from the solid. This one ends at 4.5 in cell 4, whose +x
    // neighbour is the solid cell 5, and that alone changes the result although nothing blocked
    // the move.
    EXPECT_EQ(core.TraceParticle(p, d, false), CFluidCore::kTraceBesideSolid);
    EXPECT_NEAR(p.position[0], 4.5f, 1e-5f);
    // Straight into the solid it stops in front of it.
    d = Vector(2.0f, 0, 0);
    EXPECT_EQ(core.TraceParticle(p, d, false), CFluidCore::kTraceBesideSolid);
    // The full move would end at 6.5, beyond the solid. The end must lie strictly below the face
    // at 5.0, unlike AdvectParticle, which may leave a particle exactly on a face.
    EXPECT_LT(p.position[0], 5.0f);
}

}  // namespace
