// The particle-group expander: picks of a particle system become picks of
// its group nodes through the "Events" chooser, and consumers read any
// picked node's particles through one call.
#include "max/objects/PFExpander.h"

#include <algorithm>
#include <memory>
#include <string>

#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ParticleSystem.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr ParamID kSystem = 0, kList = 1;

// The accessor is the hook through which a write to the parameter reaches the expander. Tab
// parameters also get the variable-size flag, so that Append can make them grow.
ParamDef NodeRow(ParamID id, const wchar_t* name, ParamType2 type, PBAccessor* accessor)
{
    ParamDef def{id, name, type, PB2Value()};
    def.accessor = accessor;
    if (IsTabType(type))
        def.flags |= P_VARIABLE_SIZE;
    return def;
}

// The two rows differ in their accessor: a write to the single node goes through mode 0, one to
// the list through mode 1. The table is a constant of the file and outlives every block made from
// it.
const ParamBlockDesc2 pickTable(0, L"picks", nullptr, 0, nullptr,
                                {NodeRow(kSystem, L"system", TYPE_INODE, &PFExpander::mode0),
                                 NodeRow(kList, L"list", TYPE_INODE_TAB, &PFExpander::mode1)});

// A consumer with a single node parameter (mode 0) and a node list (mode 1).
class PickOwner : public SimpleObject2 {
public:
    PickOwner() { pblock2 = new IParamBlock2(pickTable, this); }
    IParamBlock2& Block() { return *pblock2; }
};

// Selects the listed items and presses OK, recording what the list showed.
struct User {
    // The items are zero-based positions in the chooser's list, in the order in which it shows
    // them.
    explicit User(std::vector<int> items, bool pressOk = true) : select(std::move(items)), ok(pressOk) {}
    std::vector<int> select;
    bool ok = true;
    std::vector<std::wstring> shown;
    bool multiple = false;

    // Has to be called before the write that opens the dialog, because that write does not return
    // until the dialog is closed. The handler keeps a pointer to this object, which must therefore
    // still exist when the dialog appears.
    void Queue()
    {
        HeadlessInput::AnswerNextDialog([this](HWND dialog) {
            HWND list = GetDlgItem(dialog, PFExpander::kListBoxId);
            // The style is recorded because it differs by mode: a single node parameter allows one
            // choice, a list several.
            multiple = (GetWindowLongPtrW(list, GWL_STYLE) & LBS_MULTIPLESEL) != 0;
            for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
                wchar_t text[256];
                SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                shown.emplace_back(text);
            }
            for (int i : select)
                SendMessageW(list, LB_SETSEL, 1, i);
            // The click closes the dialog and lets the pending parameter write finish, so it comes
            // after everything has been read and selected.
            SendMessageW(GetDlgItem(dialog, ok ? IDOK : IDCANCEL), BM_CLICK, 0, 0);
        });
    }
};

class PFExpanderTest : public SimulatorFixture {
protected:
    // Every test starts with one simulator whose displayed frame has two groups, Foam at position
    // 0 and Splashes at position 1.
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        simulator = NewSimulator(L"Sim01", &simulatorNode);
        SetGroups({"Foam", "Splashes"});
    }
    void TearDown() override
    {
        // The current frame points into the simulator's own player. It is cleared before the base
        // class takes the scene down, so that nothing takes it for a frame owned elsewhere.
        simulator->GetNodeExtender().player.current = nullptr;
        SimulatorFixture::TearDown();
    }
    // Replaces the groups of the displayed frame and makes that frame current. No node is touched
    // here: group nodes follow at the next pick, which is what the tests on vanished groups rely
    // on.
    void SetGroups(const std::vector<const char*>& names)
    {
        auto& player = simulator->GetNodeExtender().player;
        player.shown.particleGroups.Free();
        for (const char* name : names)
            player.shown.particleGroups.AddItem()->name = name;
        player.current = &player.shown;
    }
    INode* Named(const wchar_t* name) { return core().GetINodeByName(name); }

    CSimulator* simulator = nullptr;
    INode* simulatorNode = nullptr;
    PickOwner owner;
};

