// The Grid rollout's resolution buttons, the node pick buttons of the
// rollouts and the About dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Utf.h"
#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/panels/CommandPanel.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/GenLight.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/PickMode.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Checks rollout buttons by clicking them and reading back the simulator's blocks, the button
// texts and the current pick mode. The tests set the parameters first and call BeginEditParams
// afterwards, so each rollout is built from the state under test. A node button starts a pick
// mode; PickNode then offers it a node, which it refuses or stores in the button's parameter. The
// About dialog runs modally and is closed from inside by a reader derived from its own panel
// class.
class RolloutPanelsTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        RegisterRolloutLayouts(GetModuleHandleOfPlugin());
        simulator = NewSimulator(L"Fire");
    }
    void TearDown() override
    {
        simulator->EndEditParams(&core(), 0, nullptr);
        SimulatorFixture::TearDown();
    }
    CSimulator* simulator = nullptr;
};

TEST_F(RolloutPanelsTest, ResolutionButtonsChangeTheCellSizeOnlyWhenEveryAxisCanFollow)
{
    struct Case {
        int counts[3];
        int button;
        // The expected ratio of new to old cell size. Starting from 2.0, button 1032 gives 1.6 and
        // button 1033 gives 2.5.
        float factor;  // 1: unchanged
    };
    // The coarser step is refused when one axis has 3 or 4 cells, although the other two have 100
    // and could shrink; with 10 on each axis it goes through. The finer step is accepted even with
    // an axis of a single cell.
    for (const Case& c : {Case{{1, 200, 200}, 1032, 0.8f}, Case{{4, 100, 100}, 1033, 1.0f},
                          Case{{10, 10, 10}, 1032, 0.8f}, Case{{10, 10, 10}, 1033, 1.25f},
                          Case{{3, 100, 100}, 1033, 1.0f}, Case{{3, 100, 100}, 1032, 0.8f}}) {
        IParamBlock2* sim = simulator->SimPB();
        sim->SetValue(simpb::cellsz, 0, 2.0f);
        for (int a = 0; a < 3; ++a)
            sim->SetValue(a == 0 ? simpb::xc : a == 1 ? simpb::yc : simpb::zc, 0, c.counts[a]);
        // Makes sure the simulator really sees these counts before the button is judged by them.
        for (int a = 0; a < 3; ++a)
            ASSERT_EQ(simulator->GetGridCellCount(a, 0), c.counts[a]);
        const float before = sim->GetFloat(simpb::cellsz, 0);
        // Opened and closed within each case, so no rollout built for the previous counts is left
        // over.
        simulator->BeginEditParams(&core(), 0, nullptr);
        HWND grid = simulator->rollouts[CSimulator::kSlotGrid]->GetHWnd();
        SendDlgItemMessageW(grid, c.button, BM_CLICK, 0, 0);
        EXPECT_FLOAT_EQ(sim->GetFloat(simpb::cellsz, 0), before * c.factor) << c.counts[0] << " " << c.button;
        simulator->EndEditParams(&core(), 0, nullptr);
    }
}

TEST_F(RolloutPanelsTest, TheAdaptiveControlsFollowTheAdaptiveSwitch)
{
    for (int adaptive : {0, 1}) {
        // The switch is set while the panel is closed, so this checks how the rollout starts, once
        // for each state.
        simulator->SimPB()->SetValue(simpb::adaptive, 0, adaptive);
        simulator->BeginEditParams(&core(), 0, nullptr);
        IParamMap2* grid = simulator->rollouts[CSimulator::kSlotGrid];
        HWND threshold = grid->ControlOf(simpb::grid_treshold);
        ASSERT_NE(threshold, nullptr);
        EXPECT_EQ(IsWindowEnabled(threshold) != 0, adaptive == 1);
        simulator->EndEditParams(&core(), 0, nullptr);
    }
}

// The least a camera object needs to exist in a scene. Its fixed answers are enough here, as the
// pick test asks about its kind and not its view.
class Lens final : public CameraObject {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57CA3E, 2); }
    float GetFOV(TimeValue) override { return 0.8f; }
    BOOL IsOrtho() override { return 0; }
    float GetClipDist(TimeValue, int) override { return 1.0f; }
};

// Holds 63 characters and the terminator; a longer text would be cut, so the node names compared
// with it have to stay short.
std::wstring TextOf(HWND control)
{
    wchar_t text[64] = L"";
    GetWindowTextW(control, text, 64);
    return text;
}

// The camera's button waits for an adaptive grid with maximum expansion.
TEST_F(RolloutPanelsTest, TheCameraButtonIsOffForAFixedGrid)
{
    simulator->BeginEditParams(&core(), 0, nullptr);
    HWND camera = GetDlgItem(simulator->rollouts[CSimulator::kSlotGrid]->GetHWnd(), 1247);
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(IsWindowEnabled(camera));
    // The message goes straight to the window, past the greyed state that stops a real mouse, and
    // still no pick mode may start.
    SendMessageW(camera, BM_CLICK, 0, 0);
    EXPECT_EQ(GetCurPickMode(), nullptr);
}

