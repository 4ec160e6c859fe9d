// The simulator's rollouts: which open when, the Simulation rollout's life
// across a run, its NUMA list and commands, and the cache-file dialog.
#include "max/simulator/panels/CommandPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "max/framework/FormatThousands.h"
#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/run/NumaNodes.h"
#include "max/simulator/panels/SimulatorInfo.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "solver/FluidSimW.h"
#include "foundation/cache/CacheFileNames.h"
#include "foundation/cache/KindralFrameData.h"
#include "foundation/Utf.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Gives each test a new simulator on its own node, with NUMA nodes and file dialogs replaced by
// fakes. The tests open rollouts through BeginEditParams and read them back through the window
// messages that a user's actions would cause.
class CommandPanelTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        RegisterRolloutLayouts(GetModuleHandleOfPlugin());
        // One node of eight processors, so that the result does not hang on the machine the tests
        // run on.
        SetNumaSource([] { return std::optional<NumaNodeMasks>(NumaNodeMasks{0xFF}); });
        FileDialogs::Clear();
        simulator = NewSimulator(L"Fire", &node);
    }
    void TearDown() override
    {
        // The run is stopped before the rollouts close, because a simulating simulator keeps its
        // Simulation rollout. Many tests leave closing to this call, others have closed already,
        // so it must also work with nothing open.
        simulator->StopSim();
        simulator->EndEditParams(&core(), 0, nullptr);
        // The NUMA source and the dialog queue are shared by the whole process; what is left in
        // them would reach the next test.
        SetNumaSource(nullptr);
        FileDialogs::Clear();
        SimulatorFixture::TearDown();
    }
    // The open maps of this simulator, in the order the host lists them; maps of other owners are
    // left out.
    std::vector<IParamMap2*> Maps() const
    {
        std::vector<IParamMap2*> out;
        for (IParamMap2* map : OpenParamMaps())
            if (map->GetParamBlock() && map->GetParamBlock()->GetOwner() == simulator)
                out.push_back(map);
        return out;
    }
    std::vector<std::wstring> Titles() const
    {
        std::vector<std::wstring> out;
        for (IParamMap2* map : Maps())
            out.push_back(map->title);
        return out;
    }
    // Needs the Simulation rollout open, as SimulationPanel() is null without it.
    HWND Panel() const { return simulator->SimulationPanel()->GetHWnd(); }
    // The high word of WPARAM is 0, the code of a button click. SendMessageW returns after the
    // handler has run, so a test can check the effect on the next line.
    void Press(int control) { SendMessageW(Panel(), WM_COMMAND, WPARAM(control), 0); }
    static std::wstring Text(HWND window, int control)
    {
        wchar_t text[2048];
        GetDlgItemTextW(window, control, text, 2048);
        return text;
    }
    std::vector<std::wstring> ListLines(HWND list) const
    {
        std::vector<std::wstring> out;
        for (LRESULT i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
            // LB_GETTEXT is given no buffer size, so a line has to stay below 128 characters.
            wchar_t text[128];
            SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
};

// Compared as a whole list, so a changed order fails as well as a missing title.
const std::vector<std::wstring> kFifteen = {
    L"Simulation", L"Resimulation", L"Grid",   L"Dynamics",    L"Fuel",    L"Liquids",   L"Foam",     L"Splash",
    L"Attraction effect", L"Output", L"Input", L"Interaction", L"Preview", L"Rendering", L"Presets"};

TEST_F(CommandPanelTest, CreatingShowsOnlyTheGridOpen)
{
    // The flag 1 means the object is being created; the other tests pass 0, for a node that is
    // selected.
    simulator->BeginEditParams(&core(), 1, nullptr);
    ASSERT_EQ(Titles(), std::vector<std::wstring>{L"Grid"});
    IParamMap2* grid = Maps().front();
    EXPECT_FALSE(grid->IsRolledUp());
    EXPECT_NE(grid->GetHWnd(), nullptr);
    EXPECT_EQ(simulator->rollouts[CSimulator::kSlotGrid], grid);
    EXPECT_EQ(simulator->SimulationPanel(), nullptr);
    EXPECT_TRUE(simulator->flags & CSimulator::kFlagRolloutsOpen);
    simulator->EndEditParams(&core(), 1, nullptr);
    EXPECT_TRUE(Maps().empty());
    EXPECT_FALSE(simulator->flags & CSimulator::kFlagRolloutsOpen);
}

TEST_F(CommandPanelTest, SelectingShowsFifteenInOrderRolledUp)
{
    simulator->BeginEditParams(&core(), 0, nullptr);
    EXPECT_EQ(Titles(), kFifteen);
    for (IParamMap2* map : Maps()) {
        EXPECT_TRUE(map->IsRolledUp()) << map->title.c_str();
        EXPECT_NE(map->GetHWnd(), nullptr) << map->dialogTemplate;
        EXPECT_EQ(map->category, map->title == L"Simulation" ? 2000 : ROLLUP_CAT_STANDARD);
    }
    for (int bar : {1167, 1168}) {
        // With WPARAM 1 the message returns the low limit, with 0 the high one, so the bars run
        // from 0 to 100.
        EXPECT_EQ(SendDlgItemMessageW(Panel(), bar, PBM_GETRANGE, 1, 0), 0);
        EXPECT_EQ(SendDlgItemMessageW(Panel(), bar, PBM_GETRANGE, 0, 0), 100);
    }
    // Every control that names a parameter names one of its rollout's block.
    for (IParamMap2* map : Maps()) {
        const DialogLayout* layout = FindDialogLayout(GetModuleHandleOfPlugin(), map->dialogTemplate);
        // An assertion, since the loop below reads through the pointer.
        ASSERT_NE(layout, nullptr);
        for (const DialogControl& control : layout->items) {
            if (!control.param)
                continue;
            // NameToIndex is negative for a name the block lacks, so a misspelt parameter in a
            // layout fails here with its dialog and control.
            EXPECT_GE(map->GetParamBlock()->GetDesc()->NameToIndex(control.param), 0)
                << map->dialogTemplate << " " << control.id;
        }
    }
    simulator->EndEditParams(&core(), 0, nullptr);
    EXPECT_TRUE(Maps().empty());
}

TEST_F(CommandPanelTest, TheSimulationRolloutOutlivesDeselectionDuringARun)
{
    simulator->BeginEditParams(&core(), 0, nullptr);
    HWND panel = Panel();
    // Setting the flag by hand is enough to stand for a run here; no worker is started.
    simulator->flags |= CSimulator::kFlagSimulating;
    simulator->EndEditParams(&core(), 0, nullptr);
    EXPECT_EQ(Titles(), std::vector<std::wstring>{L"Simulation"});
    EXPECT_TRUE(IsWindow(panel));
    simulator->BeginEditParams(&core(), 0, nullptr);
    std::vector<std::wstring> titles = Titles();
    // Reopening has to take up the rollout that stayed, not add a second: one Simulation among
    // fifteen titles, with the same window as before.
    EXPECT_EQ(std::count(titles.begin(), titles.end(), L"Simulation"), 1);
    EXPECT_EQ(titles.size(), 15u);
    EXPECT_EQ(Panel(), panel);
    // Once the run is over the next closing takes it too.
    simulator->flags &= ~uint32_t(CSimulator::kFlagSimulating);
    simulator->EndEditParams(&core(), 0, nullptr);
    EXPECT_TRUE(Maps().empty());
    EXPECT_FALSE(IsWindow(panel));
}

TEST_F(CommandPanelTest, TheNumaListFollowsTheNodes)
{
    struct Case {
        std::optional<NumaNodeMasks> nodes;
        std::vector<std::wstring> lines;
        bool enabled;
        std::vector<int> selected;
    };
    // Processors 4 and 5. In the last case they lie in node 2's mask 0xF0, so that node's line is
    // selected although the mask covers it only in part.
    simulator->numaMask = 0x30;
    for (const Case& c :
         {Case{std::nullopt, {L"The OS does not support NUMA."}, false, {}},
          Case{NumaNodeMasks{0xFF}, {L"Only a single node available."}, false, {}},
          Case{NumaNodeMasks{}, {L"Only a single node available."}, false, {}},
          Case{NumaNodeMasks{0x0F, 0, 0xF0}, {L"Node 0 (4 processors)", L"Node 2 (4 processors)"}, true, {1}}}) {
        SetNumaSource([nodes = c.nodes] { return nodes; });
        simulator->BeginEditParams(&core(), 0, nullptr);
        HWND list = GetDlgItem(Panel(), 1222);
        EXPECT_EQ(ListLines(list), c.lines);
        EXPECT_EQ(IsWindowEnabled(list) != 0, c.enabled);
        std::vector<int> selected;
        // LB_GETSEL gives a positive value for a selected line, 0 for an unselected one and a
        // negative one on error, hence the comparison.
        for (int i = 0; i < int(c.lines.size()); ++i)
            if (SendMessageW(list, LB_GETSEL, WPARAM(i), 0) > 0)
                selected.push_back(i);
        EXPECT_EQ(selected, c.selected);
        simulator->EndEditParams(&core(), 0, nullptr);
    }
    // Choosing lines sets the mask to their nodes' processors.
    SetNumaSource([] { return std::optional<NumaNodeMasks>(NumaNodeMasks{0x0F, 0, 0xF0}); });
    simulator->BeginEditParams(&core(), 0, nullptr);
    HWND list = GetDlgItem(Panel(), 1222);
    SendMessageW(list, LB_SETSEL, 1, 0);
    Press(1222);
    EXPECT_EQ(simulator->numaMask, 0xFFu);
    SendMessageW(list, LB_SETSEL, 0, 1);
    Press(1222);
    EXPECT_EQ(simulator->numaMask, 0x0Fu);
}

TEST(NumaNodes, ReadFromTheSystemFolderLayout)
{
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("numa_" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    // A folder that does not exist gives no value at all, which is not the same as an empty list
    // of nodes.
    EXPECT_FALSE(ReadNumaNodes(root).has_value());
    // The second list sets bits 4, 6 and 7: 0x10 + 0x40 + 0x80 = 0xD0. Processor 70 has no bit in
    // a 64-bit mask and is left out. As node1 is missing, its place in the result holds 0.
    for (auto [node, list] : {std::pair{"node0", "0-3\n"}, std::pair{"node2", "4,6-7,70\n"}}) {
        std::filesystem::create_directories(root / node);
        std::ofstream(root / node / "cpulist") << list;
    }
    // A folder whose name is not that of a node must not add an entry.
    std::filesystem::create_directories(root / "power");
    EXPECT_EQ(ReadNumaNodes(root), (NumaNodeMasks{0x0F, 0, 0xD0}));
    std::filesystem::remove_all(root);
    EXPECT_EQ(PopCount64(0), 0);
    EXPECT_EQ(PopCount64(~uint64_t(0)), 64);
    // The highest and the lowest bit, so a count that lost either end would give 1.
    EXPECT_EQ(PopCount64(0x8000000000000001ull), 2);
}

TEST_F(CommandPanelTest, PresetsRolloutStartsWithItsThreeChoicesChecked)
{
    simulator->BeginEditParams(&core(), 0, nullptr);
    HWND presets = simulator->rollouts[CSimulator::kSlotPresets]->GetHWnd();
    for (int box : {1112, 1113, 1114})
        EXPECT_EQ(IsDlgButtonChecked(presets, box), 1u) << box;
}

TEST_F(CommandPanelTest, DecliningTheLiquidConversionChangesNothingAndStartsNothing)
{
    IParamBlock2* sim = simulator->SimPB();
    sim->SetValue(simpb::liquid, 0, 2);
    // Makes sure the block took the 2; otherwise the question would not come up and the test would
    // prove nothing.
    ASSERT_EQ(sim->GetInt(simpb::liquid, 0), 2);
    sim->SetValue(simpb::keep_sm, 0, 1);
    simulator->BeginEditParams(&core(), 0, nullptr);
    // The answer is queued first, because the box is shown and answered inside Press.
    MessageBoxes::QueueAnswer(IDNO);
    Press(1035);
    std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "The simulation setup uses a liquid channel different than temperature!\nThis feature is no longer "
              "supported.\nWould you like to automatically convert it?");
    EXPECT_EQ(shown[0].type, UINT(MB_ICONERROR | MB_YESNO));
    EXPECT_EQ(shown[0].owner, Panel());
    // After No, both parameters still have the values set above.
    EXPECT_EQ(sim->GetInt(simpb::liquid, 0), 2);
    EXPECT_EQ(sim->GetInt(simpb::keep_sm, 0), 1);
    EXPECT_FALSE(simulator->flags & CSimulator::kFlagSimulating);

    // After Yes the liquid channel becomes 1, and the output moves from keep_sm to keep_t along
    // with the surface level and preview threshold. TearDown stops whatever run this press may
    // have begun.
    MessageBoxes::QueueAnswer(IDYES);
    Press(1035);
    EXPECT_EQ(sim->GetInt(simpb::liquid, 0), 1);
    EXPECT_EQ(sim->GetInt(simpb::keep_sm, 0), 0);
    EXPECT_EQ(sim->GetInt(simpb::keep_t, 0), 1);
    EXPECT_EQ(simulator->RendPB()->GetFloat(rendpb::surflevel, 0), 0.5f);
    EXPECT_FLOAT_EQ(simulator->CommonPB()->GetFloat(commonpb::prv_t_threshold2, 0), 0.9f);
}

TEST_F(CommandPanelTest, TheAutomaticStepWarningDoesNotStopTheStart)
{
    simulator->SimPB()->SetValue(simpb::adv_step, 0, 0.5f);
    simulator->BeginEditParams(&core(), 0, nullptr);
    Press(1035);
    std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    // The box has an OK button only, so it offers no answer that could call the start off.
    EXPECT_EQ(shown[0].type, UINT(MB_ICONWARNING | MB_OK));
    EXPECT_NE(shown[0].text.find("automatic SPF adjustment"), std::string::npos);
}

TEST_F(CommandPanelTest, PauseWithoutAWorkerOnlySwitchesTheButtons)
{
    simulator->BeginEditParams(&core(), 0, nullptr);
    Press(1039);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Panel(), 1035)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Panel(), 1039)));
    // The start button 1035 takes the text Resume while 1039 is disabled, even though there is no
    // run behind them.
    EXPECT_EQ(Text(Panel(), 1035), L"Resume");
}

