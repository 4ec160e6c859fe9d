// What the simulators do as the scene around them changes: the frames a
// scene leaves behind, the units, and the two node names that export and
// import the scene.
#include "max/simulator/scene/SceneNotifications.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "foundation/Utf.h"
#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/win/dialogs/FileDialog.h"

namespace {

namespace fs = std::filesystem;

// Fixture with one simulator named Fire and its node, built anew for each test. The tests call the
// notification handlers directly with a hand-made NotifyInfo, so the checks don't depend on when
// the host would send one.
class SceneNotificationsTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        // The dialogs' queue is reached through static calls, so it outlives a test. It is cleared
        // on both sides to keep an unused answer from feeding another test's dialog.
        FileDialogs::Clear();
        simulator = NewSimulator(L"Fire", &node);
    }
    void TearDown() override
    {
        FileDialogs::Clear();
        SimulatorFixture::TearDown();
    }

    // Frames 9 to 12 of the simulator's output and a note of the user's
    // beside them.
    std::string WriteSequence()
    {
        // The cache path is a prefix for file names, not a folder: "_9.ylk" is appended straight
        // to it, so what has to exist is its parent folder.
        const std::string prefix = simulator->GetNodeExtender().GetCachePath(false, false);
        fs::create_directories(fs::path(prefix).parent_path());
        // The frame numbers come with and without zero padding. "_12b.txt" starts like a frame
        // number without being one, which catches a deletion that matches digits too loosely.
        for (const char* suffix : {"_9.ylk", "_10.ylk", "_11.ylk", "_0012.ylk", "_notes.txt", "_12b.txt"})
            std::ofstream(prefix + suffix) << "x";
        return prefix;
    }
    static std::set<std::string> Left(const std::string& prefix)
    {
        std::set<std::string> names;
        // The shared prefix is cut off so that a case can list bare suffixes. A name shorter than
        // the prefix would make substr throw, so the folder must hold nothing but files of this
        // sequence.
        for (const auto& entry : fs::directory_iterator(fs::path(prefix).parent_path()))
            names.insert(entry.path().filename().string().substr(fs::path(prefix).filename().string().size()));
        return names;
    }
    static void Rename(INode* renamed, const wchar_t* name)
    {
        // The old name is copied before SetName replaces it, because the notification carries both
        // names.
        const std::wstring old = renamed->GetName();
        renamed->SetName(name);
        NameChange change{old.c_str(), name};
        NotifyInfo info{NOTIFY_NODE_RENAMED, &change};
        OnNodeRenamed(nullptr, &info);
    }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
};

TEST_F(SceneNotificationsTest, ClearResultDeletesFramesAfterTheLimitOrAllAndNothingElse)
{
    struct Case {
        int flags, limit;
        std::set<std::string> left;
    };
    using Extender = CSimulator::NodeExtender;
    // With limit 10 frame 10 itself stays, while 11 and the padded 0012 go. kClearAll makes the
    // limit irrelevant, but without kClearFiles it deletes no file.
    for (const Case& c : {
             Case{Extender::kClearFiles, 10, {"_9.ylk", "_10.ylk", "_notes.txt", "_12b.txt"}},
             Case{Extender::kClearFiles | Extender::kClearAll, 10, {"_notes.txt", "_12b.txt"}},
             Case{Extender::kClearAll, 0, {"_9.ylk", "_10.ylk", "_11.ylk", "_0012.ylk", "_notes.txt", "_12b.txt"}},
         }) {
        // The sequence is written again for each case, since the case before may have deleted part
        // of it.
        const std::string prefix = WriteSequence();
        simulator->GetNodeExtender().ClearResult(c.flags, c.limit);
        EXPECT_EQ(Left(prefix), c.left) << c.flags;
        EXPECT_EQ(simulator->GetNodeExtender().player.current, nullptr);
    }
}

TEST_F(SceneNotificationsTest, LeavingAnUnsavedSceneDeletesOnlyItsImplicitFrames)
{
    struct Case {
        const char* savedAs;
        std::wstring output;
        bool framesGo;
    };
    // Frames go when the scene has no file and the output is implicit. Changing either one of
    // these, as the second and third cases do, keeps them.
    for (const Case& c : {Case{nullptr, L"$(implicit)", true}, Case{"a.scn", L"$(implicit)", false},
                          Case{nullptr, (folder / "explicit" / "fire").wstring(), false}}) {
        core().ResetScene();
        // The reset discards the scene's nodes, so the fixture's pointers are replaced before
        // anything uses them.
        simulator = NewSimulator(L"Fire", &node);
        simulator->SimPB()->SetValue(simpb::simoutput, 0, c.output);
        if (c.savedAs) {
            ASSERT_TRUE(core().SaveToFile((folder / c.savedAs).string())) << core().LastFileError();
        }
        const std::string prefix = WriteSequence();
        NotifyInfo reset{NOTIFY_SYSTEM_PRE_RESET, nullptr};
        StopSimulationsOnSceneChange(nullptr, &reset);
        // Two files left means the two text files; six means the whole sequence survived.
        EXPECT_EQ(Left(prefix).size(), c.framesGo ? 2u : 6u) << WideToUtf8(c.output) << " " << bool(c.savedAs);
        EXPECT_TRUE(Left(prefix).count("_notes.txt"));
    }
}

