/*
 * Exercises the host: a scene of nodes and the objects they own, keyed transforms, user
 * properties, notifications, units, effects, the renderer and the selection. The InterfaceTest
 * cases make their own Interface or INode and so start from defaults. Registrations, units and the
 * animate mode outlive a test, so the tests that change them put them back before they end.
 * Callbacks and destructors leave their traces in globals or in counters behind a pointer, where a
 * test can read them after the event.
 */
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <string>
#include <vector>

namespace {

class Box : public Object {
public:
    // The counter lives outside the box so that it can be read after the deletion; it must outlive
    // the box.
    explicit Box(int* deleted) : deleted_(deleted) {}
    ~Box() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST(InterfaceTest, NodesAreFoundByNameAndHandleAndDeletedWithTheirChildrenAndObjects)
{
    Interface core;
    int deleted = 0;
    INode* parent = core.CreateObjectNode(new Box(&deleted), L"Parent");
    INode* child = core.CreateObjectNode(new Box(&deleted), L"Child");
    parent->AttachChild(child);
    // Attaching moves the child out of the root's children; were it listed in both places, this
    // would be 2.
    EXPECT_EQ(core.GetRootNode()->NumberOfChildren(), 1);
    EXPECT_EQ(core.GetINodeByName(L"Child"), child);
    EXPECT_EQ(core.GetINodeByHandle(child->GetHandle()), child);
    EXPECT_EQ(core.GetINodeByName(L"Nobody"), nullptr);
    core.DeleteNode(parent);
    // The test never deletes the boxes: they go with their nodes, the child's along with the
    // parent's.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(core.GetRootNode()->NumberOfChildren(), 0);
    EXPECT_EQ(core.GetINodeByName(L"Child"), nullptr);
}

TEST(InterfaceTest, AnimatedTransformsReadLinearlyBetweenTheirKeys)
{
    INode node(1, L"n");
    Matrix3 moved;
    moved.SetTrans({2, 0, 0});
    node.SetNodeTM(160, moved);
    EXPECT_EQ(node.GetNodeTM(0).GetTrans(), Point3(2, 0, 0)) << "unkeyed: one transform at every time";
    EXPECT_TRUE(node.TransformKeys().empty());
    SetAnimateMode(true);
    Matrix3 a, b;
    a.SetTrans({0, 0, 0});
    b.SetTrans({4, -8, 2});
    b.SetRow(0, {0, 1, 0});
    node.SetNodeTM(0, a);
    node.SetNodeTM(1600, b);
    SetAnimateMode(false);
    struct Case {
        TimeValue t;
        Point3 at;
    };
    // Time 400 is a quarter of the way from 0 to 1600, so (4, -8, 2) gives (1, -2, 0.5). Before
    // the first key and after the last, the nearest key holds.
    for (Case c : {Case{-160, {0, 0, 0}}, Case{0, {0, 0, 0}}, Case{400, {1, -2, 0.5f}}, Case{1600, {4, -8, 2}},
                   Case{99999, {4, -8, 2}}})
        EXPECT_EQ(node.GetNodeTM(c.t).GetTrans(), c.at) << c.t;
    // Rows are blended number by number, not as rotations: halfway between (1, 0, 0) and (0, 1, 0)
    // is (0.5, 0.5, 0), which is shorter than a unit row.
    EXPECT_EQ(node.GetNodeTM(800).GetRow(0), Point3(0.5f, 0.5f, 0));
    // A keyed node keys every set, animating or not.
    node.SetNodeTM(3200, a);
    EXPECT_EQ(node.TransformKeys().size(), 3u);
    // The transform set before animating is kept apart from the keys and not overwritten by them.
    EXPECT_EQ(node.UnkeyedTM().GetTrans(), Point3(2, 0, 0));
}

TEST(InterfaceTest, UserPropertiesReadOnlyValuesOfTheirType)
{
    INode node(1, L"n");
    node.SetUserPropString("on", "true");
    node.SetUserPropString("half", "0.5");
    // Starts like a number, so a reader that stopped at the first odd character would accept it as
    // 0.5.
    node.SetUserPropString("junk", "0.5x");
    bool flag = false;
    float value = 7;
    EXPECT_TRUE(node.GetUserPropBool("on", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(node.GetUserPropFloat("half", value));
    EXPECT_EQ(value, 0.5f);
    // Set back to 7 so that the check after the failed reads shows they left the output alone.
    value = 7;
    EXPECT_FALSE(node.GetUserPropFloat("junk", value));
    EXPECT_FALSE(node.GetUserPropFloat("absent", value));
    EXPECT_FALSE(node.GetUserPropBool("half", flag));
    EXPECT_EQ(value, 7);
    node.SetUserPropBool("KVQ_Solid", false);
    // Starts as true, so the false below can only come from the property.
    flag = true;
    EXPECT_TRUE(node.GetUserPropBool("KVQ_Solid", flag));
    EXPECT_FALSE(flag);
}

TEST(InterfaceTest, IntegerUserPropertiesAreWholeDecimalsWithinInt)
{
    INode node(1, L"n");
    const struct {
        const char* text;
        bool read;
        int value;
    } cases[] = {
        {"42", true, 42},           {"-7", true, -7},        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},   {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
        {"12x", false, 0},          {"1.5", false, 0},       {"", false, 0},
    };
    // The out-of-range texts lie one past either end of int, and one has twenty digits, too many
    // for 64 bits as well, so a reader that parses into a wider type must catch both kinds.
    for (const auto& c : cases) {
        node.SetUserPropString("id", c.text);
        int value = 123;
        EXPECT_EQ(node.GetUserPropInt("id", value), c.read) << c.text;
        // 123 is the value of no case, so a failed read that stored 0 or a clamped limit would
        // show here.
        EXPECT_EQ(value, c.read ? c.value : 123) << c.text;
    }
    int value = 5;
    EXPECT_FALSE(node.GetUserPropInt("absent", value));
    EXPECT_EQ(value, 5);
}

TEST(InterfaceTest, DocumentsFolderPrefersTheXdgSetting)
{
    Interface core;
    // The final 1 overwrites a value already in the environment, which the whole process shares.
    setenv("XDG_DOCUMENTS_DIR", "/tmp/docs", 1);
    EXPECT_EQ(core.GetDocumentsFolder(), "/tmp/docs");
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(core.GetDocumentsFolder(), "/home/someone/Documents");
}

std::vector<int> calls;
// Packs the registration and the code into one number: parameter 1 with code 9 records 109,
// parameter 2 records 209.
void Record(void* param, NotifyInfo* info) { calls.push_back(*static_cast<int*>(param) * 100 + info->intcode); }

TEST(NotifyTest, BroadcastCallsEachRegistrationOfTheCodeOnceInOrder)
{
    int first = 1, second = 2;
    RegisterNotification(Record, &first, NOTIFY_FILE_PRE_OPEN);
    RegisterNotification(Record, &second, NOTIFY_FILE_PRE_OPEN);
    // The same procedure, parameter and code as the first registration, so it adds nothing: 109
    // appears once below, and one unregistering is enough to remove it.
    RegisterNotification(Record, &first, NOTIFY_FILE_PRE_OPEN);
    RegisterNotification(Record, &first, NOTIFY_UNITS_CHANGE);
    calls.clear();
    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    EXPECT_EQ(calls, (std::vector<int>{109, 209}));
    UnRegisterNotification(Record, &first, NOTIFY_FILE_PRE_OPEN);
    UnRegisterNotification(Record, &second, NOTIFY_FILE_PRE_OPEN);
    UnRegisterNotification(Record, &first, NOTIFY_UNITS_CHANGE);
    calls.clear();
    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    EXPECT_TRUE(calls.empty());
}

std::vector<INode*> announced;
// For this code callParam carries the node about to be deleted.
void RecordDeletion(void*, NotifyInfo* info) { announced.push_back(static_cast<INode*>(info->callParam)); }
// At namespace scope because DropSecond must pass the same address that the test registered;
// procedure, parameter and code together identify a registration.
int second = 2;
void DropSecond(void*, NotifyInfo*) { UnRegisterNotification(Record, &second, NOTIFY_SCENE_PRE_DELETED_NODE); }

TEST(NotifyTest, EveryDeletedNodeIsAnnouncedWhileItIsStillInTheScene)
{
    Interface& core = *GetCOREInterface();
    // This scene is shared by the process, so it is emptied of anything left in it.
    core.ResetScene();
    INode* parent = core.CreateObjectNode(nullptr, L"Parent");
    INode* child = core.CreateObjectNode(nullptr, L"Child");
    parent->AttachChild(child);
    RegisterNotification(RecordDeletion, nullptr, NOTIFY_SCENE_PRE_DELETED_NODE);
    announced.clear();
    core.DeleteNode(parent);
    // Children are announced before their parent. The nodes are gone by now, so the pointers may
    // be compared but not followed.
    EXPECT_EQ(announced, (std::vector<INode*>{child, parent}));
    UnRegisterNotification(RecordDeletion, nullptr, NOTIFY_SCENE_PRE_DELETED_NODE);

    // A procedure unregistered by an earlier one during the broadcast is not called.
    RegisterNotification(DropSecond, nullptr, NOTIFY_SCENE_PRE_DELETED_NODE);
    // Must come after DropSecond: procedures run in order of registration, and the other way round
    // Record would be called before it was removed.
    RegisterNotification(Record, &second, NOTIFY_SCENE_PRE_DELETED_NODE);
    calls.clear();
    core.DeleteNode(core.CreateObjectNode(nullptr, L"Gone"));
    EXPECT_TRUE(calls.empty());
    // Only DropSecond is left to remove, since it has already unregistered Record.
    UnRegisterNotification(DropSecond, nullptr, NOTIFY_SCENE_PRE_DELETED_NODE);
}

int unitChanges = 0;
void CountUnitChange(void*, NotifyInfo*) { ++unitChanges; }

TEST(UnitsTest, TheMasterScaleConvertsTheSystemUnitAndChangesAreBroadcast)
{
    // Relies on the units being at their default, which is why the test sets inches again at its
    // end.
    EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_METERS), 0.0254);  // one inch by default
    RegisterNotification(CountUnitChange, nullptr, NOTIFY_UNITS_CHANGE);
    unitChanges = 0;
    ASSERT_TRUE(SetSystemUnitInfo(UNITS_CENTIMETERS, 2.5f));
    // One unit is 2.5 cm: 0.025 m, 25 mm, and 0.025 / 0.0254 = 0.98425 inches. A type that is no
    // unit gives 0.
    EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_METERS), 0.025);
    EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_MILLIMETERS), 25);
    EXPECT_NEAR(GetMasterScale(UNITS_INCHES), 0.98425197, 1e-8);
    EXPECT_EQ(GetMasterScale(7), 0);
    // 4 units of 2.5 cm make 10 cm; infinity and not-a-number have no length to show and give a
    // dash.
    EXPECT_EQ(FormatUniverseValue(4), L"10.000cm");
    EXPECT_EQ(FormatUniverseValue(std::numeric_limits<float>::infinity()), L"-");
    EXPECT_EQ(FormatUniverseValue(std::nanf("")), L"-");
    // Refused units change nothing and tell no one.
    for (auto [type, scale] : {std::pair{-1, 1.0f}, {7, 1.0f}, {UNITS_METERS, 0.0f}, {UNITS_METERS, -1.0f},
                               {UNITS_METERS, std::numeric_limits<float>::infinity()}, {UNITS_METERS, std::nanf("")}})
        EXPECT_FALSE(SetSystemUnitInfo(type, scale)) << type << " " << scale;
    EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_METERS), 0.025);
    // Counted before the units are put back, because that accepted change is broadcast too.
    EXPECT_EQ(unitChanges, 1);
    ASSERT_TRUE(SetSystemUnitInfo(UNITS_INCHES, 1));
    UnRegisterNotification(CountUnitChange, nullptr, NOTIFY_UNITS_CHANGE);
    EXPECT_EQ(FormatUniverseValue(12.5f), L"12.500\"");
}

