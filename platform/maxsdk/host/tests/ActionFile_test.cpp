/*
 * Tests the action-file language from its text to its effects: scripts run through ActionRunner
 * against a real Interface, and the tests then read the scene, the output stream, the error text
 * or the files on disk. A small Lamp class is registered beside the built-in ones to give the
 * parameter actions a block with many types. The scene lives in the fixture's Interface and lasts
 * from one Run to the next within a test. Message boxes, file dialogs and notifications are
 * reached through global calls instead, so tests that use them clear or unregister them.
 */
#include "platform/maxsdk/host/ActionFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/tests/FreshFolder.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

// Refuses values above 10, which gives the tests a parameter whose set can fail: 10 passes and 11
// is refused. It reads the float member of the value, so it suits float parameters such as power.
class AtMostTen : public PBValidator {
public:
    bool Validate(PB2Value& value, ReferenceMaker*, ParamID, int) override { return value.f <= 10; }
};
AtMostTen atMostTen;

// One parameter for each type the set, add and expect actions must parse. The ids matter as well
// as the names: the node table test reads the table through id 7.
const ParamBlockDesc2 lampBlock(0, L"Lamp PB", nullptr, 0, nullptr,
                                {{1, L"power", TYPE_FLOAT, PB2Value::Float(1), 0, 10, 0, nullptr, &atMostTen},
                                 {2, L"rings", TYPE_INT, PB2Value::Int(3)},
                                 {3, L"colour", TYPE_POINT3, PB2Value::Point({1, 1, 1})},
                                 {4, L"on", TYPE_BOOL, PB2Value::Int(1)},
                                 {5, L"label", TYPE_STRING, PB2Value::Str(L"")},
                                 {6, L"target", TYPE_INODE, PB2Value()},
                                 {7, L"lit", TYPE_INODE_TAB, PB2Value()}});

// A light whose whole content is its parameter block. Its class and superclass ids must match
// those LampDesc gives, since the two describe the same class.
class Lamp : public SimpleObject2 {
public:
    Lamp() { MakeParamBlock(lampBlock); }
    Class_ID ClassID() override { return Class_ID(0x4C41, 0x4D50); }
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
};

class LampDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The pointer leaves as Animatable and must be taken back as Animatable; a void pointer made
    // from another base could address a different part of the object.
    void* Create(int) override { return static_cast<Animatable*>(new Lamp); }
    const wchar_t* ClassName() override { return L"Lamp"; }
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x4C41, 0x4D50); }
    const wchar_t* Category() override { return L"Tests"; }
};
LampDesc lampDesc;

// Gives each test its own Interface, output and error, so scenes do not leak between tests. Within
// a test they persist, and out keeps gathering text over several runs.
class ActionFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBuiltinClasses(core.GetClassDirectory());
        core.GetClassDirectory().AddClass(&lampDesc);
        // The message boxes are not part of the fixture's Interface, so those left by an earlier
        // test are dropped here.
        MessageBoxes::Clear();
    }
    // Makes a new runner per call, so what carries over between calls lies in core, not in the
    // runner. The name scene.act has no folder; it appears in the expected errors and gives the
    // render test its picture name.
    bool Run(const std::string& text) { return ActionRunner(core, out).Run(text, "scene.act", error); }

    Interface core;
    std::ostringstream out;
    std::string error;
};

TEST_F(ActionFileTest, ActionsBuildAndCheckAScene)
{
    // The script also mixes line forms on purpose: a whole-line comment, a trailing comment, a
    // blank line, a quoted name with a space and one line ending in CR LF.
    ASSERT_TRUE(Run("# a comment\n"
                    "create Box \"Box 001\"\r\n"
                    "create Sphere Ball   # trailing comment\n"
                    "\n"
                    "rename Ball Moon\n"
                    "prop Moon KVQ_Solid true\n"
                    "time 2\n"
                    "move Moon 1 2.5 -3\n"
                    "select Moon\n"
                    "expect nodes 2\n"
                    "expect node \"Box 001\"\n"
                    "expect prop Moon KVQ_Solid true\n"
                    "dump\n"))
        << error;
    // Frames become ticks at 160 each, so time 2 is 320.
    EXPECT_EQ(core.GetTime(), 320);
    // The renamed node still has handle 2, so a rename changes the name and not the node's
    // identity.
    EXPECT_EQ(out.str(), "Box 001 handle 1 class 0x4b480001 0x0 at 0 0 0\n"
                         "Moon handle 2 class 0x4b480002 0x0 at 1 2.5 -3 selected\n");
}

