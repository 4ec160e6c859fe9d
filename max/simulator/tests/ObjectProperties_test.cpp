// The node-properties dialog shows a node's solver properties and writes
// them back on OK only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "max/framework/ModuleHandle.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/scripts/SimulatorScripts.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/maxsdk/sdk/TabDialog.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Control ids of the dialog under test; they have to match the registered rollout layouts, because
// the answers look controls up by number.
constexpr int kSolid = 1082, kClearInside = 1080, kVelocity = 1210, kVoxelMode = 1248;

// Starts each test with one selected node that stores two properties. The remaining properties
// stay unset, so the tests can tell a shown default from a stored value.
class ObjectPropertiesTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        RegisterRolloutLayouts(GetModuleHandleOfPlugin());
        RegisterSimulatorScriptFunctions();
        NewSimulator(L"Body", &body);
        // 7 lies above the highest voxel mode, 3, so this one value exercises the limit both in
        // the list and in what OK writes back.
        body->SetUserPropString("KVQ_Voxels", "7");
        body->SetUserPropString("KVQ_VelMult", "2.5");
        body->SetSelected(1);
    }
    static bool Checked(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) != 0; }
    // A property that was never written reads as an empty string here, which is how the tests tell
    // that nothing was stored.
    std::string Prop(const char* key)
    {
        std::string value;
        body->GetUserPropString(key, value);
        return value;
    }

    INode* body = nullptr;
};

TEST_F(ObjectPropertiesTest, OkWritesTheDialogsValuesAsProperties)
{
    // Both flags start as the opposite of what is expected, so the checks fail if the answer never
    // runs.
    bool solid = false, clear = true;
    std::wstring velocity;
    // The answer is queued before the script runs, because the dialog opens and closes inside that
    // call.
    HeadlessInput::AnswerNextDialog([&](HWND dialog) {
        solid = Checked(dialog, kSolid);
        clear = Checked(dialog, kClearInside);
        wchar_t text[64] = {};
        GetDlgItemTextW(dialog, kVelocity, text, 64);
        velocity = text;
        // The box starts unchecked, so one click checks it and OK has to write "true".
        SendDlgItemMessageW(dialog, kClearInside, BM_CLICK, 0, 0);
        SendDlgItemMessageW(dialog, IDOK, BM_CLICK, 0, 0);
    });
    ASSERT_TRUE(ExecuteMAXScriptScript(L"KVQObjProp()"));
    EXPECT_EQ(HeadlessInput::LastDialogId(), 289);
    // Missing properties show their defaults.
    EXPECT_TRUE(solid);
    EXPECT_FALSE(clear);
    EXPECT_EQ(velocity, L"2.5");
    EXPECT_EQ(Prop("KVQ_ClearInside"), "true");
    EXPECT_EQ(Prop("KVQ_Solid"), "true");
    EXPECT_EQ(Prop("KVQ_Deformable"), "true");
    // The list is not touched in this test; the stored 7 becomes 3 merely by opening the dialog
    // and pressing OK.
    EXPECT_EQ(Prop("KVQ_Voxels"), "3") << "a voxel mode above 3 is 3";
    EXPECT_EQ(Prop("KVQ_VelMult"), "2.5");
    EXPECT_EQ(Prop("KVQ_Attract"), "0");
}

// The list shows the stored mode among its four items; the chosen item's
// mode is written.
TEST_F(ObjectPropertiesTest, VoxelModeIsChosenFromItsFourItems)
{
    std::vector<std::wstring> items;
    int shown = -1;
    HeadlessInput::AnswerNextDialog([&](HWND dialog) {
        HWND list = GetDlgItem(dialog, kVoxelMode);
        for (int i = 0; i < int(SendMessageW(list, CB_GETCOUNT, 0, 0)); ++i) {
            wchar_t text[64] = {};
            SendMessageW(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            items.emplace_back(text);
        }
        shown = int(SendMessageW(list, CB_GETCURSEL, 0, 0));
        // Index 1 is Center. Items stand in mode order, so the property written is "1".
        EXPECT_TRUE(ChooseComboItem(list, 1));
        SendDlgItemMessageW(dialog, IDOK, BM_CLICK, 0, 0);
    });
    ASSERT_TRUE(ExecuteMAXScriptScript(L"KVQObjProp()"));
    EXPECT_EQ(items, (std::vector<std::wstring>{L"Circumscribed", L"Center", L"Inscribed", L"Default"}));
    EXPECT_EQ(shown, 3) << "a voxel mode above 3 shows as Default";
    EXPECT_EQ(Prop("KVQ_Voxels"), "1");
}

TEST_F(ObjectPropertiesTest, CancelOrTwoSelectedNodesWriteNothing)
{
    HeadlessInput::AnswerNextDialog([](HWND dialog) {
        SendDlgItemMessageW(dialog, kClearInside, BM_CLICK, 0, 0);
        SendDlgItemMessageW(dialog, IDCANCEL, BM_CLICK, 0, 0);
    });
    ASSERT_TRUE(ExecuteMAXScriptScript(L"KVQObjProp()"));
    // The box was clicked before Cancel, so an empty property shows that the click alone stores
    // nothing.
    EXPECT_EQ(Prop("KVQ_ClearInside"), "");
    EXPECT_EQ(Prop("KVQ_Voxels"), "7");

    INode* second = nullptr;
    NewSimulator(L"Other", &second);
    second->SetSelected(1);
    // The answer captures this flag by reference and stays queued past the next script call, so
    // the flag has to live until the dialog finally opens.
    bool shown = false;
    HeadlessInput::AnswerNextDialog([&](HWND dialog) {
        shown = true;
        SendDlgItemMessageW(dialog, IDOK, BM_CLICK, 0, 0);
    });
    // With two nodes selected the script still succeeds; it just opens no dialog, which leaves the
    // answer unused.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"KVQObjProp()"));
    EXPECT_FALSE(shown);
    EXPECT_EQ(Prop("KVQ_Solid"), "");
    // One node selected again: the dialog the answer waited for.
    second->SetSelected(0);
    ASSERT_TRUE(ExecuteMAXScriptScript(L"KVQObjProp()"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(Prop("KVQ_Solid"), "true");
}

}  // namespace