TEST_F(PFExpanderTest, PickingASimulatorMakesItsHiddenGroupNodesOnceAndOffersThem)
{
    // Position 1 is Splashes, so the parameter must end up with that group's node in place of the
    // simulator picked.
    User first{{1}};
    first.Queue();
    ASSERT_TRUE(owner.Block().SetValue(kSystem, 0, simulatorNode));
    EXPECT_EQ(HeadlessInput::LastDialogId(), PFExpander::kEventsDialogId);
    INode* foam = Named(L"PG [Foam] of system [Sim01]");
    INode* splashes = Named(L"PG [Splashes] of system [Sim01]");
    ASSERT_NE(foam, nullptr);
    ASSERT_NE(splashes, nullptr);
    EXPECT_EQ(first.shown, (std::vector<std::wstring>{foam->GetName(), splashes->GetName()}));
    EXPECT_FALSE(first.multiple);
    EXPECT_EQ(owner.Block().GetINode(kSystem), splashes);
    for (INode* node : {foam, splashes}) {
        EXPECT_TRUE(node->IsHidden());
        // A group node shares the simulator's object. What tells it from the simulator's own node
        // are its user properties: the handle of the simulator node and the name of the group.
        EXPECT_EQ(node->GetObjectRef(), simulator);
        int system = -1;
        ASSERT_TRUE(node->GetUserPropInt("kvq_system_id", system));
        EXPECT_EQ(system, int(simulatorNode->GetHandle()));
    }
    std::string group;
    ASSERT_TRUE(foam->GetUserPropString("kvqgroupname", group));
    EXPECT_EQ(group, "Foam");

    // The second pick has to find the existing nodes again, so the number of nodes in the scene
    // must not grow.
    const int nodes = core().NodeCount();
    User second{{0}};
    second.Queue();
    ASSERT_TRUE(owner.Block().SetValue(kSystem, 0, simulatorNode));
    EXPECT_EQ(core().NodeCount(), nodes);
    EXPECT_EQ(second.shown, first.shown);
    EXPECT_EQ(owner.Block().GetINode(kSystem), foam);
}

TEST_F(PFExpanderTest, AVanishedGroupsNodeGoesWithTheNextPick)
{
    User pick{{0}};
    pick.Queue();
    owner.Block().SetValue(kSystem, 0, simulatorNode);
    ASSERT_NE(Named(L"PG [Splashes] of system [Sim01]"), nullptr);
    // Losing the group leaves its node in the scene for now; the next pick compares nodes with
    // groups and removes the one without a group.
    SetGroups({"Foam"});
    User again{{0}};
    again.Queue();
    owner.Block().SetValue(kSystem, 0, simulatorNode);
    EXPECT_EQ(Named(L"PG [Splashes] of system [Sim01]"), nullptr);
    EXPECT_EQ(again.shown, std::vector<std::wstring>{L"PG [Foam] of system [Sim01]"});
}

TEST_F(PFExpanderTest, CancelClearsASingleNodeAndNothingChosenIsNoNode)
{
    struct Case {
        bool ok;
        std::vector<int> select;
    };
    for (const Case& c : {Case{false, {0}}, Case{true, {}}}) {
        // The parameter starts out empty in both cases, so a leftover from the case before cannot
        // pass for a result.
        owner.Block().SetValue(kSystem, 0, static_cast<INode*>(nullptr));
        User user{c.select, c.ok};
        user.Queue();
        // The write itself succeeds although the value ends up empty: the user's refusal is not an
        // error of the parameter.
        ASSERT_TRUE(owner.Block().SetValue(kSystem, 0, simulatorNode));
        EXPECT_EQ(owner.Block().GetINode(kSystem), nullptr) << c.ok;
    }
}