TEST_F(ActionFileTest, BackgroundSetsTheColourRendersShowWhereNothingIsHit)
{
    ASSERT_TRUE(Run("background 1 0.5 0\n")) << error;
    const GlimraUtils::Color shown = core.GetBackGround();
    // The colour is copied and the background set to black before the checks, so a failing check
    // does not leave the changed colour behind.
    core.SetBackGround(GlimraUtils::Color(0, 0, 0));
    EXPECT_EQ(shown.r, 1.0f);
    EXPECT_EQ(shown.g, 0.5f);
    EXPECT_EQ(shown.b, 0.0f);
}

TEST_F(ActionFileTest, ABadActionStopsWithItsFileAndLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Each error carries the line of the failing action, counted from 1. Columns count bytes, also
    // from 1: in the line with the accented letter, c, a and f take 1 to 3, the two-byte letter 4
    // and 5, the space 6, and the stray 0xc3 is at 7. The two-byte letter itself is accepted as
    // text. The frame 99999999999 is refused because it exceeds a 32-bit int.
    for (Case c : {
             Case{"create Box a\nfly a\ncreate Box b\n", "scene.act:2: unknown action fly"},
             Case{"create Teapot t\n", "scene.act:1: unknown class Teapot"},
             Case{"create Box a\ncreate Box a\n", "scene.act:2: a node named a exists"},
             Case{"move nobody 1 2 3\n", "scene.act:1: no node named nobody"},
             Case{"create Box a\nmove a 1 x 3\n", "scene.act:2: not a number: x"},
             Case{"create Box a\nmove a 1 inf 3\n", "scene.act:2: not a finite number: inf"},
             Case{"time 99999999999\n", "scene.act:1: not a frame: 99999999999"},
             Case{"prop \"open\n", "scene.act:1: unterminated quote"},
             Case{"create Box a\nfly\x01\xff\n", "scene.act:2: not a line of text: byte 0x01 at column 4"},
             Case{"caf\xc3\xa9 \xc3(\n", "scene.act:1: not a line of text: byte 0xc3 at column 7"},
             Case{"expect nodes 3\n", "scene.act:1: expected 3 nodes, found 0"},
             Case{"expect message Hello\n", "scene.act:1: no message box was shown"},
             Case{"rename\n", "scene.act:1: usage: rename NODE NEW"},
             Case{"create Lamp l\nset l.power 11\n", "scene.act:2: the parameter refused 11"},
             Case{"create Lamp l\nset l.glow 1\n", "scene.act:2: node l has no parameter glow"},
             Case{"create Box b\nset b.power 1\n", "scene.act:2: node b has no parameter power"},
             Case{"create Lamp l\nset l 1\n", "scene.act:2: not NODE.param: l"},
             Case{"create Lamp l\nset l.colour [1,2]\n", "scene.act:2: not a point [x,y,z]: [1,2]"},
             Case{"create Lamp l\nset l.on maybe\n", "scene.act:2: not true or false: maybe"},
             Case{"create Lamp l\nset l.target nobody\n", "scene.act:2: no node named nobody"},
             Case{"create Lamp l\nset l.rings 2 on 3\n", "scene.act:2: usage: ... [at FRAME]"},
             Case{"create Lamp l\nexpect param l.rings 4\n", "scene.act:2: l.rings is 3, not 4"},
             Case{"open /nonexistent/a.scene\n",
                  "scene.act:1: /nonexistent/a.scene: cannot open the scene: No such file or directory"},
             Case{"mesh m /nonexistent/a.obj\n",
                  "scene.act:1: /nonexistent/a.obj: cannot open the OBJ file: No such file or directory"},
             Case{"mesh m /tmp\n", "scene.act:1: /tmp: not a regular file"},
             Case{"create Box a\nmesh a /nonexistent/a.obj\n", "scene.act:2: a node named a exists"},
             Case{"create Box a\nscale a 1 0 1\n", "scene.act:2: not a scale above 0: 0"},
             Case{"create Box a\nrotate a 1 2\n", "scene.act:2: usage: rotate NODE X Y Z [at FRAME]"},
             Case{"create Lamp l\ncreate Box b\nadd l.target b\n", "scene.act:3: l.target is no node table"},
             Case{"create Lamp l\nadd l.lit nobody\n", "scene.act:2: no node named nobody"},
             Case{"units furlongs\n", "scene.act:1: not a unit: furlongs"},
             Case{"background 1 1\n", "scene.act:1: usage: background R G B"},
             Case{"background 1 nan 1\n", "scene.act:1: not a finite number: nan"},
         }) {
        // Many cases create a node named a or l, so one left from the case before would fail the
        // first line with a name clash instead of the error wanted.
        core.ResetScene();
        EXPECT_FALSE(Run(c.text)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    core.ResetScene();
    // The error text alone would not show whether the run went on; the node count does, being 1
    // for the first box and 2 if the last line had run.
    EXPECT_FALSE(Run("create Box a\nfly\ncreate Box b\n"));
    EXPECT_EQ(core.NodeCount(), 1) << "nothing after the bad action runs";
}

TEST_F(ActionFileTest, AnswersGoToTheNextMessageBoxAndExpectReadsThemInOrder)
{
    // The 7 is the value of IDNO, which the next box returns without a user. The second box has no
    // answer waiting, yet its text is still recorded for expect message.
    ASSERT_TRUE(Run("answer 7\n")) << error;
    EXPECT_EQ(MessageBoxA(nullptr, "Overwrite?", "Kindralis", MB_YESNO), IDNO);
    MessageBoxA(nullptr, "Done", "Kindralis", MB_OK);
    EXPECT_TRUE(Run("expect message Overwrite?\nexpect message Done\n")) << error;
    // Reading a message uses it up: both were taken by the run above, so a second look for Done
    // finds none.
    EXPECT_FALSE(Run("expect message Done\n"));
}

TEST_F(ActionFileTest, SetReachesEveryParameterTypeAndKeysAtAFrame)
{
    // Values are set and read back through the same text forms, including a point, a quoted string
    // and a node name. The keyed part puts 4 at frame 0 and 8 at frame 10, so frame 5 reads 4 + (8
    // - 4) * 5 / 10 = 6. An expect without a frame follows the current time, hence 8 after time
    // 10. A node parameter is emptied with undefined.
    ASSERT_TRUE(Run("create Lamp l\ncreate Box b\n"
                    "set l.power 2.5\nset l.rings 7\nset l.colour [0.5,0,-1]\nset l.on false\n"
                    "set l.label \"warm light\"\nset l.target b\n"
                    "expect param l.power 2.5\nexpect param l.rings 7\nexpect param l.colour [0.5,0,-1]\n"
                    "expect param l.on false\nexpect param l.label \"warm light\"\nexpect param l.target b\n"
                    "set l.power 4 at 0\nset l.power 8 at 10\n"
                    "expect param l.power 6 at 5\ntime 10\nexpect param l.power 8\n"
                    "set l.target undefined\nexpect param l.target undefined\n"))
        << error;
    EXPECT_FALSE(GetAnimateMode()) << "a keyed set leaves the animate mode as it found it";
    // The move is keyed from x 0 at frame 0 to x 4 at frame 4, so the dump at frame 1 shows x 1.
    ASSERT_TRUE(Run("move b 0 0 0 at 0\nmove b 4 0 0 at 4\ntime 1\ndump\n")) << error;
    EXPECT_EQ(out.str(), "l handle 1 class 0x4c41 0x4d50 at 0 0 0\nb handle 2 class 0x4b480001 0x0 at 1 0 0\n");
    EXPECT_FALSE(GetAnimateMode());
}

TEST_F(ActionFileTest, SaveAndOpenKeepTheSceneAndAnOpenOfABadFileKeepsIt)
{
    const auto folder = testsupport::FreshFolder("actionfile_test");
    std::string path = (folder / "lamp.scene").string();
    std::string bad = (folder / "bad.scene").string();
    // This is valid action text but no scene file, so the open has to fail on the content and not
    // on a missing file.
    std::ofstream(bad) << "create Box b\n";
    // The reset between save and open matters: the empty scene and empty file name prove that what
    // is checked afterwards came from the file. Reading 6 at frame 5 shows that the keys were
    // saved, not just a current value.
    ASSERT_TRUE(Run("create Lamp l\ncreate Box b\nset l.target b\nset l.power 4 at 0\nset l.power 8 at 10\n"
                    "save " + path + "\nreset\nexpect nodes 0\nexpect file \"\"\n"
                    "open " + path + "\nexpect file " + path + "\nexpect nodes 2\n"
                    "expect param l.target b\nexpect param l.power 6 at 5\n"))
        << error;
    EXPECT_FALSE(Run("open " + bad + "\n"));
    EXPECT_EQ(error, "scene.act:1: " + bad + ": refused: not a host scene file");
    // A refused open must leave both the scene and its file name as they were, so the two nodes
    // and the old path are still there.
    EXPECT_TRUE(Run("expect nodes 2\nexpect file " + path + "\n")) << error;
    std::filesystem::remove_all(folder);
}

// A scene file named without a folder lies beside the action file, as a
// mesh's OBJ file does, whatever the working folder.
TEST_F(ActionFileTest, ARelativeSceneFileIsBesideTheActionFile)
{
    const auto folder = testsupport::FreshFolder("actionfile_beside");
    // The runner is called directly because the fixture's Run passes a file name without a folder,
    // and the folder is what this test is about. The expect file line shows that its argument is
    // resolved the same way as those of save and open.
    const bool ran = ActionRunner(core, out).Run("create Lamp l\nsave r1.scene\nexpect file r1.scene\nreset\n"
                                                 "open r1.scene\nexpect nodes 1\n",
                                                 (folder / "s.act").string(), error);
    EXPECT_TRUE(ran) << error;
    EXPECT_EQ(core.GetCurFilePath(), (folder / "r1.scene").string());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "r1.scene"));
    std::filesystem::remove_all(folder);
}