// Each node button takes only its kind of node: the preview's light, the
// grid's camera, a mesh for either gizmo; it names the node taken.
TEST_F(RolloutPanelsTest, EachNodeButtonTakesOnlyItsKindOfNode)
{
    // Both switches are needed before the panel opens; otherwise the camera button would be off
    // and its case could not begin picking.
    simulator->SimPB()->SetValue(simpb::adaptive, 0, 1);
    simulator->SimPB()->SetValue(simpb::maxexp, 0, 1);
    INode* light = core().CreateObjectNode(core().CreateLightObject(OMNI_LIGHT), L"Omni01");
    INode* camera = core().CreateObjectNode(new Lens, L"Camera01");
    INode* mesh = core().CreateObjectNode(new TriObject, L"Box01");
    struct Case {
        const char* name;
        int slot;
        int button;
        IParamBlock2* block;
        ParamID param;
        INode* taken;
        // Nodes of the other kinds, offered before the right one.
        std::vector<INode*> refused;
    };
    const Case cases[] = {
        {"light", CSimulator::kSlotPreview, 1205, simulator->CommonPB(), commonpb::gpu_lightnode, light,
         {camera, mesh}},
        {"camera", CSimulator::kSlotGrid, 1247, simulator->SimPB(), simpb::grid_fit_camera, camera, {light, mesh}},
        {"grid gizmo", CSimulator::kSlotGrid, 1266, simulator->SimPB(), simpb::gridgizmo, mesh, {light, camera}},
        {"render gizmo", CSimulator::kSlotRendering, 1201, simulator->RendPB(), rendpb::gizmo, mesh, {light, camera}},
    };
    simulator->BeginEditParams(&core(), 0, nullptr);
    for (const Case& c : cases) {
        HWND button = GetDlgItem(simulator->rollouts[c.slot]->GetHWnd(), c.button);
        ASSERT_NE(button, nullptr) << c.name;
        // The button reads "Add" while its parameter holds no node, and takes the node's name
        // afterwards.
        EXPECT_EQ(TextOf(button), L"Add") << c.name;
        SendMessageW(button, BM_CLICK, 0, 0);
        // A refusal leaves the pick mode running: the right node is accepted below without another
        // click on the button.
        for (INode* wrong : c.refused)
            EXPECT_FALSE(PickNode(wrong)) << c.name << " " << WideToUtf8(wrong->GetName());
        EXPECT_EQ(c.block->GetINode(c.param, 0), nullptr) << c.name;
        EXPECT_TRUE(PickNode(c.taken)) << c.name;
        EXPECT_EQ(c.block->GetINode(c.param, 0), c.taken) << c.name;
        EXPECT_EQ(TextOf(button), c.taken->GetName()) << c.name;
        // Taking a node ends the pick mode, so the next case starts from none.
        EXPECT_EQ(GetCurPickMode(), nullptr) << c.name;
    }
}

// Reads the About dialog's texts as its user would see them, then closes it.
class AboutReader : public CSimulator::AboutPanel {
public:
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // The base class runs first because it fills in the texts that are read below.
        intptr_t r = AboutPanel::DlgProc(t, map, window, message, wParam, lParam);
        if (message == WM_INITDIALOG) {
            wchar_t text[128];
            GetDlgItemTextW(window, 1171, text, 128);
            banner = text;
            GetDlgItemTextW(window, 1170, text, 128);
            version = text;
            // Posted rather than sent, so the dialog finishes its initialisation and the OK
            // arrives later through its message loop.
            PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
        return r;
    }
    // Empty because the reader lives on the test's stack and must not be deleted by the dialog
    // that uses it.
    void DeleteThis() override {}
    std::wstring banner, version;
};

TEST_F(RolloutPanelsTest, TheAboutDialogShowsTheBannerAndVersion)
{
    AboutReader about;
    // Blocks until the posted OK closes the dialog, so both strings are filled when it returns.
    EXPECT_EQ(CreateModalParamMap2(0, simulator->RendPB(), 0, GetModuleHandleOfPlugin(), 131, nullptr, &about), IDOK);
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for a prefix. The next check pins the ending, and the text between them is left open.
    EXPECT_EQ(about.banner.rfind(L"Kindralis for 3ds Max 2015 / Glimra ", 0), 0u);
    EXPECT_EQ(about.banner.substr(about.banner.size() - 2), L".x");
    EXPECT_EQ(about.version, L"2.2.0      Revision: 24510");
}

}  // namespace
