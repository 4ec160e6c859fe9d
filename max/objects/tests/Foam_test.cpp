#include "max/objects/Foam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/Random.h"
#include "max/framework/ProgressWindow.h"
#include "shading/Shade.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"
#include "platform/win/gui/MessageQueue.h"
#include "shading/Shade.h"
#include "ui/framework/KindralProgressWnd.h"

namespace {

using P = Foam::Param;
using foam::PointPRT;
using foam::PRT;

// Living particles at given places, each of its own size and velocity
// (units per tick).
class Spray : public SimpleParticle {
public:
    void UpdateParticles(TimeValue, INode*) override
    {
        parts.ages = ages;
        parts.ages.resize(parts.points.size(), 0);
        valid = 1;
    }
    float ParticleSize(TimeValue, int i) override { return sizes[size_t(i)]; }
    Point3 ParticlePosition(TimeValue t, int i) override
    {
        if (onPosition)
            onPosition(i);
        return SimpleParticle::ParticlePosition(t, i);
    }
    void Add(const Point3& p, float size, const Point3& velocity = Point3(0, 0, 0))
    {
        parts.points.push_back(p);
        parts.vels.push_back(velocity);
        sizes.push_back(size);
    }
    std::vector<float> sizes;
    // The first ages (negative: not yet born); the rest are 0.
    std::vector<TimeValue> ages;
    std::function<void(int)> onPosition;
};

// n particles in a 10-unit cube, sizes 0.1 to 0.5, from a seed.
void Scatter(Spray& spray, int n, uint32_t seed)
{
    uint32_t s = seed;
    auto u = [&s] { return float(RandomUniform(s)); };
    for (int i = 0; i < n; ++i) {
        const Point3 p(10 * u(), 10 * u(), 10 * u());
        spray.Add(p, 0.1f + 0.4f * u(), Point3(u() - 0.5f, u() - 0.5f, u()) * 0.01f);
    }
}

class FoamTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (INode* n : nodes)
            GetCOREInterface()->DeleteNode(n);
        // The frames show their progress in the shared window.
        DeleteProgressWnd();
    }
    // A foam object on a node of its own, rendering spray.
    Foam& MakeFoam(Spray* spray, int threads = -1)
    {
        auto* foam = new Foam;
        foam->poolThreads = threads;
        nodes.push_back(GetCOREInterface()->CreateObjectNode(foam, L"Foam001"));
        foam->node = nodes.back();
        if (spray) {
            nodes.push_back(GetCOREInterface()->CreateObjectNode(spray, L"Spray"));
            foam->GetParamBlock(0)->SetValue(P::system, 0, nodes.back());
        }
        return *foam;
    }
    std::vector<INode*> nodes;
};

template <class T>
bool SameBytes(const iArray<T>& a, const iArray<T>& b)
{
    return a.Count() == b.Count() && (a.Count() == 0 || std::memcmp(&a[0], &b[0], sizeof(T) * size_t(a.Count())) == 0);
}

TEST_F(FoamTest, ANewFoamDrawsPointsAndTakesPartInTheAtmosphere)
{
    Foam& foam = MakeFoam(nullptr);
    IParamBlock2& pb = *foam.GetParamBlock(0);
    EXPECT_EQ(pb.GetInt(P::mode, 0), 3);
    EXPECT_EQ(foam.IsRenderable(), 0);
    pb.SetValue(P::geommode, 0, 1);
    EXPECT_EQ(foam.IsRenderable(), 1);
    // Without a particle system a frame changes nothing but the settings.
    foam.BeginFrame(0);
    EXPECT_TRUE(foam.InVolumeMode());
    EXPECT_EQ(foam.points.Count(), 0);
}