TEST_F(CommandPanelTest, TimeChangesRedrawTheOpenRolloutsWhileTheyAreOpen)
{
    simulator->BeginEditParams(&core(), 0, nullptr);
    IParamMap2* grid = simulator->rollouts[CSimulator::kSlotGrid];
    // The count is compared with its earlier value, as opening the rollouts may already have
    // redrawn them, and one time change may redraw more than once.
    const int before = grid->invalidations;
    // Time is in ticks, 4800 to the second, so 160 is one frame at 30 frames a second.
    core().SetTime(160);
    EXPECT_GT(grid->invalidations, before);
    simulator->EndEditParams(&core(), 0, nullptr);
    core().SetTime(320);  // the callback is gone with the rollouts
    core().SetTime(0);
}

TEST_F(CommandPanelTest, UpdateInfoWritesTheCellCountsAndMemory)
{
    IParamBlock2* sim = simulator->SimPB();
    for (ParamID id : {simpb::xc, simpb::yc, simpb::zc})
        sim->SetValue(id, 0, 100);
    simulator->BeginEditParams(&core(), 0, nullptr);
    HWND grid = simulator->rollouts[CSimulator::kSlotGrid]->GetHWnd();
    // 100 * 100 * 100 cells, with a space between groups of three digits.
    EXPECT_EQ(Text(grid, 1024), L"1 000 000");
    // Control ids count per dialog: in the Grid rollout 1039 is a text, in the Simulation rollout
    // it is the pause button.
    EXPECT_EQ(Text(grid, 1039), L"");
    const std::wstring memory = Text(Panel(), 1010);
    // Only the unit is checked, since the amount is an estimate that may change.
    EXPECT_EQ(memory.substr(memory.size() - 3), L" MB");
    EXPECT_EQ(Text(Panel(), 1066), L"");  // no frame shown
    // Counts of thousands per axis overflow 32 bits.
    for (ParamID id : {simpb::xc, simpb::yc, simpb::zc})
        sim->SetValue(id, 0, 20000);
    simulator->UpdateInfo();
    // 20000 cubed would be 8 000 000 000 000. The expected text is made from the simulator's own
    // total, so the test checks that the panel and the simulator agree and that nothing is cut to
    // 32 bits.
    const int64_t cells = simulator->GetGridCellTotal(0);
    EXPECT_GT(cells, int64_t(INT32_MAX));
    EXPECT_EQ(WideToUtf8(Text(grid, 1024)), FormatThousands(cells));
}

