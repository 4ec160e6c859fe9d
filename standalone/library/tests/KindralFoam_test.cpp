#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/ProgressiveQuery.h"
#include "platform/glimra/sdk/Scene.h"
#include "standalone/library/KindralFoamPlugin.h"
#include "standalone/library/KindralRenderer.h"
#include "standalone/library/tests/FoamFrames.h"
#include "standalone/library/tests/LibraryTestSupport.h"
#include "standalone/objectmodel/PerParticleDataSource.h"

// The foam plug-in's frame begin over particle sources made here: what it
// collects, reduces, filters by the liquid and blurs, its fog, its switch
// for progressive renderers and whom it is visible to.

namespace {

using foamframes::Particle;
using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using kindraltest::Int;
using kindraltest::Number;
using kindraltest::Reference;
using kindraltest::Text;

// A particle source of given arrays; entry 0 is the placeholder, which the
// source puts far away so that a collected one shows.
class ArraySource final : public PluginBase {
public:
    ArraySource() { Placeholder(); }

    void Add(const Vector& p, float size, const Vector& v = Vector(0, 0, 0))
    {
        positions.push_back(p);
        sizes.push_back(size);
        velocities.push_back(v);
        count = int32_t(positions.size());
    }

    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override
    {
        return id == GlimraUtils::InterfaceIds::kPerParticleDataSource ? &part : PluginBase::getInterface(id);
    }

    std::vector<Vector> positions, velocities;
    std::vector<float> sizes;
    int32_t count = 0;  // what the source says it has, placeholder included

private:
    void Placeholder()
    {
        positions.push_back(Vector(-100, -100, -100));
        sizes.push_back(5.0f);
        velocities.push_back(Vector(0, 0, 0));
        count = 1;
    }

    template <typename T>
    static void Copy(GlimraUtils::SharedArray<T>& out, const std::vector<T>& values)
    {
        out.Create(int32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            out.elements[i] = values[i];
    }

    struct Part final : GlimraUtils::PerParticleDataSourceInterface {
        explicit Part(ArraySource& s) : source(s) {}
        PluginBase* getPlugin() override { return &source; }
        int32_t getCount(double) override { return source.count; }
        void getPositions(GlimraUtils::VectorArray& out, double) override { Copy(out, source.positions); }
        void getVelocities(GlimraUtils::VectorArray& out, double) override { Copy(out, source.velocities); }
        void getSizes(GlimraUtils::FloatArray& out, double) override { Copy(out, source.sizes); }
        void getIds(GlimraUtils::IntArray& out, double) override { out.Release(); }
        void release(GlimraUtils::VectorArray& p, GlimraUtils::VectorArray& v, GlimraUtils::FloatArray& s) override
        {
            p.Release();
            v.Release();
            s.Release();
        }
        void fill(GlimraUtils::PerParticleData&, double, uint32_t) override {}
        void getAges(GlimraUtils::PerParticleData& out, double) override { out.ages.Release(); }
        ArraySource& source;
    } part{*this};
};

class Progressive final : public GlimraUtils::ProgressiveQuery {
public:
    int32_t isProgressive() override { return 1; }
};

class FoamTest : public kindraltest::LibraryPluginTest {
protected:
    void SetUp() override
    {
        CacheFileTest::SetUp();
        foam = Make("KindralisFoam");
        Set(foam, "particle_source", std::vector<kindraltest::ParamValue>{Reference(&source)});
        Set(foam, "mode", Int(3));
        scene.plugins = {foam};
        settings.width = 8;
        settings.height = 8;
        settings.threads = 2;
    }

    Kindral::KindralFoamPlugin& Foam() { return *static_cast<Kindral::KindralFoamPlugin*>(foam); }

    void During(const std::function<void()>& body, GlimraUtils::ProgressiveQuery* query = nullptr)
    {
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        if (query)
            renderer.Shared().add(query);
        renderer.RunEvents(0, 0, &progress, [&](int) { body(); });
        if (query)
            renderer.Shared().remove(query);
    }

    // The x of every point collected.
    std::vector<float> PointXs()
    {
        std::vector<float> xs;
        for (int i = 0; i < Foam().Shader().points.Count(); ++i)
            xs.push_back(Foam().Shader().points[i].position.x);
        return xs;
    }

    void AddRow(int n)
    {
        for (int m = 1; m <= n; ++m)
            source.Add(Vector(float(m), 0, 0), 0.5f);
    }

