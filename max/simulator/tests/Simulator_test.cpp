// The simulator as a scene object: construction, references, interfaces,
// creation by mouse, the interaction-list validator and the node binding.
#include "max/simulator/tests/SimulatorFixture.h"

#include <algorithm>
#include <vector>

#include "foundation/Utf.h"
#include "max/simulator/scripts/SimulatorScripts.h"
#include "platform/maxsdk/sdk/MenuManager.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/maxsdk/sdk/ViewExp.h"

namespace {

using SimulatorTest = SimulatorFixture;

// Counts the host's atmospheric effects that belong to the simulator. The dynamic_cast lets
// effects of other kinds pass without being counted.
int AtmosCount()
{
    int count = 0;
    for (int i = 0; i < GetCOREInterface()->NumAtmospheric(); ++i)
        count += dynamic_cast<CSimulator::Atmos*>(GetCOREInterface()->GetAtmospheric(i)) ? 1 : 0;
    return count;
}

TEST_F(SimulatorTest, ANewSimulatorHasItsRevisionBlocksAndOneAtmosphere)
{
    CSimulator* first = NewSimulator(L"Sim01");
    CSimulator* second = NewSimulator(L"Sim02");
    EXPECT_EQ(first->revision, 24510);
    EXPECT_EQ(first->formatVersion, 0);
    // References 0 to 2 are the three parameter blocks. The fourth place, index 3, is a reference
    // but adds nothing to the count of subs.
    EXPECT_EQ(first->NumRefs(), 4);
    EXPECT_EQ(first->NumSubs(), 3);
    EXPECT_EQ(first->GetParamBlockByID(4660), first->GetReference(0));
    EXPECT_EQ(first->GetParamBlockByID(4661), first->GetReference(1));
    EXPECT_EQ(first->GetParamBlockByID(4662), first->GetReference(2));
    // 4659 and 4663 lie directly beside the valid range of 4660 to 4662, so a bounds check that is
    // off by one would be caught.
    for (BlockID other : {4659, 4663, 4863})
        EXPECT_EQ(first->GetParamBlockByID(other), nullptr) << other;
    EXPECT_EQ(first->SimPB()->Count(simpb::boxsz), 3);
    EXPECT_NE(first->processorMask, 0u);
    EXPECT_EQ(AtmosCount(), 1) << "two simulators share one atmospheric effect";
    EXPECT_NE(first->SimPB(), second->SimPB());
}

TEST_F(SimulatorTest, TheExtendersClassMakesAPlaceholderSoOldScenesOpen)
{
    auto* made = static_cast<Animatable*>(
        core().CreateInstance(REF_MAKER_CLASS_ID, CSimulator::NodeExtender::Descriptor::kClassID, true));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CSimulator::NodeExtender::Descriptor::Dmy*>(made), nullptr);
    // The object was created outside a scene and nothing else holds it, so the test has to free
    // it. DeleteThis leaves the way of freeing to the object's own class.
    made->DeleteThis();
}

TEST_F(SimulatorTest, AFourthReferenceHoldsTheGizmoTreeOrNothing)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    // Lives on the stack of this test, so the reference has to be set back to null before the test
    // ends; the simulator would otherwise keep a pointer to a dead object.
    CSimulator::Atmos target;
    ASSERT_EQ(simulator->ReplaceReference(3, &target, false), REF_SUCCEED);
    EXPECT_EQ(simulator->GetReference(3), &target);
    ASSERT_EQ(simulator->ReplaceReference(3, nullptr, false), REF_SUCCEED);
    EXPECT_EQ(simulator->GetReference(3), nullptr);
    // An index past the last reference answers null instead of reading beyond the end.
    EXPECT_EQ(simulator->GetReference(4), nullptr);
}

TEST_F(SimulatorTest, TheRenderObjectIsOfferedOnlyForGeometricModes)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    for (int mode = 0; mode <= 6; ++mode) {
        simulator->RendPB()->SetValue(rendpb::rendmode, 0, mode);
        void* answer = simulator->GetInterface(CSimulator::kRenderObjectInterface);
        // The modes from 4 up are the ones that set geommode. The answer is a void pointer and is
        // compared with the address of the exact base class, because with several bases that
        // address can differ from the simulator's own and a caller casts back to that type.
        if (mode > 3)
            EXPECT_EQ(answer, static_cast<GlimraUtils::GlimraRenderObject*>(simulator)) << mode;
        else
            EXPECT_EQ(answer, nullptr) << mode;
    }
    EXPECT_EQ(GetKindralisInterface(simulator), static_cast<IKindralis*>(simulator));
    EXPECT_EQ(simulator->getKindralParams(), static_cast<KindralParams*>(simulator));
}