TEST_F(CommandPanelTest, AStoppedSimulatorShowsItsShownFramesSizeAndTheTimesAndSpeedItRecorded)
{
    simulator->BeginEditParams(&core(), 0, nullptr);
    // The frame lives on the stack and the player only points to it, so current has to be null
    // again before the test returns; TearDown still uses the simulator.
    KindralFrameData frame;
    frame.gridSize = IntPoint{4, 5, 6};
    frame.parameterBlock.phaseTotalSum = 3725.5;     // an hour and two minutes
    frame.parameterBlock.lastFrameDuration = 12.25;  // under a minute: tenths
    frame.parameterBlock.speed = 2.5e6f;
    simulator->GetNodeExtender().player.current = &frame;
    simulator->UpdateInfo();
    // 3725.5 seconds are 3600 + 2 * 60 + 5.5, and the seconds are dropped once there are hours.
    EXPECT_EQ(Text(Panel(), 1006), L"1h 2m");
    // 12.25 is exact in binary and lies midway between two tenths; it is shown as 12.2.
    EXPECT_EQ(Text(Panel(), 1007), L"12.2s");
    EXPECT_EQ(Text(Panel(), 1008), L"2.50M C/s");
    // Each axis's cells, and their length in the scene: 2 cells a unit.
    frame.gridTransform = GlimraUtils::Transform(
        GlimraUtils::Matrix(GlimraUtils::Vector(2, 0, 0), GlimraUtils::Vector(0, 2, 0), GlimraUtils::Vector(0, 0, 2)),
        GlimraUtils::Vector(0, 0, 0));
    simulator->UpdateInfo();
    // Axis a has 4 + a cells at half a unit each, so the lengths are 2, 2.5 and 3 units, shown in
    // controls 1145 to 1147.
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(Text(Panel(), 1145 + a), std::to_wstring(4 + a) + L" (" + FormatUniverseValue(0.5f * (4 + a)) + L")");
    // During a run the run's own progress owns them.
    frame.parameterBlock.phaseTotalSum = 90.0;
    simulator->flags |= CSimulator::kFlagSimulating;
    simulator->UpdateInfo();
    // The frame now says 90 seconds, but the text stays as it was while the flag is set. Once the
    // flag is cleared the same call writes 1m 30s.
    EXPECT_EQ(Text(Panel(), 1006), L"1h 2m");
    simulator->flags &= ~uint32_t(CSimulator::kFlagSimulating);
    simulator->UpdateInfo();
    EXPECT_EQ(Text(Panel(), 1006), L"1m 30s");
    simulator->GetNodeExtender().player.current = nullptr;
}