TEST_F(SceneNotificationsTest, AUnitsChangeRedrawsTheOpenRolloutsOfSelectedSimulatorsOnly)
{
    RegisterRolloutLayouts(GetModuleHandleOfPlugin());
    simulator->BeginEditParams(&core(), 0, nullptr);
    // Adds up the redraw requests over the simulator's rollouts. An entry may be null and then
    // counts as zero.
    auto invalidations = [&] {
        int count = 0;
        for (IParamMap2* rollout : simulator->rollouts)
            count += rollout ? rollout->invalidations : 0;
        return count;
    };
    const int before = invalidations();
    NotifyInfo info{NOTIFY_UNITS_CHANGE, nullptr};
    OnUnitsChange(nullptr, &info);
    EXPECT_EQ(invalidations(), before) << "nothing selected";
    node->SetSelected(1);
    OnUnitsChange(nullptr, &info);
    EXPECT_GT(invalidations(), before);
    simulator->EndEditParams(&core(), 0, nullptr);
}

TEST_F(SceneNotificationsTest, TheExportNameWritesBesideTheSavedSceneAndNowhereElse)
{
    const fs::path scene = folder / "s" / "a.scn";
    fs::create_directories(scene.parent_path());
    // Moving the working folder here gives the next check its force: an export built from an empty
    // scene path would be named ".xport" and land in this folder.
    fs::current_path(folder);
    Rename(node, L"kv@@export");
    EXPECT_FALSE(fs::exists(folder / ".xport")) << "an unsaved scene has no place for its export";
    ASSERT_TRUE(core().SaveToFile(scene.string())) << core().LastFileError();
    Rename(node, L"KV@@EXPORT");
    EXPECT_FALSE(fs::exists(folder / "s" / "a.scn.xport")) << "the names compare exactly";
    Rename(node, L"kv@@export");
    ASSERT_TRUE(fs::exists(folder / "s" / "a.scn.xport"));
    EXPECT_GT(fs::file_size(folder / "s" / "a.scn.xport"), 0u);
    EXPECT_STREQ(node->GetName(), L"kv@@export") << "the node keeps the name";
}

TEST_F(SceneNotificationsTest, TheImportNameLoadsThePickedExportIntoTheScene)
{
    INode* child = core().CreateObjectNode(nullptr, L"Child");
    // A translation with three different components shows after the import that the node came back
    // with its transform and not just its name.
    Matrix3 moved;
    moved.SetTrans({1, 2, 3});
    child->SetNodeTM(0, moved);
    ASSERT_TRUE(core().SaveToFile((folder / "a.scn").string())) << core().LastFileError();
    Rename(node, L"kv@@export");
    // The export has to be on disk before the reset. Afterwards the scene holds no Child, so
    // finding one later proves that it came from the file.
    core().ResetScene();
    INode* box = core().CreateObjectNode(nullptr, L"Box");
    // The answer is queued before the rename, because the handler opens its dialog during that
    // call.
    FileDialogs::QueueAnswer((folder / "a.scn.xport").wstring());
    const int before = core().NodeCount();
    Rename(box, L"kv@@import");
    const auto shown = FileDialogs::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].filter, (std::vector<std::wstring>{L"*.xport", L"*.xport"}));
    EXPECT_EQ(shown[0].defaultExtension, L"xport");
    EXPECT_EQ(core().NodeCount(), before + 2) << "the two nodes below the exported root";
    INode* imported = core().GetINodeByName(L"Child");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->GetNodeTM(0).GetTrans().z, 3.0f);
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    // An empty answer stands for a cancelled dialog. The node count must then stay where the first
    // import left it.
    FileDialogs::QueueAnswer(std::nullopt);
    Rename(box, L"kv@@import");
    EXPECT_EQ(core().NodeCount(), before + 2) << "a cancel reads nothing";
}

}  // namespace
