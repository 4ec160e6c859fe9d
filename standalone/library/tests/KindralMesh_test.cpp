/*
 * Writes a small synthetic liquid frame to a cache file, reads it back through a cache plug-in and
 * a simulator plug-in, and checks the mesh or the picture that results. The base fixture links the
 * plug-ins and saves the frame; its mesh helper runs one frame's events and takes the mesh inside
 * them. Two derived fixtures add a renderable triangle mesh with camera and light, and then an
 * ocean texture. A test saves its frame first, sets parameters next and builds last. Mesh arrays
 * are raw and belong to the test, which releases them after its comparisons.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/Scene.h"
#include "render/bridge/RayRecord.h"
#include "render/mesher/Mesher.h"
#include "render/mesher/tests/MeshFixtures.h"
#include "platform/glimra/standalone/TriangleMeshPlugin.h"
#include "platform/glimra/standalone/UvwGenPlugin.h"
#include "standalone/library/KindralMeshPlugin.h"
#include "standalone/library/KindralSimPlugin.h"
#include "standalone/library/KindralSimWater.h"
#include "standalone/library/tests/LibraryTestSupport.h"
#include "standalone/library/tests/LiquidBall.h"
#include "standalone/library/tests/TextureTestSupport.h"
#include "standalone/objectmodel/KindBases.h"

// The simulator plug-in's liquid mesh of cache frames written here: its
// counts and positions against the mesher's own, its winding and normals,
// its shape against a sphere's, the ocean, motion and the displacement.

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

// A texture of one colour everywhere.
class ConstantTexture final : public GlimraUtils::TextureInterface {
public:
    explicit ConstantTexture(GlimraUtils::AColor c) : colour(c) {}
    // The texture is a plain object on a test's stack with no plug-in behind it, hence the null.
    PluginBase* getPlugin() override { return nullptr; }
    GlimraUtils::AColor getTexColor(const GlimraUtils::GlimraContext&) override { return colour; }
    void getTexColorBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) override
    {
        lower = upper = colour;
    }
    GlimraUtils::AColor colour;
};

// A directed edge as a map key. The ends are not sorted, so 1 to 2 and 2 to 1 are different keys,
// which the winding check relies on.
struct Edge {
    int a, b;
    bool operator<(const Edge& o) const { return a != o.a ? a < o.a : b < o.b; }
};

class KindralMeshTest : public kindraltest::LibraryPluginTest {
protected:
    void SetUp() override
    {
        CacheFileTest::SetUp();
        cache = Make("KindralisCache");
        sim = Make("KindralisSim");
        // The same path that WriteFrame saves to; the two must stay equal, or the cache plug-in
        // would look for another file.
        Set(cache, "cache_path", Text(Path("liquid")));
        Set(sim, "cache", Reference(cache));
        Set(sim, "sarg", Int(1));
        // MeshDirectly passes the same 0.5 to the mesher, so a change here has to be made there
        // too.
        Set(sim, "surflevel", Number(0.5));
        Set(sim, "smoothmesh", Int(0));
        scene.camera.Aim(GlimraUtils::DVector(1.6, -6.0, 3.0), Vector(1.6f, 1.6f, 1.0f), Vector(0, 0, 1), 45.0f);
        scene.plugins = {cache, sim};
        settings.width = 64;
        settings.height = 48;
        settings.threads = 2;
    }

    // The cast is unchecked and holds because sim is made as "KindralisSim" in SetUp.
    Kindral::KindralSimPlugin& Sim() { return *static_cast<Kindral::KindralSimPlugin*>(sim); }

    // The field 0.5 + R - |p - c| in cells at the grid's samples (the
    // mesher's sample i lies at i), so the level 0.5 is the sphere; more
    // channels of constant values by id.
    void WriteFrame(int liquidChannel = GridChannel::kTemperature, std::map<int, float> constants = {})
    {
        const IntPoint size(kCells, kCells, kCells);
        IFluidCore::VisualData frame;
        frame.gridSize = size;
        frame.time = 0;
        frame.frameDuration = frameDuration;
        frame.gridTransform = liquidball::GridTransform();
        // Set before the constants are written, since their records take their length from it. The
        // tests later compare its size with that of the decoded channel.
        sphere = liquidball::Field();
        std::vector<int32_t> blob;
        // Gathers one bit per appended record, so that the mask given to SaveCacheFrame names just
        // the channels in the blob. With kNone as the liquid channel the frame holds the constants
        // alone.
        int32_t bits = 0;
        if (liquidChannel != GridChannel::kNone) {
            ylktest::AppendRecord(blob, liquidChannel, ylktest::Compressed(sphere, size));
            bits |= int32_t(GridChannel::Bit(liquidChannel));
        }
        for (const auto& [id, value] : constants) {
            ylktest::AppendRecord(blob, id, ylktest::Compressed(std::vector<float>(sphere.size(), value), size));
            bits |= int32_t(GridChannel::Bit(id));
        }
        ylktest::SetBlob(frame, blob);
        // A failed save ends this function but not the test that called it, as a fatal gtest
        // assertion returns from its own function.
        ASSERT_TRUE(SaveCacheFrame(frame, Path("liquid").c_str(), bits, kTpf));
    }

    // Runs a render frame's events and takes the mesh inside it; during
    // takes the simulator plug-in first.
    Kindral::KindralMesh MeshOf(const std::function<void()>& during = nullptr)
    {
        // The arrays that the build puts in here pass to the caller with the returned struct; the
        // caller hands them to Free.
        Kindral::KindralMesh mesh;
        // A renderer is built for each call from the scene and settings as they are now, so a
        // parameter or setting changed between two calls shows in the second mesh.
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        renderer.RunEvents(0, 0, &progress, [&](int) {
            // The hook runs inside the frame and before the build, so a texture or flag it puts on
            // the bridge is in place when the mesh is made.
            if (during)
                during();
            Kindral::KindralSimInterface* part = Kindral::SimInterfaceOf(sim);
            part->getKindralMesh(mesh);
            if (KindralFrameData* frame = part->loadFrameAtTime(1e18)) {
                const float* channel = frame->GetChannel(GridChannel::kTemperature);
                // The values are copied because MeshDirectly reads them after the frame's events
                // are over. If the frame has no such channel, decoded keeps what an earlier call
                // left in it.
                if (channel)
                    decoded.assign(channel, channel + size_t(kCells) * kCells * kCells);
            }
        });
        return mesh;
    }

    // Deleting a null array does nothing, so a mesh without velocities, or an empty one, may be
    // passed as well. The reset at the end leaves no stale pointers or counts behind.
    static void Free(Kindral::KindralMesh& mesh)
    {
        delete[] mesh.positions;
        delete[] mesh.normals;
        delete[] mesh.velocities;
        delete[] mesh.faces;
        mesh = Kindral::KindralMesh();
    }

    // The mesher's own build of the decoded channel with a record of the
    // plug-in's defaults.
    void MeshDirectly(Mesher& mesher)
    {
        meshtest::ConstantSurface surface;
        surface.displace = 1;
        surface.level = -1000.0f;
        const IntPoint size(kCells, kCells, kCells);
        // Needs a MeshOf call before it, which fills decoded. Meshing the decoded values and not
        // the sphere field gives both builds the same input, whatever the trip through the cache
        // file does to the numbers.
        mesher.BuildMesh(decoded.data(), &size, 0.5f, &surface, 1, 0, 0);
    }

    GlimraUtils::GlimraPlugin* cache = nullptr;
    GlimraUtils::GlimraPlugin* sim = nullptr;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    // The field as written, and the same channel as read back from the cache.
    std::vector<float> sphere, decoded;
    // Goes into the saved frame and also into the velocity test's expected values, which keeps the
    // two in step.
    float frameDuration = 0.04f;
};

// Adds up half the length of each triangle's cross product. A length has no sign, so the winding
// does not affect the sum.
double Area(const Kindral::KindralMesh& m)
{
    double area = 0.0;
    for (int f = 0; f < m.faceCount; ++f) {
        const Vector& a = m.positions[m.faces[3 * f]];
        const Vector& b = m.positions[m.faces[3 * f + 1]];
        const Vector& c = m.positions[m.faces[3 * f + 2]];
        area += 0.5 * Cross(b - a, c - a).Length();
    }
    return area;
}

// Every directed edge once and its reverse once: closed and consistently
// wound.
bool ClosedTwoManifold(const Kindral::KindralMesh& m)
{
    // Triangle 0, 1, 2 gives the edges 0 to 1, 1 to 2 and, through the modulo, 2 to 0. Its
    // neighbour across the first edge has to supply 1 to 0.
    std::map<Edge, int> directed;
    for (int f = 0; f < m.faceCount; ++f)
        for (int c = 0; c < 3; ++c)
            ++directed[{m.faces[3 * f + c], m.faces[3 * f + (c + 1) % 3]}];
    for (const auto& [edge, count] : directed) {
        const auto reverse = directed.find({edge.b, edge.a});
        // A missing reverse means an open border. A count of two means that two faces run along
        // the edge in the same direction, so either one is flipped or more than two faces meet
        // there. A mesh without faces passes, so the result says nothing about an empty one.
        if (count != 1 || reverse == directed.end() || reverse->second != 1)
            return false;
    }
    return true;
}

// The share of vertices whose summed normal points away from the centre.
double OutwardShare(const Kindral::KindralMesh& m)
{
    // The centre is given in cells and the mesh in world units, hence the cell size.
    const Vector centre = kCentre * float(kCellSize);
    int outward = 0;
    // A normal at a right angle to the radius counts as not outward.
    for (int v = 0; v < m.vertexCount; ++v)
        outward += Dot(m.normals[v], m.positions[v] - centre) > 0.0f;
    // The mesh needs vertices: 0.0 / 0 is NaN, which equals neither of the shares the test
    // expects.
    return double(outward) / m.vertexCount;
}

// The mesh is built twice from one frame. With "left_handed_coord" 1 the faces keep the mesher's
// corner order; with 0 they come reversed. The normals follow the winding, so the outward share
// goes from 1 to 0 while the surface stays closed.
TEST_F(KindralMeshTest, TheSphereFrameMatchesTheMesherAndTheSphere)
{
    WriteFrame();
    Set(sim, "left_handed_coord", Int(1));
    Kindral::KindralMesh kept = MeshOf();
    // Shows that the channel came back whole before the mesher is run on it; had no frame been
    // loaded, decoded would be empty here.
    ASSERT_EQ(decoded.size(), sphere.size());
    Mesher mesher;
    MeshDirectly(mesher);
    ASSERT_GT(kept.vertexCount, 0);
    ASSERT_EQ(kept.vertexCount, mesher.vertices.Count());
    ASSERT_EQ(kept.faceCount, mesher.triangles.Count());
    EXPECT_EQ(kept.velocities, nullptr);
    for (int v = 0; v < kept.vertexCount; ++v) {
        // The mesher works in cells and the plug-in delivers world units.
        const Vector expected = mesher.vertices[v].position * float(kCellSize);
        ASSERT_NEAR(kept.positions[v].x, expected.x, 1e-5) << v;
        ASSERT_NEAR(kept.positions[v].y, expected.y, 1e-5) << v;
        ASSERT_NEAR(kept.positions[v].z, expected.z, 1e-5) << v;
    }
    for (int f = 0; f < kept.faceCount; ++f)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(kept.faces[3 * f + c], mesher.triangles[f].v[c]) << f;
    EXPECT_TRUE(ClosedTwoManifold(kept));
    // The triangles are flat and the sphere is not, so the areas agree within half a per cent and
    // not exactly.
    const double sphereArea = 4.0 * kPi * (kRadius * kCellSize) * (kRadius * kCellSize);
    EXPECT_NEAR(Area(kept), sphereArea, 0.005 * sphereArea);
    EXPECT_EQ(OutwardShare(kept), 1.0);

    Set(sim, "left_handed_coord", Int(0));
    Kindral::KindralMesh reversed = MeshOf();
    ASSERT_EQ(reversed.faceCount, kept.faceCount);
    // Corner c is the mesher's corner 2 - c: a triangle 4, 5, 6 there is 6, 5, 4 here.
    for (int f = 0; f < reversed.faceCount; ++f)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(reversed.faces[3 * f + c], mesher.triangles[f].v[2 - c]) << f;
    EXPECT_TRUE(ClosedTwoManifold(reversed));
    EXPECT_EQ(OutwardShare(reversed), 0.0);
    Free(kept);
    Free(reversed);
}

TEST_F(KindralMeshTest, AFrameWithoutTheSurfaceChannelGivesNoMesh)
{
    WriteFrame(GridChannel::kSmoke);
    Kindral::KindralMesh mesh;
    // Starts from counts that are not zero, so that the zeros below show that the call resets the
    // struct and does not just leave it alone.
    mesh.vertexCount = mesh.faceCount = 7;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, &progress, [&](int) { Kindral::SimInterfaceOf(sim)->getKindralMesh(mesh); });
    EXPECT_EQ(mesh.vertexCount, 0);
    EXPECT_EQ(mesh.faceCount, 0);
    EXPECT_EQ(mesh.positions, nullptr);
}

TEST_F(KindralMeshTest, TheOceanLiesAtItsLevel)
{
    WriteFrame();
    Set(sim, "ocean", Int(1));
    // A percentage of the grid's height: 50 puts the ocean at half of it, which is the z expected
    // below.
    Set(sim, "oceanlevel", Number(50));
    Set(sim, "meshsubdiv", Number(0));  // taken as 0.01: a finite step
    Kindral::KindralMesh mesh = MeshOf();
    ASSERT_GT(mesh.vertexCount, 0);
    // Vertices off the grid's box are the ocean's, at half the height.
    const float grid = float(kCells * kCellSize);
    int ocean = 0;
    for (int v = 0; v < mesh.vertexCount; ++v) {
        const Vector& p = mesh.positions[v];
        // The margin of half a world unit around the box in x and y keeps vertices at its border
        // out of the check. Height is not tested for, as it is the value to be checked.
        if (p.x < -0.5f || p.x > grid + 0.5f || p.y < -0.5f || p.y > grid + 0.5f) {
            ++ocean;
            ASSERT_NEAR(p.z, 0.5f * grid, 1e-4) << v;
        }
    }
    // Without this count the loop would also pass if no vertex lay outside the box.
    EXPECT_GT(ocean, 10);
    Free(mesh);
}

TEST_F(KindralMeshTest, AUniformVelocityMovesEveryVertex)
{
    const Vector velocity(1.5f, -2.0f, 0.5f);  // cells per frame
    WriteFrame(GridChannel::kTemperature, {{GridChannel::kVelocityX, velocity.x},
                                           {GridChannel::kVelocityY, velocity.y},
                                           {GridChannel::kVelocityZ, velocity.z}});
    Set(sim, "left_handed_coord", Int(1));
    Kindral::KindralMesh still = MeshOf();
    // Changed between the two builds; the second MeshOf makes its renderer from the new value.
    settings.motionBlur = true;
    Kindral::KindralMesh moving = MeshOf();
    ASSERT_GT(still.vertexCount, 0);
    ASSERT_EQ(moving.vertexCount, still.vertexCount);
    ASSERT_NE(moving.velocities, nullptr);
    // The shader's velocity scale takes the cache's velocities to cells per
    // frame: 30 x "play_speed" x the frame duration.
    const float scale = 30.0f * frameDuration;
    // With a frame duration of 0.04 the scale is 30 x 0.04 = 1.2. In x that gives 1.5 x 1.2 x 0.04
    // = 0.072 of a cell, and the cell size turns it into world units.
    const Vector expected = velocity * scale * float(kCellSize) * frameDuration;
    // Vertices are placed where they are when the blur interval begins. With a centre of 0 and a
    // duration of 1 the shift is -0.5, half the velocity back; with a centre of 0.5 it is 0 and
    // they stay put.
    const float shift = settings.motionBlurCenter - 0.5f * settings.motionBlurDuration;
    for (int v = 0; v < moving.vertexCount; ++v) {
        ASSERT_NEAR(moving.velocities[v].x, expected.x, 1e-6) << v;
        ASSERT_NEAR(moving.velocities[v].y, expected.y, 1e-6) << v;
        ASSERT_NEAR(moving.velocities[v].z, expected.z, 1e-6) << v;
        const Vector moved = still.positions[v] + expected * shift;
        ASSERT_NEAR(moving.positions[v].x, moved.x, 1e-5) << v;
        ASSERT_NEAR(moving.positions[v].y, moved.y, 1e-5) << v;
        ASSERT_NEAR(moving.positions[v].z, moved.z, 1e-5) << v;
    }
    Free(still);
    Free(moving);
}

TEST_F(KindralMeshTest, MotionWithoutVelocitiesDropsThem)
{
    WriteFrame();
    settings.motionBlur = true;
    Kindral::KindralMesh mesh = MeshOf();
    ASSERT_GT(mesh.vertexCount, 0);
    // A null array beside a mesh that has vertices is a normal result, so code that takes the mesh
    // has to test the pointer and not the motion blur setting.
    EXPECT_EQ(mesh.velocities, nullptr);
    Free(mesh);
}

TEST_F(KindralMeshTest, TheDisplacementMovesTheVerticesByTheTexture)
{
    WriteFrame();
    Set(sim, "left_handed_coord", Int(1));
    ConstantTexture texture(GlimraUtils::AColor(0.01f, 0.02f, 0.03f, 1.0f));
    Kindral::KindralMesh still = MeshOf();
    // With the texture but no displacement flag nothing moves.
    Kindral::KindralMesh unflagged = MeshOf([&] { Sim().Bridge().textures[6] = &texture; });
    // With both, by the texture times "displmul" (y up: y and z swapped), in cells.
    Kindral::KindralMesh displaced = MeshOf([&] {
        Kindral::KindralRenderer& bridge = Sim().Bridge();
        // Slot 6 is the one the displacement reads; the flag and the multiplier below decide
        // whether and how far it moves the vertices.
        bridge.textures[6] = &texture;
        bridge.flags |= VolumeShader::displacementOn;
        bridge.displacementMultiplier = 2.0f;
    });
    ASSERT_GT(still.vertexCount, 0);
    ASSERT_EQ(unflagged.vertexCount, still.vertexCount);
    ASSERT_EQ(displaced.vertexCount, still.vertexCount);
    // The colour (0.01, 0.02, 0.03) times 2 is (0.02, 0.04, 0.06); swapping y and z gives (0.02,
    // 0.06, 0.04). It is compared with the plain difference of the two meshes' positions.
    const Vector offset(0.02f, 0.06f, 0.04f);
    for (int v = 0; v < still.vertexCount; ++v) {
        // Compared exactly and not within a tolerance, since a texture that is not switched on
        // must not touch the positions at all.
        ASSERT_EQ(unflagged.positions[v].x, still.positions[v].x) << v;
        ASSERT_EQ(unflagged.positions[v].z, still.positions[v].z) << v;
        const Vector moved = displaced.positions[v] - still.positions[v];
        ASSERT_NEAR(moved.x, offset.x, 1e-5) << v;
        ASSERT_NEAR(moved.y, offset.y, 1e-5) << v;
        ASSERT_NEAR(moved.z, offset.z, 1e-5) << v;
    }
    Free(still);
    Free(unflagged);
    Free(displaced);
}

TEST_F(KindralMeshTest, TheFadeWeighsTheDisplacementAboveTheOcean)
{
    WriteFrame();
    ConstantTexture texture(GlimraUtils::AColor(0.0f, 0.0f, 1.0f, 1.0f));
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        Kindral::KindralRenderer& bridge = Sim().Bridge();
        bridge.textures[6] = &texture;
        Kindral::WATER water;
        water.bridge = &bridge;
        // In this mode the texture's z comes out as z, without the swap of y and z seen in the
        // mesh test above.
        water.axisMode = 2;
        water.multiplier = 3.0f;
        // One world unit is ten cells. The two transforms are each other's inverse and have to be
        // changed together.
        water.worldToCells = GlimraUtils::Matrix(Vector(10, 0, 0), Vector(0, 10, 0), Vector(0, 0, 10));
        water.cellsToWorld = GlimraUtils::Transform(
            GlimraUtils::Matrix(Vector(0.1f, 0, 0), Vector(0, 0.1f, 0), Vector(0, 0, 0.1f)), Vector(0, 0, 0));
        water.MakeContexts(1);
        Vector out;
        water.Eval(out, Vector(5, 5, 5), 0);
        // The texture is already set here, so the zero is due to the missing flag alone.
        EXPECT_EQ(out.z, 0.0f) << "no displacement flag";
        bridge.flags |= VolumeShader::displacementOn;
        water.Eval(out, Vector(5, 5, 5), 0);
        // Texture 1 x multiplier 3 x 10 cells per world unit. The fade has not been set yet and
        // takes nothing away.
        EXPECT_NEAR(out.z, 30.0f, 1e-4);
        // Level 1, band 0.5: full up to 1 world unit, none from 1.5 on.
        water.fade.level = 1.0f;
        water.fade.band = 0.5f;
        // One over the band, kept as a field of its own, so it has to change whenever the band
        // does.
        water.fade.inverseBand = 2.0f;
        const struct {
            float cellZ, weight;
        } cases[] = {{5, 1}, {10, 1}, {12.5f, 0.5f}, {15, 0}, {20, 0}};
        for (const auto& c : cases) {
            water.Eval(out, Vector(5, 5, c.cellZ), 0);
            EXPECT_NEAR(out.z, 30.0f * c.weight, 1e-4) << c.cellZ;
        }
        bridge.flags &= ~VolumeShader::displacementOn;
    });
}

// The shade flag of a geometry instance's hit on the bridge: at once in
// solid and heat-haze mode, else by the ray's cached march record against
// "skiptransp".
TEST_F(KindralMeshTest, TheShadeFlagFollowsTheCachedRayRecord)
{
    WriteFrame();
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        Kindral::KindralRenderer& bridge = Sim().Bridge();
        GlimraUtils::GlimraContext context;
        context.init(renderer.Core().getThreadData(0), &renderer.Core());
        context.cacheStamp = renderer.Core().getThreadData(0)->NewStamp();
        // The records below are stored under the same index 3 and with this context's stamp.
        context.hit.setIndex = 3;
        EXPECT_FALSE(bridge.CachedRayShadeFlag(context)) << "no record";
        const struct {
            float opacity;
            // Two of the opacities are taken relative to the bridge's own threshold, one at half
            // of it and one at twice, so they stay on their sides of it if its default changes.
            bool shaded;
        } cases[] = {{0.5f, true}, {0.5f * bridge.skipTransparency, false}, {2.0f * bridge.skipTransparency, true}};
        for (const auto& c : cases) {
            CGlimraBridge::RayRecord record;
            record.march.opacity = GlimraUtils::Color(c.opacity, c.opacity, c.opacity);
            bridge.StoreRayData(3, context, record, context.cacheStamp);
            EXPECT_EQ(bridge.CachedRayShadeFlag(context), c.shaded) << c.opacity;
        }
        // A record as constructed, whose own answer is "not shaded", as the last check confirms. A
        // true answer in the loop therefore comes from the mode.
        CGlimraBridge::RayRecord clear;
        bridge.StoreRayData(3, context, clear, context.cacheStamp);
        for (uint32_t mode : {uint32_t(VolumeShader::solidMode), uint32_t(VolumeShader::heatHazeOn)}) {
            bridge.flags |= mode;
            EXPECT_TRUE(bridge.CachedRayShadeFlag(context)) << mode;
            // Each mode is taken off again before the next one, so that each is tried by itself
            // and the last check sees neither.
            bridge.flags &= ~mode;
        }
        EXPECT_FALSE(bridge.CachedRayShadeFlag(context));
    });
}

// The liquid through "KindralisSimMesh" into the renderer's "TriangleMesh",
// a node of the scene: a sphere seen from its axis is a disc of the
// projected radius.
class LiquidPictureTest : public KindralMeshTest {
protected:
    void SetUp() override
    {
        KindralMeshTest::SetUp();
        meshPlugin = Make("KindralisSimMesh");
        // Made by the descriptor and not by Make, so the fixture has to give it back to the same
        // descriptor in TearDown.
        triangles = triangleDescriptor.createPlugin();
        Set(meshPlugin, "kindral_sim", Reference(sim));
        Set(meshPlugin, "static_mesh", Reference(triangles));
        const Vector centre = kCentre * float(kCellSize);
        // The camera stands straight in front of the centre along y and at its height, so the
        // sphere's outline is a circle in the middle of the picture.
        scene.camera.Aim(GlimraUtils::DVector(centre.x, centre.y - kDistance, centre.z), centre, Vector(0, 0, 1), 45.0f);
        // The disc is measured by counting lit pixels, so the background must add none.
        scene.background = GlimraUtils::Color(0, 0, 0);
        scene.lights = {&light};
        scene.plugins = {cache, sim, meshPlugin};
        // The node names the mesh plug-in; the triangle mesh is reached through its "static_mesh"
        // parameter.
        scene.nodes = {GlimraUtils::Scene::Node{meshPlugin, GlimraUtils::TraceTransform::Identity(), &material}};
        settings.width = 320;
        settings.height = 240;
    }
    void TearDown() override
    {
        triangleDescriptor.deletePlugin(triangles);
        KindralMeshTest::TearDown();
    }

    // The thread count is the one setting that changes between calls, so two pictures of the same
    // scene can be compared byte for byte.
    GlimraUtils::Image Render(int threads)
    {
        settings.threads = threads;
        return kindraltest::RenderedFrame(scene, settings, &progress);
    }
    static int Lit(const GlimraUtils::Image& image) { return kindraltest::LitPixels(image); }

    static constexpr double kDistance = 6.0;
    GlimraUtils::TriangleMeshDesc triangleDescriptor;
    GlimraUtils::TriangleMeshPlugin* triangles = nullptr;
    GlimraUtils::GlimraPlugin* meshPlugin = nullptr;
    GlimraUtils::NodeMaterial material{GlimraUtils::Color(0.8f, 0.8f, 0.8f)};
    GlimraUtils::PointLight light{GlimraUtils::DVector(1.6, -8.0, 3.0), GlimraUtils::Color(1, 1, 1), 100.0f};
};

TEST_F(LiquidPictureTest, ASphereIsADiscOfItsProjectedSize)
{
    WriteFrame();
    const GlimraUtils::Image one = Render(1);
    // The focal length in pixels: 45 x pi / 360 is half the 45 degree view angle in radians, so f
    // = 320 / (2 x 0.4142), about 386. The angle must match the one given to Aim.
    const double f = settings.width / (2.0 * std::tan(45.0 * kPi / 360.0));
    // The outline is where rays graze the sphere, so the sine, not the tangent, of the half angle
    // is radius over distance. At a ratio of 0.2 that makes r about 78.8 pixels, where f x 0.2
    // would give 77.3.
    const double r = f * std::tan(std::asin(kRadius * kCellSize / kDistance));
    // A disc this large keeps the pixels on its rim a small part of the count: at r = 60 the 2 per
    // cent allowed is about 226 pixels.
    ASSERT_GE(r, 60.0);
    EXPECT_NEAR(Lit(one), kPi * r * r, 0.02 * kPi * r * r);
    // The last instance went with the frame, and the mesh with it.
    auto* plugin = static_cast<Kindral::KindralMeshPlugin*>(meshPlugin);
    EXPECT_EQ(plugin->UseCount(), 0);
    EXPECT_EQ(plugin->Mesh().vertexCount, 0);
    const GlimraUtils::Image eight = Render(8);
    // The sizes must agree before memcmp, which reads the first picture's length from both.
    ASSERT_EQ(eight.pixels.size(), one.pixels.size());
    EXPECT_EQ(0, std::memcmp(eight.pixels.data(), one.pixels.data(), one.pixels.size() * sizeof(one.pixels[0])));
}

TEST_F(LiquidPictureTest, AMeshWithoutVelocitiesLeavesThemUnset)
{
    WriteFrame();
    Render(2);
    EXPECT_EQ(triangles->pluginInterface().getParameter("velocities"), nullptr);
    // Shows that the mesh did reach the triangle plug-in, so the null above is not just the sign
    // of a render without a mesh.
    EXPECT_NE(triangles->pluginInterface().getParameter("vertices"), nullptr);
}

TEST_F(LiquidPictureTest, AMissingSimulatorIsReported)
{
    WriteFrame();
    Set(meshPlugin, "kindral_sim", Reference(nullptr));
    EXPECT_EQ(Lit(Render(1)), 0);
    // A plug-in that exists but is no simulator, unlike the null reference before it; each case
    // has its own message.
    Set(meshPlugin, "kindral_sim", Reference(meshPlugin));
    EXPECT_EQ(Lit(Render(1)), 0);
    bool missing = false, noInterface = false;
    // Read once after both renders. The texts are compared whole, with their line ends, so a
    // change of wording in the plug-in has to be made here too.
    for (const auto& m : progress.Messages()) {
        missing |= m.text == "[KindralGeomPlugin] Kindral simulator not specified for KindralisSimMesh.\n";
        noInterface |= m.text == "[KindralGeomPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n";
    }
    EXPECT_TRUE(missing);
    EXPECT_TRUE(noInterface);
}

// The liquid on its ocean, displaced by the ocean texture: "ocean" 1,
// "displacement" 1 and a "KindralisOceanTex" of its defaults as "displ2",
// seen from above the ocean level.
class OceanDisplacementTest : public LiquidPictureTest {
protected:
    void SetUp() override
    {
        LiquidPictureTest::SetUp();
        oceanTexture = Make("KindralisOceanTex");
        scene.plugins.push_back(oceanTexture);
        // "displacement" itself is left alone here; the tests set it, most of them after taking an
        // undisplaced mesh or picture to compare with.
        Set(sim, "ocean", Int(1));
        Set(sim, "displ2", Reference(oceanTexture));
        Set(sim, "displmul", Number(kMultiplier));
        const Vector centre = kCentre * float(kCellSize);
        scene.camera.Aim(GlimraUtils::DVector(centre.x, centre.y - kDistance, centre.z + 2.0), centre, Vector(0, 0, 1), 45.0f);
        settings.width = 96;
        settings.height = 72;
    }

    // What the displacement at a point in cells must be: the ocean of the
    // texture's defaults at the world point at time 0, on the plane of x and
    // z, its (dx, dy, h) taken y up (h along the world's y); times "displmul"
    // and the fade, which is full up to the ocean level (half the grid's
    // height), none from a fifth of the height above it and linear between.
    // In cells, as the mesher moves its vertices.
    Vector Expected(const Vector& cells, double& fade) const
    {
        const double x = double(cells.x) * kCellSize, z = double(cells.z) * kCellSize;
        Vector o;
        ocean.Eval(o, float(x), float(z), 0.0f);
        const double level = 0.5 * kCells * kCellSize, band = 0.2 * kCells * kCellSize;
        // With a grid height of H the fade at 0.6 H is (0.5 + 0.2 - 0.6) / 0.2 = 0.5. The clamp
        // gives exactly 1 and 0 outside the band, which lets the test count those cases by
        // equality.
        fade = std::clamp((level + band - z) / band, 0.0, 1.0);
        // The multiplied ocean is in world units; dividing by the cell size takes it to cells.
        const double w = fade * kMultiplier / kCellSize;
        return Vector(float(o.x * w), float(o.z * w), float(o.y * w));
    }

    static constexpr float kMultiplier = 0.25f;
    // Stands for the texture plug-in's defaults, so the two have to be changed together.
    const Ocean ocean = kindraltest::DefaultOcean();
    GlimraUtils::GlimraPlugin* oceanTexture = nullptr;
};

TEST_F(OceanDisplacementTest, AtTheVerticesTheCallbackIsTheOceanTimesTheMultiplierAndTheFade)
{
    WriteFrame();
    Set(sim, "left_handed_coord", Int(1));
    // Taken before "displacement" is switched on: these are the points at which the displacement
    // is then evaluated.
    Kindral::KindralMesh still = MeshOf();
    Set(sim, "displacement", Int(1));
    ASSERT_GT(still.vertexCount, 1000);
    const GlimraUtils::Transform toCells = Sim().Frames().transforms[Kindral::NodeFrames::kSimulatorToCells];
    Kindral::KindralMesh displaced;
    int full = 0, partial = 0, none = 0;
    GlimraUtils::GlimraRenderer renderer(scene, settings);
    renderer.RunEvents(0, 0, &progress, [&](int) {
        Kindral::KindralSimInterface* part = Kindral::SimInterfaceOf(sim);
        // Comes before both PrepareWater and the mesh build, within the same frame.
        part->prepareDisplacement(0);
        Kindral::WATER water;
        const IntPoint size(kCells, kCells, kCells);
        ASSERT_TRUE(Sim().PrepareWater(water, &Sim().Bridge(), size, 0.0));
        water.MakeContexts(1);
        // Every seventh vertex is enough of a sample; the tallies below show that it reaches all
        // three parts of the fade.
        for (int v = 0; v < still.vertexCount; v += 7) {
            const Vector cells = toCells.PointTransform(still.positions[v]);
            double fade;
            const Vector want = Expected(cells, fade);
            Vector got;
            water.Eval(got, cells, 0);
            ASSERT_NEAR(got.x, want.x, 1e-5) << v;
            ASSERT_NEAR(got.y, want.y, 1e-5) << v;
            ASSERT_NEAR(got.z, want.z, 1e-5) << v;
            full += fade == 1.0;
            none += fade == 0.0;
            partial += fade > 0.0 && fade < 1.0;
        }
        part->getKindralMesh(displaced);
    });
    EXPECT_GT(full, 100);
    EXPECT_GT(partial, 20);
    EXPECT_GT(none, 20);
    // The mesh carries it: the surface's first vertices, the cube vertices
    // before any subdivision, are moved by it.
    ASSERT_GT(displaced.vertexCount, still.vertexCount);
    // The displaced mesh has more vertices, so the two meshes correspond by index just at the
    // start. The earlier check for more than 1000 vertices covers the 200 read here.
    for (int v = 0; v < 200; ++v) {
        const Vector cells = toCells.PointTransform(still.positions[v]);
        double fade;
        const Vector moved = (displaced.positions[v] - still.positions[v]) / float(kCellSize);
        const Vector want = Expected(cells, fade);
        // The tolerance is ten times that of the direct check, as these values come from
        // differences of float world positions divided by the cell size.
        ASSERT_NEAR(moved.x, want.x, 1e-4) << v;
        ASSERT_NEAR(moved.y, want.y, 1e-4) << v;
        ASSERT_NEAR(moved.z, want.z, 1e-4) << v;
    }
    Free(still);
    Free(displaced);
}

// With a uvw generator the texture keeps the generator's axes per render
// thread, and one render thread's data serves all the mesher's threads:
// they take turns. The identity generator maps as none does.
TEST_F(OceanDisplacementTest, WithAGeneratorTheMeshIsTheSameOnOneAndEightRenderThreads)
{
    WriteFrame();
    Set(sim, "displacement", Int(1));
    const auto prepare = [&] { Kindral::SimInterfaceOf(sim)->prepareDisplacement(0); };
    settings.threads = 1;
    // The reference, built on one thread before any generator is attached.
    Kindral::KindralMesh plain = MeshOf(prepare);
    GlimraUtils::UvwGenDesc generatorDescriptor;
    GlimraUtils::UvwGenPlugin generator(&generatorDescriptor);
    scene.plugins.insert(scene.plugins.begin(), &generator);
    Set(oceanTexture, "uvwgen", Reference(&generator));
    Kindral::KindralMesh one = MeshOf(prepare);
    settings.threads = 8;
    Kindral::KindralMesh eight = MeshOf(prepare);
    // The generator is a local of this test while the texture belongs to the fixture and outlives
    // it, so the reference is taken back here.
    Set(oceanTexture, "uvwgen", Reference(nullptr));
    ASSERT_GT(plain.vertexCount, 0);
    for (const Kindral::KindralMesh* m : {&one, &eight}) {
        ASSERT_EQ(m->vertexCount, plain.vertexCount);
        EXPECT_EQ(0, std::memcmp(m->positions, plain.positions, sizeof(Vector) * size_t(plain.vertexCount)));
    }
    Free(plain);
    Free(one);
    Free(eight);
}

// A progress that asks to stop from its stopAt-th question on.
class StoppingProgress final : public GlimraUtils::MessageOnlyProgress {
public:
    void Message(int, int, const char*, ...) override {}
    // Counts first and compares after, so a stopAt of 1 stops at the very first question. Later
    // questions get the same answer.
    int GetAbort() override { return ++asks >= stopAt ? 1 : 0; }
    int asks = 0;
    int stopAt = INT_MAX;
};

// The displaced ocean with motion builds the surface twice; a stop in either
// build leaves no mesh and nothing allocated.
TEST_F(OceanDisplacementTest, AStopDuringTheOceanGivesNoMesh)
{
    WriteFrame();
    Set(sim, "displacement", Int(1));
    settings.motionBlur = true;
    StoppingProgress stopping;
    int asked = 0;  // by the mesh build alone
    const auto meshStoppedAt = [&](int stopAt) {
        Kindral::KindralMesh mesh;
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        renderer.RunEvents(0, 0, &stopping, [&](int) {
            Kindral::KindralSimInterface* part = Kindral::SimInterfaceOf(sim);
            part->prepareDisplacement(0);
            // Set to zero right before the build, so that questions asked earlier in the frame do
            // not count and stopAt refers to the build's own.
            stopping.asks = 0;
            stopping.stopAt = stopAt;
            part->getKindralMesh(mesh);
            asked = stopping.asks;
            // Lets the rest of the frame run to its end without a stop.
            stopping.stopAt = INT_MAX;
        });
        return mesh;
    };
    Kindral::KindralMesh whole = meshStoppedAt(INT_MAX);
    // Copied because the stopped runs below overwrite asked.
    const int asks = asked;
    ASSERT_GT(whole.vertexCount, 0);
    ASSERT_NE(whole.velocities, nullptr);
    // With at least 21 questions the three stops are distinct: 1, 21 / 4 = 5 and 20.
    ASSERT_GT(asks, 20);
    Free(whole);
    for (const int stopAt : {1, asks / 4, asks - 1}) {
        Kindral::KindralMesh stopped = meshStoppedAt(stopAt);
        // The build asks no further question once it has been told to stop.
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(stopped.vertexCount, 0) << stopAt;
        EXPECT_EQ(stopped.faceCount, 0) << stopAt;
        EXPECT_EQ(stopped.positions, nullptr) << stopAt;
        EXPECT_EQ(stopped.velocities, nullptr) << stopAt;
        Free(stopped);
    }
}

TEST_F(OceanDisplacementTest, TheDisplacedLiquidDiffersAndEveryThreadCountSeesTheSame)
{
    WriteFrame();
    const GlimraUtils::Image flat = Render(1);
    Set(sim, "displacement", Int(1));
    const GlimraUtils::Image one = Render(1);
    ASSERT_EQ(one.pixels.size(), flat.pixels.size());
    int changed = 0;
    for (size_t i = 0; i < one.pixels.size(); ++i)
        changed += std::fabs(one.pixels[i].r + one.pixels[i].g + one.pixels[i].b -
                             (flat.pixels[i].r + flat.pixels[i].g + flat.pixels[i].b)) > 3.0f / 255;
    // At 96 by 72 pixels this asks for more than 691 changed ones.
    EXPECT_GT(changed, int(one.pixels.size() / 10));
    const GlimraUtils::Image eight = Render(8);
    ASSERT_EQ(eight.pixels.size(), one.pixels.size());
    EXPECT_EQ(0, std::memcmp(eight.pixels.data(), one.pixels.data(), one.pixels.size() * sizeof(one.pixels[0])));
    // The pictures are written for viewing when this variable names a directory; without it the
    // test leaves no files.
    const char* out = std::getenv("KINDRALIS_PICTURE_DIR");
    if (out != nullptr) {
        EXPECT_TRUE(GlimraUtils::SavePng(flat, std::string(out) + "/liquid_ocean.png"));
        EXPECT_TRUE(GlimraUtils::SavePng(one, std::string(out) + "/liquid_ocean_displaced.png"));
    }
}

}  // namespace

