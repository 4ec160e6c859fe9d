/*
 * Builds meshes from a hand-made liquid sphere in a 12-cell grid and checks them against geometry
 * worked out in the tests. ShowSphere puts the frame straight into the frame player, StartRender
 * sets the rendering state and forgets the last mesh time, and BuildMesh then fills
 * simulator->mesh. That order matters, because a build for the same time as the last one returns
 * at once. Some tests skip BuildMesh and drive the WATER helper, the velocity sampler or the
 * MeshCache job directly. Grid positions are in cells, mesh vertices in object units, two to a
 * cell.
 */
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/framework/ParamLog.h"
#include "max/simulator/render/MeshBuild.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace {

using GlimraUtils::Vector;
using ylktest::AppendRecord;
using ylktest::Compressed;
using ylktest::SetBlob;

constexpr int kGrid = 12;
// Around a centre of 6 the sphere spans 2.5 to 9.5 on each axis, well inside cells 0 to 11, so its
// surface closes without touching the grid's border.
constexpr float kRadius = 3.5f;
const Vector kCentre(6, 6, 6);
const Vector kVelocity(2.0f, -1.0f, 0.5f);  // cells per second

// Compares exactly, without a tolerance, so it suits expectations whose arithmetic is exact in
// float, such as halves and small whole numbers. A NaN component makes it false.
bool Same(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A constant colour, or where green is a sphere's signed depth at the
// sampled point's mapping coordinates.
class TestMap : public Texmap {
public:
    explicit TestMap(AColor c, bool sphere = false) : colour(c), sphere(sphere) {}
    Class_ID ClassID() override { return Class_ID(0x7E57, 1); }
    AColor EvalColor(ShadeContext& context) override
    {
        if (!sphere)
            return colour;
        // Mapping channel 1 has to carry cell coordinates for this to match kCentre. Green is then
        // 3.5 at the centre, 0 on the surface and negative outside, the same field that ShowSphere
        // writes into a frame.
        const Point3 p = context.UVW(1);
        const Point3 d(p.x - kCentre.x, p.y - kCentre.y, p.z - kCentre.z);
        return AColor(0, kRadius - d.Length(), 0, 1);
    }
    AColor colour;
    bool sphere;
};

class MeshBuildTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        simulator = NewSimulator(L"Sim01", &node);
        for (int id : {simpb::xc, simpb::yc, simpb::zc})
            simulator->SimPB()->SetValue(id, 0, kGrid);
        // Render mode 1 builds a mesh, and sarg 1 takes the surface from the frame, where the
        // texture test sets 0. A surface level of 0 puts the surface at the sphere's radius, since
        // the field changes sign there. The blur multiplier differs from 1 so that leaving it out
        // would change the expected motion.
        simulator->RendPB()->SetValue(rendpb::rendmode, 0, 1);
        simulator->RendPB()->SetValue(rendpb::sarg, 0, 1);
        simulator->RendPB()->SetValue(rendpb::surflevel, 0, 0.0f);
        simulator->RendPB()->SetValue(rendpb::smoothmesh, 0, 0);
        simulator->RendPB()->SetValue(rendpb::mbmult, 0, 1.5f);
    }
    void TearDown() override
    {
        // ShowSphere sets this pointer by hand, so it is cleared by hand too. It has to happen
        // before the base TearDown, while the simulator can still be reached.
        Extender().player.current = nullptr;
        SimulatorFixture::TearDown();
    }
    CSimulator::NodeExtender& Extender() { return simulator->GetNodeExtender(); }
    KindralFrameData& Frame() { return Extender().player.shown; }

    // A liquid sphere moving at kVelocity, two object units a cell, shown at
    // frame time 0.
    void ShowSphere(float nanEvery = 0, float mirror = 1)
    {
        const IntPoint size(kGrid, kGrid, kGrid);
        std::vector<float> liquid, vx, vy, vz;
        // The channels are filled with x running fastest, then y, then z, so cell (x, y, z) lands
        // at index x + 12 * (y + 12 * z).
        for (int z = 0; z < kGrid; ++z)
            for (int y = 0; y < kGrid; ++y)
                for (int x = 0; x < kGrid; ++x) {
                    const Vector d = Vector(float(x), float(y), float(z)) - kCentre;
                    // With nanEvery 5, the cells whose coordinates sum to a multiple of 5 become
                    // NaN. Cell (5, 5, 5) is one of them, well inside the sphere, where the value
                    // would have been about 1.77. The value is cut to an int for the modulo, so
                    // pass 0 for none or a whole number from 1 up.
                    const bool nan = nanEvery > 0 && (x + y + z) % int(nanEvery) == 0;
                    liquid.push_back(nan ? std::numeric_limits<float>::quiet_NaN() : kRadius - d.Length());
                    vx.push_back(kVelocity.x);
                    vy.push_back(kVelocity.y);
                    vz.push_back(kVelocity.z);
                }
        std::vector<int32_t> blob;
        // The liquid's signed depth travels in the temperature channel, which is where the mesh
        // build reads its surface from in these tests.
        AppendRecord(blob, GridChannel::kTemperature, Compressed(liquid, size));
        AppendRecord(blob, GridChannel::kVelocityX, Compressed(vx, size));
        AppendRecord(blob, GridChannel::kVelocityY, Compressed(vy, size));
        AppendRecord(blob, GridChannel::kVelocityZ, Compressed(vz, size));
        Frame().Reset();
        SetBlob(Frame(), blob);
        Frame().gridSize = size;
        // Maps object space to cells: half a cell per unit, then an offset of (1, 2, 3). A mirror
        // of -1 flips the x axis and makes the determinant negative, which reverses the handedness
        // of the grid.
        Frame().gridTransform = GlimraUtils::Transform(
            GlimraUtils::Matrix(Vector(0.5f * mirror, 0, 0), Vector(0, 0.5f, 0), Vector(0, 0, 0.5f)), Vector(1, 2, 3));
        Extender().player.current = &Frame();
        // Blur time is counted from here, so a build at t = 0 shows the sphere unmoved.
        Extender().frameTime = 0;
    }
    void StartRender()
    {
        simulator->flags |= CSimulator::kFlagRendering;
        simulator->flags &= ~uint32_t(CSimulator::kFlagMaterialEditor);
        // Forgetting the last time forces the next BuildMesh to do its work even at a time already
        // built. Tests that change a setting and build again at 0 depend on this.
        simulator->lastMeshTime = TIME_NegInfinity;
    }
    // Object space to cells and back.
    Point3 ToObject(const Vector& cells)
    {
        // MakeInverse works in place, so a copy is inverted and the frame keeps its own transform.
        // The centre (6, 6, 6) becomes ((6 - 1) / 0.5, (6 - 2) / 0.5, (6 - 3) / 0.5) = (10, 8, 6),
        // or x = -10 under the mirror.
        GlimraUtils::Transform inverse = Frame().gridTransform;
        EXPECT_TRUE(inverse.MakeInverse());
        const Vector p = inverse.PointTransform(cells);
        return Point3(p.x, p.y, p.z);
    }
    Vector ObjectCentre()
    {
        const Point3 c = ToObject(kCentre);
        return Vector(c.x, c.y, c.z);
    }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
};