TEST_F(CommandPanelTest, DuringARunTheCellCountIsTheRunningGrids)
{
    for (ParamID id : {simpb::xc, simpb::yc, simpb::zc})
        simulator->SimPB()->SetValue(id, 0, 100);
    simulator->BeginEditParams(&core(), 0, nullptr);
    HWND grid = simulator->rollouts[CSimulator::kSlotGrid]->GetHWnd();
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    // A worker that was never started, made just for its solver's grid. The test owns it and
    // deletes it below.
    extender.worker = new CFluidSimW;
    extender.worker->solver->SetGridSize(6, 7, 8, 0x76);  // the grid as the run has moved it
    simulator->flags |= CSimulator::kFlagSimulating;
    simulator->UpdateInfo();
    // 6 * 7 * 8 = 336, although the parameters still ask for 100 cells per axis.
    EXPECT_EQ(Text(grid, 1024), L"336");
    // Flag and worker are both put back before the next UpdateInfo and before TearDown calls
    // StopSim, so neither meets a deleted worker.
    simulator->flags &= ~uint32_t(CSimulator::kFlagSimulating);
    delete extender.worker;
    extender.worker = nullptr;
    simulator->UpdateInfo();
    EXPECT_EQ(Text(grid, 1024), L"1 000 000");
}