TEST_F(SimulatorTest, NoSimulationRunsWithoutAWorkerWhateverTheFlag)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    // A new simulator has no worker yet, so the flag is the only sign of a run here. It must not
    // be enough to report one.
    simulator->flags |= CSimulator::kFlagSimulating;
    EXPECT_EQ(simulator->isSimStarted(), 0);
}

TEST_F(SimulatorTest, TheCacheTimeFollowsThePlaybackUnlessASimulationRuns)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    // Playback starts at frame 10, so frame 15 of the scene is 15 - 10 = 5 frames into the
    // content. That lies well within the length of 100 frames. The times passed in and out are
    // ticks, hence the factor below.
    simulator->RendPB()->SetValue(rendpb::playat, 0, 10);
    simulator->RendPB()->SetValue(rendpb::inplength, 0, 100);
    const int frame = Interface::GetTicksPerFrame();
    EXPECT_EQ(simulator->frameTime2contentTime(15.0 * frame), 5 * frame);
    EXPECT_EQ(simulator->frameTime2contentTime(15.0 * frame, IKindralis::ignoreFrameTransform), 5 * frame)
        << "the flags are not used";
    // During a simulation the shift must be left out, since the scene's time is then also the time
    // of the content: frame 15 stays 15.
    simulator->flags |= CSimulator::kFlagSimulating;
    EXPECT_EQ(simulator->frameTime2contentTime(15.0 * frame), 15 * frame);
    EXPECT_EQ(simulator->GetNodeExtender().player.loopBlendWeight, -1.0f);
}

TEST_F(SimulatorTest, TheResultPathExpandsFromTheHostsScene)
{
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &node);
    simulator->SimPB()->SetValue(simpb::simoutput, 0, std::wstring(L"$(implicit)"));
    std::string scene = (folder / "smoke.scene").string();
    // The implicit path is built from the name of the scene file, so the scene needs a path before
    // it can be asked for.
    ASSERT_TRUE(core().SaveToFile(scene)) << core().LastFileError();
    std::wstring path = simulator->GetResultPath(0);
    // The node's handle and name close the path, which keeps the frames of two simulators in one
    // scene apart.
    std::wstring expectedEnd = L"_Kindral2_frames/ND" + std::to_wstring(node->GetHandle()) + L"_Sim01";
    // For a shorter path the subtraction in the next check would wrap around to a huge position,
    // and substr would throw.
    ASSERT_GE(path.size(), expectedEnd.size());
    EXPECT_EQ(path.substr(path.size() - expectedEnd.size()), expectedEnd);
    EXPECT_NE(path.find(L"smoke"), std::wstring::npos) << "named after the scene file";
    // A path without a macro in it comes back unchanged.
    simulator->SimPB()->SetValue(simpb::simoutput, 0, std::wstring(L"/cache/fire"));
    EXPECT_EQ(simulator->GetResultPath(0), L"/cache/fire");
}

TEST_F(SimulatorTest, FramesAreHandedOutOnlyForTheSimulatorsOwnNode)
{
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &node);
    EXPECT_EQ(simulator->GetSimData(node), nullptr) << "no frame loaded";
    FramePlayer& player = simulator->GetNodeExtender().player;
    // Stands in for a loaded frame: the player points at the frame it holds itself, so no cache
    // file is needed.
    player.current = &player.shown;
    EXPECT_EQ(simulator->GetSimData(node), static_cast<IYlk*>(&player.shown));
    EXPECT_EQ(simulator->GetSimData(nullptr), nullptr);
    // With true the call gives a node although foam was not switched on. The group node refers to
    // this same simulator, so GetSimData has to compare the node itself and not just the object
    // behind it.
    INode* group = simulator->FindGroupNode("Foam", true);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(simulator->GetSimData(group), nullptr);
    player.current = nullptr;
}

