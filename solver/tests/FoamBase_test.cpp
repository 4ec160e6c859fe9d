/*
 * Checks how contact relaxation pushes foam particles apart and draws them together, using a
 * minimal system built on the foam base. TestFoam keeps its records in a plain vector; Advect
 * hands one thread's share to RelaxContacts, which calls back for the weights, the optional fixed
 * contact and the moves. The single-threaded tests use a small grid and distances that can be
 * worked out by hand. The threaded ones run the same particles under a real host and compare the
 * records byte for byte, so a result that depends on the thread count fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Random.h"
#include "foundation/cache/ParticleChannel.h"
#include "solver/particles/FoamBase.h"
#include "solver/tests/SolverTestSupport.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GlimraUtils::Vector;
using P = CFluidCore::FoamBase::P;

// The smallest system on the base: foam's contact weight, moves traced
// through the grid, and one optional fixed contact for every particle.
class TestFoam : public CFluidCore::FoamBase {
public:
    using FoamBase::FoamBase;

    int GetCount() override { return int(particles.size()); }
    const char* GetName() override { return "test foam"; }
    // Existing records keep their contents on growth; the added ones are copies of blank, zeroed
    // apart from kMoved. Growth may reallocate the vector, so a reference from Add or a pointer
    // from GetParticle holds only until the next Resize.
    void Resize(int count) override
    {
        P blank{};
        blank.flags = kMoved;
        particles.resize(size_t(count), blank);
    }
    int GetType() override { return kFoam; }
    IFluidCore::BaseParticle* GetParticle(int index) override { return &particles[size_t(index)]; }
    void Advect(int thread) override
    {
        const Range range = ThreadRange(thread, GetCount());
        RelaxContacts(thread, iterations, range.first, range.count, GetCount());
    }
    // A move the grid rejects marks the particle dead but leaves its record in place, so indices
    // and the count stay steady through a run.
    void ApplyDisplacement(int index, const float d[3]) override
    {
        Vector move(d[0], d[1], d[2]);
        if (core.TraceParticle(particles[size_t(index)], move, false) == CFluidCore::kTraceRejected)
            particles[size_t(index)].flags |= kDead;
    }
    // A particle of size 1 weighs 0.01 in air and 1.01 when fully submerged. The constant gives
    // dry particles some weight, while size 0 still yields 0, which WeightlessContactsMoveNothing
    // relies on.
    float ContactWeight(const P& p) override { return p.size * p.size * (0.01f + p.submersion); }
    int ExtraContacts(int, float (*points)[3], float* weights, float* restFactors) override
    {
        if (!withContact)
            return 0;
        std::memcpy(points[0], contactPoint, sizeof contactPoint);
        weights[0] = contactWeight;
        restFactors[0] = 2.0f;
        return 1;
    }

    P& Add(float x, float y, float z, float size = 1.0f, float submersion = 0.0f)
    {
        Resize(GetCount() + 1);
        P& p = particles.back();
        p.position[0] = x;
        p.position[1] = y;
        p.position[2] = z;
        p.size = size;
        p.submersion = submersion;
        p.id = GetCount() - 1;
        return p;
    }
    float Distance(int a, int b) const
    {
        float s = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = particles[size_t(a)].position[k] - particles[size_t(b)].position[k];
            s += d * d;
        }
        return std::sqrt(s);
    }

    std::vector<P> particles;
    int iterations = 4;
    bool withContact = false;
    float contactPoint[3] = {};
    float contactWeight = 0.0f;
};

class FoamRelaxation : public ::testing::Test {
protected:
    void SetUp() override
    {
        LayGrid(core, IntPoint(16, 16, 16));
        core.dt = 0.04f;
    }
    CFluidCore core{nullptr};
    TestFoam foam{core};
};

// Two dry particles of size 1 start 0.5 apart with a rest distance of 1. One pass overshoots to
// 1.45, as ZeroIterationsRunOne shows, and later passes draw them back, so the loop starts at two
// passes.
TEST_F(FoamRelaxation, APairInAirIsPushedApartAndPulledBackToContact)
{
    for (int iterations : {2, 3, 6}) {
        foam.particles.clear();
        foam.Add(8.0f, 8.0f, 8.0f);
        foam.Add(8.5f, 8.0f, 8.0f);
        foam.iterations = iterations;
        foam.Advect(0);
        EXPECT_NEAR(foam.Distance(0, 1), 1.0f, 1e-4f) << iterations;
        // Equal weights: equal and opposite corrections.
        EXPECT_NEAR(0.5f * (foam.particles[0].position[0] + foam.particles[1].position[0]), 8.25f, 1e-5f);
        EXPECT_NE(foam.particles[0].flags & CFluidCore::FoamBase::kMoved, 0u);
    }
    EXPECT_EQ(foam.MemoryUsage(), 0);
}

TEST_F(FoamRelaxation, ZeroIterationsRunOne)
{
    foam.Add(8.0f, 8.0f, 8.0f);
    foam.Add(8.5f, 8.0f, 8.0f);
    foam.iterations = 0;
    foam.Advect(0);
    EXPECT_NEAR(foam.Distance(0, 1), 1.45f, 1e-5f);
}

// With submersion 1 the 1.45 reached by the first pass stays through the four after it, where a
// dry pair would be pulled back to 1.
TEST_F(FoamRelaxation, SubmergedParticlesPartButDoNotAttract)
{
    foam.Add(8.0f, 8.0f, 8.0f, 1.0f, 1.0f);
    foam.Add(8.5f, 8.0f, 8.0f, 1.0f, 1.0f);
    foam.iterations = 5;
    foam.Advect(0);
    EXPECT_GE(foam.Distance(0, 1), 1.0f);
    EXPECT_NEAR(foam.Distance(0, 1), 1.45f, 1e-5f);
}

// The pair starts 0.05 beyond its rest distance instead of overlapping, so this covers the pull
// alone: 1.05 closes to 1.
TEST_F(FoamRelaxation, NearlyTouchingParticlesCloseToContact)
{
    foam.Add(8.0f, 8.0f, 8.0f);
    foam.Add(8.0f, 9.05f, 8.0f);
    foam.Advect(0);
    EXPECT_NEAR(foam.Distance(0, 1), 1.0f, 1e-5f);
}

TEST_F(FoamRelaxation, ALoneParticleMovesWithItsVelocity)
{
    P& p = foam.Add(4.25f, 5.5f, 6.75f);
    p.velocity[0] = 10.0f;
    p.velocity[2] = -5.0f;
    foam.Advect(0);
    const P& q = foam.particles[0];
    EXPECT_NEAR(q.position[0], 4.25f + 0.4f, 1e-5f);
    EXPECT_NEAR(q.position[1], 5.5f, 1e-6f);
    EXPECT_NEAR(q.position[2], 6.75f - 0.2f, 1e-5f);
    EXPECT_NEAR(q.velocity[0], 10.0f, 1e-3f);
    EXPECT_NEAR(q.velocity[2], -5.0f, 1e-3f);
    EXPECT_EQ(q.flags & CFluidCore::FoamBase::kMoved, 0u);
}

TEST_F(FoamRelaxation, WeightlessContactsMoveNothing)
{
    // A particle of size 0 against a fixed contact of weight 0: both
    // weights are 0, and the contact is left out rather than dividing by 0.
    foam.Add(8.0f, 8.0f, 8.0f, 0.0f);
    foam.withContact = true;
    foam.contactPoint[0] = 8.5f;
    foam.contactPoint[1] = 8.0f;
    foam.contactPoint[2] = 8.0f;
    foam.contactWeight = 0.0f;
    foam.Advect(0);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(foam.particles[0].position[k]));
    EXPECT_EQ(foam.particles[0].position[0], 8.0f);
    EXPECT_EQ(foam.particles[0].flags & CFluidCore::FoamBase::kDead, 0u);
    // With a weight the contact pushes it toward its rest distance.
    foam.contactWeight = 1.0f;
    // Size 0.5 gives a weight of 0.25 * 0.01 = 0.0025 against the contact's 1. The contact lies at
    // 8.5, so the push is towards lower x.
    foam.particles[0].size = 0.5f;
    foam.Advect(0);
    EXPECT_LT(foam.particles[0].position[0], 8.0f);
}

TEST_F(FoamRelaxation, ChannelsOfTheBase)
{
    P& p = foam.Add(1.0f, 2.0f, 3.0f, 0.75f);
    p.velocity[0] = 2.0f;
    core.state.time = 1.0;
    core.state.nextFrameTime = 1.25;
    float out[3];
    // The position is reported for the next frame's time: 1 + 2 * (1.25 - 1.0) = 1.5. The stored
    // position stays at 1.
    ASSERT_TRUE(foam.GetChannel(0, ParticleChannel::kPosition, out));
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(foam.particles[0].position[0], 1.0f);
    ASSERT_TRUE(foam.GetChannel(0, ParticleChannel::kSize, out));
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_FALSE(foam.GetChannel(0, ParticleChannel::kVelocity, out));
    EXPECT_FALSE(foam.GetChannel(0, ParticleChannel::kAge, out));
    core.runFlags.Set(RunFlag::kBackupFrame);
    ASSERT_TRUE(foam.GetChannel(0, ParticleChannel::kVelocity, out));
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_TRUE(foam.GetChannel(0, ParticleChannel::kAge, out));
    core.runFlags.Clear(RunFlag::kBackupFrame);
    // Outside backup frames, the channel's bit in this mask is enough to open it.
    foam.channelMask = 1u << ParticleChannel::kVelocity;
    EXPECT_TRUE(foam.GetChannel(0, ParticleChannel::kVelocity, out));
    const float v[3] = {0.0f, -1.0f, 0.5f};
    const float size = 2.0f;
    foam.SetChannel(0, ParticleChannel::kVelocity, v);
    foam.SetChannel(0, ParticleChannel::kSize, &size);
    foam.SetChannel(0, ParticleChannel::kSize, nullptr);
    EXPECT_EQ(foam.particles[0].velocity[1], -1.0f);
    EXPECT_EQ(foam.particles[0].size, 2.0f);
}

// Foam relaxed by a real host on threads threads; the particles afterwards.
std::vector<P> RelaxOnThreads(int threads, const std::function<void(TestFoam&)>& fill, int iterations = 4,
                              std::string* log = nullptr)
{
    // The host is declared first because foam refers to its solver and must be destroyed before
    // it. The body may capture foam by reference since Run has finished before the function
    // returns.
    StageHost run;
    LayGrid(*run.solver, IntPoint(40, 40, 40));
    run.solver->dt = 0.04f;
    TestFoam foam(*run.solver);
    foam.iterations = iterations;
    fill(foam);
    run.solver->body = [&foam](StageSolver& core, int thread) {
        foam.Advect(thread);
        core.BarrierAndTestStop();
    };
    solver_test::LogCapture capture;
    EXPECT_TRUE(run.Run(threads));
    if (log != nullptr)
        *log = capture.Text();
    return foam.particles;
}

// Comparing raw bytes is stricter than comparing values: 0.0 and -0.0 count as different, and a
// NaN matches itself when the bits agree.
bool SameBytes(const std::vector<P>& a, const std::vector<P>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(P)) == 0;
}

// Particles at one point offer no direction to push them in, so relaxation has to choose one, and
// the choice must not depend on which thread handles the pair.
TEST(FoamRelaxationThreads, CoincidentParticlesPartAlikeOnAnyThreadCount)
{
    const auto fill = [](TestFoam& foam) {
        for (int i = 0; i < 6; ++i)
            foam.Add(20.0f, 20.0f, 20.0f, 0.5f);
    };
    const std::vector<P> one = RelaxOnThreads(1, fill);
    EXPECT_GT(std::fabs(one[0].position[0] - one[1].position[0]) + std::fabs(one[0].position[1] - one[1].position[1]),
              0.1f);
    for (int threads : {3, 8})
        EXPECT_TRUE(SameBytes(one, RelaxOnThreads(threads, fill))) << threads;
}

TEST(FoamRelaxationThreads, TenThousandParticlesEndTheSameOnAnyThreadCount)
{
    const auto fill = [](TestFoam& foam) {
        uint32_t random = 12345;
        for (int i = 0; i < 10000; ++i) {
            const float x = 5.0f + 30.0f * float(RandomUniform(random));
            const float y = 5.0f + 30.0f * float(RandomUniform(random));
            const float z = 5.0f + 30.0f * float(RandomUniform(random));
            P& p = foam.Add(x, y, z, 0.4f + 0.8f * float(RandomUniform(random)),
                            float(RandomUniform(random)));
            p.velocity[0] = float(RandomUniform(random)) - 0.5f;
            p.velocity[2] = 2.0f * float(RandomUniform(random)) - 1.0f;
        }
    };
    const std::vector<P> one = RelaxOnThreads(1, fill);
    int moved = 0;
    for (const P& p : one)
        moved += (p.flags & CFluidCore::FoamBase::kMoved) != 0 ? 1 : 0;
    // Ensures that contacts really took place; with few of them the comparison below would say
    // little about relaxation.
    EXPECT_GT(moved, 1000);
    for (int threads : {3, 8})
        EXPECT_TRUE(SameBytes(one, RelaxOnThreads(threads, fill))) << threads;
}

// 15360 particles, 30 to a cell: far past the overload limit.
void FillCrowd(TestFoam& foam)
{
    uint32_t random = 99;
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                for (int k = 0; k < 30; ++k)
                    foam.Add(16.0f + float(x) + float(RandomUniform(random)),
                             16.0f + float(y) + float(RandomUniform(random)),
                             16.0f + float(z) + float(RandomUniform(random)));
}

TEST(FoamRelaxationThreads, OverloadIsLoggedOncePerThreadAndStep)
{
    const auto fill = FillCrowd;
    for (int threads : {1, 3}) {
        std::string log;
        RelaxOnThreads(threads, fill, 1, &log);
        size_t lines = 0;
        // The search resumes one character past each hit, so a line is counted once.
        for (size_t at = log.find("foam overloaded!!!\n"); at != std::string::npos;
             at = log.find("foam overloaded!!!\n", at + 1))
            ++lines;
        EXPECT_EQ(lines, size_t(threads)) << log.substr(0, 200);
    }
}

}  // namespace

TEST(FoamRelaxationThreads, AnOverloadedGraphEndsTheSameOnAnyThreadCount)
{
    std::string log;
    const std::vector<P> one = RelaxOnThreads(1, FillCrowd, 2, &log);
    // Without an overload the comparison below would cover the ordinary path instead, so the test
    // stops here.
    ASSERT_NE(log.find("foam overloaded!!!"), std::string::npos);
    for (int threads : {3, 8})
        EXPECT_TRUE(SameBytes(one, RelaxOnThreads(threads, FillCrowd, 2))) << threads;
}