// The renderer asks every object that answers the render-object interface
// for an instance; only geometry mode hands one out, and its events reach
// the shader after the renderer's own handling.
TEST_F(FoamTest, GeometryModeHandsTheRendererAnInstanceThatDrivesTheShader)
{
    Foam& foam = MakeFoam(nullptr);
    INode* holder = nodes.back();
    IParamBlock2& pb = *foam.GetParamBlock(0);
    auto* object = static_cast<GlimraUtils::GlimraRenderObject*>(
        foam.GetInterface(ULONG(GlimraUtils::kGlimraRenderObjectInterface)));
    ASSERT_EQ(object, static_cast<GlimraUtils::GlimraRenderObject*>(&foam));
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    GlimraUtils::RenderChannels channels;
    channels.Reset({}, 2, 2);
    GlimraUtils::GlimraCore core{scene, settings, channels};
    core.BeginRender(2);
    EXPECT_EQ(object->newRenderInstance(holder, &core, 5), nullptr) << "a volume of the atmosphere";

    pb.SetValue(P::geommode, 0, 1);
    GlimraUtils::GlimraRenderInstance* instance = object->newRenderInstance(holder, &core, 5);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->node, holder);
    EXPECT_EQ(instance->renderID, 5);
    EXPECT_EQ(instance->renderObject, object);
    EXPECT_FALSE(foam.CacheSet(0).Allocated());
    instance->renderBegin(160, &core);
    EXPECT_EQ(instance->time, 160);
    EXPECT_EQ(foam.renderCore, &core);
    EXPECT_TRUE(foam.CacheSet(0).Allocated()) << "render begin sizes the hit caches";
    EXPECT_EQ(foam.BrdfPoolCount(), 2);
    // The hits carry the instance's render id.
    ASSERT_NE(foam.shadeData, nullptr);
    auto* defaults = static_cast<GlimraUtils::DefaultGlimraShadeData*>(
        foam.shadeData->getInterface(GlimraUtils::InterfaceIds::kDefaultShadeData));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->getShadeValueA(), 5);
    EXPECT_EQ(defaults->getPlugin(), foam.shadeData);
    instance->frameBegin(320, &core);
    EXPECT_EQ(instance->time, 320);
    instance->registerGeometry(&core);
    EXPECT_EQ(foam.geomGenerator.registrationIndex, 1) << "the second of two ids";
    instance->frameEnd(&core);
    EXPECT_TRUE(foam.CacheSet(0).Allocated());
    instance->renderEnd(&core);
    EXPECT_FALSE(foam.CacheSet(0).Allocated()) << "render end frees them";
    EXPECT_EQ(foam.renderCore, nullptr);
    core.getRayCaster().LeaveAll();
}

TEST_F(FoamTest, ANodeTakingTheFoamGetsTheCausticsPropertiesOnlyWhenItHasNone)
{
    Foam& foam = MakeFoam(nullptr);
    INode* fresh = nodes.back();
    bool value = true;
    ASSERT_TRUE(fresh->GetUserPropBool("Glimra_Caustics_Generate", value));
    EXPECT_FALSE(value);
    ASSERT_TRUE(fresh->GetUserPropBool("Glimra_Caustics_Receive", value));
    EXPECT_FALSE(value);
    INode* other = GetCOREInterface()->CreateObjectNode(new Spray, L"Other");
    nodes.push_back(other);
    other->SetUserPropBool("Glimra_Caustics_Generate", true);
    foam.RefAdded(other);
    ASSERT_TRUE(other->GetUserPropBool("Glimra_Caustics_Generate", value));
    EXPECT_TRUE(value);
}

