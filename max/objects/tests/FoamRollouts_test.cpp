/*
 * Drives the foam's rollouts as a user would, through window messages, node picks and queued file
 * dialog answers, and checks the parameter block and the open panels afterwards. The tests cover
 * the rollout that follows the mode, the binding of rows to controls, the pick buttons, presets
 * and the folder where preset dialogs start. The fixture registers the dialog layouts before a
 * panel opens and deletes the nodes it made before the base class tears down. File dialogs take
 * their answers from a queue, so an answer has to be queued before the command that opens the
 * dialog.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/Utf.h"
#include "max/framework/ModuleHandle.h"
#include "max/objects/Foam.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/maxsdk/sdk/PickMode.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/win/RegistryStore.h"
#include "platform/win/SystemRoot.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

using P = Foam::Param;

// A particle system without particles: the pick tests need the kind of object, not its content.
class Still : public SimpleParticle {
public:
    void UpdateParticles(TimeValue, INode*) override { valid = 1; }
};

// The environment variable as it was, given back at the end of the scope.
class EnvironmentValue {
public:
    // The old value is copied into a string because the pointer from getenv may no longer hold
    // after setenv. A null value removes the variable.
    EnvironmentValue(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvironmentValue() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // The pointer is kept without a copy, so the name must outlive this object; the tests pass
    // string literals.
    const char* name_;
    // Empty when the variable did not exist, in which case the destructor removes it instead of
    // setting it to an empty text.
    std::optional<std::string> old_;
};

// With the simulator's classes loaded, for the liquid's simulator.
class FoamRolloutsTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        RegisterRolloutLayouts(GetModuleHandleOfPlugin());
        // The dialog queue is shared by the tests, so it is cleared here and again in TearDown.
        FileDialogs::Clear();
    }
    void TearDown() override
    {
        // The nodes go while the base fixture's scene still stands. Simulators made by
        // NewSimulator are not in this list.
        for (INode* n : nodes)
            GetCOREInterface()->DeleteNode(n);
        FileDialogs::Clear();
        SimulatorFixture::TearDown();
    }
    Foam& MakeFoam()
    {
        auto* foam = new Foam;
        nodes.push_back(GetCOREInterface()->CreateObjectNode(foam, L"Foam001"));
        return *foam;
    }
    INode* MakeNode(Object* object, const wchar_t* name)
    {
        nodes.push_back(GetCOREInterface()->CreateObjectNode(object, name));
        return nodes.back();
    }
    // The foam's open rollouts in panel order: dialog, title, flags.
    static std::vector<std::tuple<int, std::wstring, int>> Panel(Foam& foam)
    {
        std::vector<std::tuple<int, std::wstring, int>> open;
        // Rollouts of other objects may be open too, so the foam's own are told apart by their
        // parameter block.
        for (IParamMap2* map : OpenParamMaps())
            if (map->GetParamBlock() == foam.GetParamBlock(0))
                open.emplace_back(map->dialogTemplate, map->title, map->flags);
        return open;
    }
    static void Click(IParamMap2* map, int control)
    {
        // SendMessageW returns after the button has handled the click, so a caller can check the
        // outcome on its next line.
        SendMessageW(GetDlgItem(map->GetHWnd(), control), BM_CLICK, 0, 0);
    }

    std::vector<INode*> nodes;
};

using Rollouts = std::vector<std::tuple<int, std::wstring, int>>;
const std::tuple<int, std::wstring, int> kGeneral{144, L"General", 0};

// A new foam draws points: "Point" under "General"; each mode swaps in its
// own rollout, closed, and a mode without one leaves "General" alone.
TEST_F(FoamRolloutsTest, TheModeRolloutFollowsTheMode)
{
    Foam& foam = MakeFoam();
    IParamBlock2& pb = *foam.GetParamBlock(0);
    // Later counts are compared with this one, so rollouts that were already open do not upset the
    // test.
    const int before = OpenParamMapCount();
    foam.BeginEditParams(GetCOREInterface(), 0, nullptr);
    EXPECT_EQ(Panel(foam), (Rollouts{kGeneral, {155, L"Point", APPENDROLL_CLOSED}}));
    EXPECT_EQ(foam.CommandPanelMap()->category, ROLLUP_CAT_STANDARD);
    EXPECT_EQ(foam.ModeRollout(Foam::kPointSlot)->category, ROLLUP_CAT_STANDARD);

    // The cases run on one foam in this order. Modes 0, 1 and 2 share a rollout, mode 7 has none,
    // and the last case returns to mode 3, which the lines below the loop start from.
    const struct {
        int mode;
        Rollouts shown;
    } cases[] = {
        {4, {kGeneral, {154, L"Fog", APPENDROLL_CLOSED}}},
        {0, {kGeneral, {153, L"Cellular/Bubbles/Splash", APPENDROLL_CLOSED}}},
        {1, {kGeneral, {153, L"Cellular/Bubbles/Splash", APPENDROLL_CLOSED}}},
        {2, {kGeneral, {153, L"Cellular/Bubbles/Splash", APPENDROLL_CLOSED}}},
        {7, {kGeneral}},
        {3, {kGeneral, {155, L"Point", APPENDROLL_CLOSED}}},
    };
    for (const auto& c : cases) {
        pb.SetValue(P::mode, 0, c.mode);
        EXPECT_EQ(Panel(foam), c.shown) << c.mode;
    }
    // Read while the foam is still in mode 3, so null is the expected value; the two mode changes
    // that follow must then bring the shell rollout and keep it.
    IParamMap2* kept = foam.ModeRollout(Foam::kShellSlot);
    pb.SetValue(P::mode, 0, 1);
    pb.SetValue(P::mode, 0, 2);
    EXPECT_NE(foam.ModeRollout(Foam::kShellSlot), nullptr);
    EXPECT_EQ(kept, nullptr) << "point mode had no shell rollout";

    // The user picks "Fog" in the list of "General".
    HWND list = GetDlgItem(foam.CommandPanelMap()->GetHWnd(), 1104);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 5);
    // CB_SETCURSEL does not notify the parent, so the test sends CBN_SELCHANGE itself, with the
    // control id in the low word and the code in the high word. Entry 4 of the list stands for
    // mode 4.
    SendMessageW(list, CB_SETCURSEL, 4, 0);
    SendMessageW(foam.CommandPanelMap()->GetHWnd(), WM_COMMAND, WPARAM(1104) | (WPARAM(CBN_SELCHANGE) << 16),
                 reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(pb.GetInt(P::mode, 0), 4);
    EXPECT_EQ(Panel(foam), (Rollouts{kGeneral, {154, L"Fog", APPENDROLL_CLOSED}}));

    foam.EndEditParams(GetCOREInterface(), 0, nullptr);
    // Back to the count from before the edit: both "General" and the mode's rollout must have
    // closed.
    EXPECT_EQ(OpenParamMapCount(), before);
    EXPECT_EQ(foam.CommandPanelMap(), nullptr);
    EXPECT_EQ(foam.ModeRollout(Foam::kFogSlot), nullptr);
    // A closed panel makes no rollout.
    pb.SetValue(P::mode, 0, 3);
    EXPECT_EQ(OpenParamMapCount(), before);
}

// Each row names the rollout and control that show it, and the layouts
// bind exactly those: the Part's placement of every parameter.
TEST_F(FoamRolloutsTest, EachParameterIsShownWhereItsRowSays)
{
    const std::map<int, std::set<std::wstring>> placed = {
        {144,
         {L"system", L"color",       L"ri",       L"scattering", L"mode",       L"difmul",  L"szmul",     L"subgroup",
          L"moblur", L"nolqshadows", L"szlimit",  L"szmul_pa",   L"usegizmo",   L"gizmo",   L"useliquid", L"liquid",
          L"szvar",  L"szdist",      L"invgizmo", L"velmult",    L"lightcache", L"geommode"}},
        {153,
         {L"bounces", L"minw", L"hlwidth", L"pvar", L"hlmult", L"optimize", L"usereflmap", L"reflmap", L"useenvmap",
          L"envmap", L"useglass", L"glass"}},
        {154, {L"fogres", L"fogmult"}},
        {155, {L"mbstep", L"mblimit", L"ignoresize"}},
    };
    Foam& foam = MakeFoam();
    const ParamBlockDesc2& desc = *foam.GetParamBlock(0)->GetDesc();
    std::map<int, std::set<std::wstring>> rows;
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.ParamAt(i);
        // A negative map id marks a row that no rollout shows, so it has no control to look for.
        if (def.ui.mapId < 0)
            continue;
        rows[def.ui.mapId].insert(def.internalName);
        const DialogLayout* layout = FindDialogLayout(GetModuleHandleOfPlugin(), def.ui.mapId);
        ASSERT_NE(layout, nullptr) << def.ui.mapId;
        // The lookup below reads the first id, so a row with none must stop the test here.
        ASSERT_EQ(def.ui.controlIds.size(), 1u);
        const DialogControl* control = nullptr;
        for (const DialogControl& item : layout->items)
            if (item.id == def.ui.controlIds[0])
                control = &item;
        ASSERT_NE(control, nullptr) << WideToUtf8(def.internalName);
        EXPECT_EQ(std::wstring(control->text), def.ui.text) << WideToUtf8(def.internalName);
        // Buttons that pick maps and the swatch bind by their own
        // facilities, every other control by the row's name.
        const bool own = def.ui.type == ControlType::TexmapButton || def.ui.type == ControlType::ColorSwatch;
        // A control that binds by its own facility must carry no parameter name, or the count of
        // bound controls further down would not match.
        EXPECT_EQ(control->param ? std::wstring(control->param) : L"", own ? L"" : def.internalName);
    }
    // Comparing whole maps fails both for a row that moved to another rollout and for one missing
    // from the table above.
    EXPECT_EQ(rows, placed);
    // The loop over the rows went from row to control. This one goes the other way by counting: a
    // layout with a bound control that no row declares has a higher count than its rows.
    for (const auto& [map, names] : placed) {
        int bound = 0;
        for (const DialogControl& item : FindDialogLayout(GetModuleHandleOfPlugin(), map)->items)
            bound += item.param ? 1 : 0;
        int declared = 0;
        for (const std::wstring& name : names) {
            const ParamDef& def = desc.ParamAt(desc.NameToIndex(name));
            declared += def.ui.type == ControlType::TexmapButton || def.ui.type == ControlType::ColorSwatch ? 0 : 1;
        }
        EXPECT_EQ(bound, declared) << map;
    }
    // The animated parameters' track names.
    const ParamDef& limit = desc.ParamAt(desc.IDtoIndex(P::szlimit));
    EXPECT_STREQ(foam.GetDescriptor()->GetRsrcString(limit.localNameId), L"Fog threashold");
    for (int i = 0; i < desc.Count(); ++i) {
        // An animatable parameter needs a name for its track, so a missing string is an error for
        // these rows and is ignored for the others.
        if (desc.ParamAt(i).flags & P_ANIMATABLE) {
            EXPECT_NE(foam.GetDescriptor()->GetRsrcString(desc.ParamAt(i).localNameId), nullptr) << i;
        }
    }
}

// Each pick button of the rollouts refuses a node of the wrong kind,
// waiting on, then takes one of its kind, stores it and shows its name.
TEST_F(FoamRolloutsTest, EachPickButtonTakesOnlyItsKindOfNode)
{
    INode* simulator = nullptr;
    NewSimulator(L"Sim01", &simulator);
    INode* spray = MakeNode(new Still, L"Spray01");
    INode* box = MakeNode(new TriObject, L"Box01");
    Foam& foam = MakeFoam();
    IParamBlock2& pb = *foam.GetParamBlock(0);
    pb.SetValue(P::mode, 0, 1);  // cellular: the shell rollout holds the glass
    foam.BeginEditParams(GetCOREInterface(), 0, nullptr);
    // The order matters for the two liquid cases: the first starts from an empty caption and
    // stores the simulator, so the second starts from "Sim01".
    const struct {
        int control;
        ParamID id;
        int slot;  // -1: "General"
        std::wstring caption;
        INode *wrong, *right;
    } cases[] = {
        {1100, P::system, -1, L"Particle system", box, spray},
        {1113, P::gizmo, -1, L"", spray, box},
        {1115, P::liquid, -1, L"", spray, simulator},
        {1115, P::liquid, -1, L"Sim01", box, simulator},
        {1141, P::glass, Foam::kShellSlot, L"", spray, box},
    };
    for (const auto& c : cases) {
        // The glass button is on the mode's own rollout, which is open because mode 1 was set
        // before the edit began.
        IParamMap2* map = c.slot < 0 ? foam.CommandPanelMap() : foam.ModeRollout(c.slot);
        ASSERT_NE(map, nullptr) << c.control;
        HWND button = GetDlgItem(map->GetHWnd(), c.control);
        ASSERT_NE(button, nullptr) << c.control;
        auto text = [button] {
            wchar_t shown[64] = L"";
            GetWindowTextW(button, shown, 64);
            return std::wstring(shown);
        };
        EXPECT_EQ(text(), c.caption) << c.control;
        // In the second liquid case this is the simulator and not null, so the check after the
        // refused pick also shows that a stored node survives.
        INode* before = pb.GetINode(c.id, 0);
        SendMessageW(button, BM_CLICK, 0, 0);
        EXPECT_FALSE(PickNode(c.wrong)) << c.control;
        EXPECT_EQ(pb.GetINode(c.id, 0), before) << c.control;
        // A refusal must leave the pick mode running, since the right node is picked next without
        // another click.
        EXPECT_NE(GetCurPickMode(), nullptr) << c.control;
        EXPECT_TRUE(PickNode(c.right)) << c.control;
        EXPECT_EQ(pb.GetINode(c.id, 0), c.right) << c.control;
        EXPECT_EQ(GetCurPickMode(), nullptr) << c.control;
        EXPECT_EQ(text(), std::wstring(c.right->GetName())) << c.control;
    }
    foam.EndEditParams(GetCOREInterface(), 0, nullptr);
    // A refused node is turned down silently: not one of the picks may have raised a message box.
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
}

// A preset brings the settings of the foam that saved it, never its
// scene nodes; the panel shows the loaded mode.
TEST_F(FoamRolloutsTest, APresetLoadKeepsTheSceneNodes)
{
    Foam& saved = MakeFoam();
    IParamBlock2& from = *saved.GetParamBlock(0);
    from.SetValue(P::system, 0, MakeNode(new Still, L"SprayA"));
    from.SetValue(P::gizmo, 0, MakeNode(new TriObject, L"GizmoA"));
    // Both values differ from what the second foam holds before its load, so the load has to bring
    // them for the checks to pass.
    from.SetValue(P::ri, 0, 1.25f);
    from.SetValue(P::mode, 0, 4);
    const std::wstring path = (folder / "foam.ypr").wstring();
    FileDialogs::QueueAnswer(path);
    // The save goes straight to the command without an open panel, while the load below goes
    // through the button.
    saved.OnCommand(Foam::kSavePreset);
    ASSERT_TRUE(std::filesystem::exists(path));

    Foam& foam = MakeFoam();
    IParamBlock2& pb = *foam.GetParamBlock(0);
    INode* system = MakeNode(new Still, L"SprayB");
    INode* gizmo = MakeNode(new TriObject, L"GizmoB");
    // The foam that saved the preset had no liquid, so this also checks that an unset node in a
    // preset does not clear one in the scene.
    INode* liquid = nullptr;
    NewSimulator(L"Liquid", &liquid);
    pb.SetValue(P::system, 0, system);
    pb.SetValue(P::gizmo, 0, gizmo);
    pb.SetValue(P::liquid, 0, liquid);
    // The panel opens before the load, in the point mode of a new foam, so the fog rollout checked
    // below must come from the preset.
    foam.BeginEditParams(GetCOREInterface(), 0, nullptr);
    FileDialogs::QueueAnswer(path);
    Click(foam.CommandPanelMap(), Foam::kLoadPreset);
    EXPECT_FLOAT_EQ(pb.GetFloat(P::ri, 0), 1.25f);
    EXPECT_EQ(pb.GetINode(P::system, 0), system);
    EXPECT_EQ(pb.GetINode(P::gizmo, 0), gizmo);
    EXPECT_EQ(pb.GetINode(P::liquid, 0), liquid);
    EXPECT_EQ(Panel(foam), (Rollouts{kGeneral, {154, L"Fog", APPENDROLL_CLOSED}}));
    wchar_t shown[32] = L"";
    GetWindowTextW(GetDlgItem(foam.CommandPanelMap()->GetHWnd(), 1102), shown, 32);
    EXPECT_EQ(std::wstring(shown), L"1.25") << "General shows the loaded values";

    // A cancelled load changes nothing; the dialogs offer presets only.
    pb.SetValue(P::ri, 0, 3.0f);
    // An empty answer stands for a cancelled dialog. The 3.0 set just before differs from the
    // preset's 1.25, so a load that went ahead would show.
    FileDialogs::QueueAnswer(std::nullopt);
    Click(foam.CommandPanelMap(), Foam::kLoadPreset);
    EXPECT_FLOAT_EQ(pb.GetFloat(P::ri, 0), 3.0f);
    EXPECT_EQ(pb.GetINode(P::system, 0), system);
    foam.EndEditParams(GetCOREInterface(), 0, nullptr);
    // This takes in three dialogs: the save, the load and the cancelled load.
    for (const FileDialogs::Shown& dialog : FileDialogs::TakeShown())
        EXPECT_EQ(dialog.filter, (std::vector<std::wstring>{L"*.ypr", L"*.ypr"}));
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
}

// Presets live in the user's documents: the registry's "Personal", else
// the documents folder; without either the dialog starts where it likes,
// never in a folder named after the current drive.
TEST_F(FoamRolloutsTest, TheTemplatesFolderFallsBackToTheDocumentsThenToNone)
{
    const std::string root = (folder / "machine").string();
    // Holds for the whole test and points the system root, and with it the registry store, at a
    // folder of the test's own.
    EnvironmentValue system("KVQ_SYSTEM_ROOT", root.c_str());
    // Each case takes away one more source: first the registry value wins over both variables,
    // then the documents variable, then the home folder, and at last nothing is left and the path
    // is empty.
    const struct {
        const char* personal;  // null: no such value
        const char* documents;
        const char* home;
        std::wstring want;
    } cases[] = {
        {"/users/ann/docs", "/xdg/docs", "/home/ann", L"/users/ann/docs/Kindralis/templates"},
        {nullptr, "/xdg/docs", "/home/ann", L"/xdg/docs/Kindralis/templates"},
        {nullptr, nullptr, "/home/ann", L"/home/ann/Documents/Kindralis/templates"},
        {nullptr, nullptr, nullptr, L""},
    };
    Foam& foam = MakeFoam();
    for (const auto& c : cases) {
        // Wiping the root also removes the "Personal" value of an earlier case, which would
        // otherwise win again; the folders are then made anew for the store.
        std::filesystem::remove_all(root);
        std::string error;
        ASSERT_TRUE(win::SystemRoot::Current().EnsureFolders(&error)) << error;
        if (c.personal) {
            win::RegistryStore store = win::RegistryStore::OfCurrentRoot();
            win::RegistryValue value;
            value.name = "Personal";
            value.text = c.personal;
            ASSERT_EQ(store.SetKeyValues(win::RegistryRoot::CurrentUser,
                                         "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                                         {value}),
                      win::RegistryStatus::Ok);
        }
        // Both variables are set or removed for this pass alone and get their old values back at
        // its end, before the next case sets its own.
        EnvironmentValue documents("XDG_DOCUMENTS_DIR", c.documents);
        EnvironmentValue home("HOME", c.home);
        EXPECT_EQ(Foam::TemplatesFolder(), c.want);
        // The dialog is cancelled because the test needs just the folder it was opened with, not a
        // saved file.
        FileDialogs::QueueAnswer(std::nullopt);
        foam.OnCommand(Foam::kSavePreset);
        const std::vector<FileDialogs::Shown> shown = FileDialogs::TakeShown();
        // Asserted so that the reads of the first entry below stay within the list.
        ASSERT_EQ(shown.size(), 1u);
        // With no folder found the dialog must receive an empty path, and not one built from an
        // empty base.
        EXPECT_EQ(shown[0].initialDir, c.want);
        EXPECT_FALSE(shown[0].open);
    }
}

}  // namespace
