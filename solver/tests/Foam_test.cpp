/*
 * Checks foam from birth to death: how many particles partly filled cells bear, how large they
 * are, how they fall, rise and decay, and that whole steps repeat exactly on different thread
 * counts. FoamGrid lays a uniform grid and takes particles placed by hand, and PlainMotion
 * switches off the other effects so that one rule of motion can be tested alone. Births and decay
 * are random, so those tests compare averages within three standard deviations. LayBasin instead
 * turns the features on together for the threaded runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/SolverFlags.h"
#include "solver/particles/Foam.h"
#include "solver/tests/ParticleTestGrid.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GlimraUtils::Vector;
using Foam = CFluidCore::Foam;

// A liquid grid of one fraction everywhere, and its foam system.
struct FoamGrid {
    // LayUniformLiquid works on core while foam is being initialised, so core has to be
    // constructed first; the declaration order of the two members ensures that.
    explicit FoamGrid(float liquid, const IntPoint& size = IntPoint(10, 10, 10))
        : foam(LayUniformLiquid<Foam>(core, liquid, size, ModeFlag::kFoamWanted, "Foam"))
    {
    }

    Foam::P& Add(const Vector& at, float submersion)
    {
        uint32_t random = 1;
        foam->AddParticle(at, &random, 0.0f);
        Foam::P& p = foam->Particle(foam->GetCount() - 1);
        p.submersion = submersion;
        return p;
    }

    CFluidCore core{nullptr};
    Foam* foam;
};

TEST(Foam, RegistryMakesItOnlyWithItsFlag)
{
    CFluidCore core(nullptr);
    ExpectMadeOnlyWithFlag(core, "Foam", "foam", ModeFlag::kFoamWanted, IFluidCore::IParticleSystem::kFoam);
}

// 0.95 is too full and 0.0005 too empty to bear foam, even with the threshold at 0 and frameT at
// 1. A single pending birth in 100 cycles fails the test.
TEST(Foam, NoBirthsOutsideThePartlyFilledBand)
{
    for (float liquid : {0.95f, 0.0005f}) {
        FoamGrid g(liquid);
        g.core.params.foamBirthThreshold = 0.0f;
        for (int i = 0; i < int(g.core.CellCount()); ++i)
            g.core.cells[i].frameT = 1.0f;
        for (int step = 0; step < 100; ++step) {
            g.core.state.cycle = step;
            g.foam->Births(0);
            ASSERT_EQ(g.foam->PendingBirths(0), 0) << liquid;
        }
    }
}

// The one cell with T 0.5 is expected to bear 4 * 1000 * 0.003 = 12 particles a step. Over 10000
// steps the deviation of the mean is sqrt(12 / 10000) = 0.035, so about 0.1 is allowed. At
// threshold 99 the tolerance is 1e-12, so even one birth would fail.
TEST(Foam, BirthCountFollowsTheRate)
{
    struct Case {
        float threshold;
        double mean;  // per step
    };
    const float dt = 0.003f;
    const Case cases[] = {{0.0f, 4.0 * 1000.0 * dt}, {99.0f, 0.0}};
    for (const Case& c : cases) {
        FoamGrid g(0.0f);
        g.core.dt = dt;
        g.core.params.foamBirthThreshold = c.threshold;
        const int cell = IntPoint(4, 5, 6).LinearIndex(g.core.gridSize);
        g.core.cells[cell].T = 0.5f;
        g.core.cells[cell].frameT = 1.0f;
        const int steps = 10000;
        double sum = 0.0;
        for (int step = 0; step < steps; ++step) {
            g.core.state.cycle = step;
            // PendingBirths must hold this step's births alone; a count carried over from earlier
            // steps would spoil the sum.
            g.foam->Births(0);
            sum += g.foam->PendingBirths(0);
        }
        const double sigma = std::sqrt(c.mean / steps);
        EXPECT_NEAR(sum / steps, c.mean, 3.0 * sigma + 1e-12) << c.threshold;
    }
}

TEST(Foam, SizeLaw)
{
    FoamGrid g(0.0f);
    g.core.params.foamSize = 0.5f;
    uint32_t random = 7;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(g.foam->DrawSize(random), 0.5f);
    // The expected mean is that of size * (1 + v * u^exponent) for u spread evenly over 0 to 1:
    // 1.0 for exponent 1, 0.75 for 3 and 0.51 for 100. A larger exponent makes large particles
    // rarer.
    const float v = 2.0f;
    for (float exponent : {1.0f, 3.0f, 100.0f}) {
        g.core.params.foamSizeVariation = v;
        g.core.params.foamSizeDistribution = exponent;
        double sum = 0.0;
        const int n = 100000;
        for (int i = 0; i < n; ++i)
            sum += g.foam->DrawSize(random);
        EXPECT_NEAR(sum / n, 0.5 * (1.0 + v / (exponent + 1.0)), 0.01 * 0.5 * (1.0 + v / (exponent + 1.0)))
            << exponent;
    }
}

TEST(Foam, PatternBandOfAHundredCells)
{
    float depth;
    int start;
    Foam::PatternBand(100, depth, start);
    EXPECT_EQ(depth, 2.0f);
    EXPECT_EQ(start, 2);
}

TEST(Foam, WetnessAndPatternOnlyOnBackupFrames)
{
    FoamGrid g(0.0f);
    g.Add(Vector(2, 2, 2), 0.0f).wetness = 0.25f;
    float out = -1.0f;
    EXPECT_FALSE(g.foam->GetChannel(0, ParticleChannel::kWetness, &out));
    EXPECT_FALSE(g.foam->GetChannel(0, ParticleChannel::kPatternState, &out));
    g.core.runFlags.Set(RunFlag::kBackupFrame);
    EXPECT_TRUE(g.foam->GetChannel(0, ParticleChannel::kWetness, &out));
    EXPECT_EQ(out, 0.25f);
    EXPECT_TRUE(g.foam->GetChannel(0, ParticleChannel::kPatternState, &out));
    EXPECT_EQ(out, Foam::kWaiting);
}

// Zero gravity has no direction to reverse, and normalising it would divide by 0, so +z is used.
// Otherwise up is the unit vector against gravity: -3 along y gives +1.
TEST(Foam, ZeroGravityTakesPlusZForUp)
{
    SolverParams p;
    p.gravity[0] = p.gravity[1] = p.gravity[2] = 0.0f;
    const Vector up = Foam::Up(p);
    EXPECT_EQ(up.z, 1.0f);
    p.gravity[1] = -3.0f;
    EXPECT_EQ(Foam::Up(p).y, 1.0f);
}

// Motion without relaxation, pattern or sticky field.
void PlainMotion(FoamGrid& g)
{
    g.core.params.foamCycles = 0;
    g.core.params.foamStickiness = 0.0f;
    g.core.params.foamStickyDistance = 0.0f;
    g.core.params.foamPatternForces = 0.0f;
    g.core.params.foamHalfLife = 1e9f;
}

// The fall settles at the positive root of s * (s + G) = fall^2, where G is the speed gravity adds
// in one step, in cells. With G = 0.4, for example, s is (-0.4 + sqrt(16.16)) / 2 = 1.81, a little
// under the rate of 2.
TEST(Foam, TerminalFallInStillAir)
{
    FoamGrid g(0.0f, IntPoint(8, 8, 8));
    PlainMotion(g);
    const float fall = 2.0f;
    g.core.params.foamFallRate = fall;
    g.core.params.foamSize = 0.5f;
    Foam::P& p = g.Add(Vector(4, 4, 4), 0.0f);
    for (int step = 0; step < 400; ++step) {
        // Putting the particle back in the middle keeps it off the floor while its velocity
        // settles.
        p.position[0] = p.position[1] = p.position[2] = 4.0f;
        g.foam->Advect(0);
    }
    const double G = 9.8 * g.core.dt / g.core.params.cellSize;
    const double s = (-G + std::sqrt(G * G + 4.0 * fall * fall)) / 2.0;
    EXPECT_NEAR(-p.velocity[2], s, 0.01 * s);
    EXPECT_EQ(p.velocity[0], 0.0f);
}

TEST(Foam, RisesAtTheRiseSpeedUnderTheSurface)
{
    FoamGrid g(1.0f, IntPoint(8, 8, 8));
    PlainMotion(g);
    g.core.params.foamRiseRate = 1.5f;
    g.core.params.foamSize = 0.5f;
    Foam::P& p = g.Add(Vector(4, 4, 4), 1.0f);
    g.foam->Advect(0);
    EXPECT_NEAR(p.velocity[2], 1.5f, 0.015f);
}

// A step in air kills a particle with the chance dt / foamHalfLife = 0.02, so 0.98^50 = 0.364 of
// them outlast the 50 steps, give or take 0.0144. Submerged particles must all survive. Gravity is
// off so that they do not fall.
TEST(Foam, HalfLifeInAirOnly)
{
    for (float submersion : {0.0f, 1.0f}) {
        FoamGrid g(0.0f, IntPoint(8, 8, 8));
        PlainMotion(g);
        g.core.runFlags.Clear(RunFlag::kGravity);
        g.core.dt = 0.02f;
        g.core.params.foamHalfLife = 1.0f;
        const int n = 10000;
        for (int i = 0; i < n; ++i)
            g.Add(Vector(4, 4, 4), submersion);
        const int steps = 50;
        for (int step = 0; step < steps; ++step) {
            g.core.state.cycle = step;
            g.foam->Advect(0);
        }
        // Advect flags the dead without removing them, and Update is not called here, so all n
        // records can still be counted.
        int alive = 0;
        for (int i = 0; i < n; ++i)
            alive += (g.foam->Particle(i).flags & Foam::kDead) == 0;
        if (submersion > 0.5f) {
            EXPECT_EQ(alive, n);
            continue;
        }
        const double expected = std::pow(1.0 - 0.02, steps);
        const double sigma = std::sqrt(expected * (1.0 - expected) / n);
        EXPECT_NEAR(double(alive) / n, expected, 3.0 * sigma);
    }
}

// One position is NaN, one is ordinary and one lies far outside the 10-cell grid. The bad ones
// must be caught before they serve as cell indices, and whatever remains after Advect and then
// Update must be finite.
TEST(Foam, NotFiniteParticlesGoWithoutTouchingTheGrid)
{
    FoamGrid g(0.5f);
    g.core.params.foamSize = 0.0f;
    g.core.params.foamStickiness = 1.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    g.Add(Vector(nan, 1, 1), 0.0f);
    g.Add(Vector(3, 3, 3), 0.0f);
    g.Add(Vector(1e5f, 1, 1), 0.0f);
    g.foam->Advect(0);
    g.foam->Update(0);
    for (int i = 0; i < g.foam->GetCount(); ++i) {
        const Foam::P& p = g.foam->Particle(i);
        EXPECT_TRUE(std::isfinite(p.position[0]) && std::isfinite(p.position[1]) && std::isfinite(p.position[2]));
    }
}

// A basin with a thin air layer under the surface, an obstacle along one
// side and a stirred flow, carrying foam with every feature on.
Foam* LayBasin(StageSolver& s)
{
    s.params.liquidMode = 1;
    s.params.foamPatternForces = 0.5f;
    s.params.foamStickiness = 1.0f;
    s.params.foamSize = 0.4f;
    s.params.foamSizeVariation = 1.0f;
    s.params.foamRiseRate = 1.0f;
    s.params.foamFallRate = 2.0f;
    s.params.foamBirthThreshold = 0.0f;
    s.params.foamCycles = 100;
    s.params.foamBirth = 0.05f;
    const IntPoint size(12, 10, 14);
    LayGrid(s, size);
    for (int i = 0; i < int(s.CellCount()); ++i) {
        // Cells are numbered along x first, then y, then z: in this 12 by 10 layer, cell 725 has z
        // = 725 / 120 = 6 and x = 725 % 12 = 5.
        const int z = i / (size.x * size.y);
        const int x = i % size.x;
        s.cells[i].T = z < 5 ? 1.0f : z == 5 ? 0.5f : z == 6 ? 0.5f : z < 9 ? 1.0f : z == 9 ? 0.4f : 0.0f;
        if (x == 0 && z < 8)
            s.cells[i].solid |= 1;
        s.cells[i].vx = 0.3f * std::sin(float(i));
        s.cells[i].vz = 0.2f * std::cos(float(i) * 0.7f);
    }
    // The registry makes foam only while this flag is set, so it must precede FindParticleSystem.
    s.modeFlags.Set(ModeFlag::kFoamWanted);
    s.dt = 0.04f;
    return static_cast<Foam*>(s.FindParticleSystem("Foam", true));
}

std::vector<uint8_t> StepFoam(int threads, int steps)
{
    StageHost run;
    Foam* foam = LayBasin(*run.solver);
    run.solver->body = ParticleSteps(steps);
    EXPECT_TRUE(run.Run(threads));
    // The records are copied as one block starting at the first; an empty system has no first
    // record to take the address of.
    std::vector<uint8_t> bytes(size_t(foam->GetCount()) * sizeof(Foam::P));
    if (!bytes.empty())
        std::memcpy(bytes.data(), &foam->Particle(0), bytes.size());
    return bytes;
}

TEST(Foam, StopAtAnyMomentReturnsAtOnce)
{
    ExpectStopsAtOnce(5, 3000, [](StageSolver& s) {
        LayBasin(s);
        s.body = ParticleSteps(1 << 30);
    });
}

TEST(Foam, StepsDoNotDependOnTheThreadCount)
{
    const std::vector<uint8_t> one = StepFoam(1, 6);
    EXPECT_GT(one.size(), 50 * sizeof(Foam::P));
    for (int threads : {3, 8}) {
        const std::vector<uint8_t> many = StepFoam(threads, 6);
        // The loop below indexes many up to the size of one, so unequal lengths have to end the
        // test first.
        ASSERT_EQ(one.size(), many.size()) << threads;
        size_t first = 0;
        while (first < one.size() && one[first] == many[first])
            ++first;
        EXPECT_EQ(first, one.size()) << threads << " record " << first / sizeof(Foam::P) << " byte "
                                     << first % sizeof(Foam::P);
    }
}

}  // namespace