TEST_F(MeshBuildTest, RenderBuildsMeshTheFrameAndMoveItsVerticesForMotionBlur)
{
    ShowSphere();
    StartRender();
    simulator->BuildMesh(0);
    Mesh& mesh = simulator->mesh;
    const int nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
    ASSERT_GT(nv, 100);
    ASSERT_TRUE(mesh.mapSupport(1));
    const std::vector<Point3> atFrame = mesh.verts;
    for (int i = 0; i < nv; ++i) {
        // t at the frame time: blur time 0, the surface where the sphere is.
        const Vector p(atFrame[i].x, atFrame[i].y, atFrame[i].z);
        // The radius of 3.5 cells is 7 object units. The tolerance of half a unit, a quarter of a
        // cell, leaves room for the error of interpolating a curved field between cells.
        EXPECT_NEAR((p - ObjectCentre()).Length(), kRadius * 2.0f, 0.5f);
        EXPECT_EQ(mesh.mapVerts(1)[i], atFrame[i]);
    }
    EXPECT_EQ(mesh.faces[0].smGroup, 1u);
    EXPECT_EQ(mesh.faces[0].flags & EDGE_ALL, EDGE_ALL);

    // The same t again returns at once.
    mesh.verts[0] = Point3(99, 99, 99);
    simulator->BuildMesh(0);
    EXPECT_EQ(mesh.verts[0], Point3(99, 99, 99));
    mesh.verts[0] = atFrame[0];

    // A quarter frame later: same topology, every vertex moved by velocity
    // x mbmult x blur time (in cells, two object units each).
    const TimeValue quarter = Interface::GetTicksPerFrame() / 4;
    simulator->BuildMesh(quarter);
    ASSERT_EQ(mesh.getNumVerts(), nv);
    ASSERT_EQ(mesh.getNumFaces(), nf);
    // There are 4800 ticks in a second, so this is the blur time in seconds. At 160 ticks a frame
    // the quarter is 40 ticks or 1/120 s, and x moves by 2 * 1.5 / 120 * 2 = 0.05 object units.
    const float blur = float(quarter) / 4800.0f;
    const Vector moved = kVelocity * (1.5f * blur * 2.0f);
    for (int i = 0; i < nv; i += 7) {
        EXPECT_NEAR(mesh.verts[i].x - atFrame[i].x, moved.x, 1e-4f);
        EXPECT_NEAR(mesh.verts[i].y - atFrame[i].y, moved.y, 1e-4f);
        EXPECT_NEAR(mesh.verts[i].z - atFrame[i].z, moved.z, 1e-4f);
    }
    CSimulator::MeshCache& cache = simulator->GetMeshCache();
    // The two builds at different times leave one entry each, and the repeated call at 0 adds
    // none. RenderEnd then empties the cache.
    EXPECT_EQ(cache.times.Count(), 2);
    EXPECT_EQ(cache.vertexSets.Count(), 2);
    simulator->RenderEnd(0);
    EXPECT_EQ(cache.basePositions.Count(), 0);
    EXPECT_EQ(cache.vertexSets.Count(), 0);
}