class CountedEffect : public Atmospheric {
public:
    explicit CountedEffect(int* deleted) : deleted_(deleted) {}
    ~CountedEffect() override { ++*deleted_; }

private:
    int* deleted_;
};

class CountedRenderer : public Renderer {
public:
    explicit CountedRenderer(int* deleted) : deleted_(deleted) {}
    ~CountedRenderer() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST(InterfaceTest, TheSceneOwnsItsEffectsAndTheHostItsRenderer)
{
    // Declared outside the inner block so that they can be read after core is destroyed.
    int effectsDeleted = 0, renderersDeleted = 0;
    {
        Interface core;
        EXPECT_EQ(core.GetCurrentRenderer(), nullptr);
        auto* effect = new CountedEffect(&effectsDeleted);
        core.AddAtmosphere(effect);
        // Adding an effect again must not list it twice.
        core.AddAtmosphere(effect);
        EXPECT_EQ(core.NumAtmospheric(), 1);
        EXPECT_EQ(core.GetAtmospheric(0), effect);
        EXPECT_EQ(core.GetAtmospheric(1), nullptr);
        core.ResetScene();
        EXPECT_EQ(core.NumAtmospheric(), 0);
        EXPECT_EQ(effectsDeleted, 1);
        auto* first = new CountedRenderer(&renderersDeleted);
        core.AssignCurRenderer(first);
        // Assigning the renderer already held must keep it; dropping the old one before taking the
        // new would delete it here.
        core.AssignCurRenderer(first);
        EXPECT_EQ(renderersDeleted, 0);
        core.AssignCurRenderer(new CountedRenderer(&renderersDeleted));
        EXPECT_EQ(renderersDeleted, 1);
        core.ResetScene();
        EXPECT_NE(core.GetCurrentRenderer(), nullptr) << "a reset keeps the renderer";
    }
    // The first went when it was replaced, the second with core.
    EXPECT_EQ(renderersDeleted, 2);
}

TEST(InterfaceTest, RenderSizeAndSelection)
{
    Interface core;
    EXPECT_EQ(core.GetRendWidth(), 640);
    EXPECT_EQ(core.GetRendHeight(), 480);
    EXPECT_FALSE(core.SetRendWidth(0));
    EXPECT_FALSE(core.SetRendHeight(-3));
    EXPECT_TRUE(core.SetRendWidth(1920));
    EXPECT_EQ(core.GetRendWidth(), 1920);
    // Still the default, so the refused -3 left no trace, and setting the width does not touch the
    // height.
    EXPECT_EQ(core.GetRendHeight(), 480);
    INode* a = core.CreateObjectNode(nullptr, L"a");
    INode* b = core.CreateObjectNode(nullptr, L"b");
    INode* c = core.CreateObjectNode(nullptr, L"c");
    a->AttachChild(c);
    // Selected before c on purpose: the order of GetSelNode comes from the tree, not from the
    // order of selecting.
    b->SetSelected(1);
    c->SetSelected(1);
    ASSERT_EQ(core.GetSelNodeCount(), 2);
    EXPECT_EQ(core.GetSelNode(0), c) << "depth first: a's child before b";
    EXPECT_EQ(core.GetSelNode(1), b);
    EXPECT_EQ(core.GetSelNode(2), nullptr);
    core.ClearSelection();
    EXPECT_EQ(core.GetSelNodeCount(), 0);
}

}  // namespace
