/*
 * Saves scenes to real files and opens them again, checking what comes back, what is refused and
 * what is left on disk. The gadget class carries a parameter block and data of its own, and
 * BuildScene fills a scene with two of them. Loading needs the class descriptor added to that
 * interface first; it then creates the objects, runs their Load, patches references and calls the
 * callbacks they registered. Two tests take the saved bytes as the measure: a second save after
 * loading has to equal the first. A refused file has to leave the open scene as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/FreshFolder.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/maxsdk/sdk/SaveLoad.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/Units.h"

namespace {

namespace fs = std::filesystem;

// Shared by the callbacks and the notification handler, so one list shows the order between them.
std::vector<std::string> events;

// One parameter for each kind of value the tests store, with defaults that differ from what
// BuildScene sets except for on, which is left at its default to travel as well.
const ParamBlockDesc2 gadgetBlock(0, L"Gadget PB", nullptr, 0, nullptr,
                                  {{1, L"radius", TYPE_FLOAT, PB2Value::Float(1.5f)},
                                   {2, L"count", TYPE_INT, PB2Value::Int(3)},
                                   {3, L"colour", TYPE_POINT3, PB2Value::Point({0.2f, 0.2f, 0.2f})},
                                   {4, L"on", TYPE_BOOL, PB2Value::Int(1)},
                                   {5, L"label", TYPE_STRING, PB2Value::Str(L"fire")},
                                   {6, L"target", TYPE_INODE, PB2Value()},
                                   {7, L"source", TYPE_FILENAME, PB2Value()}});

// Registers a callback from its Load that sees the scene once it is whole.
class SeesTheWholeScene : public PostLoadCallback {
public:
    SeesTheWholeScene(int id, IParamBlock2* block) : id_(id), block_(block) {}
    // Recorded to show that the loader deletes each callback, and only after the last one has run.
    ~SeesTheWholeScene() override { events.push_back("deleted " + std::to_string(id_)); }
    void proc(ILoad* load) override
    {
        int children = load->RootNode()->NumberOfChildren();
        // The root has 2 children in BuildScene's scene, since the second gadget hangs under the
        // first. A target that is not yet resolved would leave the last words out.
        events.push_back("callback " + std::to_string(id_) + " sees " + std::to_string(children) + " top nodes" +
                         (block_->GetINode(6) ? " and its target" : ""));
    }

private:
    int id_;
    IParamBlock2* block_;
};

class Gadget : public SimpleObject2 {
public:
    Gadget() { MakeParamBlock(gadgetBlock); }
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    IOResult Save(ISave* save) override
    {
        save->BeginChunk(1);
        ULONG written = 0;
        save->Write(&serial, sizeof serial, &written);
        save->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* load) override
    {
        // OpenChunk stops answering IO_OK when no chunk is left. A chunk with another id is closed
        // unread, which passes over it.
        while (load->OpenChunk() == IO_OK) {
            ULONG read = 0;
            if (load->CurChunkID() == 1 && load->Read(&serial, sizeof serial, &read) != IO_OK)
                return IO_ERROR;
            load->CloseChunk();
        }
        // Registered after the chunks are read, because the callback copies serial. The block is
        // handed over as a pointer and looked at later, when its node references are in place.
        load->RegisterPostLoadCallback(new SeesTheWholeScene(serial, pblock2));
        return IO_OK;
    }

    int32_t serial = 0;
};

class GadgetDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The cast comes before the conversion to void*, since whoever takes the pointer back must
    // name the same type, and a base may lie at another address than Gadget.
    void* Create(int) override { return static_cast<Animatable*>(new Gadget); }
    const wchar_t* ClassName() override { return L"Gadget"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x1234, 0x5678); }
    const wchar_t* Category() override { return L"Tests"; }
};

GadgetDesc gadgetDesc;

void Record(void*, NotifyInfo* info) { events.push_back("notified " + std::to_string(info->intcode)); }

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SceneFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = testsupport::FreshFolder("scenefile_test");
        events.clear();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Two gadgets, the second under the first and aiming at a plain node.
    static void BuildScene(Interface& core)
    {
        core.GetClassDirectory().AddClass(&gadgetDesc);
        auto* first = new Gadget;
        first->serial = 1;
        auto* second = new Gadget;
        second->serial = 2;
        INode* a = core.CreateObjectNode(first, L"Gadget001");
        // The name holds an accented letter and a character beyond the 16-bit range, so it comes
        // back whole only if the text encoding keeps both.
        INode* b = core.CreateObjectNode(second, L"Gadget\u00e9\U0001F525");
        INode* plain = core.CreateObjectNode(nullptr, L"Empty");
        a->AttachChild(b);
        Matrix3 transform;
        transform.SetRow(0, {0, 1, 0});
        // The loaded value is compared exactly, and 3e-7 would be lost in a format that rounds to
        // a few decimals.
        transform.SetTrans({1.5f, -2, 3e-7f});
        b->SetNodeTM(0, transform);
        // The plain node moves from x = 0 at frame 0 to x = 10 at frame 10.
        SetAnimateMode(true);
        Matrix3 start, end;
        end.SetTrans({10, 0, 0});
        plain->SetNodeTM(0, start);
        // Frame 10 lies at 1600 ticks, 160 for each frame.
        plain->SetNodeTM(1600, end);
        SetAnimateMode(false);
        b->SetUserPropString("KVQ_Solid", "true");
        b->SetUserPropString("note", "two words");
        b->Hide(1);
        b->SetSelected(1);
        plain->SetRenderable(0);
        IParamBlock2* block = second->pblock2;
        block->SetValue(2, 0, 7);
        block->SetValue(3, 0, Point3(1, 2, 3));
        block->SetValue(5, 0, std::wstring(L"smoke \u00fc"));
        block->SetValue(7, 0, std::wstring(L"C:\\seq\\p_0042.prt"));
        // The target is a node created after this gadget, so on loading the reference is met
        // before its node exists.
        block->SetValue(6, 0, plain);
        SetAnimateMode(true);
        // Only radius gets keys; the values above were set with animate mode off and stay
        // constant.
        block->SetValue(1, 0, 2.0f);
        block->SetValue(1, 1600, 4.0f);
        SetAnimateMode(false);
        core.SetTime(320);
    }

    fs::path folder_;
};

TEST_F(SceneFileTest, SaveOpenSaveGivesTheSameBytesAndTheSameScene)
{
    fs::path first = folder_ / "first.scene", second = folder_ / "second.scene";
    {
        Interface core;
        BuildScene(core);
        ASSERT_TRUE(core.SaveToFile(first)) << core.LastFileError();
        EXPECT_EQ(core.GetCurFilePath(), first.string());
    }
    Interface core;
    core.GetClassDirectory().AddClass(&gadgetDesc);
    ASSERT_TRUE(core.LoadFromFile(first)) << core.LastFileError();
    ASSERT_TRUE(core.SaveToFile(second)) << core.LastFileError();
    // The first interface is gone by now, so the second file is made from loaded data alone. Equal
    // bytes cover everything the format stores; the checks below cover what an equal but wrong
    // pair would hide.
    EXPECT_EQ(ReadBytes(first), ReadBytes(second));

    EXPECT_EQ(core.NodeCount(), 3);
    EXPECT_EQ(core.GetTime(), 320);
    INode* a = core.GetINodeByName(L"Gadget001");
    INode* b = core.GetINodeByName(L"Gadget\u00e9\U0001F525");
    INode* plain = core.GetINodeByName(L"Empty");
    ASSERT_TRUE(a && b && plain);
    EXPECT_EQ(b->GetParentNode(), a);
    EXPECT_EQ(b->GetNodeTM(0).GetTrans(), Point3(1.5f, -2, 3e-7f));
    EXPECT_EQ(b->GetNodeTM(0).GetRow(0), Point3(0, 1, 0));
    EXPECT_EQ(b->UserProperties().at("note"), "two words");
    EXPECT_TRUE(b->IsHidden() && b->Selected() && !a->Selected());
    EXPECT_FALSE(plain->Renderable());
    EXPECT_EQ(plain->TransformKeys().size(), 2u);
    // Halfway between the keys at 0 and 1600; after the last key its value holds.
    EXPECT_FLOAT_EQ(plain->GetNodeTM(800).GetTrans().x, 5);
    EXPECT_FLOAT_EQ(plain->GetNodeTM(3200).GetTrans().x, 10);
    EXPECT_TRUE(b->TransformKeys().empty());
    EXPECT_EQ(plain->GetObjectRef(), nullptr);
    auto* gadget = dynamic_cast<Gadget*>(b->GetObjectRef());
    ASSERT_NE(gadget, nullptr);
    EXPECT_EQ(gadget->serial, 2);
    IParamBlock2* block = gadget->pblock2;
    EXPECT_EQ(block->GetOwner(), gadget);
    EXPECT_EQ(block->GetInt(2), 7);
    EXPECT_EQ(block->GetPoint3(3), Point3(1, 2, 3));
    EXPECT_EQ(block->GetInt(4), 1);
    EXPECT_EQ(block->GetStr(5), L"smoke \u00fc");
    EXPECT_EQ(block->GetStr(7), L"C:\\seq\\p_0042.prt") << "a file name is a text";
    EXPECT_EQ(block->GetINode(6), plain);
    EXPECT_TRUE(block->IsKeyed(1));
    EXPECT_FLOAT_EQ(block->GetFloat(1, 800), 3.0f);
    // New nodes take handles after the loaded ones.
    EXPECT_GT(core.CreateObjectNode(nullptr, L"New")->GetHandle(), plain->GetHandle());
}

TEST_F(SceneFileTest, PostLoadCallbacksRunInOrderOnceTheWholeSceneIsInPlace)
{
    fs::path path = folder_ / "a.scene";
    {
        Interface core;
        BuildScene(core);
        ASSERT_TRUE(core.SaveToFile(path));
    }
    Interface core;
    core.GetClassDirectory().AddClass(&gadgetDesc);
    // Registered after the save, so the list holds only what opening reports.
    RegisterNotification(Record, nullptr, NOTIFY_FILE_PRE_OPEN);
    RegisterNotification(Record, nullptr, NOTIFY_FILE_POST_OPEN);
    ASSERT_TRUE(core.LoadFromFile(path));
    // Taken off before the test ends, since the registration is not tied to the interface and
    // Record would go on filling the list.
    UnRegisterNotification(Record, nullptr, NOTIFY_FILE_PRE_OPEN);
    UnRegisterNotification(Record, nullptr, NOTIFY_FILE_POST_OPEN);
    // Gadget 2's target, a node later in the file, is patched in before
    // any callback runs.
    std::vector<std::string> expected = {"notified 9", "callback 1 sees 2 top nodes",
                                         "callback 2 sees 2 top nodes and its target", "deleted 1", "deleted 2",
                                         "notified 10"};
    // The first code comes before the loading and the second when all is done; deletions wait
    // until both callbacks have run.
    EXPECT_EQ(events, expected);
}

TEST_F(SceneFileTest, ABadFileIsRefusedAndTheOpenSceneStays)
{
    fs::path good = folder_ / "good.scene", bad = folder_ / "bad.scene";
    std::string bytes;
    {
        Interface core;
        BuildScene(core);
        ASSERT_TRUE(core.SaveToFile(good));
        bytes = ReadBytes(good);
    }
    // Overwrites width bytes at the given offset with the value, lowest byte first, and keeps the
    // length. With 1000 and width 4 the bytes are E8 03 00 00.
    auto withWord = [&](size_t at, uint32_t value, int width) {
        std::string changed = bytes;
        for (int k = 0; k < width; ++k)
            changed[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
        return changed;
    };
    // The header (18 bytes) and the settings (38 bytes) come first.
    size_t firstNode = 56;
    // Checked first, because the damage below is aimed by this offset. The explicit length of 2 is
    // needed for a string that starts with a zero byte.
    ASSERT_EQ(bytes.substr(firstNode, 2), std::string("\x00\x03", 2));
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    // The reason is a part of the expected message. The last entry's bytes are filled in below, as
    // they must be searched for.
    std::vector<Case> cases = {
        {"empty", "", "not a host scene file"},
        {"another magic", withWord(6, 'X', 1), "not a host scene file"},
        {"another version", withWord(14, 2, 4), "another format version"},
        {"a header longer than the file", withWord(2, 1000, 4), "runs past its end"},
        {"a node's length past the file", withWord(firstNode + 2, 1u << 30, 4), "runs past its end"},
        {"trailing bytes", bytes + "xyz", "follow the scene's end"},
        {"the first node's handle taken by the second", "", "share the handle"},
    };
    // The second gadget's handle made the first's.
    {
        std::string changed = bytes;
        // The record is found by its leading bytes, the last four of which are the handle 2,
        // lowest byte first. Writing 1 at offset 6 gives both gadgets the same handle.
        size_t second = changed.find(std::string("\x01\x03\x0c\x00\x00\x00\x02\x00\x00\x00", 10));
        ASSERT_NE(second, std::string::npos);
        changed[second + 6] = 1;
        cases.back().bytes = changed;
    }
    Interface core;
    core.GetClassDirectory().AddClass(&gadgetDesc);
    core.CreateObjectNode(new Gadget, L"Kept");
    for (const Case& c : cases) {
        WriteBytes(bad, c.bytes);
        EXPECT_FALSE(core.LoadFromFile(bad)) << c.what;
        EXPECT_NE(core.LastFileError().find(c.reason), std::string::npos) << c.what << ": " << core.LastFileError();
        ASSERT_EQ(core.NodeCount(), 1) << c.what;
        EXPECT_NE(core.GetINodeByName(L"Kept"), nullptr) << c.what;
    }
    // Every cut of the good file is refused and keeps the scene.
    for (size_t n = 0; n < bytes.size(); ++n) {
        WriteBytes(bad, bytes.substr(0, n));
        ASSERT_FALSE(core.LoadFromFile(bad)) << "cut at " << n;
        ASSERT_EQ(core.NodeCount(), 1) << "cut at " << n;
    }
    // A class that is not loaded refuses the file.
    Interface bare;
    bare.CreateObjectNode(nullptr, L"Kept");
    EXPECT_FALSE(bare.LoadFromFile(good));
    EXPECT_NE(bare.LastFileError().find("no class 0x10 (0x1234, 0x5678) is loaded"), std::string::npos)
        << bare.LastFileError();
    EXPECT_EQ(bare.NodeCount(), 1);
    EXPECT_FALSE(bare.LoadFromFile(folder_ / "missing.scene"));
    EXPECT_FALSE(bare.LoadFromFile(folder_));
}

// An effect and a renderer with data of their own.
class Haze : public Atmospheric {
public:
    Class_ID ClassID() override { return Class_ID(0x4841, 0x5A45); }
    IOResult Save(ISave* save) override
    {
        save->WriteCString(text.c_str());
        return IO_OK;
    }
    IOResult Load(ILoad* load) override
    {
        char* read = nullptr;
        if (load->ReadCStringChunk(&read) != IO_OK)
            return IO_ERROR;
        text = read;
        return IO_OK;
    }
    std::string text;
};

// Has no data of its own; loading it proves that the class is found and the renderer is assigned.
class Painter : public Renderer {
public:
    Class_ID ClassID() override { return Class_ID(0x5041, 0x494E); }
};

template <class T, SClass_ID S>
class Desc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(int) override { return static_cast<Animatable*>(new T); }
    const wchar_t* ClassName() override { return L"Test"; }
    SClass_ID SuperClassID() override { return S; }
    // Asks a temporary object for its id, so descriptor and object cannot differ.
    Class_ID ClassID() override { return T().ClassID(); }
    const wchar_t* Category() override { return L"Tests"; }
};
Desc<Haze, ATMOSPHERIC_CLASS_ID> hazeDesc;
Desc<Painter, RENDERER_CLASS_ID> painterDesc;

TEST_F(SceneFileTest, TheScenesSettingsEffectsAndRendererTravelWithIt)
{
    fs::path path = folder_ / "settings.scene", again = folder_ / "again.scene";
    {
        Interface core;
        core.GetClassDirectory().AddClass(&hazeDesc);
        auto* haze = new Haze;
        haze->text = "thick";
        core.AddAtmosphere(haze);
        core.AssignCurRenderer(new Painter);
        core.SetRendWidth(320);
        core.SetRendHeight(200);
        // At 4800 ticks a second this is 24 ticks a frame, the factor used in the range below.
        ASSERT_TRUE(Interface::SetFrameRate(200));
        core.SetAnimRange(Interval(-2 * 24, 399 * 24));
        ASSERT_TRUE(SetSystemUnitInfo(UNITS_METERS, 0.5f));
        ASSERT_TRUE(core.SaveToFile(path));
        // The unit is global, so it is moved away from metres to show that loading brings it back.
        ASSERT_TRUE(SetSystemUnitInfo(UNITS_INCHES, 1));
        core.ResetScene();
    }
    Interface core;
    core.GetClassDirectory().AddClass(&hazeDesc);
    // Without the renderer's class the file is refused, and nothing changed.
    EXPECT_FALSE(core.LoadFromFile(path));
    // Still inches, 0.0254 metres each: the refused file did not set its units.
    EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_METERS), 0.0254);
    core.GetClassDirectory().AddClass(&painterDesc);
    ASSERT_TRUE(core.LoadFromFile(path)) << core.LastFileError();
    EXPECT_EQ(core.GetRendWidth(), 320);
    EXPECT_EQ(core.GetRendHeight(), 200);
    EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_METERS), 0.5);
    EXPECT_EQ(Interface::GetTicksPerFrame(), 24);
    EXPECT_EQ(core.GetAnimRange().Start(), -2 * 24);
    EXPECT_EQ(core.GetAnimRange().End(), 399 * 24);
    ASSERT_EQ(core.NumAtmospheric(), 1);
    EXPECT_EQ(dynamic_cast<Haze*>(core.GetAtmospheric(0))->text, "thick");
    EXPECT_NE(dynamic_cast<Painter*>(core.GetCurrentRenderer()), nullptr);
    ASSERT_TRUE(core.SaveToFile(again));
    EXPECT_EQ(ReadBytes(path), ReadBytes(again));
    // The unit outlives the interface and would otherwise carry over into other tests.
    ASSERT_TRUE(SetSystemUnitInfo(UNITS_INCHES, 1));
    core.ResetScene();
}

TEST_F(SceneFileTest, AFailedSaveLeavesWhatWasThere)
{
    Interface core;
    BuildScene(core);
    fs::path folder = folder_ / "a folder";
    fs::create_directories(folder);
    // A folder at the target and, below, a missing parent folder both fail, and neither path
    // becomes the current one.
    EXPECT_FALSE(core.SaveToFile(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(core.SaveToFile(folder_ / "nowhere" / "x.scene"));
    EXPECT_FALSE(core.LastFileError().empty());
    EXPECT_EQ(core.GetCurFilePath(), "");
    // Nothing half-written stays beside the target.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// A scene saved or opened under a bare name is the file in the working
// folder, and its path, which names the folder of what is kept beside it,
// says so.
TEST_F(SceneFileTest, ARelativePathBecomesTheAbsolutePathOfTheWorkingFolder)
{
    // The working folder belongs to the whole process. Results are collected first and checked
    // after it is restored, because a failing ASSERT returns from the test at once.
    const fs::path working = fs::current_path();
    fs::current_path(folder_);
    Interface core;
    BuildScene(core);
    const bool saved = core.SaveToFile("r1.scene");
    const std::string savedPath = core.GetCurFilePath();
    core.ResetScene();
    const bool opened = core.LoadFromFile("./r1.scene");
    const std::string openedPath = core.GetCurFilePath();
    fs::current_path(working);
    ASSERT_TRUE(saved) << core.LastFileError();
    ASSERT_TRUE(opened) << core.LastFileError();
    EXPECT_EQ(savedPath, (folder_ / "r1.scene").string());
    // Made absolute but not tidied: the dot from the given path stays in.
    EXPECT_EQ(fs::path(openedPath), folder_ / "." / "r1.scene");
    EXPECT_TRUE(fs::is_regular_file(folder_ / "r1.scene"));
}

// What stands at a save's target and is no regular file stays as it is; a
// link is followed, so it stays a link and its file gets the scene.
TEST_F(SceneFileTest, ASaveReplacesOnlyARegularFile)
{
    Interface core;
    BuildScene(core);
    const fs::path pipe = folder_ / "pipe", file = folder_ / "file.scene", link = folder_ / "link.scene",
                   linkToPipe = folder_ / "pipe.scene", dangling = folder_ / "dangling.scene";
    // A pipe stands for anything that is not a regular file; a plain open for writing would wait
    // for a reader.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    WriteBytes(file, "old");
    fs::create_symlink(file, link);
    fs::create_symlink(pipe, linkToPipe);
    fs::create_symlink(folder_ / "nothing", dangling);
    EXPECT_FALSE(core.SaveToFile(pipe));
    EXPECT_EQ(core.LastFileError(), pipe.string() + ": not a regular file");
    EXPECT_FALSE(core.SaveToFile(linkToPipe));
    EXPECT_EQ(core.LastFileError(), linkToPipe.string() + ": not a regular file");
    // The link's file does not exist, and the save does not create it.
    EXPECT_FALSE(core.SaveToFile(dangling));
    EXPECT_EQ(core.LastFileError(), dangling.string() + ": cannot save the scene: No such file or directory");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_FALSE(fs::exists(folder_ / "nothing"));
    ASSERT_TRUE(core.SaveToFile(link)) << core.LastFileError();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(ReadBytes(file), "old");
    // Nothing but what the test made stays in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_))
        ++entries;
    // The pipe, the file and three links.
    EXPECT_EQ(entries, 5);
}

// The temporary of a save killed midway goes with the next save of the
// file; one of a process that still runs stays.
TEST_F(SceneFileTest, ASaveRemovesTheTemporariesOfKilledSaves)
{
    // A child that has ended and been waited for gives a process number that no longer runs. _exit
    // leaves without the parent's exit handlers and buffered output.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const fs::path path = folder_ / "r.scene";
    const fs::path stale = folder_ / ("r.scene.saving-" + std::to_string(child) + "-a1B2c3");
    // The parent of the test is running, so a temporary with its number counts as in use.
    const fs::path running = folder_ / ("r.scene.saving-" + std::to_string(getppid()) + "-a1B2c3");
    // It belongs to another file's save, so saving r.scene leaves it alone.
    const fs::path other = folder_ / "other.scene.saving-1-a1B2c3";
    for (const fs::path& leftover : {stale, running, other})
        WriteBytes(leftover, "half");
    Interface core;
    BuildScene(core);
    ASSERT_TRUE(core.SaveToFile(path)) << core.LastFileError();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