TEST_F(MeshBuildTest, NormalsPointOutOfTheLiquidUnderAMirroringGrid)
{
    for (float mirror : {1.0f, -1.0f}) {
        ShowSphere(0, mirror);
        StartRender();
        simulator->BuildMesh(0);
        Mesh& mesh = simulator->mesh;
        ASSERT_GT(mesh.getNumVerts(), 100);
        int outward = 0;
        for (int i = 0; i < mesh.getNumVerts(); ++i) {
            const Point3 n = mesh.getNormal(i);
            const Point3& v = mesh.verts[i];
            const Vector c = ObjectCentre();
            // The % operator is the dot product, so a vertex counts when its normal points away
            // from the centre. The centre is taken from the current transform because the mirrored
            // pass moves it to the other side of x = 0.
            outward += Point3(v.x - c.x, v.y - c.y, v.z - c.z) % n > 0;
        }
        EXPECT_EQ(outward, mesh.getNumVerts()) << "mirror " << mirror;
    }
}

TEST_F(MeshBuildTest, ModesThatShowNoMeshLeaveItEmpty)
{
    ShowSphere();
    StartRender();
    simulator->BuildMesh(0);
    ASSERT_GT(simulator->mesh.getNumVerts(), 0);
    // A volume render mode.
    simulator->RendPB()->SetValue(rendpb::rendmode, 0, 0);
    // The builds in this test step through 0, 800, 1600 and back to 0, so no call repeats the time
    // before it and returns early with the old mesh.
    simulator->BuildMesh(800);
    EXPECT_EQ(simulator->mesh.getNumVerts(), 0);
    // The viewport with showmesh off: empty, and the frame is not loaded.
    simulator->RendPB()->SetValue(rendpb::rendmode, 0, 1);
    simulator->BuildMesh(1600);
    simulator->flags &= ~uint32_t(CSimulator::kFlagRendering);
    simulator->CommonPB()->SetValue(commonpb::showmesh, 0, 0);
    simulator->BuildMesh(0);
    EXPECT_EQ(simulator->mesh.getNumVerts(), 0);
    EXPECT_EQ(Extender().player.current, &Frame());
}

