// One liquid surface, two plug-ins: frames that kindral_sim writes, shown by
// the host plug-in in the headless host and exported as OBJ, against the
// stand-alone plug-in's mesh of the same frame; and the host's mesh of a
// sphere frame against the sphere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ObjReader.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "foundation/tests/CommandTestSupport.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "render/mesher/tests/MeshFixtures.h"
#include "standalone/library/KindralSimInterface.h"
#include "standalone/library/tests/LibraryTestSupport.h"

namespace {

using GlimraUtils::ObjMesh;
using GlimraUtils::Vector;
using kindraltest::Int;
using kindraltest::Number;
using kindraltest::Reference;
using kindraltest::Text;

constexpr double kPi = 3.14159265358979323846;
// Numbering starts at 0, so the simulation has to write 41 frames to reach this one.
constexpr int kShownFrame = 40;

// Gets the mesh of one cached frame by two routes. HostMesh runs the host as a separate process
// and reads back the OBJ it exports, while StandaloneMesh runs the plug-ins inside the test. Both
// use a surface level of 0.5, without which the meshes could not match.
class HostMeshExport : public kindraltest::LibraryPluginTest {
protected:
    // The host scene that shows frame of the frames at prefix as a mesh and
    // exports it; the OBJ read back.
    ObjMesh HostMesh(const std::string& prefix, int fps, int frame)
    {
        const std::string act = Path("show.act"), obj = Path("host.obj");
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before the host starts.
        std::ofstream(act) << "fps " << fps << "\ncreate KindralSimulator Kindralis\n"
                           << "set Kindralis.simoutput \"" << prefix << "\"\n"
                           << "set Kindralis.rendmode 1\nset Kindralis.showmesh true\nset Kindralis.surflevel 0.5\n"
                           << "time " << frame << "\nexport Kindralis " << obj << " at " << frame << "\n";
        const commandtest::CommandRun run =
            commandtest::RunCommand("XDG_DOCUMENTS_DIR=" + Path("documents") + " " + HEADLESS_HOST + " --plugin " +
                                    KINDRAL2_LIBRARY + " --quiet " + act + " 2>&1");
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        // After a failure the caller goes on with whatever mesh was read.
        EXPECT_EQ(run.exitCode, 0) << run.out;
        ObjMesh mesh;
        std::string error;
        EXPECT_TRUE(GlimraUtils::ReadObj(ylktest::ReadFileText(obj), mesh, error)) << error;
        return mesh;
    }

