/*
 * Checks how particles written to a cache frame come out of the particle-group plug-in's
 * per-particle arrays. The fixture links cache, simulator and group by parameter references; a
 * test writes one frame, sets parameters and reads the arrays from inside a running render frame.
 * Positions go from cells through the inverse grid transform to simulator space, and on through
 * the node transform when world space is asked for. Element 0 of a filled array is a placeholder,
 * so particle i is element i + 1 while the lifespan filter drops nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "standalone/library/KindralPGroupPlugin.h"
#include "standalone/library/tests/FoamFrames.h"
#include "standalone/library/tests/LibraryTestSupport.h"
#include "standalone/objectmodel/PerParticleDataSource.h"

// The particle-group plug-in over cache frames written here: the
// placeholder entry, the lifespan filter, missing channels, and the two
// spaces its values come in.

namespace {

using foamframes::Particle;
using GlimraUtils::Matrix;
using GlimraUtils::PerParticleData;
using GlimraUtils::PerParticleDataSourceInterface;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using kindraltest::Int;
using kindraltest::Number;
using kindraltest::ParamValue;
using kindraltest::Reference;
using kindraltest::Text;

// Simulator space to cells: half a simulator unit per cell, the grid's
// corner at (-1, -1, -1) of the simulator.
const Transform kGrid(Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), Vector(2, 2, 2));

// A failure is reported at these lines rather than at the caller's, so `what` is what tells which
// comparison went wrong. The tolerance is absolute, wide enough for the rounding of an inverted
// transform at the small coordinates used here.
void ExpectVector(const Vector& a, const Vector& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class PGroupTest : public kindraltest::LibraryPluginTest {
protected:
    // The links run backwards along the data: the group refers to the simulator and the simulator
    // to the cache. Tests later change single links or names, so this is the working set-up they
    // start from.
    void SetUp() override
    {
        CacheFileTest::SetUp();
        cache = Make("KindralisCache");
        sim = Make("KindralisSim");
        group = Make("KindralisPGroup");
        Set(cache, "cache_path", Text(Path("foam")));
        Set(sim, "cache", Reference(cache));
        Set(sim, "sarg", Int(1));
        Set(group, "kindral_sim", Reference(sim));
        Set(group, "pgroup", Text("Foam"));
        scene.plugins = {cache, sim, group};
        settings.width = 8;
        settings.height = 8;
        settings.threads = 2;
    }

    // The one-particle "Splashes" group is written ahead of "Foam", so a plug-in that took the
    // first group instead of the named one would count 2 entries and not 6. The channel choice
    // applies to "Foam" alone.
    void Write(const std::vector<Particle>& particles, foamframes::Channels with = foamframes::Channels())
    {
        foamframes::WriteFrame(Path("foam"), 8, 4.0f, kGrid, [&](IFluidCore::VisualData& frame) {
            foamframes::AddGroup(frame, "Splashes", {Particle{Vector(1, 1, 1)}});
            foamframes::AddGroup(frame, "Foam", particles, with);
        });
    }

    // The cast relies on the interface id and the C++ type belonging together; the pointer is used
    // unchecked, so the group must answer this id.
    PerParticleDataSourceInterface& Source()
    {
        return *static_cast<PerParticleDataSourceInterface*>(
            group->getInterface(GlimraUtils::InterfaceIds::kPerParticleDataSource));
    }

    // Runs a render frame's events and body inside it.
    void During(const std::function<void()>& body)
    {
        // A new renderer per call makes the frame start again, so parameters set between two calls
        // take effect. The body is a lambda: an ASSERT that fails in it leaves the body, not the
        // whole test.
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        renderer.RunEvents(0, 0, &progress, [&](int) { body(); });
    }

    GlimraUtils::GlimraPlugin *cache = nullptr, *sim = nullptr, *group = nullptr;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
};

// Values differ from particle to particle so that a shifted index shows: ages run 0, 0.5, 1, 1.5,
// 2, sizes 0.25 to 0.65 and ids 100 to 104. Particle 0 has age 0, like the placeholder, but its id
// of 100 tells them apart.
std::vector<Particle> Five()
{
    std::vector<Particle> out;
    for (int i = 0; i < 5; ++i)
        out.push_back(Particle{Vector(float(i), 2.0f, 3.0f), Vector(1.0f, 0.5f * i, 0.0f), 0.25f + 0.1f * i,
                               0.5f * i, 100 + i});
    return out;
}

TEST_F(PGroupTest, FiveParticlesGiveSixEntriesWithAZeroPlaceholder)
{
    Write(Five());
    During([&] {
        PerParticleDataSourceInterface& s = Source();
        EXPECT_EQ(s.getCount(0.0), 6);
        PerParticleData d;
        s.getPositions(d.positions, 0.0);
        s.getVelocities(d.velocities, 0.0);
        s.getSizes(d.sizes, 0.0);
        s.getIds(d.ids, 0.0);
        s.getAges(d, 0.0);
        // The elements are read by index below, so a wrong count has to end the body here.
        ASSERT_EQ(d.positions.count, 6);
        ASSERT_EQ(d.velocities.count, 6);
        ASSERT_EQ(d.sizes.count, 6);
        ASSERT_EQ(d.ids.count, 6);
        ASSERT_EQ(d.ages.count, 6);
        ExpectVector(d.positions.elements[0], Vector(0, 0, 0), "placeholder");
        ExpectVector(d.velocities.elements[0], Vector(0, 0, 0), "placeholder");
        EXPECT_EQ(d.sizes.elements[0], 0.0f);
        EXPECT_EQ(d.ids.elements[0], 0);
        EXPECT_EQ(d.ages.elements[0], 0.0f);
        const std::vector<Particle> five = Five();
        // MakeInverse works in place, hence the copy. Cell (1, 2, 3) of particle 1 becomes ((1 -
        // 2) / 2, (2 - 2) / 2, (3 - 2) / 2) = (-0.5, 0, 0.5).
        Transform cellsToSimulator = kGrid;
        ASSERT_TRUE(cellsToSimulator.MakeInverse());
        for (int i = 0; i < 5; ++i) {
            // Simulator space: the inverse grid transform of the cell.
            ExpectVector(d.positions.elements[i + 1], cellsToSimulator.PointTransform(five[size_t(i)].position), "position");
            EXPECT_EQ(d.ids.elements[i + 1], 100 + i);
            EXPECT_FLOAT_EQ(d.ages.elements[i + 1], 0.5f * i);
        }
        s.release(d.positions, d.velocities, d.sizes);
        EXPECT_EQ(d.positions.count, 0);
        EXPECT_EQ(d.velocities.count, 0);
        EXPECT_EQ(d.sizes.count, 0);
    });
}

// The limits of the lifespan filter, and the same survivors in every fill.
TEST_F(PGroupTest, TheLifespanDropsWhatReachedItsLimit)
{
    // Age and size are both 0.01 * i, from 0 to 3.99, which lets the sizes be checked against the
    // ages later. The positions wrap within the 8-cell grid; particle 399 lands in cell (7, 1, 6).
    std::vector<Particle> particles;
    for (int i = 0; i < 400; ++i)
        particles.push_back(Particle{Vector(float(i % 8), float(i / 8 % 8), float(i / 64)), Vector(0, 0, 0),
                                     0.01f * float(i), 0.01f * float(i), i});
    Write(particles);
    struct Case {
        float lifespan, randomness;
        int seed;
    };
    // A lifespan of 0 turns the filter off even with full randomness. The two seeds with
    // randomness 1 must both keep their limits between 1.5 and 2.5.
    const Case cases[] = {{2.0f, 0.0f, 0}, {2.0f, 1.0f, 0}, {2.0f, 1.0f, 7}, {0.0f, 1.0f, 0}};
    for (const Case& c : cases) {
        Set(group, "lifespan", Number(c.lifespan));
        Set(group, "lifespan_random", Number(c.randomness));
        Set(group, "lifespan_seed", Int(c.seed));
        std::vector<float> first;
        // The same settings are rendered twice: the random limits must come out alike in a second
        // frame, or particles would flicker.
        for (int frame = 0; frame < 2; ++frame)
            During([&] {
                PerParticleDataSourceInterface& s = Source();
                PerParticleData d;
                s.getSizes(d.sizes, 0.0);
                s.getAges(d, 0.0);
                // The sizes are filled again here by the combined call while the ages come from
                // their own getter, so the comparison below catches the two paths filtering
                // differently.
                s.fill(d, 0.0, GlimraUtils::ParticleFill::kPositions | GlimraUtils::ParticleFill::kSizes);
                const int32_t count = s.getCount(0.0);
                ASSERT_EQ(d.sizes.count, count);
                ASSERT_EQ(d.ages.count, count);
                std::vector<float> survivors;
                for (int i = 1; i < count; ++i) {
                    // The size is the age in cells of half a unit: every
                    // fill kept the same particles.
                    EXPECT_FLOAT_EQ(d.sizes.elements[i], 0.5f * d.ages.elements[i]);
                    survivors.push_back(d.ages.elements[i]);
                }
                if (c.lifespan == 0.0f) {
                    // All 400 particles and the placeholder.
                    EXPECT_EQ(count, 401);
                } else if (c.randomness == 0.0f) {
                    // Age exactly 2.0 (particle 200) is the first one dropped.
                    EXPECT_EQ(count, 201);
                } else {
                    for (const Particle& p : particles) {
                        // The exact float comparison works because ages are handed through
                        // unchanged, with no unit or space conversion.
                        const bool kept = std::find(survivors.begin(), survivors.end(), p.age) != survivors.end();
                        if (p.age < 1.5f) {
                            EXPECT_TRUE(kept) << p.age;
                        }
                        if (p.age >= 2.5f) {
                            EXPECT_FALSE(kept) << p.age;
                        }
                    }
                    // Particles 0 to 149 are younger than 1.5 and surely stay, which makes 151
                    // entries with the placeholder; those from 250 on surely go, which leaves at
                    // most 251. The strict bounds ask that the 100 particles between are neither
                    // all dropped nor all kept.
                    EXPECT_GT(count, 151);
                    EXPECT_LT(count, 251);
                }
                if (frame == 0)
                    first = survivors;
                else
                    EXPECT_EQ(survivors, first);
            });
    }
}

TEST_F(PGroupTest, MissingChannelsGiveNoFilterAndNoSizes)
{
    // With ages present this limit would leave just particle 0, a count of 2.
    Set(group, "lifespan", Number(0.5));
    Write(Five(), foamframes::Channels{true, false, false, false});
    During([&] {
        PerParticleDataSourceInterface& s = Source();
        EXPECT_EQ(s.getCount(0.0), 6);  // no age, no filter
        PerParticleData d;
        s.getSizes(d.sizes, 0.0);
        s.getIds(d.ids, 0.0);
        s.getAges(d, 0.0);
        EXPECT_EQ(d.sizes.count, 0);
        EXPECT_EQ(d.ids.count, 0);
        // Ages differ from sizes and ids here: without their channel the array still has full
        // length, filled with zeros. Element 3 is particle 2, whose age of 1.0 was not written.
        ASSERT_EQ(d.ages.count, 6);
        EXPECT_EQ(d.ages.elements[3], 0.0f);
    });
}

TEST_F(PGroupTest, AMissingGroupOrSimulatorGivesEmptyArrays)
{
    Write(Five());
    Set(group, "pgroup", Text("Mist"));
    During([&] {
        PerParticleData d;
        // Filled beforehand to show that getAges does not touch the array when the group is not
        // found, rather than emptying it.
        d.ages.Create(3);
        EXPECT_EQ(Source().getCount(0.0), 1);
        Source().getPositions(d.positions, 0.0);
        Source().getAges(d, 0.0);
        EXPECT_EQ(d.positions.count, 0);
        EXPECT_EQ(d.ages.count, 3);  // left as it was
    });
    // The group refers to itself, a valid plug-in that is no simulator. The count stays at the
    // lone placeholder and the reason goes to the log.
    Set(group, "kindral_sim", Reference(group));
    During([&] { EXPECT_EQ(Source().getCount(0.0), 1); });
    EXPECT_TRUE(Logged("[KindralPGroupPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n"));
}

// A node turned 90 degrees about z: world-space positions and velocities
// turn with it, sizes stay, the combined fill is in world space whatever
// the flag says.
TEST_F(PGroupTest, WorldSpaceTurnsWithTheNodeAndKeepsSizes)
{
    Write(Five());
    ParamValue node;
    node.kind = kindraltest::ValueKind::kTransform;
    // Three axes followed by the offset, the same values as `turn` below. A point (x, y, z) goes
    // to (10 - y, 20 + x, 30 + z), so particle 1 at (-0.5, 0, 0.5) in simulator space ends at (10,
    // 19.5, 30.5).
    const double numbers[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30};
    std::copy(std::begin(numbers), std::end(numbers), node.numbers);
    Set(sim, "node_transform", node);
    const Transform turn(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(10, 20, 30));
    During([&] {
        PerParticleData local, world, combined;
        Source().getPositions(local.positions, 0.0);
        Source().getVelocities(local.velocities, 0.0);
        Source().getSizes(local.sizes, 0.0);
        // Called before setWorldSpace, so the flag is still off; the result is nevertheless
        // compared with the world-space arrays.
        Source().fill(combined, 0.0, GlimraUtils::ParticleFill::kPositions | GlimraUtils::ParticleFill::kVelocities);
        auto* second = static_cast<GlimraUtils::PerParticleDataSourceInterface2*>(
            group->getInterface(GlimraUtils::InterfaceIds::kPerParticleDataSource2));
        EXPECT_EQ(second->setWorldSpace(1), 1);
        Source().getPositions(world.positions, 0.0);
        Source().getVelocities(world.velocities, 0.0);
        Source().getSizes(world.sizes, 0.0);
        ASSERT_EQ(world.positions.count, 6);
        for (int i = 1; i < 6; ++i) {
            ExpectVector(world.positions.elements[i], turn.PointTransform(local.positions.elements[i]), "position");
            // Velocities take VectorTransform, which leaves the offset out: they turn but do not
            // shift.
            ExpectVector(world.velocities.elements[i], turn.VectorTransform(local.velocities.elements[i]), "velocity");
            ExpectVector(combined.positions.elements[i], world.positions.elements[i], "combined");
            ExpectVector(combined.velocities.elements[i], world.velocities.elements[i], "combined velocity");
            EXPECT_FLOAT_EQ(world.sizes.elements[i], local.sizes.elements[i]);
        }
    });
}

// Straight from a cache, which places nothing: cells as they are, sizes
// unscaled.
TEST_F(PGroupTest, WithoutANodeBlockTheCellsAreDeliveredAsTheyAre)
{
    Write(Five());
    // The simulator is bypassed, and with it the halving of sizes: particle 0 keeps 0.25, where
    // the grid's half-unit cells would have made it 0.125.
    Set(group, "kindral_sim", Reference(cache));
    During([&] {
        PerParticleData d;
        Source().getPositions(d.positions, 0.0);
        Source().getSizes(d.sizes, 0.0);
        ASSERT_EQ(d.positions.count, 6);
        const std::vector<Particle> five = Five();
        for (int i = 0; i < 5; ++i) {
            ExpectVector(d.positions.elements[i + 1], five[size_t(i)].position, "cell");
            EXPECT_FLOAT_EQ(d.sizes.elements[i + 1], five[size_t(i)].size);
        }
    });
}

}  // namespace
