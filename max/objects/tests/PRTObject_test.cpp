/*
 * Tests an object that plays numbered PRT particle files as a host's particle system, from the
 * name of a frame's file to the rollout. The fixture gives each test a folder of its own, into
 * which small files are written; one is picked through the filesrc parameter and the object's
 * PRTSystem is updated for a node and a time. Parameters such as usetm, velmult and prvlimit then
 * decide what the queries, the viewport drawing and the bounding boxes give back. The loaded frame
 * stays in the object between calls, so the order of updates within a test matters.
 */
#include "max/objects/PRTObject.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/Utf.h"
#include "foundation/prt/tests/PrtTestSupport.h"
#include "max/framework/ModuleHandle.h"
#include "max/objects/PRTFrameName.h"
#include "max/resources/RolloutLayouts.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

namespace fs = std::filesystem;
using PrtIO::kFloat32;

// The width of the digits is a minimum: 7 fills 0042 up to 0007, while 12345 needs five digits and
// gets them. A minus sign is not counted, so -3 becomes -0003. Without digits the width is zero: 5
// is simply appended and frame 0 adds nothing.
TEST(PRTFrameName, ReplacesTheDigitsBeforeTheExtensionByTheFramePaddedToTheirWidth)
{
    const struct {
        const char* picked;
        int frame;
        const char* name;
    } cases[] = {
        {"/seq/p_0042.prt", 7, "/seq/p_0007.prt"},
        {"/seq/p_0042.prt", 12345, "/seq/p_12345.prt"},
        {"C:\\seq\\p_0042.prt", -3, "C:\\seq\\p_-0003.prt"},
        {"particles.prt", 5, "particles5.prt"},
        {"particles.prt", 0, "particles.prt"},
        {"cache12", 3, "cache03"},
        // Ten digits and more are a width like any other.
        {"/seq/p_123456789012.prt", 7, "/seq/p_000000000007.prt"},
        {"/seq/p_123456789012.prt", 2147483647, "/seq/p_002147483647.prt"},
        // A dot in a folder starts no extension of the file.
        {"/shots/v1.2/cache12", 3, "/shots/v1.2/cache03"},
        {"C:\\shots\\v1.2\\cache", 4, "C:\\shots\\v1.2\\cache4"},
        {"/seq/007.prt", 8, "/seq/008.prt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PRTFrameName(c.picked, c.frame), c.name) << c.picked << " at " << c.frame;
}

// Seven floats in a row, 28 bytes. WriteParticles copies this memory straight into the file's
// records, so the order of the fields must agree with the channel offsets 0, 12 and 24 given
// there.
struct Particle {
    float position[3];
    float velocity[3];
    float size;
};

// A PRT file of the particles; without sizes it has no "Size" channel.
void WriteParticles(const fs::path& path, const std::vector<Particle>& particles, bool sizes = true)
{
    std::vector<prttest::Definition> definitions = {{"Position", kFloat32, 3, 0}, {"Velocity", kFloat32, 3, 12}};
    if (sizes)
        definitions.push_back({"Size", kFloat32, 1, 24});
    // Without sizes a record is the first 24 bytes of a Particle, its position and velocity. The
    // copy below then leaves the size out while still stepping through the vector by whole
    // particles.
    const size_t record = sizes ? sizeof(Particle) : 24;
    prttest::Bytes records(particles.size() * record);
    for (size_t i = 0; i < particles.size(); ++i)
        std::memcpy(records.data() + i * record, &particles[i], record);
    const prttest::Bytes file = prttest::CraftFile(int64_t(particles.size()), definitions, records);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a test reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// n particles along x from 10 to 20, at y = 1 and z = 2.
std::vector<Particle> Row(int n)
{
    std::vector<Particle> particles(static_cast<size_t>(n));
    // Both ends are included: Row(11) gives x = 10, 11 and so on to 20. A single particle stands
    // at 10; dividing by 1 there avoids 0 / 0.
    for (int i = 0; i < n; ++i)
        particles[size_t(i)] = {{10.0f + 10.0f * float(i) / float(n > 1 ? n - 1 : 1), 1, 2}, {1, 0, 0}, 0.5f};
    return particles;
}

class PRTObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files. What an earlier run with the same name left behind is removed first.
        folder = fs::temp_directory_path() / ("prtobject_" + std::to_string(getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // The node stands away from the origin so that local and world space give different
        // numbers: a particle at x = 10 in the file is at 110 through the node.
        Matrix3 moved;
        moved.SetTrans(Point3(100, 0, 0));
        node.SetNodeTM(0, moved);
    }
    void TearDown() override { fs::remove_all(folder); }

    void Pick(const fs::path& path) { block()->SetValue(PRTObject::filesrc, 0, Utf8ToWide(path.string())); }
    IParamBlock2* block() { return object.GetParamBlock(0); }
    static TimeValue Frame(int frame) { return frame * Interface::GetTicksPerFrame(); }
    // The system as the host reaches it.
    PRTObject::PRTSystem& System()
    {
        // The interface is handed out as a ParticleObject, so the pointer goes back to that type
        // first and only then down to PRTSystem, which has more than one interface base.
        return *static_cast<PRTObject::PRTSystem*>(static_cast<ParticleObject*>(object.GetInterface(I_PARTICLEOBJ)));
    }
    std::string Current() { return static_cast<const char*>(System().CurrentFileName()); }

    fs::path folder;
    INode node{1, L"PRT"};
    PRTObject object;
};

TEST_F(PRTObjectTest, PlaysTheSequenceReadingEachFrameOnce)
{
    WriteParticles(folder / "p_0001.prt", Row(3));
    WriteParticles(folder / "p_0002.prt", Row(5));
    Pick(folder / "p_0001.prt");
    PRTObject::PRTSystem& system = System();
    // The return value tells whether the frame changed. Frame 2 turns the picked p_0001 into
    // p_0002, and one tick later the time still falls in frame 2, so nothing is read.
    EXPECT_TRUE(system.UpdateParticles(&node, Frame(2)));
    EXPECT_EQ(Current(), (folder / "p_0002.prt").string());
    EXPECT_EQ(system.NumParticles(), 5);
    EXPECT_FALSE(system.UpdateParticles(&node, Frame(2) + 1)) << "the same frame is not read again";
    EXPECT_TRUE(system.UpdateParticles(&node, Frame(1)));
    EXPECT_EQ(system.NumParticles(), 3);
}

TEST_F(PRTObjectTest, AMissingFileLoadsNothingAndIsNotRetriedUntilTheNameChanges)
{
    WriteParticles(folder / "p_0001.prt", Row(3));
    Pick(folder / "p_0001.prt");
    PRTObject::PRTSystem& system = System();
    ASSERT_TRUE(system.UpdateParticles(&node, Frame(1)));
    // A missing file counts as a change too: the update returns true and leaves no particles.
    // Queries for index 0 must then still answer, with zero vectors and the fallback size 0.01.
    EXPECT_TRUE(system.UpdateParticles(&node, Frame(4)));
    EXPECT_EQ(system.NumParticles(), 0) << "the last frame goes with a missing one";
    EXPECT_EQ(system.ParticlePosition(0, 0), Point3(0, 0, 0));
    EXPECT_EQ(system.ParticleVelocity(0, 0), Point3(0, 0, 0));
    EXPECT_FLOAT_EQ(system.ParticleSize(0, 0), 0.01f);

    // The file now exists, but the name is the one last tried, so the update does nothing. Going
    // to frame 1 changes the name, and coming back to frame 4 makes a new attempt that finds the
    // two particles.
    WriteParticles(folder / "p_0004.prt", Row(2));
    EXPECT_FALSE(system.UpdateParticles(&node, Frame(4)));
    EXPECT_EQ(system.NumParticles(), 0);
    system.UpdateParticles(&node, Frame(1));
    EXPECT_TRUE(system.UpdateParticles(&node, Frame(4)));
    EXPECT_EQ(system.NumParticles(), 2);

    block()->SetValue(PRTObject::filesrc, 0, std::wstring());
    EXPECT_FALSE(system.UpdateParticles(&node, Frame(1))) << "an empty name keeps the frame";
    EXPECT_EQ(system.NumParticles(), 2);
}

TEST_F(PRTObjectTest, ParticlesFollowTheNodeOnlyInLocalSpace)
{
    std::vector<Particle> particles = {{{1, 2, 3}, {4, 5, 6}, 0.25f}};
    WriteParticles(folder / "local.prt", particles);
    WriteParticles(folder / "nosize.prt", particles, false);
    // A quarter turn about z and a move: x -> y, y -> -x.
    Matrix3 turned;
    // With row vectors (1, 2, 3) becomes 1 * (0, 1, 0) + 2 * (-1, 0, 0) + (0, 0, 3) + (100, 0, 0)
    // = (98, 1, 3). The velocity (4, 5, 6) turns to (-5, 4, 6) without the move and doubles
    // through velmult.
    turned.SetRow(0, Point3(0, 1, 0));
    turned.SetRow(1, Point3(-1, 0, 0));
    turned.SetTrans(Point3(100, 0, 0));
    node.SetNodeTM(0, turned);
    block()->SetValue(PRTObject::velmult, 0, 2.0f);
    PRTObject::PRTSystem& system = System();
    // The name has no digits, so only frame 0 maps to the file itself; at frame 5 the object would
    // look for local5.prt.
    Pick(folder / "local.prt");
    system.UpdateParticles(&node, 0);
    EXPECT_EQ(system.ParticlePosition(0, 0), Point3(98, 1, 3));
    EXPECT_EQ(system.ParticleVelocity(0, 0), Point3(-10, 8, 12)) << "turned and scaled, never moved";
    EXPECT_FLOAT_EQ(system.ParticleSize(0, 0), 0.25f);

    // With usetm off the node no longer counts and the file's position comes back as it is, but
    // velmult still doubles the velocity.
    block()->SetValue(PRTObject::usetm, 0, 0);
    system.UpdateParticles(&node, 0);
    EXPECT_EQ(system.ParticlePosition(0, 0), Point3(1, 2, 3));
    EXPECT_EQ(system.ParticleVelocity(0, 0), Point3(8, 10, 12));

    Pick(folder / "nosize.prt");
    system.UpdateParticles(&node, 0);
    ASSERT_EQ(system.NumParticles(), 1);
    EXPECT_FLOAT_EQ(system.ParticleSize(0, 0), 0.01f);
}

TEST_F(PRTObjectTest, AnswersTheHostsParticleInterfaces)
{
    EXPECT_EQ(object.GetInterface(ULONG(4304)), static_cast<ParticleObject*>(&System()));
    EXPECT_EQ(object.GetInterface(PARTICLEOBJECTEXT_INTERFACE), static_cast<IParticleObjectExt*>(&System()));
    EXPECT_EQ(object.GetInterface(ULONG(4305)), nullptr);
    EXPECT_EQ(System().Eval(0).obj, nullptr);
    // The object's descriptor has to stay at index 12 of the module's list; moving it breaks this
    // check.
    ClassDesc* descriptor = ClassDescriptorAt(12);
    ASSERT_EQ(descriptor, object.GetDescriptor());
    EXPECT_EQ(descriptor->SuperClassID(), SClass_ID(0x50));
    EXPECT_EQ(descriptor->ClassID(), Class_ID(0x69734A93, 0x453B3A98));
    // Create's result is taken as an Animatable before the dynamic cast checks its real type. The
    // test owns the new object and deletes it through that base.
    auto* made = static_cast<Animatable*>(descriptor->Create(0));
    ASSERT_NE(dynamic_cast<PRTObject*>(made), nullptr);
    delete made;
}

TEST_F(PRTObjectTest, PreviewsPrvlimitThousandsOfTheParticlesInTheNodesColour)
{
    WriteParticles(folder / "many.prt", Row(100000));
    Pick(folder / "many.prt");
    // The limit counts in thousands: 10 allows 10000 of the 100000 particles, a fraction of 0.1.
    block()->SetValue(PRTObject::prvlimit, 0, 10);
    // The colour holds red in its lowest byte, so this is red 0x99, green 0x66 and blue 0x33,
    // while a batched point stores blue first.
    node.SetWireColor(0x00336699);
    ViewExp view(1.0f, 4096);
    const GraphicsWindow& window = *view.getGW();
    EXPECT_EQ(object.Display(0, &node, &view, 0), 0);
    EXPECT_FLOAT_EQ(object.PreviewFraction(), 0.1f);
    ASSERT_EQ(window.BatchedPoints().size(), 10000u);
    const GraphicsWindow::BatchedPoint& first = window.BatchedPoints().front();
    EXPECT_EQ(first.position, Point3(110, 1, 2)) << "local space particles follow the node";
    EXPECT_EQ(first.bgra[0], 0x33);
    EXPECT_EQ(first.bgra[2], 0x99);
    EXPECT_EQ(window.Polylines().size(), 12u) << "the icon's faces";

    node.SetSelected(1);
    // A second view starts without points, so what it holds comes from the selected drawing alone.
    // Selection replaces the wire colour: green reads 0xFF instead of 0x66.
    ViewExp selectedView(1.0f, 4096);
    const GraphicsWindow& selected = *selectedView.getGW();
    object.Display(0, &node, &selectedView, 0);
    ASSERT_FALSE(selected.BatchedPoints().empty());
    EXPECT_EQ(selected.BatchedPoints().front().bgra[1], 0xFF);
}

TEST_F(PRTObjectTest, WithoutAPreviewLimitOnlyTheIconIsShownAndNothingLoaded)
{
    WriteParticles(folder / "p_0000.prt", Row(10));
    Pick(folder / "p_0000.prt");
    // The file for frame 0 exists, so the empty current name at the end shows that neither drawing
    // nor the two box queries tried to load it.
    block()->SetValue(PRTObject::prvlimit, 0, 0);
    ViewExp view(1.0f, 64);
    const GraphicsWindow& window = *view.getGW();
    object.Display(0, &node, &view, 0);
    Box3 box;
    object.GetWorldBoundBox(0, &node, &view, box);
    object.GetLocalBoundBox(0, &node, &view, box);
    EXPECT_TRUE(window.BatchedPoints().empty());
    EXPECT_EQ(window.Polylines().size(), 12u);
    EXPECT_EQ(Current(), "");
}

TEST_F(PRTObjectTest, TheParticlesEnlargeTheLocalBoxInLocalSpaceAndTheWorldBoxInWorldSpace)
{
    WriteParticles(folder / "row.prt", Row(11));
    Pick(folder / "row.prt");
    block()->SetValue(PRTObject::iconsize, 0, 2.0f);
    // The node stands at x = 100; the icon spans -1 to 1, the file's
    // particles 10 to 20 in x. Run in order: the last case lives on what
    // the earlier ones loaded.
    const struct {
        int usetm, prvlimit;
        Point3 localMax, worldMin, worldMax;
        const char* why;
    } cases[] = {
        {1, 100, {20, 1, 2}, {99, -1, 0}, {120, 1, 2}, "local space: the local box through the node"},
        {0, 100, {1, 1, 2}, {10, -1, 0}, {101, 1, 2}, "world space: the particles where the file has them"},
        {0, 0, {1, 1, 2}, {99, -1, 0}, {101, 1, 2}, "without a preview a local query forgets the particles"},
    };
    for (const auto& c : cases) {
        block()->SetValue(PRTObject::usetm, 0, c.usetm);
        block()->SetValue(PRTObject::prvlimit, 0, c.prvlimit);
        Box3 local, world;
        // The local box is asked for first. In the last case this query is what drops the
        // particles, so the world box after it holds the icon alone, from 99 to 101.
        object.GetLocalBoundBox(0, &node, nullptr, local);
        object.GetWorldBoundBox(0, &node, nullptr, world);
        EXPECT_EQ(local.pmin, Point3(-1, -1, 0)) << c.why;
        EXPECT_EQ(local.pmax, c.localMax) << c.why;
        EXPECT_EQ(world.pmin, c.worldMin) << c.why;
        EXPECT_EQ(world.pmax, c.worldMax) << c.why;
    }
}

TEST_F(PRTObjectTest, TheIconIsAFanOfTwelveFacesBuiltOncePerSize)
{
    block()->SetValue(PRTObject::iconsize, 0, 10.0f);
    object.BuildMesh(0);
    ASSERT_EQ(object.mesh.verts.size(), 25u);
    ASSERT_EQ(object.mesh.faces.size(), 12u);
    EXPECT_EQ(object.mesh.verts[0], Point3(0, 0, 0.5f));
    // Vertex 0 is the hub, and each face has two rim vertices of its own: face 0 uses 2 and 1,
    // face 11 uses 24 and 23. The rim's radius is half the icon size, hence 25 for its square, and
    // odd faces are lifted by the full size.
    for (int k = 0; k < 12; ++k) {
        const Face& face = object.mesh.faces[size_t(k)];
        EXPECT_EQ(face.v[0], 0u);
        EXPECT_EQ(face.v[1], DWORD(2 * k + 2));
        EXPECT_EQ(face.v[2], DWORD(2 * k + 1));
        EXPECT_EQ(face.flags, EDGE_ALL);
        for (int j = 1; j <= 2; ++j) {
            const Point3& p = object.mesh.verts[size_t(2 * k + j)];
            EXPECT_NEAR(p.x * p.x + p.y * p.y, 25.0f, 1e-4f);
            EXPECT_EQ(p.z, k % 2 == 0 ? 0.0f : 10.0f);
        }
    }
    EXPECT_NEAR(object.mesh.verts[2].x, 5.0f * 0.5f, 1e-5f) << "30 degrees on";

    // The moved hub serves as a mark: it survives as long as the mesh is kept and vanishes with a
    // rebuild. The hub's height stays 0.5 at size 20, so it does not scale.
    object.mesh.verts[0] = Point3(7, 7, 7);
    block()->SetValue(PRTObject::iconsize, 0, 10.0f);
    object.BuildMesh(0);
    EXPECT_EQ(object.mesh.verts[0], Point3(7, 7, 7)) << "10 to 10 keeps the mesh";
    block()->SetValue(PRTObject::iconsize, 0, 20.0f);
    object.BuildMesh(0);
    EXPECT_EQ(object.mesh.verts[0], Point3(0, 0, 0.5f));
}

TEST_F(PRTObjectTest, TheRolloutShowsTheFileAndTheParticleCount)
{
    // The layouts have to be registered before the rollout opens, since its dialog is made from
    // one of them.
    RegisterRolloutLayouts(GetModuleHandleOfPlugin());
    WriteParticles(folder / "count.prt", Row(123456));
    Pick(folder / "count.prt");
    Interface& core = *GetCOREInterface();
    object.BeginEditParams(&core, 0, nullptr);
    IParamMap2* map = object.CommandPanelMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->dialogTemplate, 146);
    auto text = [&](int id) {
        wchar_t buffer[260] = L"";
        GetWindowTextW(GetDlgItem(map->GetHWnd(), id), buffer, 260);
        return WideToUtf8(buffer);
    };
    EXPECT_EQ(text(PRTObject::kFileButton), (folder / "count.prt").string());
    EXPECT_EQ(text(PRTObject::kCountLabel), "0");
    // The update itself refreshes the open rollout; the count is shown with a space between the
    // thousands.
    System().UpdateParticles(&node, 0);
    EXPECT_EQ(text(PRTObject::kCountLabel), "123 456");

    Pick(folder / "other.prt");
    EXPECT_EQ(text(PRTObject::kFileButton), (folder / "other.prt").string());

    // The button picks the file through the file dialog; a cancel keeps it.
    FileDialogs::Clear();
    // Just one answer is queued. The first click uses it up, and the second finds none and counts
    // as a cancel, though its dialog is still recorded as shown.
    FileDialogs::QueueAnswer((folder / "picked_0001.prt").wstring());
    SendMessageW(GetDlgItem(map->GetHWnd(), PRTObject::kFileButton), BM_CLICK, 0, 0);
    EXPECT_EQ(block()->GetStr(PRTObject::filesrc, 0), (folder / "picked_0001.prt").wstring());
    EXPECT_EQ(text(PRTObject::kFileButton), (folder / "picked_0001.prt").string());
    SendMessageW(GetDlgItem(map->GetHWnd(), PRTObject::kFileButton), BM_CLICK, 0, 0);
    EXPECT_EQ(block()->GetStr(PRTObject::filesrc, 0), (folder / "picked_0001.prt").wstring());
    const std::vector<FileDialogs::Shown> shown = FileDialogs::TakeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].open);
    EXPECT_EQ(shown[0].filter, (std::vector<std::wstring>{L"Krakatoa(*.prt)", L"*.prt", L"All", L"*.*"}));
    object.EndEditParams(&core, 0, nullptr);
    Pick(folder / "closed.prt");  // reaches no rollout
}

}  // namespace