TEST_F(SimulatorTest, ADragAndALiftMakeTheGrid)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    // With a cell size of 1 the cell counts equal the lengths that are dragged, so they can be
    // read straight off the mouse positions.
    simulator->SimPB()->SetValue(simpb::cellsz, 0, 1.0f);
    ViewExp view(1.0f);
    Matrix3 placement;
    CreateMouseCallBack* mouse = simulator->GetCreateMouseCallBack();
    // Screen y runs against world y: (25, -10) lies over (25, 10, 0).
    EXPECT_EQ(mouse->proc(&view, MOUSE_POINT, 0, 0, IPoint2{0, 0}, placement), CREATE_CONTINUE);
    // The base is dragged from (0, 0) to (25, 10) in world units, which gives 25 and 10 cells. The
    // second click fixes it, and the lift from screen y -10 to -17 then adds a height of 7, so zc
    // becomes 7.
    EXPECT_EQ(mouse->proc(&view, MOUSE_MOVE, 1, 0, IPoint2{25, -10}, placement), CREATE_CONTINUE);
    EXPECT_EQ(mouse->proc(&view, MOUSE_POINT, 1, 0, IPoint2{25, -10}, placement), CREATE_CONTINUE);
    EXPECT_EQ(mouse->proc(&view, MOUSE_MOVE, 2, 0, IPoint2{25, -17}, placement), CREATE_CONTINUE);
    // The third click completes the grid; the steps before it answer CREATE_CONTINUE to keep the
    // mouse.
    EXPECT_EQ(mouse->proc(&view, MOUSE_POINT, 2, 0, IPoint2{25, -17}, placement), CREATE_STOP);
    IParamBlock2& sim = *simulator->SimPB();
    EXPECT_EQ(sim.GetInt(simpb::xc), 25);
    EXPECT_EQ(sim.GetInt(simpb::yc), 10);
    EXPECT_EQ(sim.GetInt(simpb::zc), 7);
    // The node sits in the middle of the base and on its floor: 25 / 2 = 12.5, 10 / 2 = 5 and a
    // height of 0.
    EXPECT_EQ(placement.GetTrans(), Point3(12.5f, 5.0f, 0.0f));
    EXPECT_FLOAT_EQ(sim.GetFloat(simpb::boxsz, 0, 0), 25.0f) << "sizes in scene units follow the counts";
    EXPECT_FLOAT_EQ(sim.GetFloat(simpb::boxsz, 0, 2), 7.0f);
}

TEST_F(SimulatorTest, AnAbortAfterTheFirstClickStartsTheNextCreationAfresh)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    ViewExp view(1.0f);
    Matrix3 placement;
    CreateMouseCallBack* mouse = simulator->GetCreateMouseCallBack();
    mouse->proc(&view, MOUSE_POINT, 0, 0, IPoint2{3, 3}, placement);
    EXPECT_EQ(mouse->proc(&view, MOUSE_ABORT, 0, 0, IPoint2{3, 3}, placement), CREATE_ABORT);
    // The counter is static, so it outlives this creation. Without the reset the next click would
    // be taken for a later step of the aborted one.
    EXPECT_EQ(CSimulator::CMCB::counter, 0);
    EXPECT_EQ(mouse->proc(&view, MOUSE_POINT, 0, 0, IPoint2{4, -2}, placement), CREATE_CONTINUE);
    // The click at screen (4, -2) becomes world (4, 2, 0). The node stands on the corner itself,
    // since there is no extent yet to centre.
    EXPECT_EQ(placement.GetTrans(), Point3(4, 2, 0)) << "a first corner again";
    // Ends the creation begun above, so that the static counter is back at 0 for the tests that
    // follow.
    mouse->proc(&view, MOUSE_ABORT, 0, 0, IPoint2{}, placement);
}

TEST_F(SimulatorTest, TheInteractionListRefusesTheSimulatorItselfAndDoubles)
{
    INode* own = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &own);
    INode* other = nullptr;
    NewSimulator(L"Sim02", &other);
    IParamBlock2& sim = *simulator->SimPB();
    // The table has to be long enough before its entries can be written by index.
    sim.SetCount(simpb::ielist_new, 3);
    EXPECT_FALSE(sim.SetValue(simpb::ielist_new, 0, own, 0));
    EXPECT_TRUE(sim.SetValue(simpb::ielist_new, 0, other, 0));
    // Entry 0 already holds this node, so the validator refuses it for entry 1 and SetValue
    // reports that with false.
    EXPECT_FALSE(sim.SetValue(simpb::ielist_new, 0, other, 1));
    // Null is neither the simulator's own node nor a double, so an entry can always be cleared.
    EXPECT_TRUE(sim.SetValue(simpb::ielist_new, 0, static_cast<INode*>(nullptr), 1));
    EXPECT_EQ(sim.GetINode(simpb::ielist_new, 0, 0), other);
    EXPECT_EQ(sim.GetINode(simpb::ielist_new, 0, 1), nullptr);
}