TEST(CacheFileFilter, EachImporterAddsItsPairOnlyWhenLoaded)
{
    using namespace std::string_literals;
    // The s suffix keeps the nulls inside the literals; a std::wstring made from a plain literal
    // would end at the first one.
    const std::wstring ylk = L"Kindralis (*.ylk)\0*.ylk\0"s, f3d = L"Field3D (*.f3d)\0*.f3d\0"s,
                       vdb = L"OpenVDB (*.vdb)\0*.vdb\0"s, prt = L"Krakatoa (*.prt)\0*.prt\0"s;
    struct Case {
        int filters;
        bool field3d, openvdb;
        std::wstring expected;
    };
    // The filters are bits: 1 gives the ylk pair and 8 the prt pair, with no importer needed. 7
    // adds Field3D and OpenVDB, each only if its importer is loaded, while 1 leaves them out even
    // when both are. The extra null at the end closes the list, as Windows file dialogs expect.
    for (const Case& c : {Case{7, false, false, ylk}, Case{7, true, false, ylk + f3d}, Case{7, false, true, ylk + vdb},
                          Case{7, true, true, ylk + f3d + vdb}, Case{1, true, true, ylk},
                          Case{15, true, true, ylk + f3d + vdb + prt}, Case{8, false, false, prt}})
        EXPECT_EQ(CacheFileFilter(c.filters, c.field3d, c.openvdb), c.expected + L'\0') << c.filters;
}