TEST_F(ActionFileTest, BuiltinShapesConvertToMeshesAndParticlesShowTheirCount)
{
    ASSERT_TRUE(Run("create Box b\nset b.height 4\ncreate Sphere s\nset s.segs 8\ncreate Particles p\n"
                    "set p.count 3\nset p.speed 2\n"))
        << error;
    auto* box = dynamic_cast<SimpleObject2*>(core.GetINodeByName(L"b")->GetObjectRef());
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->CanConvertToType(triObjectClassID));
    // The box is no TriObject itself, so the conversion yields a separate object that the test has
    // to release with DeleteThis below.
    Object* converted = box->ConvertToType(0, triObjectClassID);
    auto* tri = dynamic_cast<TriObject*>(converted);
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->GetMesh().getNumVerts(), 8);
    float top = 0;
    for (const Point3& v : tri->GetMesh().verts)
        top = std::max(top, v.z);
    // The base does not count towards the height here: the highest vertex lies at z 4, the height
    // set.
    EXPECT_EQ(top, 4);
    converted->DeleteThis();
    // A class the box cannot become answers null, so callers have to test the result before using
    // it.
    EXPECT_EQ(box->ConvertToType(0, Class_ID(1, 2)), nullptr);
    auto* sphere = dynamic_cast<SimpleObject2*>(core.GetINodeByName(L"s")->GetObjectRef());
    sphere->BuildMesh(0);
    // Eight segments give two poles and three rings of eight vertices between them, 26 in all.
    EXPECT_EQ(sphere->mesh.getNumVerts(), 2 + 3 * 8);
    Object* particles = core.GetINodeByName(L"p")->GetObjectRef();
    // GetInterface answers a void pointer, so the type in each cast must be the one that belongs
    // to the id asked for.
    auto* ext = static_cast<IParticleObjectExt*>(particles->GetInterface(PARTICLEOBJECTEXT_INTERFACE));
    auto* positions = static_cast<ParticleObject*>(particles->GetInterface(I_PARTICLEOBJ));
    ASSERT_TRUE(ext && positions);
    EXPECT_EQ(ext->NumParticles(), 3);
    // At 4800 ticks a second, 2400 ticks are half a second, so speed 2 has carried the particle to
    // z 1. The particle with index 2 stands at x 2.
    EXPECT_EQ(positions->ParticlePosition(2400, 2), Point3(2, 0, 1));
}

