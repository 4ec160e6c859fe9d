/*
 * Checks particles that ride the grid's flow and are born from bodies or injected sources: their
 * motion, lifetimes, channels, registry and the limits on births. FindParticleSystem creates a
 * system on first use, Advect moves its particles and drops the lost and expired ones, and the
 * tests set the time or cycle by hand between calls. Birth counts are random, so they are compared
 * with a mean and its deviation. The last tests answer the core's questions about memory, disk
 * space and the host's stop themselves, to bring on a refusal at a chosen point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/ParticleChannel.h"
#include "solver/bodies/RigidBody.h"
#include "solver/particles/GeomParticles.h"
#include "solver/tests/SolverTestSupport.h"
#include "solver/tests/StageTestGrid.h"
#include "solver/tests/TestBodies.h"

namespace {

using namespace stagetest;
using GlimraUtils::Vector;
using Geom = CFluidCore::GeomParticles;

// The cast holds because a name other than the reserved ones yields a geometry system. The core
// hands out the same system for the same name, so the tests borrow it and never delete it.
Geom& MakeSystem(CFluidCore& core, const char* name = "Particles of test")
{
    return *static_cast<Geom*>(core.FindParticleSystem(name, true));
}

// Advect has to meet its barriers even with no particles; a thread that returned early would leave
// the others waiting.
TEST(GeomParticles, AnEmptySystemPassesEveryBarrier)
{
    for (int threads : {1, 3}) {
        StageHost run;
        LayGrid(*run.solver, IntPoint(4, 4, 4));
        Geom& system = MakeSystem(*run.solver);
        run.solver->body = [&system](StageSolver& core, int thread) {
            system.Advect(thread);
            core.BarrierAndTestStop();
        };
        EXPECT_TRUE(run.Run(threads)) << threads;
        EXPECT_EQ(system.GetCount(), 0);
    }
}

// Speed 2 over 0.5 seconds is one cell. The first particle goes from 3.5 to 4.5, past the grid's
// end at 4, and is removed before Advect returns. The second goes from 0.5 to 1.5 and takes index
// 0, keeping its id 1.
TEST(GeomParticles, AFailedAdvanceIsGoneTheSameStep)
{
    CFluidCore core{nullptr};
    LayGrid(core, IntPoint(4, 4, 4));
    for (int i = 0; i < 64; ++i)
        core.cells[i].vx = 2.0f;
    core.dt = 0.5f;
    Geom& system = MakeSystem(core);
    system.AddParticle(Vector(3.5f, 1.5f, 1.5f), nullptr, 0.0f);  // leaves through +x
    system.AddParticle(Vector(0.5f, 1.5f, 1.5f), nullptr, 0.0f);
    system.Advect(0);
    ASSERT_EQ(system.GetCount(), 1);
    EXPECT_EQ(system.GetParticle(0)->id, 1);
    EXPECT_NEAR(system.GetParticle(0)->position[0], 1.5f, 1e-5f);
}

// Lifetimes are stored apart from the records. At time 2 the particle with lifetime 1 is gone, and
// the survivor's 3 must have moved to index 0 along with it, or it would inherit the other's 1.
TEST(GeomParticles, PerParticleLifetimesMoveWithTheirRecords)
{
    CFluidCore core{nullptr};
    LayGrid(core, IntPoint(4, 4, 4));
    Geom& system = MakeSystem(core);
    system.lifeMode = Geom::kLifePerParticle;
    system.AddParticle(Vector(1, 1, 1), nullptr, 1.0f);
    system.AddParticle(Vector(2, 2, 2), nullptr, 3.0f);
    core.state.time = 2.0;
    system.Advect(0);
    ASSERT_EQ(system.GetCount(), 1);
    EXPECT_EQ(system.GetParticle(0)->id, 1);
    ASSERT_EQ(system.LifetimeCount(), 1);
    EXPECT_EQ(system.Lifetime(0), 3.0f);
}

// At age 2.0 a particle is gone and at 1.99 it is not, so reaching the limit counts as expired. A
// spread of 1.5, below the life of 2, must not shift that; 20 particles give a random draw the
// chance to show.
TEST(GeomParticles, RandomLifeEndsAtLifeWhenTheSpreadIsSmaller)
{
    struct Case {
        float spread;
        double age;
        bool removed;
    };
    for (const Case& c : {Case{0.0f, 1.99, false}, Case{0.0f, 2.0, true}, Case{1.5f, 1.999, false},
                          Case{1.5f, 2.0, true}, Case{0.0f, 0.5, false}}) {
        CFluidCore core{nullptr};
        LayGrid(core, IntPoint(4, 4, 4));
        Geom& system = MakeSystem(core);
        system.lifeMode = Geom::kLifeRandom;
        system.life = 2.0f;
        system.lifeSpread = c.spread;
        for (int i = 0; i < 20; ++i)
            system.AddParticle(Vector(1.5f, 1.5f, 1.5f), nullptr, 0.0f);
        core.state.time = c.age;
        system.Advect(0);
        EXPECT_EQ(system.GetCount(), c.removed ? 0 : 20) << c.spread << " " << c.age;
    }
}

// In this mode the lifetime passed to AddParticle overwrites the system's life and no entry is
// kept per particle.
TEST(GeomParticles, ModeMinusOneStoresTheValueAndNeverAges)
{
    CFluidCore core{nullptr};
    LayGrid(core, IntPoint(4, 4, 4));
    Geom& system = MakeSystem(core);
    system.lifeMode = Geom::kLifeStoredOnAdd;
    system.AddParticle(Vector(1, 1, 1), nullptr, 4.5f);
    EXPECT_EQ(system.life, 4.5f);
    core.state.time = 1e6;
    system.Advect(0);
    EXPECT_EQ(system.GetCount(), 1);
    EXPECT_EQ(system.LifetimeCount(), 0);
}

// With the stop already requested, Advect returns ahead of its removal pass and the record stays.
TEST(GeomParticles, AStopAfterTheBarrierRemovesNothing)
{
    CFluidCore core{nullptr};
    LayGrid(core, IntPoint(4, 4, 4));
    Geom& system = MakeSystem(core);
    system.AddParticle(Vector(1, 1, 1), nullptr, 0.0f);
    system.GetParticle(0)->birthTime = -1.0f;
    core.RequestStop();
    system.Advect(0);
    EXPECT_EQ(system.GetCount(), 1);
}

// AddParticle returns the new index, takes the id from nextId and the birth time from the core's
// clock. Resize hands out zeroed records instead, so id 0 then appears more than once.
TEST(GeomParticles, BirthsTakeTimeAndIdsAndResizeZeroes)
{
    CFluidCore core{nullptr};
    LayGrid(core, IntPoint(4, 4, 4));
    core.state.time = 1.25;
    Geom& system = MakeSystem(core);
    EXPECT_EQ(system.AddParticle(Vector(1, 2, 3), nullptr, 0.0f), 0);
    EXPECT_EQ(system.AddParticle(Vector(1, 2, 3), nullptr, 0.0f), 1);
    EXPECT_EQ(system.GetParticle(1)->birthTime, 1.25f);
    EXPECT_EQ(system.GetParticle(1)->id, 1);
    EXPECT_EQ(system.nextId, 2);
    system.Resize(4);
    EXPECT_EQ(system.GetParticle(3)->id, 0);
    EXPECT_EQ(system.MemoryUsage(), int64_t(4 * sizeof(IFluidCore::BaseParticle)));
}

TEST(GeomParticles, PositionChannelLooksAheadToTheFrameBoundary)
{
    CFluidCore core{nullptr};
    LayGrid(core, IntPoint(8, 4, 4));
    for (int i = 0; i < 8 * 16; ++i)
        core.cells[i].vx = 2.0f;
    core.state.time = 1.0;
    core.state.nextFrameTime = 1.5;
    Geom& system = MakeSystem(core);
    system.AddParticle(Vector(1.5f, 1.5f, 1.5f), nullptr, 0.0f);
    float at[3];
    ASSERT_TRUE(system.GetChannel(0, ParticleChannel::kPosition, at));
    EXPECT_NEAR(at[0], 2.5f, 1e-5f);
    EXPECT_EQ(system.GetParticle(0)->position[0], 1.5f);
    EXPECT_FALSE(system.GetChannel(0, ParticleChannel::kVelocity, at));
    EXPECT_FALSE(system.GetChannel(0, ParticleChannel::kSize, at));
}

// The lookup must cut the name just as the creation did; comparing all 256 characters with the
// stored 255 would find nothing and make a second system.
TEST(GeomParticles, LongNamesAreCutTo255AndFoundAgain)
{
    CFluidCore core{nullptr};
    const std::string name(256, 'n');
    IFluidCore::IParticleSystem* system = core.FindParticleSystem(name.c_str(), true);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(std::string(system->GetName()), name.substr(0, 255));
    EXPECT_EQ(core.FindParticleSystem(name.c_str(), true), system);
    EXPECT_EQ(core.GetParticleSystemCount(), 1);
}

// Foam and Splashes are reserved names that do not fall back to a geometry system. A lookup with
// false as its second argument creates nothing, and case matters.
TEST(ParticleRegistry, CreatesGeometrySystemsOnceAndFindsThemByExactName)
{
    CFluidCore core{nullptr};
    EXPECT_EQ(core.FindParticleSystem(nullptr, true), nullptr);
    EXPECT_EQ(core.FindParticleSystem("Foam", true), nullptr);
    EXPECT_EQ(core.FindParticleSystem("Splashes", true), nullptr);
    EXPECT_EQ(core.FindParticleSystem("Particles of pillar", false), nullptr);
    EXPECT_EQ(core.GetParticleSystemCount(), 0);
    IFluidCore::IParticleSystem* pillar = core.FindParticleSystem("Particles of pillar", true);
    ASSERT_NE(pillar, nullptr);
    EXPECT_EQ(pillar->GetType(), IFluidCore::IParticleSystem::kGeometry);
    EXPECT_EQ(core.FindParticleSystem("Particles of pillar", true), pillar);
    EXPECT_EQ(core.FindParticleSystem("Particles of pillar", false), pillar);
    EXPECT_EQ(core.FindParticleSystem("particles of pillar", false), nullptr);
    EXPECT_EQ(core.GetParticleSystemCount(), 1);
    EXPECT_EQ(core.GetParticleSystem(0), pillar);
    // Lower-case "foam" is an ordinary name.
    EXPECT_NE(core.FindParticleSystem("foam", true), nullptr);
}

// Births from a body that is not solid, over its free cells.
TEST(ParticleBirths, AVolumeSourceBirthsItsRateOnAverage)
{
    CFluidCore core{nullptr};
    core.dt = 0.01f;
    LayGrid(core, IntPoint(12, 12, 12));
    bodytest::TriangleBody body(bodytest::Box(Vector(3.3f, 3.3f, 3.3f), Vector(8.6f, 8.6f, 8.6f)));
    body.flags = 0;
    body.sourceMask = 1u << GridChannel::kBirthRate;
    const float rate = 0.5f;
    body.source[GridChannel::kBirthRate] = rate;
    core.AddRigidBody(&body);
    core.ProcessRigidBodies();
    // This is the core's own record of the body. The test steers births through it, and freeCells
    // is read after ProcessRigidBodies has run.
    CFluidCore::RigidBody& reg = *core.rigidBodies[0];
    ASSERT_GT(reg.freeCells, 0);
    reg.particleType = IFluidCore::IParticleSystem::kGeometry;
    const int steps = 1000;
    // Each step hands the body over again and draws from the next cycle.
    const auto step = [&core, &body](int cycle) {
        core.state.cycle = cycle;
        core.UpdateRigidBody(&body, 0);
        core.rigidBodies[0]->countdown = 0;
        core.ProcessRigidBodies();
    };
    for (int s = 1; s <= steps; ++s)
        step(s);
    ASSERT_EQ(core.GetParticleSystemCount(), 1);
    // 1000 * 0.5 * 0.01 is 5 births a step and 5000 over all steps; three deviations allow about
    // 212 either way.
    const double mean = 1000.0 * rate * core.dt * steps;
    ASSERT_LT(mean / steps / reg.freeCells, 15.0);
    EXPECT_NEAR(double(core.GetParticleSystem(0)->GetCount()), mean, 3.0 * std::sqrt(mean));
    // Type 0 births nothing.
    const int before = core.GetParticleSystem(0)->GetCount();
    reg.particleType = 0;
    // Cycles 1001 to 1010, and 1020 to 1029 further down, are new ones, so no step repeats an
    // earlier cycle.
    for (int s = 0; s < 10; ++s)
        step(steps + 1 + s);
    EXPECT_EQ(core.GetParticleSystem(0)->GetCount(), before);
    // The body's life settings become the system's; in life mode 2 a source
    // whose particle value is 0 births nothing.
    reg.particleType = IFluidCore::IParticleSystem::kGeometry;
    reg.particleLifeMode = Geom::kLifePerParticle;
    reg.particleLife = 3.0f;
    reg.particleLifeVariation = 0.5f;
    for (int s = 0; s < 10; ++s)
        step(steps + 20 + s);
    auto& system = *static_cast<Geom*>(core.GetParticleSystem(0));
    EXPECT_EQ(system.GetCount(), before);
    EXPECT_EQ(system.lifeMode, Geom::kLifePerParticle);
    EXPECT_EQ(system.life, 3.0f);
    // The variation is a fraction of the life: 3 * 0.5 = 1.5.
    EXPECT_EQ(system.lifeSpread, 1.5f);
    // body is declared after core and so is destroyed first, while the core still lists it; its
    // record is therefore marked for removal before the test ends.
    for (int i = 0; i < core.rigidBodies.Count(); ++i)
        core.rigidBodies[i]->flags |= CFluidCore::RigidBody::kRemovalRequested;
}

TEST(ParticleBirths, InjectAtBirthsTheRateTimesTheCellVolume)
{
    CFluidCore core{nullptr};
    core.dt = 0.04f;
    core.params.cellSize = 0.5f;
    LayGrid(core, IntPoint(10, 10, 10));
    SourceSample sample{};
    sample.mask = 1u << GridChannel::kBirthRate;
    sample.values[GridChannel::kBirthRate] = 200.0f;
    sample.strength = 1.0f;
    sample.particleType = IFluidCore::IParticleSystem::kGeometry;
    sample.particleSystemName = "probe";
    // A cell of side 0.5 has a volume of 0.125, so a call births one particle on average and the
    // 1000 calls about 1000, give or take 95.
    const double perCall = 200.0 * 0.125 * 0.04;  // 1 birth
    int calls = 0;
    for (int z = 0; z < 10; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x, ++calls)
                core.InjectAt(Vector(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f), sample, false);
    IFluidCore::IParticleSystem* system = core.FindParticleSystem("Particles of probe", false);
    ASSERT_NE(system, nullptr);
    const double mean = perCall * calls;
    EXPECT_NEAR(double(system->GetCount()), mean, 3.0 * std::sqrt(mean));
    // The sample's life-mode bits become the system's.
    sample.flags = 2u << 4;
    // The life mode sits from bit 4 upwards, so 2 << 4 asks for mode 2. Injecting again updates
    // the system that already exists.
    core.InjectAt(Vector(1, 1, 1), sample, false);
    EXPECT_EQ(static_cast<Geom*>(system)->lifeMode, Geom::kLifePerParticle);
}

// Answers the core's memory query with 4 MB in total and 1 MB available. Either pointer may be
// null, and the return value repeats the available amount.
uint64_t OneMegabyte(void*, uint64_t* total, uint64_t* available)
{
    const uint64_t bytes = 1u << 20;
    if (total != nullptr)
        *total = 4 * bytes;
    if (available != nullptr)
        *available = bytes;
    return bytes;
}

SourceSample BirthSample(float rate)
{
    SourceSample sample{};
    sample.mask = 1u << GridChannel::kBirthRate;
    sample.values[GridChannel::kBirthRate] = rate;
    sample.strength = 1.0f;
    sample.particleType = IFluidCore::IParticleSystem::kGeometry;
    sample.particleSystemName = "probe";
    return sample;
}

// A step of 5 million births on a 4-cell grid, which the core's budget
// refuses: the run stops, nothing is born, and the log's line (pattern, with
// the births and the megabytes they need as its groups) says what the births
// need at bytesPerBirth each at the least. The step's particle system.
IFluidCore::IParticleSystem* RefusedStepOfFiveMillionBirths(CFluidCore& core, const char* pattern, double bytesPerBirth)
{
    solver_test::LogCapture log;
    core.dt = 0.04f;
    core.params.cellSize = 0.5f;
    LayGrid(core, IntPoint(4, 4, 4));
    // The expected number is 1e9 * 0.125 * 0.04 = 5 million births from this one call.
    core.InjectAt(Vector(1.5f, 1.5f, 1.5f), BirthSample(1e9f), false);
    EXPECT_TRUE(core.Stopped());
    IFluidCore::IParticleSystem* system = core.FindParticleSystem("Particles of probe", false);
    EXPECT_NE(system, nullptr);
    if (system == nullptr)
        return nullptr;
    EXPECT_EQ(system->GetCount(), 0);
    std::smatch match;
    // match keeps iterators into this string, so the text needs a named variable that lives as
    // long as match is read.
    const std::string text = log.Text();
    EXPECT_TRUE(std::regex_search(text, match, std::regex(pattern))) << text;
    if (match.size() < 3)
        return system;
    const double births = std::stod(match[1]);
    EXPECT_NEAR(births, 5e6, 5 * std::sqrt(5e6));
    EXPECT_GE(std::stod(match[2]), births * bytesPerBirth / 1048576.0);
    return system;
}

// The run going on after a refused step: a fresh step of about 80 births,
// which fit. The particles of the system after it.
int BirthsOfAFreshStep(CFluidCore& core, IFluidCore::IParticleSystem& system)
{
    // The stop flag has to go first, as nothing is born while it is set. 16000 * 0.125 * 0.04 = 80
    // births are expected, and the limit of 40 lies more than four deviations of 9 below that.
    core.runFlags.Clear(RunFlag::kStop);
    core.state.cycle = 1;
    core.InjectAt(Vector(1.5f, 1.5f, 1.5f), BirthSample(16000.0f), false);
    EXPECT_GT(system.GetCount(), 40);
    EXPECT_FALSE(core.Stopped());
    return system.GetCount();
}

// A rate far past any use births within the step's share of the memory, then
// stops the run, saying what the births need; nothing is born after a stop.
TEST(ParticleBirths, BirthsBeyondTheMemoryStopTheRunSayingWhatTheyNeed)
{
    CFluidCore core{nullptr};
    core.memoryStatus = &OneMegabyte;
    IFluidCore::IParticleSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(system = RefusedStepOfFiveMillionBirths(
                                core,
                                "Allocation error! Terminating\\.\\.\\. not enough memory: a step of ([0-9]+) "
                                "particle births into \"Particles of probe\" needs ([0-9]+) MB, 1 MB are available\n",
                                sizeof(IFluidCore::BaseParticle)));
    ASSERT_NE(system, nullptr);

    // A fresh step within the budget births; a stop ends births at once.
    const int born = BirthsOfAFreshStep(core, *system);
    core.RequestStop();
    core.InjectAt(Vector(1.5f, 1.5f, 1.5f), BirthSample(16000.0f), false);
    EXPECT_EQ(system->GetCount(), born);
}

uint64_t SixtyFourGigabytes(void*, uint64_t* total, uint64_t* available)
{
    // The cast comes before the shift because 64 << 30 does not fit in a 32-bit int.
    const uint64_t bytes = uint64_t(64) << 30;
    if (total != nullptr)
        *total = bytes;
    if (available != nullptr)
        *available = bytes;
    return bytes;
}

// Births whose particles the next frame could not hold on the disk where the
// frames go stop the run before one is born, saying what the frames need;
// the particles born before count.
TEST(ParticleBirths, BirthsBeyondTheDiskStopTheRunSayingWhatTheFramesNeed)
{
    CFluidCore core{nullptr};
    // Ample memory lets the step pass the memory check, so that the disk is what refuses it.
    core.memoryStatus = &SixtyFourGigabytes;
    uint64_t freeBytes = 1u << 20;
    // Captured by reference, so the later change of freeBytes reaches the core.
    core.freeDiskSpace = [&] { return freeBytes; };
    IFluidCore::IParticleSystem* system = nullptr;
    ASSERT_NO_FATAL_FAILURE(system = RefusedStepOfFiveMillionBirths(
                                core,
                                "Terminating\\.\\.\\. not enough disk space: a step of ([0-9]+) particle births "
                                "into \"Particles of probe\" makes frames of at least ([0-9]+) MB, 1 MB are free "
                                "where the frames go\n",
                                3 * sizeof(float)));
    ASSERT_NE(system, nullptr);

    // A step that fits is born; the next one must fit beside it.
    const int born = BirthsOfAFreshStep(core, *system);
    // This leaves room for just the particles already born, at three floats each: 80 of them would
    // need 960 bytes. The next step is refused because a frame has to hold old and new particles
    // together.
    freeBytes = uint64_t(born) * 3 * sizeof(float);
    core.state.cycle = 2;
    core.InjectAt(Vector(1.5f, 1.5f, 1.5f), BirthSample(16000.0f), false);
    EXPECT_TRUE(core.Stopped());
    EXPECT_EQ(system->GetCount(), born);
}

// The host's stop, asked for while one step's births hold its thread, ends
// the births inside the step and stops the run.
TEST(ParticleBirths, AStopAskedForDuringTheBirthsOfOneStepEndsThem)
{
    CFluidCore core{nullptr};
    core.dt = 0.04f;
    core.params.cellSize = 0.5f;
    core.memoryStatus = &SixtyFourGigabytes;
    int questions = 0;
    // The first question is answered no and the second yes, so part of the 100,000 births is done
    // when the stop arrives. The final count of two shows that the core does not ask again once
    // stopped.
    core.stopRequested = [&] { return ++questions > 1; };  // asked once the births began
    LayGrid(core, IntPoint(4, 4, 4));
    core.InjectAt(Vector(1.5f, 1.5f, 1.5f), BirthSample(2e7f), false);  // 100,000 births
    EXPECT_TRUE(core.Stopped());
    IFluidCore::IParticleSystem* system = core.FindParticleSystem("Particles of probe", false);
    ASSERT_NE(system, nullptr);
    EXPECT_GT(system->GetCount(), 0);
    EXPECT_LT(system->GetCount(), 10000);
    EXPECT_EQ(questions, 2);
}

}  // namespace