TEST_F(CommandPanelTest, BrowseCacheFileStartsInTheCacheFolderAndReturnsTheChoice)
{
    // Filled beforehand, so the test can tell that the call replaces the old text.
    wchar_t buffer[256] = L"stale";
    FileDialogs::QueueAnswer(L"/sim/smoke_0001.ylk");
    EXPECT_NE(BrowseCacheFile(*simulator, true, buffer, 1, nullptr), 0);
    EXPECT_STREQ(buffer, L"/sim/smoke_0001.ylk");
    // No answer is queued for this call, which counts as cancelling: it returns 0 and empties the
    // buffer.
    EXPECT_EQ(BrowseCacheFile(*simulator, false, buffer, 1, nullptr), 0);
    EXPECT_STREQ(buffer, L"");
    std::vector<FileDialogs::Shown> shown = FileDialogs::TakeShown();
    ASSERT_EQ(shown.size(), 2u);
    // The second argument chooses between an open dialog (true) and a save dialog (false).
    EXPECT_TRUE(shown[0].open);
    EXPECT_FALSE(shown[1].open);
    EXPECT_EQ(shown[0].maxFile, 255u);
    EXPECT_EQ(shown[0].filter, (std::vector<std::wstring>{L"Kindralis (*.ylk)", L"*.ylk"}));
    std::string folder;
    SplitPath(simulator->GetNodeExtender().GetCachePath(true, false), &folder, nullptr);
    // The expected folder is cut from the simulator's own cache path, so the test depends on no
    // fixed location.
    EXPECT_EQ(WideToUtf8(shown[0].initialDir), folder);
}

}  // namespace