TEST_F(ActionFileTest, ACameraAnswersItsFieldOfViewProjectionAndClippingAndKeepsThemThroughSaveAndOpen)
{
    const std::string file =
        (std::filesystem::temp_directory_path() / ("actionfile_camera_" + std::to_string(getpid()) + ".hscene"))
            .string();
    // Looks the camera up afresh at each call, since the reset and open in between replace the
    // node and its object; a pointer kept from before would dangle.
    const auto camera = [this]() {
        Object* object = core.GetINodeByName(L"cam")->GetObjectRef();
        EXPECT_EQ(object->SuperClassID(), CAMERA_CLASS_ID);
        return static_cast<CameraObject*>(object);
    };
    ASSERT_TRUE(Run("create Camera cam\n")) << error;
    // Angles are in radians: the default field of view is a quarter of pi, 45 degrees.
    EXPECT_FLOAT_EQ(camera()->GetFOV(0), 0.7853982f);
    EXPECT_FALSE(camera()->IsOrtho());
    ASSERT_TRUE(Run("set cam.fov 0.5\nset cam.farclip 200\nset cam.nearclip 2\nset cam.ortho true\nsave " + file +
                    "\nreset\nopen " + file + "\n"))
        << error;
    // The scene is in memory by now, so the file can go before the checks and does not stay behind
    // if one of them fails.
    std::filesystem::remove(file);
    CameraObject* opened = camera();
    EXPECT_FLOAT_EQ(opened->GetFOV(0), 0.5f);
    EXPECT_TRUE(opened->IsOrtho());
    EXPECT_FLOAT_EQ(opened->GetClipDist(0, CAM_HITHER_CLIP), 2.0f);
    EXPECT_FLOAT_EQ(opened->GetClipDist(0, CAM_YON_CLIP), 200.0f);
    EXPECT_EQ(opened->GetClipDist(0, 3), -1.0f) << "no such plane";
    ClassDesc* desc = core.GetClassDirectory().FindClassByName(L"Camera");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->SuperClassID(), CAMERA_CLASS_ID);
}