TEST_F(MeshBuildTest, TheOceanLevelAndTheFinestStepFollowTheSettings)
{
    ShowSphere();
    simulator->RendPB()->SetValue(rendpb::oceanlevel, 0, 25.0f);
    struct Case {
        int renderMode;
        float subdivision;
        float level;
        float finestStep;
    };
    // The level is a percentage of the grid's height: 25% of 12 cells is 3. Mode 1 gets -1000
    // instead, whatever the setting. The finest step is one over the subdivision, so 2 gives 0.5
    // and 4 gives 0.25, while 0 and NaN, which have no usable reciprocal, both give 100.
    for (const Case& c : {Case{1, 2.0f, -1000.0f, 0.5f}, Case{2, 4.0f, 3.0f, 0.25f}, Case{3, 0.0f, 3.0f, 100.0f},
                          Case{2, std::numeric_limits<float>::quiet_NaN(), 3.0f, 100.0f}}) {
        simulator->RendPB()->SetValue(rendpb::meshsubdiv, 0, c.subdivision);
        CSimulator::WATER water;
        water.SetUp(*simulator, Frame().gridSize, Frame().gridTransform, c.renderMode, 0);
        EXPECT_FLOAT_EQ(water.level, c.level) << c.renderMode;
        EXPECT_FLOAT_EQ(water.finestStep, c.finestStep) << c.subdivision;
        EXPECT_EQ(water.extend, 0) << "the build sets the extension";
    }
}

// The viewport's own view from eye towards target, both in object space
// (the node sits at the origin).
void LookFrom(const Point3& eye, const Point3& target)
{
    // Builds a right-handed camera that looks down its own negative z axis, which is why the third
    // row is the reversed view direction. The view must not be parallel to z, or the cross product
    // is zero and there is no right vector to normalise. The viewport wants world to camera, hence
    // the inverse of the finished matrix.
    const Point3 view = Normalize(target - eye);
    const Point3 right = Normalize(view ^ Point3(0, 0, 1));
    Matrix3 camera;
    camera.SetRow(0, right);
    camera.SetRow(1, right ^ view);
    camera.SetRow(2, Point3(-view.x, -view.y, -view.z));
    camera.SetRow(3, eye);
    GetCOREInterface()->GetActiveViewExp().SetAffineTM(Inverse(camera));
}

// Only the Ocean mode extends the surface to the horizon: beyond the grid
// and its margin cell, on the level; Cap computes the same level and stays
// inside.
TEST_F(MeshBuildTest, TheOceanModeExtendsTheSurfaceToTheHorizonOnItsLevel)
{
    ShowSphere();
    simulator->RendPB()->SetValue(rendpb::oceanlevel, 0, 50.0f);
    // In cells: the eye at (6, -20, 15) above the level of 6, looking at
    // the grid's centre on it.
    LookFrom(ToObject(Vector(6, -20, 15)), ToObject(Vector(6, 6, 6)));
    for (int renderMode : {2, 3}) {
        simulator->RendPB()->SetValue(rendpb::rendmode, 0, renderMode);
        // Needed in each pass, as both modes build at time 0 and the second would otherwise return
        // the first one's mesh.
        StartRender();
        simulator->BuildMesh(0);
        const Mesh& mesh = simulator->mesh;
        ASSERT_GT(mesh.getNumVerts(), 100) << renderMode;
        int outside = 0;
        for (const Point3& p : mesh.verts) {
            // Object space to cells: half a cell a unit, offset (1, 2, 3).
            const Vector cells(0.5f * p.x + 1, 0.5f * p.y + 2, 0.5f * p.z + 3);
            // The margin cell makes -1 to 12 the allowed span in x and y, and the extra 0.01
            // absorbs rounding. Height is left out of the test because the extension spreads
            // sideways; the level, 50% of 12 = 6, is checked on the vertices found beyond.
            const bool beyond =
                cells.x < -1.01f || cells.y < -1.01f || cells.x > kGrid + 0.01f || cells.y > kGrid + 0.01f;
            outside += beyond;
            if (beyond) {
                EXPECT_NEAR(cells.z, 6.0f, 1e-3f) << "mode " << renderMode;
            }
        }
        if (renderMode == 2) {
            EXPECT_GT(outside, 100);
        } else {
            EXPECT_EQ(outside, 0);
        }
    }
    // The view belongs to the core interface and not to this test, so the camera is taken out
    // again.
    GetCOREInterface()->GetActiveViewExp().SetAffineTM(Matrix3());
}