// The records of a frame are the same, byte for byte and in the order of
// the source, whatever the pool's thread count.
TEST_F(FoamTest, OneAndEightThreadsCollectTheSameRecordsInSourceOrder)
{
    for (int mode : {0, 3}) {
        SCOPED_TRACE(mode);
        Foam* collected[2] = {};
        for (int k = 0; k < 2; ++k) {
            auto* spray = new Spray;
            Scatter(*spray, 5000, 7);
            Foam& foam = MakeFoam(spray, k == 0 ? 1 : 8);
            IParamBlock2& pb = *foam.GetParamBlock(0);
            pb.SetValue(P::mode, 0, mode);
            pb.SetValue(P::szvar, 0, 0.5f);
            pb.SetValue(P::moblur, 0, int(Foam::kForceOn));
            pb.SetValue(P::mbstep, 0, 0.05f);
            foam.BeginFrame(0);
            collected[k] = &foam;
        }
        EXPECT_TRUE(SameBytes(collected[0]->particles, collected[1]->particles));
        EXPECT_TRUE(SameBytes(collected[0]->points, collected[1]->points));
        if (mode == 0) {
            ASSERT_GT(collected[1]->particles.Count(), 0);
            EXPECT_LE(collected[1]->particles.Count(), 5000);
        } else {
            // Motion blur spreads a fast particle over several points.
            EXPECT_GT(collected[1]->points.Count(), 5000);
        }
    }
}

TEST_F(FoamTest, ParticlesNotYetBornAreLeftOutOnAnyThreadCount)
{
    auto collect = [this](bool withUnborn, int threads) -> Foam& {
        auto* spray = new Spray;
        Scatter(*spray, 5000, 11);
        for (int i = 0; withUnborn && i < 5000; ++i)
            spray->ages.push_back(i % 3 == 1 ? -1 : 0);
        Foam& foam = MakeFoam(spray, threads);
        foam.GetParamBlock(0)->SetValue(P::mode, 0, 0);
        // Sizes optimised against the neighbours would differ with them.
        foam.GetParamBlock(0)->SetValue(P::optimize, 0, 0);
        foam.BeginFrame(0);
        return foam;
    };
    // Every one born, less the records of those that will not be.
    Spray unborn;
    Scatter(unborn, 5000, 11);
    auto isUnborn = [&unborn](const PRT& r) {
        for (size_t i = 1; i < unborn.parts.points.size(); i += 3) {
            const Point3& q = unborn.parts.points[i];
            if (r.position.x == q.x && r.position.y == q.y && r.position.z == q.z)
                return true;
        }
        return false;
    };
    iArray<PRT> expected{0, 4};
    const iArray<PRT>& all = collect(false, 1).particles;
    for (int i = 0; i < all.Count(); ++i)
        if (!isUnborn(all[i]))
            expected.Append(all[i]);
    ASSERT_GT(expected.Count(), 2000);
    ASSERT_LT(expected.Count(), all.Count());
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(SameBytes(collect(true, threads).particles, expected));
    }
    // None born: nothing to draw.
    auto* none = new Spray;
    Scatter(*none, 100, 11);
    none->ages.assign(100, -1);
    Foam& foam = MakeFoam(none, 8);
    foam.GetParamBlock(0)->SetValue(P::mode, 0, 0);
    foam.BeginFrame(0);
    EXPECT_EQ(foam.particles.Count(), 0);
}

TEST_F(FoamTest, RecordsFollowTheSourceWithSizeTimesMultiplierAndAPressureRadiusInRange)
{
    auto* spray = new Spray;
    Scatter(*spray, 300, 11);
    Foam& foam = MakeFoam(spray, 4);
    IParamBlock2& pb = *foam.GetParamBlock(0);
    pb.SetValue(P::mode, 0, 0);
    pb.SetValue(P::optimize, 0, 0);
    pb.SetValue(P::szmul, 0, 2.0f);
    foam.BeginFrame(0);
    ASSERT_EQ(foam.particles.Count(), 300);
    for (int i = 0; i < 300; ++i) {
        const PRT& r = foam.particles[i];
        const Point3 p = spray->parts.points[size_t(i)];
        EXPECT_EQ(r.position.x, p.x);
        EXPECT_EQ(r.position.z, p.z);
        EXPECT_FLOAT_EQ(r.radius, 2.0f * spray->sizes[size_t(i)]);
        EXPECT_FLOAT_EQ(r.radiusSquared, r.radius * r.radius);
        // "pvar" 5: between one and six radii.
        EXPECT_GE(r.weight, r.radius);
        EXPECT_LE(r.weight, 6.0f * r.radius);
    }
}