// A scene folder with its OBJ files beside the action file.
class MeshFolder {
public:
    MeshFolder() : path(testsupport::FreshFolder("actionfile_mesh")) {}
    ~MeshFolder() { std::filesystem::remove_all(path); }
    // Answers the full path of the file written, which the tests pass on as the action file's own
    // path. The stream is a temporary, so the file is closed and complete on return.
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
    std::filesystem::path path;
};

TEST_F(ActionFileTest, AMeshNodeHoldsTheObjFilesTrianglesInOrder)
{
    const MeshFolder folder;
    // A square as a quad (a fan of two triangles) and one triangle above it.
    folder.Write("tile.obj", "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 1 1 5\nf 1 2 3 4\nf -1 1 2\n");
    // Four kinds of refusal follow from these files: vertices without a face, a coordinate that is
    // no number, three points on one line, and a coordinate beyond the limit.
    folder.Write("empty.obj", "v 0 0 0\nv 1 0 0\n");
    folder.Write("broken.obj", "v 0 0 x\n");
    folder.Write("flat.obj", "v 0 0 0\nv 1 0 0\nv 3 0 0\nf 1 2 3\n");
    folder.Write("far.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1e38\nf 1 2 3\n");
    const std::string act = folder.Write("scene.act", "mesh Tile tile.obj\nmove Tile 1 2 3\n");
    std::string text;
    ASSERT_TRUE(ReadActionFile(act, text, error)) << error;
    ASSERT_TRUE(ActionRunner(core, out).Run(text, act, error)) << error;
    INode* node = core.GetINodeByName(L"Tile");
    ASSERT_NE(node, nullptr);
    Object* object = node->GetObjectRef();
    ASSERT_TRUE(object->CanConvertToType(triObjectClassID));
    const Mesh& mesh = static_cast<TriObject*>(object->ConvertToType(0, triObjectClassID))->mesh;
    ASSERT_EQ(mesh.getNumVerts(), 5);
    EXPECT_EQ(mesh.verts[4], Point3(1, 1, 5));
    ASSERT_EQ(mesh.getNumFaces(), 3);
    // The file counts vertices from 1 and the mesh from 0. The quad 1 2 3 4 becomes the fan 0 1 2
    // and 0 2 3. In the last face -1 means the latest vertex read, the fifth, so -1 1 2 becomes 4
    // 0 1.
    const DWORD corners[3][3] = {{0, 1, 2}, {0, 2, 3}, {4, 0, 1}};
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(mesh.faces[f].smGroup, 0u);
        EXPECT_EQ(mesh.faces[f].getMatID(), 0u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(mesh.faces[f].v[k], corners[f][k]) << f << " " << k;
    }
    // The move is in the node's transform and not in the vertices, which were checked above with
    // the file's own coordinates.
    EXPECT_EQ(node->GetNodeTM(0).GetTrans(), Point3(1, 2, 3));

    // Errors carry two places: the action file with its line, then the OBJ file, with a line of
    // its own where one line is to blame.
    for (const auto& [file, reason] : {std::pair{"empty.obj", ": no faces"},
                                       std::pair{"broken.obj", ": line 1: bad coordinate \"x\""},
                                       std::pair{"flat.obj", ": every face has zero area"},
                                       std::pair{"far.obj", ": line 3: coordinate 1e38 lies beyond 1e+12"}}) {
        EXPECT_FALSE(ActionRunner(core, out).Run(std::string("mesh Bad ") + file + "\n", act, error));
        EXPECT_EQ(error, act + ":1: " + (folder.path / file).string() + reason);
    }
    // Only Tile is left, so a refused mesh action leaves no empty node named Bad behind.
    EXPECT_EQ(core.NodeCount(), 1);
}