    // The stand-alone plug-in's mesh of frame of the frames at prefix, with
    // the host's settings (its smoothing default is 0, the stand-alone's 5)
    // and wound as the host winds it.
    Kindral::KindralMesh StandaloneMesh(const std::string& prefix, int ticksPerFrame, int frame)
    {
        GlimraUtils::GlimraPlugin* cache = Make("KindralisCache");
        GlimraUtils::GlimraPlugin* sim = Make("KindralisSim");
        Set(cache, "cache_path", Text(prefix));
        Set(cache, "TPF", Int(ticksPerFrame));
        Set(sim, "cache", Reference(cache));
        Set(sim, "sarg", Int(1));
        Set(sim, "surflevel", Number(0.5));
        Set(sim, "smoothmesh", Int(0));
        Set(sim, "left_handed_coord", Int(1));
        GlimraUtils::Scene scene;
        scene.plugins = {cache, sim};
        GlimraUtils::RenderSettings settings;
        settings.width = 64;
        settings.height = 48;
        // The arrays that getKindralMesh fills belong to the caller, who frees them with delete[].
        Kindral::KindralMesh mesh;
        GlimraUtils::GlimraRenderer renderer(scene, settings);
        // First and last frame are the same, so one frame is run, and the mesh is fetched inside
        // the callback while that frame is being handled.
        renderer.RunEvents(frame, frame, &progress, [&](int) { Kindral::SimInterfaceOf(sim)->getKindralMesh(mesh); });
        return mesh;
    }
};

// Every undirected edge in exactly two faces.
bool Closed(const ObjMesh& mesh)
{
    // Sorting the two ends makes 3-7 and 7-3 one key. A border edge is counted once and fails the
    // test. A mesh without faces would pass, so callers check the face count first.
    std::map<std::pair<int, int>, int> edges;
    for (size_t f = 0; f < mesh.faces.size(); f += 3)
        for (size_t c = 0; c < 3; ++c) {
            const int a = mesh.faces[f + c], b = mesh.faces[f + (c + 1) % 3];
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
    return std::all_of(edges.begin(), edges.end(), [](const auto& edge) { return edge.second == 2; });
}

// The volume a closed mesh encloses: the divergence theorem over its faces.
double EnclosedVolume(const ObjMesh& mesh)
{
    // Sums the signed volumes of the tetrahedra between the origin and each face, a . (b x c) / 6.
    // The face (1,0,0), (0,1,0), (0,0,1) gives 1/6. Faces wound the other way give a negative sum,
    // so comparing with a positive volume also checks the winding.
    double volume = 0.0;
    for (size_t f = 0; f < mesh.faces.size(); f += 3) {
        const Vector& a = mesh.vertices[size_t(mesh.faces[f])];
        const Vector& b = mesh.vertices[size_t(mesh.faces[f + 1])];
        const Vector& c = mesh.vertices[size_t(mesh.faces[f + 2])];
        volume += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                   double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                   double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
                  6.0;
    }
    return volume;
}

TEST_F(HostMeshExport, TheDamBreakExportedByTheHostIsTheStandalonePluginsMesh)
{
    const std::string out = Path("frames");
    const commandtest::CommandRun run =
        commandtest::RunCommand(std::string(KINDRAL_SIM_PATH) + " --scene " + DAMBREAK_SCENE_PATH + " --out " + out +
                                " --frames " + std::to_string(kShownFrame + 1) + " 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string prefix = out + "/dambreak";
    // The scene runs at 200 frames a second, 24 ticks each.
    const ObjMesh host = HostMesh(prefix, 200, kShownFrame);
    Kindral::KindralMesh own = StandaloneMesh(prefix, 24, kShownFrame);
    // These three are fatal because the loops below index both meshes by the stand-alone counts.
    // The lower limit keeps two empty meshes from passing as equal.
    ASSERT_GT(own.faceCount, 1000);
    ASSERT_EQ(int(host.vertices.size()), own.vertexCount);
    ASSERT_EQ(int(host.faces.size()), 3 * own.faceCount);
    // The grid's size in the simulator's object space, where both meshes lie.
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load((prefix + "_" + std::to_string(kShownFrame) + ".ylk").c_str(), true));
    // The stored transform leads from object space to cells. Once inverted, the length of an axis
    // is the size of one cell along it in object units.
    GlimraUtils::Transform cellsToObject = frame.gridTransform;
    ASSERT_TRUE(cellsToObject.MakeInverse());
    float gridSize = 0.0f, cell = cellsToObject.matrix.axis[0].Length();
    for (int axis = 0; axis < 3; ++axis)
        gridSize = std::max(gridSize, cellsToObject.matrix.axis[axis].Length() * float(frame.gridSize[axis]));
    int far = 0;
    float lowX = own.positions[0].x, highX = lowX;
    for (int v = 0; v < own.vertexCount; ++v) {
        // The OBJ carries positions as text, so they are compared within a tolerance: 0.00002 for
        // a grid whose longest side is 2 units.
        far += (host.vertices[size_t(v)] - own.positions[v]).Length() > 1e-5f * gridSize;
        lowX = std::min(lowX, own.positions[v].x);
        highX = std::max(highX, own.positions[v].x);
    }
    EXPECT_EQ(far, 0) << "of " << own.vertexCount << " vertices";
    // Indices are compared in order, so both plug-ins must number the vertices and wind the faces
    // alike.
    EXPECT_TRUE(std::equal(host.faces.begin(), host.faces.end(), own.faces));
    // A surface wider than 20 cells cannot be the untouched column, so the comparison covers
    // liquid that has really moved.
    EXPECT_GT(highX - lowX, 20.0f * cell) << "the surge has left the 16-cell column";
    delete[] own.positions;
    delete[] own.normals;
    delete[] own.velocities;
    delete[] own.faces;
}

TEST_F(HostMeshExport, TheHostsMeshOfASphereFrameIsClosedAndHoldsTheSpheresVolume)
{
    constexpr int kCells = 40;
    constexpr double kRadius = 16.0;
    // Off the cell centres and still inside the grid: in x the sphere spans 3.6 to 35.6 of 40
    // cells. If it touched the border, the surface could not close.
    const Vector centre(19.6f, 20.3f, 19.9f);
    const IntPoint size(kCells, kCells, kCells);
    IFluidCore::VisualData frame;
    frame.gridSize = size;
    frame.time = 0;
    frame.gridTransform = GlimraUtils::Transform(1);
    const std::vector<float> field = meshtest::SampleField(size, [&](double x, double y, double z) {
        const double dx = x - centre.x, dy = y - centre.y, dz = z - centre.z;
        // The field is 0.5 at 16 cells from the centre, which is the host's surface level, and
        // falls by 1 per cell outward, to -0.5 at 17.
        return 0.5 + kRadius - std::sqrt(dx * dx + dy * dy + dz * dz);
    });
    std::vector<int32_t> blob;
    ylktest::AppendRecord(blob, GridChannel::kTemperature, ylktest::Compressed(field, size));
    ylktest::SetBlob(frame, blob);
    // 160 ticks a frame agree with the 30 frames a second given to the host, just as 24 agree with
    // 200 in the test above: both make 4800 ticks a second.
    ASSERT_TRUE(SaveCacheFrame(frame, Path("ball").c_str(), int32_t(GridChannel::Bit(GridChannel::kTemperature)), 160));
    const ObjMesh mesh = HostMesh(Path("ball"), 30, 0);
    // faces holds three indices per triangle, so this asks for more than 1000 triangles.
    ASSERT_GT(mesh.faces.size(), 3000u);
    EXPECT_TRUE(Closed(mesh));
    const double sphere = 4.0 / 3.0 * kPi * kRadius * kRadius * kRadius;
    // The sphere holds about 17157 cells, which leaves the mesh a margin of about 86.
    EXPECT_NEAR(EnclosedVolume(mesh), sphere, 0.005 * sphere);
}

}  // namespace