// A particle moving d in a velocity step becomes min(trunc(|d| / "mbstep")
// + 1, "mblimit") points of size / sqrt(count) along d.
TEST_F(FoamTest, PointMotionBlurSpreadsAParticleAlongItsPath)
{
    const int ticks = ::Interface::GetTicksPerFrame();
    const struct {
        float distance;  // |d| in "mbstep" units
        int limit;
        int points;
    } cases[] = {{0.5f, 100, 1}, {3.7f, 100, 4}, {8.0f, 100, 9}, {500.0f, 100, 100}, {500.0f, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        auto* spray = new Spray;
        // "mbstep" 0.5: d = velocity × ticks per frame (velocity step of
        // "velmult" 1 under a renderer without its own motion blur).
        const float d = c.distance * 0.5f;
        spray->Add(Point3(1, 2, 3), 0.4f, Point3(d / float(ticks), 0, 0));
        Foam& foam = MakeFoam(spray, 2);
        IParamBlock2& pb = *foam.GetParamBlock(0);
        pb.SetValue(P::moblur, 0, int(Foam::kForceOn));
        pb.SetValue(P::mbstep, 0, 0.5f);
        pb.SetValue(P::mblimit, 0, c.limit);
        foam.BeginFrame(0);
        ASSERT_EQ(foam.points.Count(), c.points);
        for (int k = 0; k < c.points; ++k) {
            const PointPRT& point = foam.points[k];
            EXPECT_FLOAT_EQ(point.radius, c.points == 1 ? 0.4f : 0.4f / std::sqrt(float(c.points)));
            if (c.points > 1) {
                // Each point is jittered within its own share of the path.
                const float share = d / float(c.points);
                EXPECT_GE(point.position.x, 1 + share * float(k) - 1e-4f);
                EXPECT_LE(point.position.x, 1 + share * float(k + 1) + 1e-4f);
            }
            EXPECT_FLOAT_EQ(point.position.y, 2);
        }
    }
}

TEST_F(FoamTest, FiltersDropParticlesBySizeAndVariation)
{
    const struct {
        int subgroup;
        float szvar, szdist;
        int kept;  // of the particles of sizes 0.5, 1 and 2 at "szlimit" 1
    } cases[] = {
        {0, 0, 1, 3},
        {3, 0, 1, 1},   // above the limit: a size equal to it goes
        {4, 0, 1, 2},   // at or below it: it stays
        {0, -1, 0, 0},  // u^0 = 1: size × (1 - 1) = 0, below the least size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subgroup);
        auto* spray = new Spray;
        for (float size : {0.5f, 1.0f, 2.0f})
            spray->Add(Point3(size, 0, 0), size);
        Foam& foam = MakeFoam(spray, 2);
        IParamBlock2& pb = *foam.GetParamBlock(0);
        pb.SetValue(P::subgroup, 0, c.subgroup);
        pb.SetValue(P::szlimit, 0, 1.0f);
        pb.SetValue(P::szvar, 0, c.szvar);
        pb.SetValue(P::szdist, 0, c.szdist);
        foam.BeginFrame(0);
        EXPECT_EQ(foam.points.Count(), c.kept);
    }
}

TEST_F(FoamTest, IgnoreSizeGivesEveryPointTheMultiplier)
{
    auto* spray = new Spray;
    Scatter(*spray, 50, 3);
    Foam& foam = MakeFoam(spray, 2);
    IParamBlock2& pb = *foam.GetParamBlock(0);
    pb.SetValue(P::ignoresize, 0, 1);
    pb.SetValue(P::szmul, 0, 0.25f);
    pb.SetValue(P::szvar, 0, 3.0f);
    foam.BeginFrame(0);
    ASSERT_EQ(foam.points.Count(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(foam.points[i].radius, 0.25f);
}

TEST_F(FoamTest, LockedContentKeepsTheFirstFramesParticles)
{
    auto* spray = new Spray;
    spray->Add(Point3(1, 1, 1), 0.5f);
    Foam& foam = MakeFoam(spray, 2);
    foam.GetParamBlock(0)->SetValue(P::lockcontent, 0, 1);
    foam.BeginFrame(0);
    ASSERT_EQ(foam.points.Count(), 1);
    spray->parts.points[0] = Point3(5, 5, 5);
    foam.BeginFrame(160);
    ASSERT_EQ(foam.points.Count(), 1);
    EXPECT_EQ(foam.points[0].position.x, 1.0f);
    foam.GetParamBlock(0)->SetValue(P::lockcontent, 0, 0);
    foam.BeginFrame(160);
    EXPECT_EQ(foam.points[0].position.x, 5.0f);
}

// An abort seen by the first range's job while the others go on: every job
// still takes its turn to merge, so the frame returns, empty.
TEST_F(FoamTest, AnAbortMidCollectionReturnsWithoutRecords)
{
    auto* spray = new Spray;
    Scatter(*spray, 20000, 5);
    Foam& foam = MakeFoam(spray, 8);
    KindralProgressWnd* window = GetProgressWnd();
    ASSERT_NE(window, nullptr);
    spray->onPosition = [&](int i) {
        if (i != 0)
            return;
        MTJobs::Job* first = nullptr;
        for (MTJobs::Job* job = foam.chain; job; job = job->next)
            if (job->first == 0)
                first = job;
        // A click on the window's Cancel, which the window takes while the
        // pass waits; the pass hands the abort to the job it waits for.
        PostMessageW(window->Handle(), WM_COMMAND, WPARAM(IDCANCEL), 0);
        while (first && !first->abort.load())
            std::this_thread::yield();
    };
    foam.BeginFrame(0);
    EXPECT_EQ(foam.points.Count(), 0);
    EXPECT_EQ(foam.particles.Count(), 0);
    window->SetAbort(0);
    spray->onPosition = nullptr;
    foam.BeginFrame(0);
    EXPECT_EQ(foam.points.Count(), 20000);
}

// One particle of radius r = 2 cells makes a shell: each cell at distance
// d from the centre holds (1 - |d - r|) w where that is positive, w =
// ln(1 - r0) / ln 0.5 × r² / (r² + 1) with r0 = ((1 - n) / (1 + n))², the
// reflectance at normal incidence.
TEST_F(FoamTest, FogIsAShellWeighedByTheReflectanceAtNormalIncidence)
{
    for (float ri : {1.0f, 2.0f}) {
        SCOPED_TRACE(ri);
        const double r0 = std::pow((1.0 - ri) / (1.0 + ri), 2.0);
        const double w = std::log(1.0 - r0) / std::log(0.5) * 4.0 / 5.0;
        auto* spray = new Spray;
        spray->Add(Point3(10, 10, 10), 2.0f);
        Foam& foam = MakeFoam(spray, 2);
        IParamBlock2& pb = *foam.GetParamBlock(0);
        pb.SetValue(P::mode, 0, 4);
        pb.SetValue(P::ri, 0, ri);
        foam.BeginFrame(0);
        ASSERT_NE(foam.fogGrid, nullptr);
        // The box is the particle ± 1.1 × its size: 4.4 cells a side, so
        // ceil(4.4) + 1 cells, the centre 2.2 cells in.
        const IntPoint size = foam.gridSize;
        ASSERT_EQ(size.x, 6);
        ASSERT_EQ(size.y, 6);
        ASSERT_EQ(size.z, 6);
        double total = 0;
        for (int z = 0; z < 6; ++z)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x) {
                    const double d = std::sqrt(std::pow(x - 2.2, 2) + std::pow(y - 2.2, 2) + std::pow(z - 2.2, 2));
                    // The splat covers the cells trunc(2.2 ± 2) on each axis.
                    const bool covered = x <= 4 && y <= 4 && z <= 4;
                    const double want = covered ? std::max(0.0, 1.0 - std::fabs(d - 2.0)) * w : 0.0;
                    const float got = foam.fogGrid[size_t((z * 6 + y) * 6 + x)];
                    EXPECT_NEAR(got, want, 1e-5) << x << " " << y << " " << z;
                    total += got;
                }
        EXPECT_EQ(total > 0, ri != 1.0f);
        // The fog's cells have their own place.
        EXPECT_FALSE(foam.Has(VolumeShader::identityTransform));
    }
}

// The fog absorbs as Beer-Lambert has it: each particle's share of the
// density adds to the optical depth, so the same slab with every particle
// twice lets through the square of what it let through.
TEST_F(FoamTest, FogTransmittanceFallsExponentiallyWithTheParticleDensity)
{
    float transmitted[2] = {};
    for (int copies : {1, 2}) {
        auto* spray = new Spray;
        for (int copy = 0; copy < copies; ++copy)
            for (float z = 4; z <= 6; z += 0.5f)
                for (float y = 0; y <= 8; y += 0.5f)
                    for (float x = 0; x <= 8; x += 0.5f)
                        spray->Add(Point3(x, y, z), 0.4f);
        Foam& foam = MakeFoam(spray, 4);
        IParamBlock2& pb = *foam.GetParamBlock(0);
        pb.SetValue(P::mode, 0, 4);
        pb.SetValue(P::fogres, 0, 0.25f);
        pb.SetValue(P::fogmult, 0, 0.3f);
        foam.BeginFrame(0);
        ASSERT_NE(foam.fogGrid, nullptr);
        VolumeShader* volumes[] = {&foam};
        GlimraUtils::Color alpha;
        ASSERT_EQ(Shade(GlimraUtils::Vector(4.1f, 3.9f, -10), GlimraUtils::Vector(4.1f, 3.9f, 20), nullptr, alpha,
                        nullptr, 0.0f, volumes, 1),
                  1);
        transmitted[copies - 1] = 1.0f - alpha.g;
    }
    EXPECT_LT(transmitted[0], 0.95f);
    EXPECT_GT(transmitted[0], 0.05f);
    EXPECT_NEAR(transmitted[1], transmitted[0] * transmitted[0], 1e-3f);
}

// A frame whose particles are all filtered out shows none of the last
// frame's fog.
TEST_F(FoamTest, AFrameWithoutFogParticlesDropsTheLastFog)
{
    auto* spray = new Spray;
    spray->Add(Point3(0, 0, 0), 1.0f);
    Foam& foam = MakeFoam(spray, 2);
    IParamBlock2& pb = *foam.GetParamBlock(0);
    pb.SetValue(P::mode, 0, 4);
    foam.BeginFrame(0);
    ASSERT_NE(foam.fogGrid, nullptr);
    pb.SetValue(P::subgroup, 0, int(Foam::kAboveSizeLimit));
    pb.SetValue(P::szlimit, 0, 5.0f);
    foam.BeginFrame(160);
    EXPECT_EQ(foam.fogGrid, nullptr);
    EXPECT_FALSE(foam.Has(VolumeShader::volumeReady));
}

TEST_F(FoamTest, AFogResolutionOfZeroMakesNoFog)
{
    auto* spray = new Spray;
    spray->Add(Point3(0, 0, 0), 1.0f);
    Foam& foam = MakeFoam(spray, 2);
    IParamBlock2& pb = *foam.GetParamBlock(0);
    pb.SetValue(P::mode, 0, 4);
    pb.SetValue(P::fogres, 0, 0.0f);
    foam.BeginFrame(0);
    EXPECT_EQ(foam.fogGrid, nullptr);
}

}  // namespace