TEST_F(ActionFileTest, ExportWritesTheNodesEvaluatedMeshAsObj)
{
    const MeshFolder folder;
    folder.Write("tile.obj", "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0.5\nf 1 2 3 4\n");
    const std::string act = folder.Write("scene.act", "mesh Tile tile.obj\nexport Tile out.obj at 3\n");
    // The text is passed in directly; act supplies the folder against which tile.obj and out.obj
    // are resolved, and the name shown in errors.
    ASSERT_TRUE(ActionRunner(core, out).Run("mesh Tile tile.obj\nexport Tile out.obj at 3\n", act, error)) << error;
    std::string written;
    ASSERT_TRUE(ReadActionFile((folder.path / "out.obj").string(), written, error)) << error;
    // The quad comes back as two triangles because the mesh holds nothing but triangles. Vertices
    // keep their order, and face numbers count from 1 again.
    EXPECT_EQ(written, "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0.5\nf 1 2 3\nf 1 3 4\n");

    for (const auto& [line, reason] :
         {std::pair{"export Nobody a.obj\n", "no node named Nobody"},
          std::pair{"export Tile /nonexistent/a.obj\n", "cannot write /nonexistent/a.obj: No such file or directory"},
          std::pair{"export Tile a.obj at\n", "usage: export NODE FILE.obj [at FRAME]"}}) {
        EXPECT_FALSE(ActionRunner(core, out).Run(line, act, error));
        EXPECT_EQ(error, act + ":1: " + reason);
    }
}

