/*
 * Checks the geometry plug-in over a chain that the fixture builds: a frame is written to disk,
 * the cache plug-in points at it, the simulator refers to the cache, the geometry plug-in refers
 * to the simulator, and scene nodes place the geometry. Some tests render the scene and compare
 * the number of lit pixels with an area computed from the camera. The others run the renderer's
 * events and look at plug-ins, channels and instances inside the callback, while the renderer
 * exists. Instances made there by hand go through newInstance, then beginFrame, and are deleted
 * through the same source before the callback ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/PluginHost.h"
#include "platform/glimra/sdk/Scene.h"
#include "render/bridge/RayRecord.h"
#include "standalone/library/KindralGeomPlugin.h"
#include "standalone/library/KindralInstance.h"
#include "standalone/library/KindralSimPlugin.h"
#include "standalone/library/tests/LibraryTestSupport.h"
#include "standalone/library/tests/LiquidBall.h"
#include "standalone/objectmodel/KindBases.h"

// "KindralisSimGeom": the simulator's bridge as a scene primitive, one
// instance per node; private duplicates for nodes with other transforms,
// the age channel, the shade flag, and a liquid ball in surface mode seen
// as a disc of its projected size.

namespace {

using GlimraUtils::Vector;
using kindraltest::Int;
using kindraltest::Number;
using kindraltest::ParamValue;
using kindraltest::Reference;
using kindraltest::Text;
using kindraltest::ValueKind;
using liquidball::kCells;
using liquidball::kCellSize;
using liquidball::kCentre;
using liquidball::kRadius;

constexpr int kTpf = 1000;
constexpr double kPi = 3.14159265358979323846;
// World distance from the camera to the ball's centre. The fixture's camera and the expected disc
// radius both use it, so the two stay in step when it changes.
constexpr double kDistance = 6.0;

// Identity axes with an offset along x alone, which is across the view of the fixture's camera,
// since that looks along y. Shifted(0) would equal the identity.
GlimraUtils::TraceTransform Shifted(double x)
{
    GlimraUtils::TraceTransform t = GlimraUtils::TraceTransform::Identity();
    t.offs = GlimraUtils::DVector(x, 0, 0);
    return t;
}

class KindralGeomTest : public kindraltest::LibraryPluginTest {
protected:
    void SetUp() override
    {
        CacheFileTest::SetUp();
        cache = Make("KindralisCache");
        sim = Make("KindralisSim");
        geom = Make("KindralisSimGeom");
        Set(cache, "cache_path", Text(Path("liquid")));
        Set(sim, "cache", Reference(cache));
        Set(sim, "sarg", Int(1));
        Set(sim, "surflevel", Number(0.5));
        Set(sim, "geommode", Int(1));
        Set(sim, "rendsolid", Int(1));
        Set(geom, "kindral_sim", Reference(sim));
        // kCentre is in cells; times the cell size it is the world point the camera looks at. The
        // camera stands kDistance back along negative y at the same x and z, so the ball lies on
        // the view axis.
        const Vector centre = kCentre * float(kCellSize);
        scene.camera.Aim(GlimraUtils::DVector(centre.x, centre.y - kDistance, centre.z), centre, Vector(0, 0, 1), 45.0f);
        scene.lights = {&light};
        scene.plugins = {cache, sim, geom};
        // The host needs this descriptor to make a second simulator for a node placed elsewhere;
        // the test of a failed duplicate clears the list to provoke that failure.
        scene.descriptors = {kindraltest::DescriptorNamed("KindralisSim")};
        scene.nodes = {Node(GlimraUtils::TraceTransform::Identity())};
        settings.width = 320;
        settings.height = 240;
        settings.threads = 2;
        // The frame goes to the path given to the cache above, so it has to exist before a test
        // renders. A fatal failure inside WriteFrame returns from that function alone, but gtest
        // then skips the test body.
        WriteFrame();
    }

    // Nodes made here differ in their transform alone: they share one geometry plug-in and one
    // material, so a second ball comes from a second instance and not from a second plug-in in the
    // scene.
    GlimraUtils::Scene::Node Node(const GlimraUtils::TraceTransform& t)
    {
        return GlimraUtils::Scene::Node{geom, t, &material};
    }

    // A liquid ball: 0.5 + R - |p - c| in cells, so the level 0.5 is the sphere.
    void WriteFrame()
    {
        const IntPoint size(kCells, kCells, kCells);
        IFluidCore::VisualData frame;
        frame.gridSize = size;
        frame.time = 0;
        frame.frameDuration = 0.04f;
        frame.gridTransform = liquidball::GridTransform();
        const std::vector<float> ball = liquidball::Field();
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, GridChannel::kTemperature, ylktest::Compressed(ball, size));
        ylktest::SetBlob(frame, blob);
        // The channel mask names the single channel that was appended to the blob. A channel added
        // to one has to be added to the other.
        ASSERT_TRUE(SaveCacheFrame(frame, Path("liquid").c_str(), int32_t(GridChannel::Bit(GridChannel::kTemperature)),
                                   kTpf));
    }

    GlimraUtils::StaticGeomSourceInterface& Source()
    {
        // Instances made through this source are also deleted through it, which is how the bridge
        // and the host get to drop what belonged to them.
        return *static_cast<GlimraUtils::StaticGeomSourceInterface*>(
            geom->getInterface(GlimraUtils::InterfaceIds::kStaticGeomSource));
    }
    // An instance of the geometry plug-in set up for a still node at t.
    Kindral::KindralInstance* Instance(GlimraUtils::GlimraRenderer& renderer, const GlimraUtils::TraceTransform& t)
    {
        // Makes the instance and at once begins its frame, because callers look at its simulator
        // and bridge straight afterwards. The caller owns the result and hands it back to
        // deleteInstance.
        GlimraUtils::InstanceArguments arguments;
        arguments.sourcePlugin = geom;
        arguments.shadingObject = &material;
        arguments.baseTransform = t;
        arguments.shadeFlag = 1;
        auto* instance = static_cast<Kindral::KindralInstance*>(Source().newInstance(arguments));
        // A null instance is passed on as it is, so that the caller's ASSERT_NE reports it.
        if (instance) {
            // Two equal ends describe a node that does not move during the frame; the last
            // argument of beginFrame is the number of entries in both arrays.
            const GlimraUtils::TraceTransform ends[2] = {t, t};
            void* const pointers[2] = {nullptr, nullptr};
            instance->beginFrame(&renderer, ends, pointers, 2);
        }
        return instance;
    }

    GlimraUtils::Image Render(int threads)
    {
        // The thread count stays in the settings after the call, so it also holds for whatever is
        // rendered next in the same test.
        settings.threads = threads;
        return kindraltest::RenderedFrame(scene, settings, &progress);
    }
    static int Lit(const GlimraUtils::Image& image) { return kindraltest::LitPixels(image); }

    GlimraUtils::GlimraPlugin* cache = nullptr;
    GlimraUtils::GlimraPlugin* sim = nullptr;
    GlimraUtils::GlimraPlugin* geom = nullptr;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    // The scene keeps the addresses of this material and of the light below, so they are members
    // and not locals of SetUp.
    GlimraUtils::NodeMaterial material{GlimraUtils::Color(0.8f, 0.8f, 0.8f)};
    GlimraUtils::PointLight light{GlimraUtils::DVector(1.6, -8.0, 3.0), GlimraUtils::Color(1, 1, 1), 100.0f};
};

// A sphere seen from its axis is a disc of the projected radius
// r = f tan(asin(R / D)), the same on any thread count.
TEST_F(KindralGeomTest, ABallInSurfaceModeIsADiscOfItsProjectedSize)
{
    const GlimraUtils::Image one = Render(1);
    // Focal length in pixels: half the image width over the tangent of half the 45 degree view
    // angle. For 320 pixels that is 160 / 0.4142, about 386.
    const double f = settings.width / (2.0 * std::tan(45.0 * kPi / 360.0));
    const double r = f * std::tan(std::asin(kRadius * kCellSize / kDistance));
    // Keeps the area tolerance meaningful. At a radius of 60 pixels the disc has about 11310
    // pixels and 2 % of them is 226, which is an error of about 0.6 pixel in the radius; a smaller
    // disc would leave less room for its jagged edge.
    ASSERT_GE(r, 60.0);
    EXPECT_NEAR(Lit(one), kPi * r * r, 0.02 * kPi * r * r);
    const GlimraUtils::Image eight = Render(8);
    // The sizes have to agree first, as memcmp reads as many bytes from the second image as the
    // first one has. The comparison is bit for bit, without a tolerance.
    ASSERT_EQ(eight.pixels.size(), one.pixels.size());
    EXPECT_EQ(0, std::memcmp(eight.pixels.data(), one.pixels.data(), one.pixels.size() * sizeof(one.pixels[0])));
}

// A ball seen at the angle theta off the axis from the distance L is an
// ellipse of semi-axes f (tan(theta + a) - tan(theta - a)) / 2 and
// f sin a / sqrt(cos^2 theta - sin^2 a), with a = asin(R / L).
double OffAxisBallArea(double f, double radius, double distance, double offset)
{
    // For the offset 1.3 at distance 8 the length is about 8.1 and theta about 9.2 degrees. With
    // offset 0 both semi-axes become f tan(a), the disc of the test above.
    const double length = std::hypot(distance, offset), theta = std::atan2(offset, distance);
    const double a = std::asin(radius / length);
    const double major = f * (std::tan(theta + a) - std::tan(theta - a)) / 2.0;
    // The root is real while theta + a stays below 90 degrees, that is, while the whole ball is in
    // front of the camera plane.
    const double minor = f * std::sin(a) / std::sqrt(std::cos(theta) * std::cos(theta) - std::sin(a) * std::sin(a));
    return kPi * major * minor;
}

// A second node beside the first renders a second ball through a private
// duplicate of the simulator: two whole ellipses.
TEST_F(KindralGeomTest, TwoNodesApartShowTwoBalls)
{
    // Farther back than the fixture's camera to make room for two balls: the view reaches 8 *
    // 0.4142 = 3.3 units to either side of the centre, against 2.5 at a distance of 6. An overlap
    // or a cut at the image edge would make the lit count fall short of the sum of two areas.
    constexpr double kFarther = 8.0, kShift = 1.3;
    const Vector centre = kCentre * float(kCellSize);
    scene.camera.Aim(GlimraUtils::DVector(centre.x, centre.y - kFarther, centre.z), centre, Vector(0, 0, 1), 45.0f);
    // The shifts mirror each other about the view axis, so both ellipses have the same area and
    // one computation is doubled.
    scene.nodes = {Node(Shifted(-kShift)), Node(Shifted(kShift))};
    const double f = settings.width / (2.0 * std::tan(45.0 * kPi / 360.0));
    const double expected = 2.0 * OffAxisBallArea(f, kRadius * kCellSize, kFarther, kShift);
    EXPECT_NEAR(Lit(Render(2)), expected, 0.02 * expected);
}

// Three instances of one plug-in: two at the same place share the simulator and its bridge, the
// third, two units away, has to get its own.
TEST_F(KindralGeomTest, NodesWithOtherTransformsGetAPrivateDuplicate)
{
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        auto* host = dynamic_cast<GlimraUtils::PluginHostInterface*>(
            renderer.Core().getInterface(GlimraUtils::InterfaceIds::kPluginHost));
        ASSERT_NE(host, nullptr);
        Kindral::KindralInstance* first = Instance(renderer, GlimraUtils::TraceTransform::Identity());
        Kindral::KindralInstance* same = Instance(renderer, GlimraUtils::TraceTransform::Identity());
        Kindral::KindralInstance* other = Instance(renderer, Shifted(2.0));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(same, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(first->Simulator(), sim);
        EXPECT_FALSE(first->OwnsDuplicate());
        EXPECT_EQ(same->Simulator(), sim);
        EXPECT_EQ(same->Bridge(), first->Bridge());
        EXPECT_TRUE(other->OwnsDuplicate());
        ASSERT_NE(other->Simulator(), sim);
        ASSERT_NE(other->Bridge(), nullptr);
        EXPECT_NE(other->Bridge(), first->Bridge());
        // The duplicate holds the simulator's parameters and this node's place.
        auto* duplicate = static_cast<Kindral::KindralSimPlugin*>(other->Simulator());
        // SetUp gave this value to the original simulator, so finding it here shows that the
        // parameters were carried over.
        EXPECT_EQ(duplicate->params().Int("sarg", 0.0), 1);
        EXPECT_EQ(duplicate->Frames().transforms[Kindral::NodeFrames::kNodeStart].offset.x, 2.0f);
        // Placing the duplicate must not move the original, which still serves the instances at
        // the identity.
        EXPECT_EQ(static_cast<Kindral::KindralSimPlugin*>(sim)->Frames().transforms[0].offset.x, 0.0f);
        // The shared bridge forgets an instance deleted.
        Kindral::KindralRenderer* shared = same->Bridge();
        // The bridge pointer is fetched beforehand because the instance is gone after this call.
        // The first instance still uses that bridge, yet both fields must be null, as they
        // referred to the deleted one.
        Source().deleteInstance(same);
        EXPECT_EQ(shared->renderInstance, nullptr);
        EXPECT_EQ(shared->shadeData, nullptr);
        // Deleting the instance deletes its duplicate through the host.
        PluginBase* made = other->Simulator();
        // The duplicate's address is saved before this and is not followed afterwards; it merely
        // asks the host whether it still knows the plug-in, and 0 means that there was nothing to
        // delete.
        Source().deleteInstance(other);
        EXPECT_EQ(host->deletePlugin(made), 0) << "already deleted";
        Source().deleteInstance(first);
    });
}

// When the host cannot make the duplicate, the node renders the shared
// simulator this frame and nothing from the next frame on.
TEST_F(KindralGeomTest, AFailedDuplicateLeavesTheNodeWithoutGeometry)
{
    // Has to come before the renderer is built and run, so that no simulator can be made during
    // the frame.
    scene.descriptors.clear();
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        Kindral::KindralInstance* other = Instance(renderer, Shifted(2.0));
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->OwnsDuplicate());
        EXPECT_EQ(other->Simulator(), sim);
        EXPECT_EQ(other->Bridge(), &static_cast<Kindral::KindralSimPlugin*>(sim)->Bridge());
        const GlimraUtils::TraceTransform ends[2] = {Shifted(2.0), Shifted(2.0)};
        void* const pointers[2] = {nullptr, nullptr};
        // Instance() has already begun one frame, so this second call on the same instance plays
        // the next one, in which the shared bridge is given up.
        other->beginFrame(&renderer, ends, pointers, 2);
        EXPECT_EQ(other->Bridge(), nullptr);
        Source().deleteInstance(other);
    });
}

TEST_F(KindralGeomTest, MissingSimulatorsAreReported)
{
    // Two ways to have no simulator: first no reference, then a reference to a plug-in that is not
    // one, here the geometry plug-in itself. Either way the render has to finish with an empty
    // picture, and each case leaves its own message.
    Set(geom, "kindral_sim", Reference(nullptr));
    EXPECT_EQ(Lit(Render(1)), 0);
    Set(geom, "kindral_sim", Reference(geom));
    EXPECT_EQ(Lit(Render(1)), 0);
    EXPECT_TRUE(Logged("[KindralGeomPlugin] Kindral simulator not specified for KindralisSimGeom.\n"));
    EXPECT_TRUE(Logged("[KindralGeomPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n"));
}

// A simulator whose "part_age" is 1 brings "Kindralis_age"; with the
// volumetric plug-in drawing from it too, both share the one channel.
TEST_F(KindralGeomTest, PartAgeRegistersTheAgeChannel)
{
    // The foam plug-in takes the simulator's part here; the fixture's cache and simulator are left
    // out of the scene's plug-in list.
    GlimraUtils::GlimraPlugin* foam = Make("KindralisFoam");
    GlimraUtils::GlimraPlugin* vol = Make("KindralisSimVol");
    Set(geom, "kindral_sim", Reference(foam));
    Set(vol, "kindral_sim", Reference(foam));
    const struct {
        int partAge;
        bool withVolume, registered;
    } cases[] = {{0, false, false}, {1, false, true}, {2, false, false}, {1, true, true}};
    // The value 2 shows that the channel depends on exactly 1 and not on any nonzero value. The
    // last case adds a second user of the channel and still expects a count of one.
    for (const auto& c : cases) {
        Set(foam, "part_age", Int(c.partAge));
        scene.plugins = c.withVolume ? std::vector<PluginBase*>{foam, vol, geom} : std::vector<PluginBase*>{foam, geom};
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        renderer.RunEvents(0, 0, &progress, [&](int) {
            const int32_t index = static_cast<Kindral::KindralGeomPlugin*>(geom)->AgeChannel().Index();
            EXPECT_EQ(index != -1, c.registered) << c.partAge;
            GlimraUtils::RenderChannelList& list = *static_cast<GlimraUtils::RenderChannelList*>(
                renderer.Core().getInterface(GlimraUtils::InterfaceIds::kRenderChannelList));
            // Counting by type over the whole list would reveal a second age channel, which the
            // index held by the plug-in could not show.
            int ages = 0;
            for (int32_t i = 0; i < list.channelCount(); ++i)
                ages += list.channelType(i) == CGlimraBridge::RenderChannelAge::kType;
            EXPECT_EQ(ages, c.registered ? 1 : 0) << c.partAge;
            // Without a channel the index is -1 and must not be used to look into the list.
            if (c.registered) {
                EXPECT_EQ(list.channelType(index), CGlimraBridge::RenderChannelAge::kType);
            }
        });
    }
}

// The instance's shade flag: off when the renderer turned it off, else the
// bridge's answer for the ray.
TEST_F(KindralGeomTest, TheShadeFlagIsTheBridgesForTheRay)
{
    Set(sim, "rendsolid", Int(0));
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        Kindral::KindralInstance* instance = Instance(renderer, GlimraUtils::TraceTransform::Identity());
        ASSERT_NE(instance, nullptr);
        Kindral::KindralRenderer& bridge = *instance->Bridge();
        EXPECT_EQ(bridge.renderInstance, instance);
        EXPECT_EQ(bridge.shadeData, &instance->ShadeData());
        GlimraUtils::GlimraContext context;
        context.init(renderer.Core().getThreadData(0), &renderer.Core());
        // The record below is stored under this stamp and under set index 2, the same pair the
        // context carries, so that the bridge can find it for this ray.
        context.cacheStamp = renderer.Core().getThreadData(0)->NewStamp();
        context.hit.setIndex = 2;
        EXPECT_EQ(instance->ShadeFlag(context), 0) << "no record";
        CGlimraBridge::RayRecord record;
        // Half opacity in each colour is enough for the bridge to answer 1; before the record was
        // stored the same context gave 0.
        record.march.opacity = GlimraUtils::Color(0.5f, 0.5f, 0.5f);
        bridge.StoreRayData(2, context, record, context.cacheStamp);
        EXPECT_EQ(instance->ShadeFlag(context), 1);
        Source().deleteInstance(instance);

        // Built by hand because Instance() always sets the shade flag to 1. The context still
        // carries the index and stamp of the stored record, yet the answer has to be 0.
        GlimraUtils::InstanceArguments off;
        off.sourcePlugin = geom;
        off.shadeFlag = 0;
        auto* unshaded = static_cast<Kindral::KindralInstance*>(Source().newInstance(off));
        ASSERT_NE(unshaded, nullptr);
        const GlimraUtils::TraceTransform ends[2] = {off.baseTransform, off.baseTransform};
        void* const pointers[2] = {nullptr, nullptr};
        unshaded->beginFrame(&renderer, ends, pointers, 2);
        EXPECT_EQ(unshaded->ShadeFlag(context), 0);
        Source().deleteInstance(unshaded);
    });
}

// The mapped surface: identity axes about the hit's world position.
TEST_F(KindralGeomTest, TheMappedSurfaceIsCentredOnTheHit)
{
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        Kindral::KindralInstance* instance = Instance(renderer, GlimraUtils::TraceTransform::Identity());
        ASSERT_NE(instance, nullptr);
        auto* surface = dynamic_cast<GlimraUtils::MappedSurfaceInterface*>(
            instance->getInterface(GlimraUtils::InterfaceIds::kMappedSurface));
        ASSERT_NE(surface, nullptr);
        // The shade data must hand out the very same surface object as the instance, not an equal
        // one.
        EXPECT_EQ(instance->ShadeData().getInterface(GlimraUtils::InterfaceIds::kMappedSurface), surface);
        GlimraUtils::GlimraContext context;
        // These numbers are exact in single precision too, so the narrowing to a float offset
        // loses nothing and the comparisons can be exact.
        context.hit.hitPoint = GlimraUtils::DVector(1.25, -2.5, 3.0);
        const GlimraUtils::Transform t = surface->getLocalUVWTransform(context);
        EXPECT_EQ(t.offset.x, 1.25f);
        EXPECT_EQ(t.offset.y, -2.5f);
        EXPECT_EQ(t.offset.z, 3.0f);
        // Indexing from the address of x steps through x, y and z of an axis, so the nine
        // comparisons cover the whole matrix.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ((&t.matrix.axis[i].x)[k], i == k ? 1.0f : 0.0f);
        Source().deleteInstance(instance);
    });
}

}  // namespace
