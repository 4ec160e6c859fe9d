/*
 * Checks the pass that removes swallowed particles and shrinks crowded ones. Most cases run a
 * SizeOptimizer pool of a chosen thread count straight on a foam's particle array, while the first
 * goes through the foam's own OptimizeSizes. The array is changed in place, so tests that compare
 * before and after keep a copy or build equal foams from one seed.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/ProgressCallback.h"
#include "render/foam/SizeOptimizer.h"
#include "render/foam/tests/FoamTestSupport.h"

using foamtest::TestFoam;
using GlimraUtils::Vector;

namespace {

// A callback that asks to stop from the start.
class Cancelling : public GlimraUtils::ProgressCallback {
public:
    void SetTotal(int) override {}
    void SetProgress(int) override {}
    void SetText(const char*) override {}
    int GetAbort() override { return 1; }
    bool WantsUpdates() override { return false; }
    void Update() override {}
};

// The pool lives for this one call, so runs share no threads or state.
void Optimize(TestFoam& foam, int threads, GlimraUtils::ProgressCallback* progress = nullptr)
{
    foam::SizeOptimizer pool(threads);
    pool.Optimize(foam.particles, progress, foam);
}

}  // namespace

// Of two identical spheres exactly one has to stay: a test that lets each swallow the other would
// remove both.
TEST(SizeOptimizer, SwallowedParticlesGo)
{
    TestFoam twins;
    twins.AddParticle(Vector(1, 1, 1), 0.5f);
    twins.AddParticle(Vector(1, 1, 1), 0.5f);
    twins.OptimizeSizes(nullptr);
    EXPECT_EQ(twins.particles.Count(), 1);

    // The inner sphere is the last record.
    TestFoam nested;
    nested.AddParticle(Vector(0, 0, 0), 2.0f);
    nested.AddParticle(Vector(5, 0, 0), 0.5f);
    // Its centre lies 0.5 from the big sphere's, and 0.5 + 1 = 1.5 is less than 2, so it is wholly
    // inside.
    nested.AddParticle(Vector(0.5f, 0, 0), 1.0f);
    Optimize(nested, 3);
    ASSERT_EQ(nested.particles.Count(), 2);
    // The survivors keep their order, and their flags are back at 0.
    EXPECT_EQ(nested.particles[0].radius, 2.0f);
    EXPECT_EQ(nested.particles[1].radius, 0.5f);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(nested.particles[i].flag, 0);
}

TEST(SizeOptimizer, OnlyCrowdedParticlesShrink)
{
    // Two unit spheres at distance 1 share a disc of squared radius 0.75:
    // far below 8 r², so both keep their radius exactly.
    TestFoam pair;
    pair.AddParticle(Vector(0, 0, 0), 1.0f);
    pair.AddParticle(Vector(1, 0, 0), 1.0f);
    Optimize(pair, 1);
    ASSERT_EQ(pair.particles.Count(), 2);
    EXPECT_EQ(pair.particles[0].radius, 1.0f);
    EXPECT_EQ(pair.particles[1].radius, 1.0f);

    // Twelve close neighbours around a centre: the discs add up past 9 r²,
    // and the centre moves towards the mean plane distance 0.5.
    TestFoam crowd;
    crowd.AddParticle(Vector(0, 0, 0), 1.0f);
    const float a = 0.7071068f;
    const Vector around[12] = {{a, a, 0}, {a, -a, 0}, {-a, a, 0}, {-a, -a, 0}, {a, 0, a}, {a, 0, -a},
                               {-a, 0, a}, {-a, 0, -a}, {0, a, a}, {0, a, -a}, {0, -a, a}, {0, -a, -a}};
    for (const Vector& v : around)
        crowd.AddParticle(v, 1.0f);
    Optimize(crowd, 2);
    ASSERT_EQ(crowd.particles.Count(), 13);
    // S = 1 + 12 · 0.75 = 10 > 9: w = 1/9, towards 0.5.
    EXPECT_NEAR(crowd.particles[0].radius, 1.0f + (1.0f / 9.0f) * (0.5f * 9.0f / 10.0f + 0.1f - 1.0f), 1e-5f);
    EXPECT_LT(crowd.particles[0].radius, 1.0f);
    // The stored square has to follow the radius.
    EXPECT_EQ(crowd.particles[0].radiusSquared, crowd.particles[0].radius * crowd.particles[0].radius);
}

// The count is compared as well as the radii, so a cancelled pass may not even drop swallowed
// particles.
TEST(SizeOptimizer, ACancelChangesNothing)
{
    TestFoam foam;
    foamtest::AddRandomSpheres(foam, 3000, 10.0f, 0.2f, 0.6f, 77);
    std::vector<foam::PRT> before(&foam.particles[0], &foam.particles[0] + foam.particles.Count());
    Cancelling cancel;
    Optimize(foam, 4, &cancel);
    ASSERT_EQ(foam.particles.Count(), int(before.size()));
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(foam.particles[int(i)].radius, before[i].radius);
        EXPECT_EQ(foam.particles[int(i)].flag, 0);
    }
}

// Comparing bytes is stricter than comparing floats. The second run on eight threads catches
// results that depend on how the threads happen to interleave.
TEST(SizeOptimizer, SameResultOnAnyThreadCount)
{
    TestFoam one, eight, again;
    for (TestFoam* f : {&one, &eight, &again})
        foamtest::AddRandomSpheres(*f, 10000, 12.0f, 0.1f, 0.8f, 4242);
    Optimize(one, 1);
    Optimize(eight, 8);
    Optimize(again, 8);
    ASSERT_EQ(one.particles.Count(), eight.particles.Count());
    ASSERT_EQ(one.particles.Count(), again.particles.Count());
    EXPECT_LT(one.particles.Count(), 10000);
    int resized = 0;
    for (int i = 0; i < one.particles.Count(); ++i) {
        const foam::PRT &a = one.particles[i], &b = eight.particles[i], &c = again.particles[i];
        ASSERT_EQ(std::memcmp(&a.position, &b.position, sizeof(Vector)), 0) << i;
        ASSERT_EQ(std::memcmp(&a.radius, &b.radius, sizeof(float)), 0) << i;
        ASSERT_EQ(std::memcmp(&a.radius, &c.radius, sizeof(float)), 0) << i;
        // AddParticle stored the starting radius as the weight, so a difference means that the
        // particle was resized. Without any, the comparison would prove little.
        resized += a.radius != a.weight;
    }
    EXPECT_GT(resized, 0);
}
