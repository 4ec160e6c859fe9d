/*
 * Puts triangle bodies into a fluid solver and checks which grid cells they make solid, what
 * velocity those cells get and what a release gives back. In the usual path Lay sizes the grid,
 * Voxelise registers a body and processes it once, and the checks then read the cells or the
 * registration's own voxel box. Every ProcessRigidBodies also ends registrations that were not
 * refreshed since the last one, so a test calls UpdateRigidBody to keep a body and leaves it out
 * to release one. The bodies are locals that die before the solver, so a registration must be
 * released or flagged before the solver goes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "solver/bodies/RigidBody.h"
#include "solver/tests/StageTestGrid.h"
#include "solver/tests/TestBodies.h"

namespace {

using namespace stagetest;
using bodytest::TriangleBody;
using GlimraUtils::Vector;
using Reg = CFluidCore::RigidBody;

// The test's bodies go before its solver: the registrations left are
// deleted without calling the bodies back.
inline void ForgetBodies(CFluidCore& core)
{
    // Flags the registrations directly and leaves the body pointers alone, since in TearDown the
    // bodies they point to have already been destroyed.
    for (int i = 0; i < core.rigidBodies.Count(); ++i)
        core.rigidBodies[i]->flags |= CFluidCore::RigidBody::kRemovalRequested;
}

class RigidBodies : public ::testing::Test {
protected:
    // Runs after the test's locals are gone and before the member core is destroyed, which is the
    // moment the flags are needed.
    void TearDown() override { ForgetBodies(core); }

    void Lay(const IntPoint& n, uint32_t mask = 0)
    {
        // Kept so that At and the tests index with the dimensions the grid was laid with. The step
        // of 0.1 s set next turns displacements into speeds: half a cell a step is 5 cells per
        // second.
        size = n;
        core.dt = 0.1f;
        LayGrid(core, n, mask);
    }

    // Valid after Lay; before it size is zero. The coordinates are not range-checked.
    int At(int x, int y, int z) const { return IntPoint(x, y, z).LinearIndex(size); }

    // Counts solid cells whatever made them solid, so a result of 0 shows that a release took back
    // all its marks.
    int SolidCount() const
    {
        int count = 0;
        for (int i = 0; i < int(core.CellCount()); ++i)
            count += core.cells[i].IsSolid() ? 1 : 0;
        return count;
    }

    // Registers the body and voxelises it once.
    void Voxelise(TriangleBody& body)
    {
        core.AddRigidBody(&body);
        core.ProcessRigidBodies();
    }

    // Indexed in order of registration. The reference dies with the registration, so it must not
    // be used after a processing that releases the body.
    Reg& Registration(int i) { return *core.rigidBodies[i]; }

    CFluidCore core{nullptr};
    IntPoint size{0, 0, 0};
};

// Cells whose centre lies deeper than 1.5 cells inside are solid, none
// beyond 1.5 cells outside.
void ExpectSphereCells(const CFluidCore& core, const Vector& centre, float r)
{
    const IntPoint& n = core.gridSize;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        const float d = (CellFromIndex(i, n).ToVector() - centre).Length();
        // For r = 10 a cell at d = 8 must be solid and one at d = 12 must not. The band from 8.5
        // to 11.5 is left unchecked, because there the answer depends on how the surface cuts the
        // cell.
        if (d < r - 1.5f) {
            EXPECT_TRUE(core.cells[i].IsSolid()) << i << " at " << d;
        }
        if (d > r + 1.5f) {
            EXPECT_FALSE(core.cells[i].IsSolid()) << i << " at " << d;
        }
    }
}

TEST_F(RigidBodies, SphereCellsFollowTheSurfaceAndScaleWithTheVolume)
{
    // The larger sphere spans about 3.7 to 44.3 on its widest sides, so neither sphere is clipped
    // by the 48-cell grid and the volumes can be compared.
    const Vector centre(24.3f, 23.7f, 24.1f);
    Lay(IntPoint(48, 48, 48));
    TriangleBody small(bodytest::Icosphere(centre, 10.0f));
    Voxelise(small);
    ExpectSphereCells(core, centre, 10.0f);
    const int countR = SolidCount();
    // Released by the next processing that finds it not refreshed.
    core.ProcessRigidBodies();
    // The second count needs an empty grid, or cells of the small sphere would be counted with the
    // big one.
    EXPECT_EQ(SolidCount(), 0);

    TriangleBody big(bodytest::Icosphere(centre, 20.0f));
    Voxelise(big);
    ExpectSphereCells(core, centre, 20.0f);
    const double ratio = double(SolidCount()) / countR;
    // Twice the radius gives 2^3 = 8 times the volume. The tolerance accepts 6.8 to 9.2, as cells
    // cut by the surface weigh more in the smaller sphere.
    EXPECT_NEAR(ratio, 8.0, 8.0 * 0.15) << countR;
}

// Voxelises the same sphere in the three modes, one after the other, and compares the stored cell
// sets: mode 2 must lie within mode 1, and mode 1 within mode 0.
TEST_F(RigidBodies, VoxelModesNest)
{
    const Vector centre(12.4f, 12.2f, 11.9f);
    Lay(IntPoint(26, 26, 26));
    std::vector<bool> solid[3];
    for (int mode = 0; mode < 3; ++mode) {
        TriangleBody body(bodytest::Icosphere(centre, 7.3f));
        body.voxelMode = mode;
        Voxelise(body);
        for (int i = 0; i < int(core.CellCount()); ++i)
            solid[mode].push_back(core.cells[i].IsSolid());
        // Releases the body before it goes out of scope at the end of the round. Marks left behind
        // would also show up in the next mode's set and spoil the comparison.
        core.ProcessRigidBodies();
        ASSERT_EQ(SolidCount(), 0);
    }
    int counts[3] = {};
    for (int i = 0; i < int(core.CellCount()); ++i) {
        for (int mode = 0; mode < 3; ++mode)
            counts[mode] += solid[mode][size_t(i)] ? 1 : 0;
        if (solid[2][size_t(i)]) {
            EXPECT_TRUE(solid[1][size_t(i)]) << i;
        }
        if (solid[1][size_t(i)]) {
            EXPECT_TRUE(solid[0][size_t(i)]) << i;
        }
    }
    // Strict, so three modes that all gave the same set would fail even though they nest.
    EXPECT_LT(counts[2], counts[1]);
    EXPECT_LT(counts[1], counts[0]);
}

// The slab runs from x = 4.2 to 4.8, so no whole-numbered x lies inside it, while its surface
// still passes through cells.
TEST_F(RigidBodies, ModeTwoSlabThinnerThanACellCoversNothing)
{
    Lay(IntPoint(16, 16, 16));
    TriangleBody slab(bodytest::Box(Vector(4.2f, 2.0f, 2.0f), Vector(4.8f, 10.0f, 10.0f)));
    slab.voxelMode = 2;
    Voxelise(slab);
    EXPECT_EQ(SolidCount(), 0);
    // Drops the first registration, so that the same body can be registered afresh in the other
    // mode.
    core.ProcessRigidBodies();
    // Mode 0 takes every cell the surface touches.
    slab.voxelMode = 0;
    Voxelise(slab);
    EXPECT_GT(SolidCount(), 0);
}

// The x-axis bits of the ray through (y, z) of the first registration.
std::vector<bool> XBits(CFluidCore& core, int y, int z)
{
    // Takes y and z in grid cells and subtracts the box minimum to reach the voxel array, so both
    // must lie inside the box. The result is indexed from the box's low x: entry x stands for grid
    // cell x + box[0].
    const Reg& reg = *core.rigidBodies[0];
    const IntPoint s = reg.BoxSize();
    std::vector<bool> bits;
    for (int x = 0; x < s.x; ++x)
        bits.push_back((reg.voxels[IntPoint(x, y - reg.box[1], z - reg.box[2]).LinearIndex(s)] & Reg::kInsideX) != 0);
    return bits;
}

// Each block ends with a processing without refresh, which releases its body. The next block
// depends on that, because XBits and Registration(0) read the first registration.
TEST_F(RigidBodies, RayCases)
{
    Lay(IntPoint(16, 16, 16));
    {
        // Starting inside: filled from the box minimum to the first exit.
        TriangleBody body(bodytest::Box(Vector(-5, 2, 2), Vector(6.3f, 10, 10)));
        Voxelise(body);
        // The body starts at x = -5 but its box is clipped to the grid, so here the index into
        // bits is also the grid x.
        ASSERT_EQ(Registration(0).box[0], 0);
        const std::vector<bool> bits = XBits(core, 5, 5);
        for (int x = 0; x < int(bits.size()); ++x)
            EXPECT_EQ(bits[size_t(x)], x <= 6) << x;
        EXPECT_TRUE(core.cells[At(0, 5, 5)].IsSolid());
        core.ProcessRigidBodies();
    }
    {
        // An open surface, entered and never left, fills nothing.
        TriangleBody body(bodytest::Quad(0, 5.2f, 1.0f, 12.0f, false));
        Voxelise(body);
        for (bool bit : XBits(core, 5, 5))
            EXPECT_FALSE(bit);
        core.ProcessRigidBodies();
    }
    {
        // Two entries in a row: the second fills from the first.
        std::vector<bodytest::Tri> two = bodytest::Quad(0, 4.2f, 1.0f, 12.0f, false);
        // Faces the same way as the first quad, so the ray meets two entries and no exit.
        for (const bodytest::Tri& t : bodytest::Quad(0, 8.2f, 1.0f, 12.0f, false))
            two.push_back(t);
        TriangleBody body(two);
        Voxelise(body);
        const int low = Registration(0).box[0];
        const std::vector<bool> bits = XBits(core, 5, 5);
        // The hits at 4.2 and 8.2 fill grid cells 4 to 8, both ends included. Adding low turns the
        // box index into the grid x.
        for (int x = 0; x < int(bits.size()); ++x)
            EXPECT_EQ(bits[size_t(x)], x + low >= 4 && x + low <= 8) << x;
        core.ProcessRigidBodies();
    }
    {
        // A hit beyond the box: filled to the last voxel of the ray.
        TriangleBody body(bodytest::Box(Vector(2.4f, 2, 2), Vector(30, 10, 10)));
        Voxelise(body);
        const int low = Registration(0).box[0];
        // The upper bound is exclusive: 16 on a grid of 16 means that the last voxel is x = 15,
        // although the body reaches x = 30.
        EXPECT_EQ(Registration(0).box[3], 16);
        const std::vector<bool> bits = XBits(core, 5, 5);
        for (int x = 0; x < int(bits.size()); ++x)
            EXPECT_EQ(bits[size_t(x)], x + low >= 2) << x;
        EXPECT_TRUE(core.cells[At(15, 5, 5)].IsSolid());
        core.ProcessRigidBodies();
    }
    {
        // A box outside the grid: no voxels, nothing covered, and the
        // registration stays while it is refreshed.
        TriangleBody body(bodytest::Box(Vector(30, 30, 30), Vector(35, 35, 35)));
        Voxelise(body);
        // With no overlap there is no voxel array to read, so code that walks the voxels must cope
        // with null and a box of six zeros.
        EXPECT_EQ(Registration(0).voxels, nullptr);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(Registration(0).box[k], 0);
        core.UpdateRigidBody(&body, 1);
        core.ProcessRigidBodies();
        // The refresh carries the empty registration through one processing; the next one, without
        // a refresh, drops it.
        EXPECT_EQ(core.GetRigidBodyCount(), 1);
        EXPECT_EQ(SolidCount(), 0);
        core.ProcessRigidBodies();
        EXPECT_EQ(core.GetRigidBodyCount(), 0);
    }
}

TEST_F(RigidBodies, TranslatingBodyGivesItsInteriorTheScaledVelocity)
{
    Lay(IntPoint(24, 16, 16));
    TriangleBody body(bodytest::Box(Vector(-3, -3, -3), Vector(3, 3, 3)));
    body.transform.offset = Vector(8, 8, 8);
    body.velocityMultiplier = 2.0f;
    // Registration takes the current pose as the starting one. The offset must change after this
    // call, or the first step would see no motion.
    core.AddRigidBody(&body);
    body.transform.offset = Vector(8.5f, 8, 8);  // half a cell in a step of 0.1 s
    core.ProcessRigidBodies();
    // The body moves 0.5 cells in 0.1 s, which is 5 cells per second. The reported motion leaves
    // out the multiplier; the cells get 5 * 2 = 10.
    EXPECT_FLOAT_EQ(body.motionLinear[0], 5.0f);
    const CELL& inside = core.cells[At(8, 8, 8)];
    ASSERT_TRUE(inside.IsSolid());
    EXPECT_FLOAT_EQ(inside.vx, 10.0f);
    EXPECT_EQ(inside.vy, 0.0f);

    // It stops: the second voxelisation sees no motion.
    core.UpdateRigidBody(&body, 0);
    core.ProcessRigidBodies();
    // Both poses are the same, so the difference is exactly zero and needs no tolerance.
    EXPECT_EQ(body.motionLinear[0], 0.0f);
    EXPECT_EQ(core.cells[At(8, 8, 8)].vx, 0.0f);
}

TEST_F(RigidBodies, TurningBodyReportsTheExactAngleAndGivesCellsOmegaCrossR)
{
    Lay(IntPoint(32, 32, 16));
    const Vector pivot(16.2f, 15.9f, 8.0f);
    TriangleBody body(bodytest::Box(Vector(-8, -5, -3), Vector(8, 5, 3)));
    body.transform.offset = pivot;
    core.AddRigidBody(&body);
    const float angle = 0.1f;
    // A turn of 0.1 rad about z, set after registration so that it counts as motion within the
    // step: 0.1 / 0.1 s gives 1 rad/s.
    body.transform.matrix = GlimraUtils::Matrix(Vector(std::cos(angle), std::sin(angle), 0),
                                                Vector(-std::sin(angle), std::cos(angle), 0), Vector(0, 0, 1));
    core.ProcessRigidBodies();
    const float omega = angle / core.dt;
    // Tight enough to tell the angle from its sine: sin(0.1) = 0.09983 would give 0.9983 rad/s, an
    // error of about 1.7e-3.
    EXPECT_NEAR(body.motionAngular[2], omega, omega * 1e-5);
    EXPECT_NEAR(body.motionAngular[0], 0.0f, 1e-5);
    int checked = 0;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        const CELL& c = core.cells[i];
        const Vector p = CellFromIndex(i, size).ToVector();
        // Deep inside: not a surface cell.
        const Vector local(p.x - pivot.x, p.y - pivot.y, p.z - pivot.z);
        // The box has half extents 8, 5 and 3. A point at the limit (4, 3) moves by about 5 * 0.1
        // = 0.5 cells in the turn, so the cells kept stay well within the body.
        if (std::fabs(local.x) > 4 || std::fabs(local.y) > 3 || std::fabs(local.z) > 1.5f)
            continue;
        ASSERT_TRUE(c.IsSolid());
        // For a spin w about z the cross product is (-w y, w x, 0). Cell (20, 17, 8) lies at (3.8,
        // 1.1, 0) from the pivot, so at 1 rad/s it gets about (-1.1, 3.8, 0).
        const double ex = -double(omega) * local.y, ey = double(omega) * local.x;
        // Makes the tolerance relative for speeds above 1 and absolute below, where a relative one
        // would shrink to nothing near the pivot.
        const double scale = std::max(1.0, std::sqrt(ex * ex + ey * ey));
        EXPECT_NEAR(c.vx, ex, 1e-4 * scale) << i;
        EXPECT_NEAR(c.vy, ey, 1e-4 * scale) << i;
        EXPECT_NEAR(c.vz, 0.0, 1e-4 * scale) << i;
        ++checked;
    }
    // Guards against a loop that skips everything; with these limits 8 * 6 * 3 = 144 cells are
    // checked.
    EXPECT_GT(checked, 50);
    core.UpdateRigidBody(&body, 0);
    core.ProcessRigidBodies();
    EXPECT_EQ(body.motionAngular[2], 0.0f);
    // This cell moved at about -1.1 in x during the turn, so zero shows that it was written again
    // and not just left alone.
    EXPECT_EQ(core.cells[At(20, 17, 8)].vx, 0.0f);
}

struct CellMarks {
    uint16_t solid, neighbours;
};

// Copies the marks so they can be compared after the bodies are gone. Other bits of solid are
// masked out and may differ without failing a test.
std::vector<CellMarks> Marks(const CFluidCore& core)
{
    std::vector<CellMarks> out;
    for (int i = 0; i < int(core.CellCount()); ++i)
        out.push_back({uint16_t(core.cells[i].solid & (CELL::kSolidMarks | CELL::kFrozen)), core.cells[i].neighbours});
    return out;
}

// Lets body A settle, writes known values into the cells, lays B over part of it and removes B,
// then A. The cells under B must get their values back, and at the end the marks must equal those
// of the bare grid.
TEST_F(RigidBodies, MarksRoundTripAndBackupsComeBack)
{
    Lay(IntPoint(20, 20, 20));
    const std::vector<CellMarks> before = Marks(core);
    TriangleBody a(bodytest::Box(Vector(4.3f, 4.3f, 4.3f), Vector(12.6f, 12.6f, 12.6f)));
    TriangleBody b(bodytest::Box(Vector(9.4f, 6.2f, 6.2f), Vector(15.6f, 10.7f, 10.7f)));
    core.AddRigidBody(&a);
    core.ProcessRigidBodies();
    // The second step is the last that voxelises an unchanged body. The pattern has to be written
    // after it, or A would overwrite the values.
    core.UpdateRigidBody(&a, 0);
    core.ProcessRigidBodies();  // A is done voxelising
    for (int i = 0; i < int(core.CellCount()); ++i) {
        core.cells[i].vx = Pattern(i, 1);
        core.cells[i].T = Pattern(i, 2);
    }
    std::vector<CELL> pattern(core.cells, core.cells + core.CellCount());

    // Without this refresh the processing that voxelises B would release A.
    core.UpdateRigidBody(&a, 0);
    core.AddRigidBody(&b);
    core.ProcessRigidBodies();
    ASSERT_GT(Registration(1).backups.Count(), 0);
    std::vector<int> underB;
    for (int k = 0; k < Registration(1).backups.Count(); ++k) {
        const Reg::BACK& back = Registration(1).backups[k];
        // A backup names its cell by index within B's box. The index is unpacked with the box
        // size, moved by the box minimum and packed again with the grid size; voxel 0 is the box's
        // minimum corner.
        underB.push_back((Registration(1).BoxMin() + CellFromIndex(back.voxel, Registration(1).BoxSize()))
                             .LinearIndex(size));
        // Shows that B did change the velocity, without which the later check of restored values
        // would prove nothing.
        EXPECT_NE(core.cells[underB.back()].vx, pattern[size_t(underB.back())].vx);
    }

    core.RemoveRigidBody(&b);
    core.RemoveMarkedRigidBodies();
    // A removal on request does not count as a release on the body, unlike one caused by a missing
    // refresh.
    EXPECT_EQ(b.released, 0);
    ASSERT_EQ(core.GetRigidBodyCount(), 1);
    for (int cell : underB) {
        EXPECT_EQ(core.cells[cell].vx, pattern[size_t(cell)].vx) << cell;
        EXPECT_EQ(core.cells[cell].T, pattern[size_t(cell)].T) << cell;
    }

    core.RemoveRigidBody(&a);
    core.RemoveMarkedRigidBodies();
    EXPECT_EQ(core.GetRigidBodyCount(), 0);
    const std::vector<CellMarks> after = Marks(core);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].solid, before[i].solid) << i;
        EXPECT_EQ(after[i].neighbours, before[i].neighbours) << i;
    }
}

TEST_F(RigidBodies, RefusedMarkIsNotTakenBack)
{
    Lay(IntPoint(12, 12, 12));
    const int full = At(6, 6, 6);
    // Sets every mark bit and keeps the other bits, so the cell has no room for one more mark.
    core.cells[full].solid = uint16_t((core.cells[full].solid & ~CELL::kSolidMarks) | CELL::kSolidMarks);
    TriangleBody body(bodytest::Box(Vector(3.3f, 3.3f, 3.3f), Vector(8.6f, 8.6f, 8.6f)));
    Voxelise(body);
    const Reg& reg = Registration(0);
    const int voxel = (IntPoint(6, 6, 6) - reg.BoxMin()).LinearIndex(reg.BoxSize());
    // The registration records per voxel whether its mark was accepted. Here it was refused, so
    // the release has nothing to take back from this cell.
    EXPECT_EQ(reg.voxels[voxel] & Reg::kMarked, 0);
    EXPECT_TRUE(core.cells[At(5, 5, 5)].IsSolid());
    core.ProcessRigidBodies();  // released
    // Taking back a mark that was never placed would leave the field less than full.
    EXPECT_EQ(core.cells[full].solid & CELL::kSolidMarks, CELL::kSolidMarks);
    EXPECT_FALSE(core.cells[At(5, 5, 5)].IsSolid());
}

TEST_F(RigidBodies, RegistrationCases)
{
    Lay(IntPoint(12, 12, 12));
    TriangleBody body(bodytest::Box(Vector(3.3f, 3.3f, 3.3f), Vector(8.6f, 8.6f, 8.6f)));
    // Refreshed with changed 0: voxelised on its first two steps only.
    core.AddRigidBody(&body);
    // The body's query count only grows, so equal values in successive steps mean that the body
    // was not voxelised in between.
    int queries[4];
    for (int step = 0; step < 4; ++step) {
        core.ProcessRigidBodies();
        queries[step] = body.queries;
        core.UpdateRigidBody(&body, 0);
    }
    EXPECT_GT(queries[0], 0);
    EXPECT_GT(queries[1], queries[0]);
    EXPECT_EQ(queries[2], queries[1]);
    EXPECT_EQ(queries[3], queries[1]);
    // The marks stay in place in steps that skip voxelising.
    EXPECT_TRUE(core.cells[At(6, 6, 6)].IsSolid());
    // Changed: voxelised again.
    core.UpdateRigidBody(&body, 1);
    core.ProcessRigidBodies();
    EXPECT_GT(body.queries, queries[3]);

    // Removing an unknown body changes nothing.
    TriangleBody other(bodytest::Box(Vector(1, 1, 1), Vector(2, 2, 2)));
    core.RemoveRigidBody(&other);
    EXPECT_EQ(Registration(0).flags & Reg::kRemovalRequested, 0);

    // A refresh after a removal request registers the body again.
    core.RemoveRigidBody(&body);
    core.UpdateRigidBody(&body, 0);
    // The registration awaiting removal is not revived. A second one is appended at index 1, and
    // removing the marked one leaves just that.
    ASSERT_EQ(core.GetRigidBodyCount(), 2);
    EXPECT_EQ(core.GetRigidBody(1), &body);
    core.RemoveMarkedRigidBodies();
    EXPECT_EQ(core.GetRigidBodyCount(), 1);
    EXPECT_EQ(body.released, 0);
}

TEST_F(RigidBodies, MemoryCountsTheVoxelsAndTheGridShiftMovesTheBoxes)
{
    Lay(IntPoint(12, 12, 12));
    const int64_t bare = core.GetMemoryUsage();
    TriangleBody body(bodytest::Box(Vector(0.3f, 3.3f, 3.3f), Vector(5.6f, 8.6f, 8.6f)));
    Voxelise(body);
    const Reg& reg = Registration(0);
    // The voxel array costs one byte per voxel, and the grid's own memory cancels out in the
    // difference.
    EXPECT_EQ(core.GetMemoryUsage() - bare, reg.VoxelCount());
    core.UpdateRigidBody(&body, 0);
    core.ProcessRigidBodies();
    // The countdown must have run out here, so that the 1 found after the shift can come only from
    // the shift.
    ASSERT_EQ(reg.countdown, 0);
    const int before[6] = {reg.box[0], reg.box[1], reg.box[2], reg.box[3], reg.box[4], reg.box[5]};
    // The first three entries move the box along x, y and z: 2 cells in x and 1 in z here. Both
    // ends of the box and the stored pose move together, so the shift is not taken for motion.
    const int counts[6] = {2, 0, 1, 0, 0, 0};
    core.ShiftRigidBodies(counts, size);
    EXPECT_EQ(reg.box[0], before[0] + 2);
    EXPECT_EQ(reg.box[3], before[3] + 2);
    EXPECT_EQ(reg.box[2], before[2] + 1);
    EXPECT_FLOAT_EQ(reg.transform.offset.x, 2.0f);
    EXPECT_EQ(reg.countdown, 1);  // it touched the -x border
}

// A solver whose every particle system is one recorder.
class RecordingSystem : public IFluidCore::IParticleSystem {
public:
    // No particles are stored, just the birth positions, so the count is the number of births
    // since the list was last cleared.
    int GetCount() override { return int(births.size()); }
    const char* GetName() override { return "recorder"; }
    bool GetChannel(int, int, void*) override { return false; }
    void Resize(int) override {}
    void SetChannel(int, int, const void*) override {}
    int GetType() override { return kFoam; }
    IFluidCore::BaseParticle* GetParticle(int) override { return nullptr; }
    int AddParticle(const Vector& p, uint32_t*, float) override
    {
        births.push_back(p);
        return int(births.size()) - 1;
    }
    void Advect(int) override {}
    void Update(int) override {}
    int64_t MemoryUsage() override { return 0; }
    std::vector<Vector> births;
};

// Hands out the same recorder whatever name is asked for, so births of any system end up in one
// list. The recorder is a member and stays owned by this object.
class RecordingCore : public CFluidCore {
public:
    RecordingCore() : CFluidCore(nullptr) {}
    IParticleSystem* FindParticleSystem(const char*, bool) override { return &system; }
    RecordingSystem system;
};

TEST(RigidBodyBirths, OneSourceVoxelBirthsAsOne)
{
    RecordingCore core;
    core.dt = 0.1f;
    LayGrid(core, IntPoint(12, 12, 12));
    TriangleBody body(bodytest::Box(Vector(3.3f, 3.3f, 3.3f), Vector(8.6f, 8.6f, 8.6f)));
    body.sourceMask = 1u << GridChannel::kBirthRate;
    body.source[GridChannel::kBirthRate] = 0.5f;
    core.AddRigidBody(&body);
    core.ProcessRigidBodies();
    Reg& reg = *core.rigidBodies[0];
    ASSERT_GT(reg.particleSources.Count(), 0);
    reg.particleType = IFluidCore::IParticleSystem::kFoam;
    int births[2];
    // Runs the same step with sourceVoxels at 0 and at 1; a count of zero must give as many births
    // as a count of one.
    for (int divisor = 0; divisor < 2; ++divisor) {
        core.system.births.clear();
        reg.sourceVoxels = divisor;
        core.UpdateRigidBody(&body, 0);
        // Keeps the step from voxelising again, so the sources found earlier and the count set by
        // hand are what the births use.
        reg.countdown = 0;
        core.ProcessRigidBodies();
        births[divisor] = int(core.system.births.size());
    }
    EXPECT_EQ(births[0], births[1]);
    // Two empty runs would also be equal, so at least one birth is required.
    EXPECT_GT(births[1], 0);
    // This test has no fixture to do it, and body, declared after core, is destroyed first.
    ForgetBodies(core);
}

}  // namespace