// Rows are the images of the node's unit axes: p' = p * M.
TEST_F(ActionFileTest, RotateTurnsAboutXThenYThenZAndScaleAndMoveKeepTheOtherParts)
{
    // Turns go through sines and cosines, which leave small rounding errors where an exact 0 is
    // expected, so rows are compared within 1e-6. Translations are compared exactly.
    const auto near = [](const Point3& a, const Point3& b) {
        return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
    };
    // Each row's length is that axis's scale, so the scales 2, 3 and 4 stay recognisable after the
    // turns: the expected rows have lengths 2, 3 and 4.
    ASSERT_TRUE(Run("create Box b\nscale b 2 3 4\nrotate b 90 90 0\nmove b 1 2 3\n")) << error;
    Matrix3 tm = core.GetINodeByName(L"b")->GetNodeTM(0);
    // x stays put by the turn about x, then goes to -z about y; y goes to z,
    // then to x; z goes to -y, and stays there.
    EXPECT_TRUE(near(tm.GetRow(0), Point3(0, 0, -2)));
    EXPECT_TRUE(near(tm.GetRow(1), Point3(3, 0, 0)));
    EXPECT_TRUE(near(tm.GetRow(2), Point3(0, -4, 0)));
    EXPECT_EQ(tm.GetTrans(), Point3(1, 2, 3));
    // A scale replaces the one before instead of multiplying it: the first row shrinks from length
    // 2 to 1 while its direction and the position stay.
    ASSERT_TRUE(Run("scale b 1 1 1\n")) << error;
    tm = core.GetINodeByName(L"b")->GetNodeTM(0);
    EXPECT_TRUE(near(tm.GetRow(0), Point3(0, 0, -1)));
    EXPECT_TRUE(near(tm.GetRow(2), Point3(0, -1, 0)));
    EXPECT_EQ(tm.GetTrans(), Point3(1, 2, 3));

    // Keyed: a quarter turn about z over frames 0 to 10 is an eighth at 5,
    // read row by row between the keys.
    ASSERT_TRUE(Run("create Box k\nrotate k 0 0 0 at 0\nrotate k 0 0 90 at 10\nmove k 5 0 0 at 10\n")) << error;
    INode* k = core.GetINodeByName(L"k");
    EXPECT_TRUE(near(k->GetNodeTM(10 * Interface::GetTicksPerFrame()).GetRow(0), Point3(0, 1, 0)));
    // Halfway between the rows (1, 0, 0) and (0, 1, 0) lies (0.5, 0.5, 0). A true turn by 45
    // degrees would give about 0.707 for both, so a keyed turn shortens the axes between its keys.
    EXPECT_TRUE(near(k->GetNodeTM(5 * Interface::GetTicksPerFrame()).GetRow(0), Point3(0.5f, 0.5f, 0)));
    EXPECT_EQ(k->GetNodeTM(10 * Interface::GetTicksPerFrame()).GetTrans(), Point3(5, 0, 0));
    // The move was keyed at frame 10 alone, and frame 0 still shows the origin, so keying a later
    // frame does not shift the start.
    EXPECT_EQ(k->GetNodeTM(0).GetTrans(), Point3(0, 0, 0));
    EXPECT_FALSE(GetAnimateMode());
}

TEST_F(ActionFileTest, AddAppendsToANodeTableAndUnitsSetTheSystemUnit)
{
    // The nodes are added in the reverse of their creation order, so the checks can tell order of
    // adding from order in the scene.
    ASSERT_TRUE(Run("create Lamp l\ncreate Box a\ncreate Box b\nadd l.lit b\nadd l.lit a\nunits metres\n"))
        << error;
    IParamBlock2* block = static_cast<SimpleObject2*>(core.GetINodeByName(L"l")->GetObjectRef())->GetParamBlock(0);
    ASSERT_EQ(block->Count(7), 2);
    EXPECT_EQ(block->GetINode(7, 0, 0), core.GetINodeByName(L"b"));
    EXPECT_EQ(block->GetINode(7, 0, 1), core.GetINodeByName(L"a"));
    // The master scale is the length of one system unit in the unit asked for: 1 for metres, 0.001
    // for millimetres and 0.0254 for inches.
    EXPECT_EQ(GetMasterScale(UNITS_METERS), 1.0);
    ASSERT_TRUE(Run("units millimetres\n")) << error;
    EXPECT_NEAR(GetMasterScale(UNITS_METERS), 0.001, 1e-12);
    ASSERT_TRUE(Run("units inches\n")) << error;
    EXPECT_NEAR(GetMasterScale(UNITS_METERS), 0.0254, 1e-12);
}

// The callback is a plain function registered with a null argument, so its count has to live
// outside the fixture.
int resets = 0;
void CountReset(void*, NotifyInfo*) { ++resets; }

TEST_F(ActionFileTest, ResetTellsThePluginsThenEmptiesTheScene)
{
    RegisterNotification(CountReset, nullptr, NOTIFY_SYSTEM_PRE_RESET);
    // One reset must give one notice. The second create uses the name a again, which would be
    // refused as a clash if the old box were still in the scene.
    ASSERT_TRUE(Run("create Box a\nreset\nexpect nodes 0\ncreate Box a\n")) << error;
    UnRegisterNotification(CountReset, nullptr, NOTIFY_SYSTEM_PRE_RESET);
    EXPECT_EQ(resets, 1);
}