// A render's builds hand the render parameters to the render recorder once
// a frame, at the frame's start; viewport builds do not.
TEST_F(MeshBuildTest, RenderBuildsRecordTheRenderParametersOnceAFrame)
{
    // The process id keeps test processes that run at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("meshbuild_record_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    RenderRecorder().Start((folder / "scene_Kindral2_frames" / "rendering").string().c_str());
    ShowSphere();
    StartRender();
    simulator->BuildMesh(0);
    const std::string first = ylktest::ReadFileText(RenderRecorder().FileName());
    EXPECT_TRUE(first.starts_with("_____________________F0\nSim01\n")) << first;
    EXPECT_NE(first.find("\nrendmode=1\n"), std::string::npos);
    EXPECT_NE(first.find("\nmbmult=1.5\n"), std::string::npos);
    // This falls within frame 0, so it must add nothing to the file. The build a whole frame later
    // opens the F1 block, which holds just the parameter that changed, and the viewport build at
    // frame 2 leaves no trace of 3.5.
    simulator->BuildMesh(Interface::GetTicksPerFrame() / 4);
    simulator->RendPB()->SetValue(rendpb::mbmult, 0, 2.5f);
    simulator->BuildMesh(Interface::GetTicksPerFrame());
    simulator->flags &= ~uint32_t(CSimulator::kFlagRendering);
    simulator->CommonPB()->SetValue(commonpb::showmesh, 0, 1);
    simulator->RendPB()->SetValue(rendpb::mbmult, 0, 3.5f);
    simulator->BuildMesh(2 * Interface::GetTicksPerFrame());
    EXPECT_EQ(ylktest::ReadFileText(RenderRecorder().FileName()),
              first + "_____________________F1\nSim01\nmbmult=2.5\n");
    // The recorder is shared beyond this test, so it is restarted without a path before its folder
    // is deleted.
    RenderRecorder().Start(nullptr);
    std::filesystem::remove_all(folder);
}

TEST_F(MeshBuildTest, OutsideTheGridTheVelocityIsTheContainersUnscaledAndWithoutAFrameZero)
{
    ShowSphere();
    simulator->blurMultiplier = 3.0f;
    // The sampler is called here without a BuildMesh, so the test asks for the velocity channels
    // itself.
    Frame().GetChannel(GridChannel::kVelocityX);
    Frame().GetChannel(GridChannel::kVelocityY);
    Frame().GetChannel(GridChannel::kVelocityZ);
    // For (-3, 2, 1) this gives -3 * (0, 1, 0) + 2 * (-1, 0, 0) + (0.5, 0, 0) = (-1.5, -3, 0),
    // with no factor of 3. The point inside the grid gets the cell velocity times 3, (6, -3, 1.5).
    Frame().containerMotion = GlimraUtils::Transform(
        GlimraUtils::Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 0)), Vector(0.5f, 0, 0));
    Vector v;
    simulator->SampleMeshVelocity(v, Vector(-3, 2, 1));
    EXPECT_TRUE(Same(v, Vector(0.5f - 2.0f, -3.0f, 0)));
    simulator->SampleMeshVelocity(v, Vector(3, 2, 1));
    EXPECT_TRUE(Same(v, kVelocity * 3.0f));
    Extender().player.current = nullptr;
    simulator->SampleMeshVelocity(v, Vector(3, 2, 1));
    EXPECT_TRUE(Same(v, Vector(0, 0, 0)));
}

TEST_F(MeshBuildTest, TextureModeMeshesTheSampledGridWithoutAFrameAndTakesNoBlurSamples)
{
    TestMap sphere(AColor(0, 0, 0, 1), true);
    simulator->RendPB()->SetValue(rendpb::sarg, 0, 0);
    simulator->RendPB()->SetValue(rendpb::stex, 0, &sphere);
    StartRender();
    Extender().frameTime = 0;
    simulator->BuildMesh(0);
    Mesh& mesh = simulator->mesh;
    ASSERT_GT(mesh.getNumVerts(), 100);
    const std::vector<Point3> before = mesh.verts;
    for (const Point3& p : before)
        ASSERT_TRUE(Finite(p));
    // A frame-based surface would move at this time. The sampled one has no velocity to follow, so
    // its vertices must stay exactly equal.
    simulator->BuildMesh(Interface::GetTicksPerFrame() / 4);
    EXPECT_EQ(mesh.verts, before);
    // The map is a local variable, so the parameter has to let go of it before the test returns.
    simulator->RendPB()->SetValue(rendpb::stex, 0, static_cast<Texmap*>(nullptr));
}