TEST_F(SimulatorTest, ANodeIsItsSimulatorsAndAGroupNodeIsNot)
{
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &node);
    EXPECT_EQ(CSimulator::NodeExtender::FromNode(node), &simulator->GetNodeExtender());
    EXPECT_EQ(&CSimulator::NodeExtender::FromNode(node)->GetSimulator(), simulator);
    INode* group = simulator->FindGroupNode("Foam", true);
    // Called by hand on the group, this must leave it unbound although it refers to the same
    // simulator. The two checks below also make sure that the simulator's own node keeps its
    // binding.
    BindNewSimulatorNode(group);
    EXPECT_EQ(CSimulator::NodeExtender::FromNode(group), nullptr);
    EXPECT_EQ(CSimulator::NodeExtender::FromNode(node), &simulator->GetNodeExtender());

    std::string scene = (folder / "bound.scene").string();
    ASSERT_TRUE(core().SaveToFile(scene)) << core().LastFileError();
    // The reset ends the life of the nodes and the simulator made above, so their pointers are not
    // used from here on and the node is looked up by name.
    core().ResetScene();
    ASSERT_TRUE(core().LoadFromFile(scene)) << core().LastFileError();
    INode* loadedNode = core().GetINodeByName(L"Sim01");
    ASSERT_NE(loadedNode, nullptr);
    CSimulator::NodeExtender* extender = CSimulator::NodeExtender::FromNode(loadedNode);
    ASSERT_NE(extender, nullptr) << "bound again after open";
    // The loading flag has to be down once the file is open, or the simulator would still count as
    // being loaded.
    EXPECT_EQ(extender->GetSimulator().flags & CSimulator::kFlagLoading, 0u);
    // The effect that came with the file is taken over; a second one made beside it would give 2.
    EXPECT_EQ(AtmosCount(), 1);
}

}  // namespace

namespace scripts {

// Counts how often exactly this text was run, comparing the characters and not the pointers. The
// host's record spans the tests of the process, so a caller compares counts from before and after
// instead of expecting a fixed number.
int TimesRun(const wchar_t* text)
{
    int count = 0;
    for (const std::wstring& ran : ScriptHost::Get().Texts())
        count += ran == text ? 1 : 0;
    return count;
}

// Looked up twice by the test below, with the order of the table linking the two passes: the
// pointer at index i of the first belongs to the name at index i in the second.
const wchar_t* const kFunctions[] = {
    L"A_Inject", L"A_SetSystem", L"A_SetV",     L"A_SetRGB",         L"A_SetT",   L"A_SetSm",
    L"A_SetFl",  L"A_GetV",      L"A_GetRGB",   L"A_GetT",           L"A_GetSm",  L"A_GetFl",
    L"A_StartSim", L"A_StopSim", L"A_Wait",     L"A_Exec",           L"A_CreateParticle",
    L"A_Freeze", L"A_Unfreeze",  L"KVQObjProp", L"KVQShowExportParticlesDialog"};

}  // namespace scripts

TEST_F(SimulatorTest, TwoSimulatorsRegisterTheScriptFunctionsAndMacroScriptsOnce)
{
    // The first simulator of the process may have been made before this test.
    int ranBefore = scripts::TimesRun(kPropertiesMacroScript) + scripts::TimesRun(kExportParticlesMacroScript);
    NewSimulator(L"Sim01");
    int ranFirst = scripts::TimesRun(kPropertiesMacroScript) + scripts::TimesRun(kExportParticlesMacroScript);
    // The two macro scripts are run together or not at all, so a difference of exactly 1 would be
    // an error.
    EXPECT_TRUE(ranFirst == ranBefore || ranFirst == ranBefore + 2);
    std::vector<const Primitive*> first;
    // The pointers are kept, not just the fact that a name was found: the same address after the
    // second simulator shows that the function was not made anew.
    for (const wchar_t* name : scripts::kFunctions)
        first.push_back(Primitive::Find(name));
    NewSimulator(L"Sim02");
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i], nullptr) << WideToUtf8(scripts::kFunctions[i]);
        EXPECT_EQ(Primitive::Find(scripts::kFunctions[i]), first[i]) << "made once";
    }
    EXPECT_EQ(scripts::TimesRun(kPropertiesMacroScript) + scripts::TimesRun(kExportParticlesMacroScript), ranFirst);
    MenuManager& menus = MenuManager::Get();
    auto items = menus.Items(menus.QuadMenu(L"nonePressed"), 1);
    for (const MenuManager::ActionItem& item : {MenuManager::ActionItem{L"KVQProperties", L"Kindralis"},
                                                MenuManager::ActionItem{L"KVQSimulatorExportPrt", L"Kindralis"}})
        EXPECT_EQ(std::count(items.begin(), items.end(), item), 1) << WideToUtf8(item.macro);
}

