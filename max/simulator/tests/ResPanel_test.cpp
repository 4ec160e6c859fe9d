// The Input, Output, Resimulation, Preview and Interaction rollouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/panels/CommandPanel.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/ForceField.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace fs = std::filesystem;

namespace {

// Works the buttons and lists of several command panel rollouts through window messages and checks
// the parameters, files and message boxes that result. Dialogs never wait for a person: a test
// queues the answer first, clicks, then takes back what was shown. Rollouts are opened on first
// use by the Rollout helper, so values written to the blocks before that are what the controls
// start from. The file tests work in the fixture's own folder.
class ResPanelTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        RegisterRolloutLayouts(GetModuleHandleOfPlugin());
        simulator = NewSimulator(L"Fire");
        // Answers and records of the file dialogs are shared by the whole process, so they are
        // emptied before and after each test to keep one test from answering another's dialog.
        FileDialogs::Clear();
    }
    void TearDown() override
    {
        simulator->EndEditParams(&core(), 0, nullptr);
        FileDialogs::Clear();
        SimulatorFixture::TearDown();
    }
    // Begins editing only if the slot has no rollout yet. A test that needs controls built from
    // new values must therefore call EndEditParams first.
    HWND Rollout(int slot)
    {
        if (!simulator->rollouts[slot])
            simulator->BeginEditParams(&core(), 0, nullptr);
        return simulator->rollouts[slot]->GetHWnd();
    }
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next line runs.
    void Touch(const std::string& name) { std::ofstream(folder / name) << "x"; }
    // Looks at regular .ylk files alone and returns them as a set, so the order in which the
    // directory lists them does not matter.
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".ylk")
                names.insert(entry.path().filename().string());
        return names;
    }
    // Takes the boxes shown so far and returns the text of the last, or an empty string when there
    // was none. Because the record is taken, a later call speaks of later boxes.
    static std::string LastMessage()
    {
        std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
        return shown.empty() ? "" : shown.back().text;
    }

    CSimulator* simulator = nullptr;
};

TEST_F(ResPanelTest, ClearDeletesTheFramesOfTheOutputAfterAYes)
{
    const std::string prefix = (folder / "out").string();
    simulator->SimPB()->SetValue(simpb::simoutput, 0, std::wstring(prefix.begin(), prefix.end()));
    // Two files are frames of the prefix "out", with and without padded numbers. "out_notes" has
    // the prefix but no frame number, and "other_1" belongs to another sequence; both must outlive
    // the first deletion.
    const std::set<std::string> all = {"out_1.ylk", "out_0002.ylk", "out_notes.ylk", "other_1.ylk"};
    for (const std::string& name : all)
        Touch(name);
    HWND output = Rollout(CSimulator::kSlotOutput);
    // The answer has to be queued before the click, since the message box opens and closes inside
    // SendDlgItemMessageW. After a No every file must still be there.
    MessageBoxes::QueueAnswer(IDNO);
    SendDlgItemMessageW(output, 1148, BM_CLICK, 0, 0);
    EXPECT_EQ(LastMessage(), "All cache files will be deleted!\nAre you sure?");
    EXPECT_EQ(Files(), all);
    MessageBoxes::QueueAnswer(IDYES);
    SendDlgItemMessageW(output, 1148, BM_CLICK, 0, 0);
    EXPECT_EQ(Files(), (std::set<std::string>{"out_notes.ylk", "other_1.ylk"}));
    // the resimulation's own sequence, with its own question
    const std::string resim = (folder / "other").string();
    // The second button works on the resimulation's output path, so "other_1" goes now and
    // "out_notes" still stays.
    simulator->SimPB()->SetValue(simpb::resim_outpath, 0, std::wstring(resim.begin(), resim.end()));
    MessageBoxes::QueueAnswer(IDYES);
    SendDlgItemMessageW(Rollout(CSimulator::kSlotResimulation), 1220, BM_CLICK, 0, 0);
    EXPECT_EQ(LastMessage(), "The resimulation cache files will be deleted!\nAre you sure?");
    EXPECT_EQ(Files(), (std::set<std::string>{"out_notes.ylk"}));
}