int news = 0;
void CountNew(void*, NotifyInfo*) { ++news; }
std::wstring renamedFrom, renamedTo;
// The parameter of the call is untyped; for a rename it is a NameChange. The names are copied into
// strings so that the test can compare them after the run has ended.
void RecordRename(void*, NotifyInfo* info)
{
    const auto* change = static_cast<const NameChange*>(info->callParam);
    renamedFrom = change->oldname;
    renamedTo = change->newname;
}

TEST_F(ActionFileTest, NewAndRenameTellThePluginsWhatChanged)
{
    RegisterNotification(CountNew, nullptr, NOTIFY_SYSTEM_PRE_NEW);
    RegisterNotification(RecordRename, nullptr, NOTIFY_NODE_RENAMED);
    // The result is kept and asserted after the callbacks are unregistered, because ASSERT_TRUE
    // returns from the test at once and would leave them registered for later tests.
    const bool ran = Run("create Box a\nrename a kv@@export\nnew\nexpect nodes 0\n");
    UnRegisterNotification(CountNew, nullptr, NOTIFY_SYSTEM_PRE_NEW);
    UnRegisterNotification(RecordRename, nullptr, NOTIFY_NODE_RENAMED);
    ASSERT_TRUE(ran) << error;
    EXPECT_EQ(news, 1);
    EXPECT_EQ(renamedFrom, L"a");
    EXPECT_EQ(renamedTo, L"kv@@export");
}

TEST_F(ActionFileTest, FileAnswersGoToTheNextFileDialogsInOrder)
{
    FileDialogs::Clear();
    // Three answers are queued and each dialog takes the next one: a full path, a cancel, and a
    // name without a folder.
    ASSERT_TRUE(Run("answer file /s/a.scn.xport\nanswer file cancel\nanswer file b.xport\n")) << error;
    wchar_t name[256] = {};
    OPENFILENAMEW request;
    request.lpstrFile = name;
    // The last of the 256 characters is kept out of the size given, so the zero it starts with
    // stays as an end mark.
    request.nMaxFile = 255;
    ASSERT_TRUE(GetOpenFileNameW(&request));
    EXPECT_EQ(std::wstring(name), L"/s/a.scn.xport");
    EXPECT_FALSE(GetOpenFileNameW(&request)) << "a cancel";
    ASSERT_TRUE(GetOpenFileNameW(&request));
    // The action file scene.act has no folder of its own, so beside it means the working folder,
    // which is what absolute resolves against.
    EXPECT_EQ(std::filesystem::path(name), std::filesystem::absolute("b.xport")) << "beside the action file";
    EXPECT_FALSE(Run("answer file\n"));
    EXPECT_EQ(error, "scene.act:1: usage: answer file PATH|cancel");
    FileDialogs::Clear();
}

}  // namespace

namespace {

// The render action: one PNG a frame through the view's camera, named
// after the action file, and a clear refusal without a camera to look
// through.
TEST_F(ActionFileTest, RenderWritesAPictureAFrameThroughTheViewsCamera)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("actionfile_render_" + std::to_string(getpid()));
    // A folder left under this name by an earlier process would spoil the count of files below.
    std::filesystem::remove_all(folder);
    EXPECT_FALSE(Run("render 0 1 \"" + folder.string() + "\"\n"));
    EXPECT_EQ(error, "scene.act:1: the view has no camera to render through (viewport W H CAMERA first)");
    // Each Run adds to the same scene, so the camera and the 8 by 6 view set here still hold for
    // the renders that follow.
    ASSERT_TRUE(Run("create Camera cam\nmove cam 0 0 10\nviewport 8 6 cam\n")) << error;
    // The camera is checked before the range, so the range error can be seen only now that the
    // view has one.
    EXPECT_FALSE(Run("render 2 1 \"" + folder.string() + "\"\n"));
    EXPECT_EQ(error, "scene.act:1: the last frame comes before the first");
    ASSERT_TRUE(Run("render 3 4 \"" + folder.string() + "\"\n")) << error;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "scene.0003.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "scene.0004.png"));
    // The count shows that frames 3 and 4 are the whole output: both ends of the range are
    // included, and the two refused renders left nothing in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
    std::filesystem::remove_all(folder);
}

}  // namespace