TEST_F(PFExpanderTest, AListKeepsTheSimulatorWhenChosenAndTakesTheChosenGroups)
{
    User user{{1, 2}};  // "Splashes" and the simulator, last in mode 1
    user.Queue();
    ASSERT_TRUE(owner.Block().Append(kList, simulatorNode));
    EXPECT_TRUE(user.multiple);
    ASSERT_EQ(user.shown.size(), 3u);
    EXPECT_EQ(user.shown[2], L"Sim01");
    ASSERT_EQ(owner.Block().Count(kList), 2);
    // The simulator was chosen, so the entry just appended stays at position 0 and the group's
    // node follows it.
    EXPECT_EQ(owner.Block().GetINode(kList, 0, 0), simulatorNode);
    EXPECT_EQ(owner.Block().GetINode(kList, 0, 1), Named(L"PG [Splashes] of system [Sim01]"));

    // The groups the list holds are offered no more; without the
    // simulator chosen its new entry goes again.
    User next{{0}};
    next.Queue();
    ASSERT_TRUE(owner.Block().Append(kList, simulatorNode));
    EXPECT_EQ(next.shown, (std::vector<std::wstring>{L"PG [Foam] of system [Sim01]", L"Sim01"}));
    // The append makes three entries, the unchosen simulator is taken out again and Foam is added:
    // 2 + 1 - 1 + 1 = 3.
    ASSERT_EQ(owner.Block().Count(kList), 3);
    EXPECT_EQ(owner.Block().GetINode(kList, 0, 1), Named(L"PG [Splashes] of system [Sim01]"));
    EXPECT_EQ(owner.Block().GetINode(kList, 0, 2), Named(L"PG [Foam] of system [Sim01]"));

    User cancel{{0}, false};
    cancel.Queue();
    ASSERT_TRUE(owner.Block().Append(kList, simulatorNode));
    // On cancel the entry just appended is removed and the earlier three are kept.
    EXPECT_EQ(owner.Block().Count(kList), 3);
}

TEST_F(PFExpanderTest, GroupNodesPlainNodesQuietModeAndADeadViewportStayAsPicked)
{
    // One ordinary pick first, so that the group nodes exist and one of them can be picked itself.
    User first{{0}};
    first.Queue();
    owner.Block().SetValue(kSystem, 0, simulatorNode);
    INode* foam = Named(L"PG [Foam] of system [Sim01]");
    INode* plain = core().CreateObjectNode(new ParticleSystemObject, L"Spray");
    // Counted after the plain particle node was made, so any further node would have to come from
    // the picks below.
    const int nodes = core().NodeCount();

    struct Case {
        INode* pick;
        bool quiet, alive;
    };
    // Each row has a single reason for leaving the pick alone: a node that is already a group's, a
    // particle system that is no simulator, quiet mode, and a viewport that is not alive.
    for (const Case& c : {Case{foam, false, true}, Case{plain, false, true}, Case{simulatorNode, true, true},
                          Case{simulatorNode, false, false}}) {
        core().SetQuietMode(c.quiet);
        core().GetActiveViewExp().SetAlive(c.alive);
        const int before = HeadlessInput::LastDialogId();
        ASSERT_TRUE(owner.Block().SetValue(kSystem, 0, c.pick));
        EXPECT_EQ(owner.Block().GetINode(kSystem), c.pick);
        EXPECT_EQ(HeadlessInput::LastDialogId(), before);
        // Both global switches go back before the next row, so that each row differs from normal
        // conditions in one respect only.
        core().SetQuietMode(0);
        core().GetActiveViewExp().SetAlive(true);
    }
    EXPECT_EQ(core().NodeCount(), nodes);
}