namespace {

// A preset carries the three blocks; loading it keeps the scene's own grid,
// threads, interaction and paths, in one undo step.
TEST_F(CommandPanelTest, APresetCarriesTheBlocksAndKeepsTheScenesValues)
{
    const std::string path = (std::filesystem::temp_directory_path() / "command_panel_preset.ypr").string();
    const std::string documents = (std::filesystem::temp_directory_path() / "command_panel_documents").string();
    // Points the documents folder at a temporary one, so the templates path checked below is not
    // that of the user running the test.
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    IParamBlock2* sim = simulator->SimPB();
    IParamBlock2* rend = simulator->RendPB();
    IParamBlock2* common = simulator->CommonPB();
    // One value from each of the three blocks, to show that all of them are written and read back.
    sim->SetValue(simpb::keep_sm, 0, 1);
    rend->SetValue(rendpb::surflevel, 0, 0.25f);
    common->SetValue(commonpb::prv_t_threshold, 0, 0.3f);
    simulator->BeginEditParams(&core(), 0, nullptr);
    HWND presets = simulator->rollouts[CSimulator::kSlotPresets]->GetHWnd();
    FileDialogs::QueueAnswer(Utf8ToWide(path));
    // Command 1040 saves the preset under the queued path; 1041 below loads it.
    SendMessageW(presets, WM_COMMAND, WPARAM(1040), 0);
    const auto shown = FileDialogs::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].initialDir, Utf8ToWide(documents + "/Kindralis/templates"));
    EXPECT_EQ(shown[0].filter, (std::vector<std::wstring>{L"*.ypr", L"*.ypr"}));

    // These three are changed after saving, so they can only return to their first values through
    // the loaded preset.
    sim->SetValue(simpb::keep_sm, 0, 0);
    rend->SetValue(rendpb::surflevel, 0, 0.75f);
    common->SetValue(commonpb::prv_t_threshold, 0, 0.6f);
    // These are changed after saving too, but loading must leave them alone: the preset was saved
    // with other values for them, and 3.5, 17, 3 and the two paths have to survive.
    sim->SetValue(simpb::cellsz, 0, 3.5f);
    sim->SetValue(simpb::xc, 0, 17);
    sim->SetValue(simpb::maxthreads, 0, 3);
    sim->SetValue(simpb::simoutput, 0, std::wstring(L"/elsewhere/out"));
    rend->SetValue(rendpb::rendinput, 0, std::wstring(L"/elsewhere/in"));
    FileDialogs::QueueAnswer(Utf8ToWide(path));
    SendMessageW(presets, WM_COMMAND, WPARAM(1041), 0);
    EXPECT_EQ(sim->GetInt(simpb::keep_sm, 0), 1);
    EXPECT_FLOAT_EQ(rend->GetFloat(rendpb::surflevel, 0), 0.25f);
    EXPECT_FLOAT_EQ(common->GetFloat(commonpb::prv_t_threshold, 0), 0.3f);
    EXPECT_FLOAT_EQ(sim->GetFloat(simpb::cellsz, 0), 3.5f);
    EXPECT_EQ(sim->GetInt(simpb::xc, 0), 17);
    EXPECT_EQ(sim->GetInt(simpb::maxthreads, 0), 3);
    EXPECT_EQ(sim->GetStr(simpb::simoutput, 0), L"/elsewhere/out");
    EXPECT_EQ(rend->GetStr(rendpb::rendinput, 0), L"/elsewhere/in");
    // Asserted first, because back() on an empty list is undefined.
    ASSERT_FALSE(theHold.StepNames().empty());
    EXPECT_EQ(theHold.StepNames().back(), "Kindralis: preset loaded");
    // No message box means that neither saving nor loading reported an error.
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv("XDG_DOCUMENTS_DIR");
    std::filesystem::remove(path);
}

}  // namespace