TEST_F(ResPanelTest, BrowseButtonsStoreThePickedSequence)
{
    struct Case {
        int slot, control;
        IParamBlock2* block;
        ParamID id;
        // True for a dialog that opens an existing sequence, false for one that names a file to
        // save.
        bool open;
        size_t filters;  // strings in the filter: name and pattern per kind
    };
    const Case cases[] = {
        {CSimulator::kSlotInput, 1108, simulator->RendPB(), rendpb::rendinput, true, 2},
        {CSimulator::kSlotOutput, 1108, simulator->SimPB(), simpb::simoutput, false, 2},
        {CSimulator::kSlotResimulation, 1219, simulator->SimPB(), simpb::resim_inpath, true, 2},
        {CSimulator::kSlotResimulation, 1109, simulator->SimPB(), simpb::resim_outpath, false, 2},
    };
    for (const Case& c : cases) {
        // A known value to start from, so that a cancelled dialog can be seen to leave the
        // parameter alone.
        c.block->SetValue(c.id, 0, std::wstring(L"before"));
        // An empty optional stands for a cancelled dialog.
        FileDialogs::QueueAnswer(std::nullopt);
        SendDlgItemMessageW(Rollout(c.slot), c.control, BM_CLICK, 0, 0);
        EXPECT_EQ(c.block->GetStr(c.id, 0), L"before") << c.control;
        FileDialogs::QueueAnswer(std::wstring(L"/caches/smoke_0042.ylk"));
        SendDlgItemMessageW(Rollout(c.slot), c.control, BM_CLICK, 0, 0);
        // What is stored is the sequence, not the picked frame: "/caches/smoke_0042.ylk" loses its
        // extension, its number and the underscore before it.
        EXPECT_EQ(c.block->GetStr(c.id, 0), L"/caches/smoke") << c.control;
        std::vector<FileDialogs::Shown> shown = FileDialogs::TakeShown();
        // One dialog for the cancelled click and one for the accepted click; taking them here
        // starts the next case at zero.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown.back().open, c.open) << c.control;
        EXPECT_GE(shown.back().filter.size(), c.filters) << c.control;
        // Names and patterns alternate in the filter, so index 1 is the pattern of the first kind.
        EXPECT_EQ(shown.back().filter[1], L"*.ylk");
    }
}

TEST_F(ResPanelTest, PlaybackControlsFollowTheMode)
{
    for (int mode : {0, 1, 2}) {
        simulator->RendPB()->SetValue(rendpb::animmode, 0, mode);
        // Closes the rollouts so that the call below builds them again and the controls take their
        // state from the mode just set.
        simulator->EndEditParams(&core(), 0, nullptr);
        Rollout(CSimulator::kSlotInput);
        IParamMap2* input = simulator->rollouts[CSimulator::kSlotInput];
        // Mode 1 turns off the first four controls and turns on t2f; loopjnt is on in mode 2
        // alone. In mode 0 both of the last two are off.
        const std::pair<ParamID, bool> expected[] = {
            {rendpb::play_speed, mode != 1}, {rendpb::inpoffset, mode != 1}, {rendpb::playat, mode != 1},
            {rendpb::inplength, mode != 1},  {rendpb::t2f, mode == 1},       {rendpb::loopjnt, mode == 2},
        };
        for (const auto& [id, enabled] : expected) {
            HWND control = input->ControlOf(id);
            ASSERT_NE(control, nullptr) << id;
            EXPECT_EQ(IsWindowEnabled(control) != 0, enabled) << "mode " << mode << " param " << id;
        }
    }
}

TEST_F(ResPanelTest, PreviewButtonsAskForTheGpuPreview)
{
    // This test opens no preview, so both buttons have to answer with the message.
    for (int control : {1228, 1226}) {
        SendDlgItemMessageW(Rollout(CSimulator::kSlotPreview), control, BM_CLICK, 0, 0);
        EXPECT_EQ(LastMessage(), "Please enable the GPU preview first!") << control;
    }
}

// Reads the list box as it stands, keeping its order, which the callers compare. LB_GETTEXT is
// given no buffer size, so a listed name must fit in 255 characters and the terminator.
std::vector<std::wstring> ListedForces(HWND rollout)
{
    HWND list = GetDlgItem(rollout, 1242);
    std::vector<std::wstring> names;
    const auto count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        names.emplace_back(text);
    }
    return names;
}

TEST_F(ResPanelTest, ForceListNamesTheInteractingWarpsInSceneOrder)
{
    core().CreateObjectNode(new GravityObject, L"Gravity001");
    INode* hidden = core().CreateObjectNode(new GravityObject, L"Hidden");
    // Hidden before the rollout opens, and created between the two visible warps, so its later
    // place in the list shows that scene order is kept.
    hidden->Hide(1);
    core().CreateObjectNode(new GravityObject, L"Gravity002");
    HWND rollout = Rollout(CSimulator::kSlotInteraction);
    EXPECT_EQ(ListedForces(rollout), (std::vector<std::wstring>{L"Gravity001", L"Gravity002"}));
    // a new warp appears once the scene says it was added
    INode* added = core().CreateObjectNode(new GravityObject, L"Wind");
    BroadcastNotification(NOTIFY_SCENE_ADDED_NODE, added);
    EXPECT_EQ(ListedForces(rollout), (std::vector<std::wstring>{L"Gravity001", L"Gravity002", L"Wind"}));
    // with hidden objects taken in, the hidden warp joins at its place
    ASSERT_TRUE(simulator->SimPB()->GetInt(simpb::exclhidden_new, 0));
    // The click switches the exclusion of hidden objects off. The asserts around it make sure that
    // it was on before, so the list is seen to change because of this switch.
    SendDlgItemMessageW(rollout, 1080, BM_CLICK, 0, 0);
    ASSERT_FALSE(simulator->SimPB()->GetInt(simpb::exclhidden_new, 0));
    EXPECT_EQ(ListedForces(rollout), (std::vector<std::wstring>{L"Gravity001", L"Hidden", L"Gravity002", L"Wind"}));
    simulator->EndEditParams(&core(), 0, nullptr);
    BroadcastNotification(NOTIFY_SCENE_ADDED_NODE, added);  // no open rollout: nothing to do
}

}  // namespace