TEST_F(PFExpanderTest, ASimulatorWithoutAFrameOffersOnlyItselfInMode1)
{
    // Without a current frame there are no groups to list. Mode 1 still adds the simulator itself,
    // which is then position 0.
    simulator->GetNodeExtender().player.current = nullptr;
    User user{{0}};
    user.Queue();
    ASSERT_TRUE(owner.Block().Append(kList, simulatorNode));
    EXPECT_EQ(user.shown, std::vector<std::wstring>{L"Sim01"});
    EXPECT_EQ(owner.Block().Count(kList), 1);
    // In mode 0 nothing is offered and the pick stays.
    ASSERT_TRUE(owner.Block().SetValue(kSystem, 0, simulatorNode));
    EXPECT_EQ(owner.Block().GetINode(kSystem), simulatorNode);
}

// --- reading particles -------------------------------------------------

class SimpleSpray : public SimpleParticle {
public:
    // The first particle's x is the time asked for, which lets a test see that the update used it.
    // An age of -1 marks particle 1 as not living, while an age of 0 still counts as alive.
    void UpdateParticles(TimeValue t, INode*) override
    {
        parts.points = {Point3(float(t), 0, 0), Point3(1, 2, 3), Point3(4, 5, 6)};
        parts.vels = parts.points;
        parts.ages = {10, -1, 0};
        valid = 1;
    }
};

// A host particle system read through its extension interface only.
class ExtensionOnly : public Object, public IParticleObjectExt {
public:
    // The classic interface exists but gives default positions, so the real ones have to come
    // through the extension interface below.
    void* GetInterface(ULONG id) override
    {
        return id == I_PARTICLEOBJ ? static_cast<ParticleObject*>(&face) : nullptr;
    }
    void* GetInterface(const Interface_ID& id) override
    {
        return id == PARTICLEOBJECTEXT_INTERFACE ? static_cast<IParticleObjectExt*>(this) : nullptr;
    }
    // Records node and time of each update, so that tests can check how often and with what the
    // system was asked to update.
    bool UpdateParticles(INode* node, TimeValue t) override
    {
        updates.push_back({node, t});
        return true;
    }
    int NumParticles() override { return int(positions.size()); }
    // A born index of -1 marks particle 1 as not in use.
    int GetParticleBornIndex(int i) override { return i == 1 ? -1 : i; }
    Point3* GetParticlePositionByIndex(int i) override { return &positions[i]; }
    Point3* GetParticleSpeedByIndex(int i) override { return &speeds[i]; }

    // An inner object and not a base class, so the classic interface has an address of its own.
    struct Face : ParticleObject {
        Point3 ParticlePosition(TimeValue, int) override { return Point3(); }
    } face;
    std::vector<Point3> positions{Point3(1, 0, 0), Point3(2, 0, 0), Point3(3, 0, 0)};
    std::vector<Point3> speeds{Point3(0, 1, 0), Point3(0, 2, 0), Point3(0, 3, 0)};
    std::vector<std::pair<INode*, TimeValue>> updates;
};

// The proxied class: hands out its particles through interface 4560.
class Proxied : public Object {
public:
    Class_ID ClassID() override { return PFExpander::kProxiedClassID; }
    void* GetInterface(ULONG id) override
    {
        // The cast fixes which base the untyped pointer stands for. The inner object has two bases
        // with different addresses, and the receiver has to convert back to the same one.
        return id == PFExpander::kProxiedParticlesInterface ? static_cast<Object*>(&inner) : nullptr;
    }
    ExtensionOnly inner;
};