TEST_F(MeshBuildTest, NanCellsGiveNoNanVertex)
{
    ShowSphere(5);
    StartRender();
    simulator->BuildMesh(0);
    for (const Point3& p : simulator->mesh.verts)
        ASSERT_TRUE(Finite(p));
    for (int i = 0; i < simulator->mesh.getNumNormals(); ++i)
        ASSERT_TRUE(Finite(simulator->mesh.getNormal(i)));
}

TEST_F(MeshBuildTest, DisplacementTurnsTheTexturesColourIntoWorldAxesInCells)
{
    CSimulator::WATER water;
    water.worldToGrid = GlimraUtils::Matrix(Vector(2, 0, 0), Vector(0, 3, 1), Vector(0, 0, 4));
    water.multiplier = 0.5f;
    TestMap grey(AColor(0.5f, 0.5f, 0, 1)), blue(AColor(0, 0, 1, 1));
    // Starts away from zero, so a zero result cannot be a leftover value.
    Vector out(9, 9, 9);
    EXPECT_TRUE(Same(water.Eval(out, Vector(1, 2, 3)), Vector(0, 0, 0))) << "no texture";
    water.displacementTexture = &grey;
    EXPECT_TRUE(Same(water.Eval(out, Vector(1, 2, 3)), Vector(0, 0, 0)));
    water.displacementTexture = &blue;
    const Vector& u = water.worldToGrid.axis[0];
    const Vector& v = water.worldToGrid.axis[1];
    const Vector& w = water.worldToGrid.axis[2];
    // Red and green are signed around 0.5, so 0 counts as -1, while blue counts from 0 as it
    // stands. Blue (0, 0, 1) times the multiplier 0.5 gives -0.5, -0.5 and 0.5 along the three
    // axes: (-1, 0, 0) + (0, -1.5, -0.5) + (0, 0, 2) = (-1, -1.5, 1.5).
    EXPECT_TRUE(Same(water.Eval(out, Vector(1, 2, 3)), w * 0.5f - u * 0.5f - v * 0.5f));
}

TEST_F(MeshBuildTest, TheMeshCacheJobMatchesASerialLoopOnOneAndEightThreads)
{
    ShowSphere();
    simulator->blurMultiplier = 1.5f;
    for (int c = GridChannel::kVelocityX; c <= GridChannel::kVelocityZ; ++c)
        Frame().GetChannel(c);
    const int n = 1000;
    std::vector<Point3> serial;
    for (int threads : {1, 8}) {
        CSimulator::MeshCache cache(*simulator);
        simulator->mesh.setNumVerts(n);
        cache.basePositions.SetCount(n);
        // The periods 17, 13 and 11 share no factor and repeat together only after 2431 steps, so
        // all 1000 positions differ and a result written to the wrong slot shows up. With x from
        // -2 to 14, points outside the grid are covered too.
        for (int i = 0; i < n; ++i)
            cache.basePositions[i] = Vector(float(i % 17) - 2.0f, float(i % 13) * 0.9f, float(i % 11) * 1.1f);
        cache.vertexSets.AddItem()->SetCount(n);
        cache.velocityStep = 0.01f;
        // Filled in the first pass only, so both thread counts are held to the same reference.
        // Vertex 3 starts at (1, 2.7, 3.3), moves by (3, -1.5, 0.75) * 0.01 to (1.03, 2.685,
        // 3.3075) and ends near (0.06, 1.37, 0.615) in object space.
        if (serial.empty())
            for (int i = 0; i < n; ++i) {
                Vector v;
                const Vector p = cache.basePositions[i];
                serial.push_back(ToObject(p + simulator->SampleMeshVelocity(v, p) * 0.01f));
            }
        cache.Start(threads);
        ASSERT_EQ(cache.threadCount, threads);
        cache.Split(n);
        cache.Run(0, nullptr);
        for (int i = 0; i < n; ++i) {
            // Equality is exact: how the vertices are shared out among threads must not alter a
            // single bit of rounding. The job writes both the newest vertex set and the mesh
            // itself.
            ASSERT_EQ((*cache.vertexSets.Last())[i], serial[size_t(i)]) << threads << " threads, vertex " << i;
            ASSERT_EQ(simulator->mesh.verts[size_t(i)], serial[size_t(i)]);
        }
    }
}

}  // namespace