TEST_F(SimulatorTest, TheScriptFunctionsCheckTheirArgumentsFirst)
{
    // The calls with $Sim01 need a node of that name in the scene, or they would fail before the
    // argument check.
    NewSimulator(L"Sim01");
    struct Case {
        const wchar_t* call;
        const char* answer;
    };
    // A node in front adds one to the number of arguments wanted: A_SetT takes 4 without it and 5
    // with it. The count is checked before the place of the call, so A_SetT 1 2 reports its count
    // and only the complete call reports that it runs outside the callbacks.
    for (Case c : {
             Case{L"A_SetT 1 2 3 4", "-- Unavailable outside the callbacks"},
             Case{L"A_SetT 1 2", "-- Argument count error: A_SetT wanted 4, got 2"},
             Case{L"A_SetT $Sim01 1 2 3", "-- Argument count error: A_SetT wanted 5, got 4"},
             Case{L"A_Inject $Sim01 [1,2,3] 5 1 2 3 4 5", "-- Argument count error: A_Inject wanted 7, got 8"},
             Case{L"A_GetV [0,0,0]", "-- Unavailable outside the callbacks"},
             Case{L"A_StopSim 5", "-- Not a Kindral object"},
             Case{L"A_Exec $Sim01", "-- Argument count error: A_Exec wanted 2, got 1"},
             Case{L"KVQObjProp 1", "-- Argument count error: KVQObjProp wanted 0, got 1"},
             Case{L"KVQShowExportParticlesDialog 1", "-- Argument count error: KVQShowExportParticlesDialog wanted 0, got 1"},
         }) {
        EXPECT_FALSE(ExecuteMAXScriptScript(c.call)) << WideToUtf8(c.call);
        // The listener grows with each call, so the answer to this one is its last line.
        EXPECT_EQ(ScriptHost::Get().Listener().back(), c.answer);
    }
}

TEST_F(SimulatorTest, TheMenuItemsComeOncePerInstallation)
{
    NewSimulator(L"Sim01");
    // A fresh installation, then the host's next run on it.
    setenv("XDG_DOCUMENTS_DIR", (folder / "installed").c_str(), 1);
    MenuManager& menus = MenuManager::Get();
    // The first run finds an empty folder and adds two items. The second reloads the menus from
    // the same folder, finds both registered and adds none, so the menu shows 0 new items.
    for (int run = 0; run < 2; ++run) {
        menus.Reload();
        ASSERT_TRUE(ExecuteMAXScriptScript(kPropertiesMacroScript));
        ASSERT_TRUE(ExecuteMAXScriptScript(kExportParticlesMacroScript));
        EXPECT_EQ(menus.Items(menus.QuadMenu(L"nonePressed"), 1).size(), run == 0 ? 2u : 0u) << "run " << run;
    }
    // The answer false means that the context is known already: the runs above registered both.
    EXPECT_FALSE(menus.RegisterMenuContext(0x4f6afac4));
    EXPECT_FALSE(menus.RegisterMenuContext(0x4f6afac5));
    menus.Reload();

    const MacroScript* properties = ScriptHost::Get().FindMacro(L"Kindralis", L"KVQProperties");
    // Asserted and not just expected, because the lines below read through the pointer.
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->buttonText, L"Kindralis properties");
    EXPECT_EQ(properties->toolTip, L"Displays the Kindralis object properties");
    EXPECT_EQ(*properties->Handler(L"execute"), L"KVQObjProp()");
    const MacroScript* exporter = ScriptHost::Get().FindMacro(L"Kindralis", L"KVQSimulatorExportPrt");
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(*exporter->Handler(L"execute"), L"KVQShowExportParticlesDialog()");
    for (const wchar_t* handler : {L"isVisible", L"isEnabled"}) {
        ASSERT_NE(exporter->Handler(handler), nullptr);
        // The handler's text is an expression. Wrapped in print, its value lands in the listener,
        // where the test can read it.
        std::wstring shown = L"print (" + *exporter->Handler(handler) + L")";
        // The same script is run twice, first with nothing selected and then with the simulator,
        // so the change from false to true comes from the selection alone.
        core().ClearSelection();
        ASSERT_TRUE(ExecuteMAXScriptScript(shown.c_str()));
        EXPECT_EQ(ScriptHost::Get().Listener().back(), "false") << "nothing selected";
        core().GetINodeByName(L"Sim01")->SetSelected(1);
        ASSERT_TRUE(ExecuteMAXScriptScript(shown.c_str()));
        EXPECT_EQ(ScriptHost::Get().Listener().back(), "true") << "a simulator selected";
    }
}