TEST_F(PFExpanderTest, EachKindOfSystemGivesItsParticlesAndIndices)
{
    INode* simple = core().CreateObjectNode(new SimpleSpray, L"Simple");
    auto* extensionObject = new ExtensionOnly;
    INode* extension = core().CreateObjectNode(extensionObject, L"Ext");
    auto* grouped = new GroupedParticleSystem;
    // The All group is neither first nor in ascending order, so the result shows that it is found
    // by name and that its order is kept.
    grouped->groups = {{"Other", {0}}, {"All", {2, 0, 1}}, {"Front", {1}}};
    grouped->points = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)};
    INode* all = core().CreateObjectNode(grouped, L"Grouped");
    INode* front = core().CreateObjectNode(grouped, L"GroupedFront");
    // Both nodes share one object; the group name on this node narrows it to Front, while the node
    // without a name gets All.
    front->SetUserPropString("kvqgroupname", "Front");
    INode* nothing = core().CreateObjectNode(new PickOwner, L"Nothing");

    struct Case {
        INode* node;
        int count;
        std::vector<int> indices;
    };
    for (const Case& c : {Case{simple, 2, {0, 2}}, Case{extension, 2, {0, 2}}, Case{all, 3, {2, 0, 1}},
                          Case{front, 1, {1}}, Case{nothing, 0, {}}}) {
        // Pointer and list start with junk, because the call must reset both even for a node
        // without particles.
        ParticleObject* particles = reinterpret_cast<ParticleObject*>(1);
        std::vector<int> indices{99};
        EXPECT_EQ(PFExpander::GetParticleSource(c.node, particles, 160, indices), c.count);
        EXPECT_EQ(indices, c.indices);
        EXPECT_EQ(particles != nullptr, c.count > 0);
    }
    ParticleObject* particles = nullptr;
    std::vector<int> indices;
    PFExpander::GetParticleSource(simple, particles, 160, indices);
    EXPECT_EQ(particles->ParticlePosition(160, 0).x, 160.0f);
    // The extension system was read once, so it must have been updated exactly once, with its own
    // node and the time asked for.
    ASSERT_EQ(extensionObject->updates.size(), 1u);
    EXPECT_EQ(extensionObject->updates[0], std::make_pair(extension, TimeValue(160)));
}

TEST_F(PFExpanderTest, TheRangeOfASystemCountsEveryParticleAndTellsThoseInUse)
{
    INode* simple = core().CreateObjectNode(new SimpleSpray, L"Simple");
    INode* extension = core().CreateObjectNode(new ExtensionOnly, L"Ext");
    auto* grouped = new GroupedParticleSystem;
    grouped->groups = {{"All", {2, 0, 1}}};
    grouped->points = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(2, 0, 0)};
    INode* all = core().CreateObjectNode(grouped, L"Grouped");
    INode* proxied = core().CreateObjectNode(new Proxied, L"Proxied");

    struct Case {
        INode* node;
        std::vector<int> indices;
        std::vector<bool> inUse;
    };
    // An empty index list stands for the plain order 0, 1, 2, and the living test then tells which
    // of these are in use. The proxied system counts all three, although its inner particle 1 has
    // the born index that excludes it in the extension case.
    for (const Case& c : {Case{simple, {}, {true, false, true}}, Case{extension, {}, {true, false, true}},
                          Case{all, {2, 0, 1}, {true, true, true}}, Case{proxied, {}, {true, true, true}}}) {
        SCOPED_TRACE(c.node->GetHandle());
        ParticleObject* particles = nullptr;
        std::vector<int> indices{99};
        PFExpander::Living living;
        ASSERT_EQ(PFExpander::GetParticleRange(c.node, particles, 160, indices, living), 3);
        EXPECT_EQ(indices, c.indices);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(living(i), c.inUse[size_t(i)]) << i;
        EXPECT_TRUE(living.Any(3));
        // The list the range stands for.
        std::vector<int> listed;
        // The range returns 3 with dead particles included; the source returns only those in use,
        // for example 2 for the simple spray, whose particle 1 is dead.
        EXPECT_EQ(PFExpander::GetParticleSource(c.node, particles, 160, listed),
                  int(std::count(c.inUse.begin(), c.inUse.end(), true)));
    }
}