    ArraySource source;
    GlimraUtils::GlimraPlugin* foam = nullptr;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
};

TEST_F(FoamTest, ReductionKeepsEveryKthAndNeverThePlaceholder)
{
    AddRow(12);
    const struct {
        double reduction;
        std::vector<float> kept;
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {50, {1, 3, 5, 7, 9, 11}},
        {100, {1}},  // one in 10^6
    };
    for (const auto& c : cases) {
        Set(foam, "reduction", Number(c.reduction));
        During([&] { EXPECT_EQ(PointXs(), c.kept) << c.reduction; });
    }
    // Modes with particle records keep entry 0 out as well.
    Set(foam, "reduction", Number(0));
    Set(foam, "mode", Int(0));
    Set(foam, "optimize", kindraltest::Bool(false));
    During([&] {
        ASSERT_EQ(Foam().Shader().particles.Count(), 12);
        for (int i = 0; i < 12; ++i)
            EXPECT_GT(Foam().Shader().particles[i].position.x, 0.0f);
    });
}

// A source longer than its count would write past what was reserved for
// it: it is read up to its count.
TEST_F(FoamTest, ASourceIsReadUpToItsCount)
{
    AddRow(12);
    source.count = 4;
    During([&] { EXPECT_EQ(PointXs(), (std::vector<float>{1, 2, 3})); });
    source.count = 1;  // the placeholder alone: nothing
    During([&] { EXPECT_TRUE(PointXs().empty()); });
}

// A point moving 10 blur steps in the frame with at most 4 points: itself
// and 3 more along its way, all of size / sqrt(3).
TEST_F(FoamTest, PointModeBlurSpreadsAPointAlongItsMotion)
{
    Set(foam, "moblur", Int(1));
    Set(foam, "mbstep", Number(0.5));
    Set(foam, "mblimit", Int(4));
    // The velocity factor is the shutter (0.5 of a frame by default).
    const Vector p(2, 3, 4), v(0, 10, 0);
    source.Add(p, 0.6f, v);
    During([&] {
        const iArray<foam::PointPRT>& points = Foam().Shader().points;
        ASSERT_EQ(points.Count(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(points[i].radius, 0.6f / std::sqrt(3.0f), 1e-6f);
            EXPECT_FLOAT_EQ(points[i].position.x, 2.0f);
            EXPECT_GE(points[i].position.y, 3.0f);
            EXPECT_LE(points[i].position.y, 8.0f);
        }
        EXPECT_EQ(points[0].position.y, 3.0f);
    });
    Set(foam, "moblur", Int(2));  // forced off: one point of its own size
    During([&] {
        ASSERT_EQ(Foam().Shader().points.Count(), 1);
        EXPECT_FLOAT_EQ(Foam().Shader().points[0].radius, 0.6f);
    });
}

TEST_F(FoamTest, TheFogTakesNoZeroSizeParticleAndWarnsOfAResolutionThatIsNone)
{
    Set(foam, "mode", Int(4));
    source.Add(Vector(2, 2, 2), 1.0f);
    source.Add(Vector(3, 2, 2), 0.0f);
    During([&] {
        EXPECT_EQ(Foam().Shader().particles.Count(), 1);
        EXPECT_NE(Foam().Shader().fogGrid, nullptr);
        EXPECT_TRUE(Foam().Shader().Has(VolumeShader::volumeReady));
    });
    Set(foam, "fogres", Number(0));
    During([&] {
        EXPECT_EQ(Foam().Shader().fogGrid, nullptr);
        EXPECT_EQ(Foam().Shader().particles.Count(), 1);
    });
    EXPECT_TRUE(Logged("Kindralis Foam - invalid fog resolution 0, Fog disabled."));
    Set(foam, "fogres", Number(1e-4));
    During([&] { EXPECT_EQ(Foam().Shader().fogGrid, nullptr); });
    bool refused = false;
    for (const auto& m : progress.Messages())
        refused = refused || m.text.rfind("Kindralis Foam - insufficient memory! Trying to allocate ", 0) == 0;
    EXPECT_TRUE(refused);
}

TEST_F(FoamTest, SubgroupsFollowTheLiquid)
{
    // Under the surface (cell height 1) and above it (6) of a frame whose
    // lower half is liquid, one world unit per cell.
    source.Add(Vector(4, 4, 1), 0.3f);
    source.Add(Vector(4, 4, 6), 0.3f);
    for (int subgroup : {1, 2}) {
        Set(foam, "subgroup", Int(subgroup));
        During([&] { EXPECT_EQ(PointXs().size(), 2u) << "no liquid, subgroup " << subgroup; });
    }
    foamframes::WriteFrame(Path("liquid"), 8, 4.0f, Transform(1), [](IFluidCore::VisualData&) {});
    GlimraUtils::GlimraPlugin* cache = Make("KindralisCache");
    GlimraUtils::GlimraPlugin* sim = Make("KindralisSim");
    Set(cache, "cache_path", Text(Path("liquid")));
    Set(sim, "cache", Reference(cache));
    Set(sim, "sarg", Int(1));
    Set(sim, "surflevel", Number(0.5));
    Set(foam, "useliquid", Int(1));
    Set(foam, "liquid_sim", Reference(sim));
    scene.plugins = {cache, sim, foam};
    const struct {
        int subgroup;
        float height;
    } cases[] = {{1, 1.0f}, {2, 6.0f}};
    for (const auto& c : cases) {
        Set(foam, "subgroup", Int(c.subgroup));
        During([&] {
            ASSERT_EQ(Foam().Shader().points.Count(), 1) << c.subgroup;
            EXPECT_FLOAT_EQ(Foam().Shader().points[0].position.z, c.height);
        });
    }
}

// The chain of make run: a simulator's "Splashes" group through a particle
// group into the splash mode, which keeps what flies above the liquid; a
// frame without the group gives no splashes and the frame goes on.
TEST_F(FoamTest, SplashesOfAFrameAreTheParticlesAboveItsLiquid)
{
    for (bool withSplashes : {true, false}) {
        made.DeleteAll();
        foam = Make("KindralisFoam");
        foamframes::WriteFrame(Path("splash"), 8, 4.0f, Transform(1), [&](IFluidCore::VisualData& frame) {
            foamframes::AddGroup(frame, "Foam", {Particle{Vector(2, 2, 2)}});
            if (withSplashes)
                foamframes::AddGroup(frame, "Splashes",
                                     {Particle{Vector(4, 4, 1), Vector(0, 0, 0), 0.2f},
                                      Particle{Vector(4, 4, 6), Vector(0, 0, 0), 0.2f}});
        });
        GlimraUtils::GlimraPlugin* cache = Make("KindralisCache");
        GlimraUtils::GlimraPlugin* sim = Make("KindralisSim");
        GlimraUtils::GlimraPlugin* group = Make("KindralisPGroup");
        Set(cache, "cache_path", Text(Path("splash")));
        Set(sim, "cache", Reference(cache));
        Set(sim, "sarg", Int(1));
        Set(sim, "surflevel", Number(0.5));
        Set(group, "kindral_sim", Reference(sim));
        Set(group, "pgroup", Text("Splashes"));
        Set(foam, "particle_source", std::vector<kindraltest::ParamValue>{Reference(group)});
        Set(foam, "mode", Int(2));
        Set(foam, "useliquid", Int(1));
        Set(foam, "liquid_sim", Reference(sim));
        scene.plugins = {cache, sim, group, foam};
        During([&] {
            const iArray<foam::PRT>& particles = Foam().Shader().particles;
            if (!withSplashes) {
                EXPECT_EQ(particles.Count(), 0);
                return;
            }
            ASSERT_EQ(particles.Count(), 1);
            EXPECT_FLOAT_EQ(particles[0].position.z, 6.0f);
            EXPECT_FLOAT_EQ(particles[0].radius, 0.2f);
        });
    }
}

// make run's chain without a "particle_tm": a frame's "Foam" group through
// a particle group, drawn as soft points in the scene's geometry. The
// simulator's node places the foam as it places the grid: on a node moved
// (and turned), seen by a camera and lit by a light moved alike, the foam
// renders as on the unmoved node, every point where its cell lies in the
// world; the camera left behind sees another picture. The light cache
// keeps its light in cells of the world, so a turned foam is compared
// without it.
TEST_F(FoamTest, TheFoamStandsWhereItsSimulatorsNodePlacesTheGrid)
{
    // The simulator stands in the middle of the grid's floor.
    const Matrix identity(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
    const Transform gridTransform(identity, Vector(4, 4, 0)), cellsToSimulator(identity, Vector(-4, -4, 0));
    std::vector<Particle> cluster;
    for (int i = 0; i < 40; ++i)
        cluster.push_back(
            Particle{Vector(1.5f + 0.12f * float(i), 3.0f + 0.05f * float(i % 7), 2.0f + 0.03f * float(i)),
                     Vector(0, 0, 0), 0.5f});
    foamframes::WriteFrame(Path("foam"), 8, 4.0f, gridTransform,
                           [&](IFluidCore::VisualData& frame) { foamframes::AddGroup(frame, "Foam", cluster); });
    GlimraUtils::GlimraPlugin* cache = Make("KindralisCache");
    GlimraUtils::GlimraPlugin* sim = Make("KindralisSim");
    GlimraUtils::GlimraPlugin* group = Make("KindralisPGroup");
    GlimraUtils::GlimraPlugin* geom = Make("KindralisSimGeom");
    Set(cache, "cache_path", Text(Path("foam")));
    Set(sim, "cache", Reference(cache));
    Set(group, "kindral_sim", Reference(sim));
    Set(group, "pgroup", Text("Foam"));
    Set(foam, "particle_source", std::vector<kindraltest::ParamValue>{Reference(group)});
    Set(foam, "geommode", Int(1));
    Set(geom, "kindral_sim", Reference(foam));
    GlimraUtils::NodeMaterial white{GlimraUtils::Color(1, 1, 1)};
    GlimraUtils::PointLight light{GlimraUtils::DVector(0, 0, 0), GlimraUtils::Color(1, 1, 1), 3000.0f};
    scene.plugins = {cache, sim, group, foam, geom};
    scene.nodes = {GlimraUtils::Scene::Node{geom, GlimraUtils::TraceTransform::Identity(), &white}};
    scene.lights = {&light};
    scene.background = GlimraUtils::Color(0.3f, 0.34f, 0.42f);
    scene.ambient = scene.background;
    settings.width = 32;
    settings.height = 24;

    const Vector offset(40, -25, 12), eye(0, -8, 3.5f), target(0, -1, 2.6f), up(0, 0, 1), lamp(-10, -30, 40);
    // Turned, by a third of a turn about (1, 1, 1): the axes trade places,
    // so that the point tree's axis-aligned boxes and the march steps
    // through them turn into the same boxes and steps.
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned);
        auto turn = [turned](const Vector& v) { return turned ? Vector(v.z, v.x, v.y) : v; };
        auto place = [&](const Vector& v) { return turn(v) + offset; };
        auto render = [&](const Transform& node, const std::function<Vector(const Vector&)>& view) {
            kindraltest::ParamValue value;
            value.kind = kindraltest::ValueKind::kTransform;
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 3; ++k)
                    value.numbers[3 * r + k] = r < 3 ? node.matrix.axis[r][k] : node.offset[k];
            Set(sim, "node_transform", value);
            const Vector from = view(eye), lit = view(lamp), upward = view(up) - view(Vector(0, 0, 0));
            scene.camera.Aim(GlimraUtils::DVector(from.x, from.y, from.z), view(target), upward, 45.0f);
            light.position = GlimraUtils::DVector(lit.x, lit.y, lit.z);
            return kindraltest::RenderedFrame(scene, settings, &progress);
        };
        Set(foam, "lightcache", Int(turned ? 0 : 1));
        const Transform placed(Matrix(turn({1, 0, 0}), turn({0, 1, 0}), turn({0, 0, 1})), offset);
        const auto still = [](const Vector& v) { return v; };
        const GlimraUtils::Image atOrigin = render(Transform(1), still);
        const GlimraUtils::Image behind = render(placed, still);
        const GlimraUtils::Image seen = render(placed, place);
        int foamy = 0, moved = 0;
        for (int y = 0; y < settings.height; ++y)
            for (int x = 0; x < settings.width; ++x) {
                const GlimraUtils::Color shown = atOrigin.At(x, y), there = seen.At(x, y);
                EXPECT_NEAR(there.r, shown.r, 2.0f / 255) << x << "," << y;
                EXPECT_NEAR(there.g, shown.g, 2.0f / 255) << x << "," << y;
                EXPECT_NEAR(there.b, shown.b, 2.0f / 255) << x << "," << y;
                foamy += std::fabs(shown.g - scene.background.g) > 0.1f;
                moved += std::fabs(behind.At(x, y).g - shown.g) > 0.1f;
            }
        EXPECT_GT(foamy, 20);
        EXPECT_GT(moved, 20);

        // Each point at its cell, carried by the node into the world.
        During([&] {
            const iArray<foam::PointPRT>& points = Foam().Shader().points;
            ASSERT_EQ(points.Count(), int(cluster.size()));
            for (int i = 0; i < points.Count(); ++i) {
                const Vector expected = place(cellsToSimulator.PointTransform(cluster[size_t(i)].position));
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(points[i].position[k], expected[k], 1e-4f) << i << " axis " << k;
            }
        });
    }
}

TEST_F(FoamTest, AProgressiveRendererSwitchesTheCellularFoamOff)
{
    AddRow(3);
    Progressive query;
    Set(foam, "mode", Int(3));
    During([&] { EXPECT_EQ(PointXs().size(), 3u); }, &query);
    EXPECT_TRUE(Foam().Enabled());
    EXPECT_TRUE(Foam().Progressive());
    Set(foam, "mode", Int(1));
    During([&] { EXPECT_EQ(Kindral::SimInterfaceOf(foam)->getRenderer(0), nullptr); }, &query);
    // From then on, progressive or not.
    During([&] {
        EXPECT_FALSE(Foam().Enabled());
        EXPECT_EQ(Kindral::SimInterfaceOf(foam)->isRenderable(), 0);
    });
}

TEST_F(FoamTest, VisibilityFollowsTheSwitches)
{
    namespace RayType = GlimraUtils::RayType;
    const struct {
        const char* off;
        int32_t rayType;
        int32_t level;
        bool visible;
    } cases[] = {
        {nullptr, RayType::kCamera, 0, true},
        {"camera_visibility", RayType::kCamera, 0, false},
        {"camera_visibility", RayType::kReflection, 1, true},
        {"reflections_visibility", RayType::kReflection, 1, false},
        {"gi_visibility", RayType::kIndirect, 1, false},
        {"gi_visibility", RayType::kCamera, 0, true},
        {"shadows_visibility", RayType::kShadow, 1, false},
        {"camera_visibility", RayType::kShadow, 1, true},  // a shadow ray asks the shadow switch alone
    };
    for (const auto& c : cases) {
        GlimraUtils::GlimraPlugin* f = Make("KindralisFoam");
        if (c.off)
            Set(f, c.off, kindraltest::Bool(false));
        // The switches are taken at frame begin.
        scene.plugins = {f};
        During([] {});
        GlimraUtils::GlimraContext context;
        context.rayTypeBits = c.rayType;
        context.rayLevel = c.level;
        EXPECT_EQ(Kindral::SimInterfaceOf(f)->isVisible(context), c.visible ? 1 : 0) << (c.off ? c.off : "all on");
    }
}

// For v = a X + b Y + c (X x Y) of the ray's pixel steps X and Y at the
// hit distance: (a, -b, 0).
TEST(ProjectVectorToScreen, GivesTheComponentsAlongThePixelSteps)
{
    GlimraUtils::GlimraContext context;
    context.rayDerivs[0] = Vector(0.01f, 0.002f, 0.0f);   // dP/dx
    context.rayDerivs[1] = Vector(0.0f, 0.012f, 0.001f);  // dP/dy
    context.rayDerivs[2] = Vector(0.001f, 0.0f, 0.0f);    // dD/dx
    context.rayDerivs[3] = Vector(0.0f, 0.001f, 0.0002f); // dD/dy
    const double t = 5.0;
    const Vector x = context.rayDerivs[0] + context.rayDerivs[2] * 5.0f;
    const Vector y = context.rayDerivs[1] + context.rayDerivs[3] * 5.0f;
    const Vector n = Cross(x, y);
    for (const Vector& abc : {Vector(1, 0, 0), Vector(0, 1, 0), Vector(2.5f, -1.5f, 30.0f), Vector(0, 0, 7)}) {
        const Vector v = x * abc.x + y * abc.y + n * abc.z;
        const Vector s = Kindral::ProjectVectorToScreen(context, t, v);
        EXPECT_NEAR(s.x, abc.x, 1e-3f);
        EXPECT_NEAR(s.y, -abc.y, 1e-3f);
        EXPECT_EQ(s.z, 0.0f);
    }
}

}  // namespace
