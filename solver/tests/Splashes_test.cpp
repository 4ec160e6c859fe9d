/*
 * Drives the splash particles through birth, flight, splitting and death on small liquid grids,
 * and checks both the particles and the liquid they exchange with the cells. Advect moves the
 * splashes; Update ends, splits and births them and gives volume back to the grid, so a case that
 * calls Update alone sees them where they are. The layout helpers build the liquid and the walls,
 * and CarriedVolume adds up grid and splashes for the cases on conservation. The last cases run
 * splashes and foam together on several threads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverFlags.h"
#include "foundation/cache/SourceSample.h"
#include "solver/particles/Foam.h"
#include "solver/particles/Splashes.h"
#include "solver/tests/ParticleTestGrid.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GlimraUtils::Vector;
using Splashes = CFluidCore::Splashes;
using Foam = CFluidCore::Foam;

// Splashes on a liquid grid of one fraction everywhere, with nothing but
// what a case switches on.
struct SplashGrid {
    // Births and drag start switched off, so a splash changes only through what the case itself
    // turns on. Gravity stays on unless the case clears it.
    explicit SplashGrid(float liquid, const IntPoint& size = IntPoint(10, 10, 10))
        : splashes(LayUniformLiquid<Splashes>(core, liquid, size, ModeFlag::kSplashesWanted, "Splashes"))
    {
        core.params.splashBirth = 0.0f;
        core.params.airFriction = 0.0f;
    }

    // The size AddParticle picks is overwritten, so splashSize affects only the splashes that
    // Update makes later.
    Splashes::P& Add(const Vector& at, float size, const Vector& velocity = Vector(0, 0, 0))
    {
        splashes->AddParticle(at, nullptr, 0.0f);
        Splashes::P& p = splashes->Particle(splashes->GetCount() - 1);
        p.size = size;
        p.velocity[0] = velocity.x;
        p.velocity[1] = velocity.y;
        p.velocity[2] = velocity.z;
        return p;
    }

    // The clock moves on last, so Advect and Update of one step see the same cycle and time.
    void Step()
    {
        splashes->Advect(0);
        splashes->Update(0);
        ++core.state.cycle;
        core.state.time += core.dt;
    }

    CELL& Cell(int x, int y, int z) { return core.cells[IntPoint(x, y, z).LinearIndex(core.gridSize)]; }

    // Must stay declared before splashes: members are initialised in that order, and the
    // initialiser of splashes already lays out this core.
    CFluidCore core{nullptr};
    Splashes* splashes;
};

// A drop of liquid with a soft surface thrown up and out from its centre,
// over a pool: its surface curls, and splashes are born there.
void LayThrownDrop(CFluidCore& core, const IntPoint& size)
{
    const Vector centre(float(size.x) * 0.5f, float(size.y) * 0.5f, float(size.z) * 0.55f);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                CELL& c = core.cells[IntPoint(x, y, z).LinearIndex(size)];
                const Vector d = Vector(float(x), float(y), float(z)) - centre;
                const float r = d.Length();
                // The drop is full up to 2.5 cells from its centre, half full at 3 and empty from
                // 3.5 on. This soft edge gives the surface its curvature.
                const float drop = std::clamp(0.5f + (3.0f - r), 0.0f, 1.0f);
                // The pool fills the lowest fifth. With a height of 20, cells up to z = 3 are
                // full, z = 4 is half full and z = 5 is empty.
                const float pool = std::clamp(0.5f + (float(size.z) * 0.2f - float(z)), 0.0f, 1.0f);
                c.T = std::max(drop, pool);
                // The centre can fall exactly on a cell, as (8, 8, 11) does in a 16 x 16 x 20
                // grid. There r is 0, and the division below would give no usable direction. Cells
                // of the pool outside the drop stay at rest.
                if (drop > 0.0f && r > 0.0f) {
                    const Vector v = d * (30.0f / r) + Vector(0, 0, 20.0f);
                    c.vx = v.x;
                    c.vy = v.y;
                    c.vz = v.z;
                }
            }
}

TEST(Splashes, RegistryMakesThemOnlyWithTheirFlag)
{
    CFluidCore core(nullptr);
    ExpectMadeOnlyWithFlag(core, "Splashes", "splashes", ModeFlag::kSplashesWanted,
                           IFluidCore::IParticleSystem::kSplashes);
    // A failed ASSERT inside the helper returns only from the helper, so the case has to stop
    // itself here.
    if (HasFatalFailure())
        return;
    // Foam is its own system, under its own flag.
    EXPECT_EQ(core.FindParticleSystem("Foam", true), nullptr);
}

// A source of foam or splash particles births into its system only while
// the simulation wants that system.
TEST(Splashes, SourcesBirthFoamAndSplashesOnlyWithTheirFlags)
{
    for (const int type : {IFluidCore::IParticleSystem::kFoam, IFluidCore::IParticleSystem::kSplashes}) {
        for (const bool on : {false, true}) {
            CFluidCore core(nullptr);
            core.params.liquidMode = 1;
            LayGrid(core, IntPoint(8, 8, 8));
            core.dt = 0.04f;
            const uint8_t flag =
                type == IFluidCore::IParticleSystem::kFoam ? ModeFlag::kFoamWanted : ModeFlag::kSplashesWanted;
            if (on)
                core.modeFlags.Set(flag);
            SourceSample sample{};
            sample.mask = 1u << GridChannel::kBirthRate;
            // Dividing by the cell's volume turns 2000 per cell into a rate per unit of volume, so
            // the case does not depend on cellSize.
            sample.values[GridChannel::kBirthRate] = 2000.0f / (core.params.cellSize * core.params.cellSize *
                                                                  core.params.cellSize);
            sample.strength = 1.0f;
            sample.particleType = type;
            core.InjectAt(Vector(4, 4, 4), sample, false);
            const char* name = type == IFluidCore::IParticleSystem::kFoam ? "Foam" : "Splashes";
            // Looked up without asking for it to be made, so a system found here was made by the
            // injection.
            IFluidCore::IParticleSystem* system = core.FindParticleSystem(name, false);
            ASSERT_EQ(system != nullptr, on) << name;
            if (on) {
                EXPECT_GT(system->GetCount(), 10) << name;
            }
            // Also catches the injection making the other system, which the lookup by name would
            // miss.
            EXPECT_EQ(core.GetParticleSystemCount(), on ? 1 : 0) << name;
        }
    }
}

TEST(Splashes, AddParticleTakesTheSizeLaw)
{
    SplashGrid g(0.0f);
    g.core.params.splashSize = 0.25f;
    uint32_t random = 7;
    const int i = g.splashes->AddParticle(Vector(2, 3, 4), &random, 0.0f);
    const Splashes::P& p = g.splashes->Particle(i);
    EXPECT_EQ(p.size, 0.25f);
    EXPECT_EQ(p.submersion, 0.0f);
    EXPECT_EQ(p.flags, Splashes::kMoved);
    EXPECT_EQ(p.id, 0);
    // The random state is left as it was: at these settings the size is exactly splashSize and no
    // number is drawn.
    EXPECT_EQ(random, 7u);
    EXPECT_EQ(g.splashes->ContactWeight(p), 0.25f * 0.25f * 0.25f);
}

// At rest in still air a splash gains g a step until the drag h balances
// it: with G = |g| dt / cell size the speed s before the gain obeys
// s (s + G) = G size / h.
TEST(Splashes, TerminalSpeedInStillAir)
{
    struct Case {
        float size;
        float airFriction;
    };
    for (const Case c : {Case{0.5f, 1000.0f}, Case{0.2f, 300.0f}}) {
        SplashGrid g(0.0f, IntPoint(8, 8, 8));
        g.core.params.airFriction = c.airFriction;
        Splashes::P& p = g.Add(Vector(4, 4, 4), c.size);
        for (int step = 0; step < 400; ++step) {
            // Only the velocity is wanted. Put back to the middle before each step, the splash
            // cannot fall out of the grid during the 400 steps it needs to settle.
            p.position[0] = p.position[1] = p.position[2] = 4.0f;
            g.splashes->Advect(0);
        }
        const double G = 9.8 * g.core.dt / g.core.params.cellSize;
        const double h = 0.000375 * c.airFriction * g.core.dt;
        // The positive root of s * s + G s - G size / h = 0, which is the relation above
        // multiplied out.
        const double s = (-G + std::sqrt(G * G + 4.0 * G * c.size / h)) / 2.0;
        EXPECT_NEAR(-p.velocity[2], s, 0.01 * s) << c.size;
        EXPECT_EQ(p.velocity[0], 0.0f);
    }
}

TEST(Splashes, TouchingAnObstacleEndsItAndGivesItsVolumeToTheCellItCameFrom)
{
    SplashGrid g(0.0f);
    g.core.runFlags.Clear(RunFlag::kGravity);
    g.core.params.affectLiquid = 0.5f;
    g.core.AddSolidMark(IntPoint(6, 5, 5).LinearIndex(g.core.gridSize));
    // From 5.4 the splash has to pass only 5.5 to round into the solid cell 6, and without gravity
    // it flies straight along x.
    g.Add(Vector(5.4f, 5, 5), 0.5f, Vector(10, 0, 0));
    g.Step();
    EXPECT_EQ(g.splashes->GetCount(), 0);
    // Rounded, it lies in the solid cell; it came from -x.
    EXPECT_FLOAT_EQ(g.Cell(5, 5, 5).T, 0.5f * 4.0f * 0.125f);
    // Cell 5 was empty, so the velocity that comes with the volume is not mixed with any other.
    EXPECT_FLOAT_EQ(g.Cell(5, 5, 5).vx, 10.0f);
    EXPECT_EQ(g.Cell(6, 5, 5).T, 0.0f);
}

TEST(Splashes, DyingInTheLiquidMakesFoamOnlyWithARateAndAFoamSystem)
{
    struct Case {
        bool foam;
        float rate;
        bool expectFoam;
    };
    for (const Case c : {Case{true, 3.0f, true}, Case{true, 0.0f, false}, Case{false, 3.0f, false}}) {
        // Liquid fills every cell, so all the splashes lie in it and a single Update ends them.
        SplashGrid g(1.0f);
        g.core.runFlags.Clear(RunFlag::kGravity);
        g.core.params.splashToFoam = c.rate;
        g.core.params.foamSize = 0.3f;
        Foam* foam = nullptr;
        if (c.foam) {
            g.core.modeFlags.Set(ModeFlag::kFoamWanted);
            foam = static_cast<Foam*>(g.core.FindParticleSystem("Foam", true));
        }
        g.core.state.time = 1.0;
        for (int i = 0; i < 20; ++i) {
            Splashes::P& p = g.Add(Vector(3.0f + 0.2f * float(i), 5, 5), 0.3f, Vector(0, 0, -5));
            // At time 1 these splashes are half a second old, so they are not newborn when they
            // die.
            p.birthTime = 0.5f;
        }
        g.splashes->Update(0);
        EXPECT_EQ(g.splashes->GetCount(), 0);
        // Without a foam system there is nothing to count; that case shows only that the splashes
        // still die.
        if (foam != nullptr) {
            EXPECT_EQ(foam->GetCount() > 0, c.expectFoam) << c.rate;
        }
        if (foam != nullptr && foam->GetCount() > 0) {
            // The foam starts out fully submerged and keeps the velocity of the splash it came
            // from.
            EXPECT_EQ(foam->Particle(0).submersion, 1.0f);
            EXPECT_EQ(foam->Particle(0).velocity[2], -5.0f);
        }
    }
}

TEST(Splashes, FullCellsHaveNoCurvatureSource)
{
    SplashGrid g(0.95f);
    // Everything but the shape favours births: a huge rate, a threshold below zero and a fast
    // upward flow. The liquid fraction is the same everywhere, so there is no curved surface to
    // throw splashes off.
    g.core.params.splashBirth = 1000.0f;
    g.core.params.splashBirthThreshold = -1.0f;
    for (int i = 0; i < int(g.core.CellCount()); ++i)
        g.core.cells[i].vz = 50.0f;
    for (int step = 0; step < 20; ++step)
        g.Step();
    EXPECT_EQ(g.splashes->GetCount(), 0);
}

TEST(Splashes, ThrownDropBirthsSplashesAtItsSurface)
{
    SplashGrid g(0.0f, IntPoint(16, 16, 20));
    LayThrownDrop(g.core, g.core.gridSize);
    g.core.params.splashBirth = 4.0f;
    g.core.params.splashBirthThreshold = 0.0f;
    g.core.params.splashSize = 0.3f;
    // Update without Advect leaves the newborn splashes where they were born, so the distances
    // below are those of the births.
    g.splashes->Update(0);
    ASSERT_GT(g.splashes->GetCount(), 20);
    for (int i = 0; i < g.splashes->GetCount(); ++i) {
        const Splashes::P& p = g.splashes->Particle(i);
        EXPECT_EQ(p.id, i);
        EXPECT_EQ(p.size, 0.3f);
        // Born on the drop's surface, not in the empty air or deep inside.
        const Vector d = Vector(p.position[0], p.position[1], p.position[2]) - Vector(8, 8, 11);
        // The drop ends 3.5 cells from (8, 8, 11); 7 leaves room for births scattered around its
        // surface cells.
        EXPECT_LT(d.Length(), 7.0f) << i;
    }
    // A higher threshold than any strength gives none.
    SplashGrid quiet(0.0f, IntPoint(16, 16, 20));
    LayThrownDrop(quiet.core, quiet.core.gridSize);
    quiet.core.params.splashBirth = 4.0f;
    quiet.core.params.splashBirthThreshold = 1e6f;
    quiet.splashes->Update(0);
    EXPECT_EQ(quiet.splashes->GetCount(), 0);
}

TEST(Splashes, BornOutsideWithoutTimeOutGoesAtOnce)
{
    SplashGrid g(0.0f);
    // It flies toward the grid but is still far outside after one step, so it goes. The other
    // splash then takes index 0.
    g.Add(Vector(-5, 5, 5), 0.3f, Vector(1, 0, 0));
    g.Add(Vector(5, 5, 5), 0.3f);
    g.Step();
    ASSERT_EQ(g.splashes->GetCount(), 1);
    EXPECT_EQ(g.splashes->Particle(0).position[0], 5.0f);
    // With a time-out it may stay outside that long.
    SplashGrid waiting(0.0f);
    waiting.core.params.splashTimeout = 1.0f;
    waiting.Add(Vector(-5, 5, 5), 0.3f, Vector(-1, 0, 0));
    waiting.Step();
    EXPECT_EQ(waiting.splashes->GetCount(), 1);
}

// A closed box with a thrown drop: splashes are born, split, fly, hit the
// walls or fall back, and all the while the liquid in the grid plus what
// the live splashes carry stays the same.
void LayClosedBox(CFluidCore& core, const IntPoint& size)
{
    // The drop and pool come first because the pool reaches into the walls. Setting those cells to
    // zero afterwards keeps liquid inside solid cells out of the volume sum.
    LayThrownDrop(core, size);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                if (x == 0 || y == 0 || z == 0 || x == size.x - 1 || y == size.y - 1 || z == size.z - 1) {
                    const int i = IntPoint(x, y, z).LinearIndex(size);
                    core.cells[i].T = 0.0f;
                    core.AddSolidMark(i);
                }
}

double CarriedVolume(SplashGrid& g, double effect)
{
    double sum = 0.0;
    for (int i = 0; i < int(g.core.CellCount()); ++i)
        sum += g.core.cells[i].T;
    for (int i = 0; i < g.splashes->GetCount(); ++i) {
        const double s = g.splashes->Particle(i).size;
        sum += 4.0 * effect * s * s * s;
    }
    return sum;
}

TEST(Splashes, VolumeIsKeptFromBirthThroughSplittingToDeath)
{
    SplashGrid g(0.0f, IntPoint(18, 18, 22));
    LayClosedBox(g.core, g.core.gridSize);
    const float effect = 0.5f;
    g.core.params.affectLiquid = effect;
    // Droplets small enough that no cell gives more than it holds.
    g.core.params.splashBirth = 1.0f;
    g.core.params.splashBirthThreshold = 0.0f;
    g.core.params.splashSize = 0.15f;
    g.core.params.splashSizeVariation = 0.5f;
    g.core.params.splashSizeDistribution = 1.0f;
    g.core.params.splashSplitRate = 80.0f;
    g.core.params.airFriction = 50.0f;
    const double before = CarriedVolume(g, effect);
    int most = 0;
    int children = 0;
    for (int step = 0; step < 30; ++step) {
        const int64_t ids = g.splashes->nextId;
        g.Step();
        // Ids are handed out once and not reused, so their rise counts every splash made in the
        // step, from the surface or by splitting, even one that has already ended.
        children += int(g.splashes->nextId - ids);
        most = std::max(most, g.splashes->GetCount());
        // The sum alone would not show a cell that gave more than it held, since the splash would
        // carry the difference.
        for (int i = 0; i < int(g.core.CellCount()); ++i)
            ASSERT_GE(g.core.cells[i].T, 0.0f);
        ASSERT_NEAR(CarriedVolume(g, effect), before, 1e-5 * before) << step;
    }
    // The sum would also hold if nothing were ever born. More splashes made than were alive at the
    // peak means that some have ended, so deaths are covered as well.
    EXPECT_GT(most, 50);
    EXPECT_GT(children, most);
}

// The bits of both sides of axis in the wrap mask.
int32_t BothSides(int axis)
{
    // Axis 1 gives bits 1 and 4, which is 2 + 16 = 18.
    return (1 << axis) | (1 << (axis + 3));
}

// A splash dying past a periodic face gives its volume to the cell it has
// wrapped into: rounded past the low face it lies in the last cell, past the
// high face in the first.
TEST(Splashes, DyingPastAPeriodicFaceGivesItsVolumeToTheCellAcross)
{
    // Sides 0 to 2 are the low faces of x, y and z, and 3 to 5 the high ones.
    for (int side = 0; side < 6; ++side) {
        const int axis = side % 3;
        // Three different extents, so that wrapping by the wrong axis would end in another cell.
        SplashGrid g(0.0f, IntPoint(6, 7, 8));
        g.core.runFlags.Clear(RunFlag::kGravity);
        g.core.params.affectLiquid = 0.5f;
        g.core.params.wrapMask = BothSides(axis);
        const int n = g.core.gridSize[axis];
        Vector at(3, 3, 4);
        // With 6 cells, -0.8 rounds to -1 and wraps to 5, while 5.8 rounds to 6 and wraps to 0.
        at[axis] = side < 3 ? -0.8f : float(n) - 0.2f;
        // Marked dead by hand and never advected, so only the giving back is at work.
        g.Add(at, 0.5f, Vector(1, 2, 3)).flags |= Splashes::kDead;
        g.splashes->Update(0);
        EXPECT_EQ(g.splashes->GetCount(), 0) << side;
        IntPoint across(3, 3, 4);
        across[axis] = side < 3 ? n - 1 : 0;
        const float given = 0.5f * 4.0f * 0.125f;
        EXPECT_FLOAT_EQ(g.Cell(across.x, across.y, across.z).T, given) << side;
        EXPECT_FLOAT_EQ(g.Cell(across.x, across.y, across.z).vz, 3.0f) << side;
        // The total shows that no other cell received a share too.
        double total = 0.0;
        for (int i = 0; i < int(g.core.CellCount()); ++i)
            total += g.core.cells[i].T;
        EXPECT_DOUBLE_EQ(total, double(given)) << side;
    }
}

// A drop thrown up and out from a point on the periodic face of axis, half
// of it on each side of the face, in a box whose other faces are solid.
void LayDropOnAPeriodicFace(CFluidCore& core, int axis)
{
    const IntPoint size = core.gridSize;
    Vector centre(float(size.x) * 0.5f, float(size.y) * 0.5f, float(size.z) * 0.55f);
    centre[axis] = 0.0f;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                const IntPoint p(x, y, z);
                CELL& c = core.cells[p.LinearIndex(size)];
                bool face = false;
                // The two faces across axis stay open; the cells on the other four faces become
                // solid and keep the empty state the grid was laid with.
                for (int a = 0; a < 3; ++a)
                    face = face || (a != axis && (p[a] == 0 || p[a] == size[a] - 1));
                if (face) {
                    core.AddSolidMark(p.LinearIndex(size));
                    continue;
                }
                Vector d = Vector(float(x), float(y), float(z)) - centre;
                const float n = float(size[axis]);
                // Takes the shorter way round the periodic axis. With n = 14 and the centre at 0,
                // cell 13 is at 13 - 14 = -1, right beside the drop's centre.
                d[axis] -= n * std::round(d[axis] / n);
                const float r = d.Length();
                c.T = std::clamp(0.5f + (3.0f - r), 0.0f, 1.0f);
                if (c.T > 0.0f && r > 0.0f) {
                    const Vector v = d * (30.0f / r) + Vector(0, 0, 20.0f);
                    c.vx = v.x;
                    c.vy = v.y;
                    c.vz = v.z;
                }
            }
}

// Births from the cells beside a periodic face land inside the grid, on
// whichever side of the face they fall; and as the splashes fly across it
// and die, the liquid in the grid plus what they carry stays the same.
TEST(Splashes, BirthsWrapAcrossAPeriodicFaceAndTheVolumeIsKept)
{
    for (int axis = 0; axis < 3; ++axis) {
        SplashGrid g(0.0f, IntPoint(14, 13, 16));
        g.core.params.wrapMask = BothSides(axis);
        LayDropOnAPeriodicFace(g.core, axis);
        const float effect = 0.5f;
        g.core.params.affectLiquid = effect;
        g.core.params.splashBirth = 2.0f;
        g.core.params.splashBirthThreshold = 0.0f;
        g.core.params.splashSize = 0.15f;
        g.core.params.airFriction = 50.0f;
        const double before = CarriedVolume(g, effect);
        // A first Update alone, so that the births are checked before any splash has moved.
        g.splashes->Update(0);
        const int born = g.splashes->GetCount();
        ASSERT_GT(born, 20) << axis;
        int high = 0;
        for (int i = 0; i < born; ++i) {
            const float* q = g.splashes->Particle(i).position;
            for (int a = 0; a < 3; ++a)
                ASSERT_TRUE(q[a] >= 0.0f && q[a] < float(g.core.gridSize[a])) << axis << " " << i << " " << a;
            // The drop's centre lies on the face at 0, so its lower half appears at the far end of
            // the axis, and births there count as high.
            high += q[axis] > 0.5f * float(g.core.gridSize[axis]) ? 1 : 0;
        }
        // Both halves of the drop give births.
        EXPECT_GT(high, born / 5) << axis;
        EXPECT_LT(high, born - born / 5) << axis;
        EXPECT_NEAR(CarriedVolume(g, effect), before, 1e-5 * before) << axis;
        for (int step = 0; step < 30; ++step) {
            g.Step();
            ASSERT_NEAR(CarriedVolume(g, effect), before, 1e-5 * before) << axis << " step " << step;
        }
        // As in the closed box, a steady sum could hide a cell that was drawn below zero.
        for (int i = 0; i < int(g.core.CellCount()); ++i)
            ASSERT_GE(g.core.cells[i].T, 0.0f) << axis;
    }
}

TEST(Splashes, SplittingAtSizeZeroEnds)
{
    SplashGrid g(0.0f);
    // Children of size 0 take no volume from their parent, so splitting cannot end by using the
    // parent up.
    g.core.params.splashSize = 0.0f;
    g.core.params.splashSplitRate = 100.0f;
    g.core.params.splashStickiness = 1.0f;
    g.core.params.affectLiquid = 1.0f;
    for (int i = 0; i < 50; ++i)
        g.Add(Vector(2.0f + 0.1f * float(i), 5, 5), 0.0f, Vector(3, 1, 0));
    for (int step = 0; step < 5; ++step)
        g.Step();
    // Size 0 alone does not end a splash; without survivors the checks below would look at
    // nothing.
    ASSERT_GT(g.splashes->GetCount(), 0);
    for (int i = 0; i < g.splashes->GetCount(); ++i) {
        const Splashes::P& p = g.splashes->Particle(i);
        EXPECT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.position[1]) && std::isfinite(p.position[2]));
        EXPECT_TRUE(std::isfinite(p.velocity[0]) && std::isfinite(p.velocity[2]));
    }
    // Over a dry cell a size-0 splash gives back nothing, not 0 / 0.
    for (int i = 0; i < int(g.core.CellCount()); ++i)
        ASSERT_TRUE(std::isfinite(g.core.cells[i].vx) && g.core.cells[i].T == 0.0f) << i;
}

TEST(Splashes, SplittingAnEnormousSplashEnds)
{
    SplashGrid g(0.0f);
    g.core.params.splashSize = 0.1f;
    g.core.params.splashSplitRate = 100.0f;
    // By volume this would make (1e12 / 0.1)^3 = 1e39 children, beyond even the range of float,
    // and the infinite one has no count at all. Only a fixed cap ends the splitting.
    g.Add(Vector(5, 5, 5), 1e12f, Vector(1, 0, 0));
    g.Add(Vector(5, 5, 6), std::numeric_limits<float>::infinity(), Vector(1, 0, 0));
    g.splashes->Update(0);
    // The cap holds for the whole Update: both splashes together may add no more than
    // kMaxChildren.
    EXPECT_LE(g.splashes->GetCount(), 2 + Splashes::kMaxChildren);
}

TEST(Splashes, NotFiniteSplashesGoWithoutTouchingTheGrid)
{
    SplashGrid g(0.5f);
    g.core.params.affectLiquid = 1.0f;
    g.core.params.airFriction = 1.0f;
    g.core.params.splashStickiness = 1.0f;
    g.core.params.splashSplitRate = 10.0f;
    g.core.params.splashSize = 0.2f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One splash each with a NaN position, a NaN velocity and a position far outside the grid,
    // then an ordinary one. The bad ones come first, so they are handled before the good one.
    g.Add(Vector(nan, 1, 1), 0.3f);
    g.Add(Vector(3, 3, 3), 0.3f, Vector(nan, 0, 0));
    g.Add(Vector(1e5f, 1, 1), 0.3f);
    g.Add(Vector(4, 4, 4), 0.3f);
    g.Step();
    for (int i = 0; i < g.splashes->GetCount(); ++i) {
        const Splashes::P& p = g.splashes->Particle(i);
        EXPECT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.position[1]) && std::isfinite(p.position[2]));
    }
}

// Splashes and foam with every feature on, over a thrown drop in a closed
// box: patterns, sticky splashes that split and affect the liquid.
void LayEverything(StageSolver& s)
{
    s.params.liquidMode = 1;
    const IntPoint size(18, 14, 20);
    LayGrid(s, size);
    LayClosedBox(s, size);
    s.params.foamPatternForces = 0.5f;
    s.params.foamSize = 0.4f;
    s.params.foamBirthThreshold = 0.0f;
    s.params.foamBirth = 0.05f;
    s.params.foamCycles = 100;
    s.params.splashBirth = 2.0f;
    s.params.splashBirthThreshold = 0.0f;
    s.params.splashSize = 0.3f;
    s.params.splashSizeVariation = 1.0f;
    s.params.splashSizeDistribution = 2.0f;
    s.params.splashStickiness = 0.1f;
    s.params.splashSplitRate = 60.0f;
    s.params.affectLiquid = 0.5f;
    s.params.airFriction = 30.0f;
    s.params.splashToFoam = 2.0f;
    // The flags must be set before the two lookups below, because a system is made only while its
    // flag is on. Making both here means they exist before the threads start stepping.
    s.modeFlags.Set(ModeFlag::kFoamWanted | ModeFlag::kSplashesWanted);
    s.dt = 0.04f;
    s.FindParticleSystem("Foam", true);
    s.FindParticleSystem("Splashes", true);
}

TEST(Splashes, StopAtAnyMomentReturnsAtOnce)
{
    ExpectStopsAtOnce(11, 4000, [](StageSolver& s) {
        LayEverything(s);
        // So many steps would not finish in any reasonable time, so the run can end only by being
        // stopped.
        s.body = ParticleSteps(1 << 30);
    });
}

// Runs the full setup on the given number of threads and returns the result as one string of
// bytes: splashes, then foam, then the cells. Particles go in by their order in the system, so a
// different order counts as a difference even when the same particles are there.
std::vector<uint8_t> StepEverything(int threads, int steps, int* splashCount)
{
    StageHost run;
    LayEverything(*run.solver);
    run.solver->body = ParticleSteps(steps);
    EXPECT_TRUE(run.Run(threads));
    std::vector<uint8_t> bytes;
    const auto append = [&bytes](const void* data, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + n);
    };
    auto* splashes = static_cast<Splashes*>(run.solver->FindParticleSystem("Splashes", false));
    auto* foam = static_cast<Foam*>(run.solver->FindParticleSystem("Foam", false));
    *splashCount = splashes->GetCount();
    // With no splashes there is no particle 0 whose address could be taken.
    if (splashes->GetCount() > 0)
        append(&splashes->Particle(0), size_t(splashes->GetCount()) * sizeof(Splashes::P));
    if (foam->GetCount() > 0)
        append(&foam->Particle(0), size_t(foam->GetCount()) * sizeof(Foam::P));
    // Only the first 16 bytes of each cell go into the comparison.
    for (int i = 0; i < int(run.solver->CellCount()); ++i)
        append(&run.solver->cells[i], 16);
    return bytes;
}

TEST(Splashes, StepsDoNotDependOnTheThreadCount)
{
    int count = 0;
    const std::vector<uint8_t> one = StepEverything(1, 8, &count);
    // Makes sure that the run really has splashes to compare, and not just two empty lists.
    EXPECT_GT(count, 30);
    for (int threads : {3, 8}) {
        int many = 0;
        // Compared inside EXPECT_TRUE, so a failure reports the two splash counts instead of
        // printing both byte arrays.
        EXPECT_TRUE(one == StepEverything(threads, 8, &many)) << threads << ": " << many << " against " << count;
    }
}

}  // namespace