TEST_F(PFExpanderTest, TheProxyPoolServesANodeFromOneProxyAndTheNextTakesItsTurn)
{
    std::vector<INode*> nodes;
    // One node more than the pool has proxies, so the last one can be served only by taking over a
    // proxy already in use.
    for (int i = 0; i < PFExpander::kPoolSize + 1; ++i)
        nodes.push_back(core().CreateObjectNode(new Proxied, L"P" + std::to_wstring(i)));
    std::vector<ParticleObject*> proxies;
    for (INode* node : nodes) {
        ParticleObject* particles = nullptr;
        std::vector<int> indices;
        ASSERT_EQ(PFExpander::GetParticleSource(node, particles, 80, indices), 3);
        // An empty list together with a count of 3 means that the particles are used in their own
        // order.
        EXPECT_TRUE(indices.empty());
        proxies.push_back(particles);
    }
    // Asked again, a node keeps its proxy.
    ParticleObject* again = nullptr;
    std::vector<int> indices;
    PFExpander::GetParticleSource(nodes[5], again, 80, indices);
    EXPECT_EQ(again, proxies[5]);
    // The 513th takes over a proxy of the first 512 that none other holds.
    for (int i = 1; i < PFExpander::kPoolSize; ++i)
        EXPECT_NE(proxies[i], proxies[i - 1]);
    // The pool hands out the general particle interface; the cast shows that a proxy is behind it
    // and gives access to its handle.
    auto* last = dynamic_cast<PFExpander::PRTex2POject*>(proxies.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->handle, int(nodes.back()->GetHandle()));
    // The search stops before the last entry, so finding the pointer proves that an earlier node's
    // proxy was reused and no new one made.
    EXPECT_NE(std::find(proxies.begin(), proxies.end() - 1, proxies.back()), proxies.end() - 1);
    // The proxy answers from the wrapped interface.
    EXPECT_EQ(last->ParticlePosition(80, 2).x, 3.0f);
    // Position and velocity are the inner object's data: particle 2 lies at x = 3 and particle 1
    // moves with y = 2. Size and validity are constants of the proxy.
    EXPECT_EQ(last->ParticleVelocity(80, 1).y, 2.0f);
    EXPECT_EQ(last->ParticleSize(80, 0), 0.01f);
    EXPECT_EQ(last->ChannelValidity(80, 0), Interval(0, 0));
}

TEST_F(PFExpanderTest, AGoingProxyTellsItsInterfaceOnlyWhileItsNodeStillHasIt)
{
    // Proxies made here serve like the pool's: the handle, time and
    // interface of a node read through the pool.
    auto serve = [](INode* node) {
        ParticleObject* particles = nullptr;
        std::vector<int> indices;
        EXPECT_EQ(PFExpander::GetParticleSource(node, particles, 80, indices), 3);
        auto* served = static_cast<PFExpander::PRTex2POject*>(particles);
        // A separate proxy with the same contents can be destroyed at will, while the pool keeps
        // its own.
        auto proxy = std::make_unique<PFExpander::PRTex2POject>();
        proxy->handle = served->handle;
        proxy->time = served->time;
        proxy->particles = served->particles;
        return proxy;
    };
    INode* kept = core().CreateObjectNode(new Proxied, L"Kept");
    auto& inner = static_cast<Proxied*>(kept->GetObjectRef())->inner;
    auto live = serve(kept);
    live.reset();
    // The first update came from reading the particles, the second from the proxy's destructor,
    // which passes no node and the time it had stored.
    ASSERT_EQ(inner.updates.size(), 2u);
    EXPECT_EQ(inner.updates.back(), std::make_pair(static_cast<INode*>(nullptr), TimeValue(80)));

    INode* gone = core().CreateObjectNode(new Proxied, L"Gone");
    auto stale = serve(gone);
    // Once the node is deleted, the proxy's stored interface pointer dangles. Its destructor has
    // to check the node by its handle first and leave the pointer alone when the node is gone.
    core().DeleteNode(gone);
    stale.reset();  // would reach the deleted object if it asked
}

}  // namespace
