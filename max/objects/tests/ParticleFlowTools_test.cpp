// The particle-system tools that read a simulator's cache: births where the
// fluid says so, speeds taken toward the fluid's, particles tested against
// a channel. The frames are written as cache files and found through a real
// simulator, as in a scene.
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Utf.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/framework/ModuleHandle.h"
#include "max/objects/ParticleBirth.h"
#include "max/objects/ParticleForce.h"
#include "max/objects/ParticleTest.h"
#include "max/resources/ParticleViewIcons.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/panels/BoundCurves.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ParticleContainer.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/maxsdk/sdk/PickMode.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Resources.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/DiagramControl.h"
#include "ui/framework/CurveControlClasses.h"
#include "ui/framework/WindowFramework.h"

namespace {

using namespace pfchannel;

// At 30 frames per second this makes 4800 ticks a second, the rate the expected values of the
// force tests are worked out with.
constexpr int kTicksPerFrame = 160;

// The system's side of a birth: what it has generated, may generate, keeps.
class FakeSystem : public Object, public IParticleObjectExt, public IPFSystem {
public:
    // Each interface is a separate base with its own address inside the object, and the result is
    // an untyped pointer. The cast to the very base that was asked for is therefore needed;
    // returning plain this would give callers a wrong address.
    void* GetInterface(const Interface_ID& id) override
    {
        if (id == PARTICLEOBJECTEXT_INTERFACE)
            return static_cast<IParticleObjectExt*>(this);
        return id == PFSYSTEM_INTERFACE ? static_cast<IPFSystem*>(this) : nullptr;
    }
    // No particle dies in this system, so the number alive and the number ever generated are the
    // same value.
    int NumParticles() override { return generated; }
    int NumParticlesGenerated() override { return generated; }
    int GetBornAllowance() override { return allowance; }
    float GetMultiplier(TimeValue) override { return multiplier; }
    int NumParticlesSelected() override { return 0; }
    bool IsParticleSelected(int) override { return false; }

    // The births do not update this count; a test that runs several steps has to set it itself
    // between them. It is where the numbering of the next particles starts.
    int generated = 0;
    // Large enough that no test reaches it by accident; a test that wants the limit sets it.
    int allowance = 1 << 30;
    float multiplier = 1.0f;
};

template <class T>
T* Channel(ParticleContainer& container, const Interface_ID& id)
{
    // The cast is unchecked: T has to be the interface type that belongs to the id, such as a
    // writer of bool for Write(kNew). Tests that depend on a channel being there check the pointer
    // before they use it.
    return static_cast<T*>(container.GetInterface(id));
}

class ParticleFlowToolsTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because folder belongs to the base fixture and the
        // next line builds the path of the cache files from it.
        SimulatorFixture::SetUp();
        prefix = (folder / "sim").string();
        simulator = NewSimulatorReading(prefix, &simulatorNode);
    }

    // Frame n of the simulator's sequence with these channels; two cells
    // per scene unit, cell (5, 5, 0) at the simulator's pivot.
    void WriteFrame(int n, const IntPoint& size, const std::map<int, std::vector<float>>& channels,
                    float frameDuration = 0.04f)
    {
        IFluidCore::VisualData frame;
        frame.gridSize = size;
        // Maps a position relative to the pivot to the grid as g = 2 * p + 5 in x and y and 2 * p
        // in z. World() is the inverse and adds the pivot's x of 10, so the two have to be changed
        // together.
        frame.gridTransform =
            GlimraUtils::Transform(GlimraUtils::Matrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2}), GlimraUtils::Vector(5, 5, 0));
        frame.frameDuration = frameDuration;
        std::vector<int32_t> blob;
        // The map hands out its channels by ascending id, so the records stand in that order
        // whatever order the test lists them in.
        for (const auto& [id, values] : channels)
            ylktest::AppendRecord(blob, id, ylktest::Compressed(values, size));
        ylktest::SetBlob(frame, blob);
        // The file is named after the prefix, as in sim_4.ylk for frame 4, which is how the
        // simulator finds it. A failed assertion leaves only this helper; the test that called it
        // runs on.
        ASSERT_TRUE(frame.Write((prefix + "_" + std::to_string(n) + ".ylk").c_str(), 0));
    }
    static std::vector<float> Constant(const IntPoint& size, float v)
    {
        return std::vector<float>(size_t(size.x) * size.y * size.z, v);
    }
    // The world position of grid coordinates g.
    static Point3 World(const Point3& g) { return Point3((g.x - 5) / 2 + 10, (g.y - 5) / 2, g.z / 2); }
    // The step that ends at frame n, dt ticks long.
    static PreciseTimeValue End(int n) { return {n * kTicksPerFrame, 0.0f}; }
    // Start(8, 160) is tick 1120, the end of frame 7, so a dt of kTicksPerFrame makes the step one
    // whole frame.
    static PreciseTimeValue Start(int n, int dt) { return {n * kTicksPerFrame - dt, 0.0f}; }

    bool Birth(ParticleBirth& birth, ParticleContainer& container, int frame)
    {
        // The end is a variable of its own because Proceed takes it by reference and may change
        // it.
        PreciseTimeValue end = End(frame);
        return birth.Proceed(&container, Start(frame, kTicksPerFrame), end, &system, nullptr);
    }

    // count particles at world positions, with the channels the birth makes.
    static void AddParticles(ParticleContainer& container, const std::vector<Point3>& at, const void* birth)
    {
        // The channels are made before the particles are appended, so the new particles have a
        // place in each of them. Of the four, only the new flag and the position are filled in
        // here; the two time channels keep what the container gives them.
        bool init = false;
        container.EnsureInterface(Write(kNew), DataClass(kNewClass), Read(kNew), birth, init);
        container.EnsureInterface(Write(kTime), DataClass(kTimeClass), Read(kTime), birth, init);
        container.EnsureInterface(Write(kBirthTime), DataClass(kTimeClass), Read(kBirthTime), birth, init);
        container.EnsureInterface(Write(kPosition), DataClass(kPoint3Class), Read(kPosition), birth, init);
        // The count before appending is the index of the first new particle, which lets the helper
        // be called again on a container that already has some.
        const int first = container.Count();
        container.AppendNum(int(at.size()));
        for (size_t i = 0; i < at.size(); ++i) {
            Channel<IParticleChannelW<bool>>(container, Write(kNew))->SetValue(first + int(i), true);
            Channel<IParticleChannelW<Point3>>(container, Write(kPosition))->SetValue(first + int(i), at[i]);
        }
    }

    CSimulator* simulator = nullptr;
    INode* simulatorNode = nullptr;
    std::string prefix;
    // Shared by the steps of a test, so a value set in one step or case holds until it is set
    // again.
    FakeSystem system;
};

// --- Birth --------------------------------------------------------------

TEST_F(ParticleFlowToolsTest, BirthCountFollowsTheCellProbability)
{
    // Temperature 900 has weight 1 on the default curve, so p = rate / 10^4.
    const IntPoint size{8, 8, 8};
    // All 512 cells hold the same temperature, so every one has the same chance of a birth in each
    // step. At rate 1000 that chance is 0.1.
    WriteFrame(1, size, {{1, Constant(size, 900.0f)}});
    ParticleBirth birth;
    birth.GetParamBlock(0)->SetValue(ParticleBirth::node, 0, simulatorNode);
    // The frame has a temperature channel only. With use_s off, the weight comes from the
    // temperature curve.
    birth.GetParamBlock(0)->SetValue(ParticleBirth::use_s, 0, 0);
    birth.GetParamBlock(0)->SetValue(ParticleBirth::rate, 0, 1000.0f);
    ParticleContainer container;
    ASSERT_TRUE(birth.Init(&container, &system, nullptr));
    constexpr int kSteps = 20;
    for (int s = 0; s < kSteps; ++s) {
        ASSERT_TRUE(Birth(birth, container, 1));
        // Tells the system what has been born so far, so that the next step numbers its particles
        // after these.
        system.generated = container.Count();
    }
    const double p = 0.1, n = 512.0 * kSteps;
    // The births are random, so the count is compared with a binomial distribution: 10240 trials
    // at 0.1 give 1024 on average with a deviation of about 30. Four deviations, about 121, leave
    // a chance failure very unlikely.
    EXPECT_NEAR(container.Count(), n * p, 4 * std::sqrt(n * p * (1 - p)));

    auto* times = Channel<IParticleChannelR<PreciseTimeValue>>(container, Read(kBirthTime));
    auto* positions = Channel<IParticleChannelR<Point3>>(container, Read(kPosition));
    ASSERT_TRUE(times && positions);
    for (int i = 0; i < container.Count(); ++i) {
        // The step runs from tick 0 to tick 160, and each birth falls somewhere inside it rather
        // than all at its end.
        ASSERT_GE(times->GetValue(i).tick, 0);
        ASSERT_LE(times->GetValue(i).tick, kTicksPerFrame);
        // Within one cell of the grid, whose eight cells span four units.
        const Point3 lo = World(Point3(-1, -1, -1)), hi = World(Point3(8, 8, 8)), at = positions->GetValue(i);
        // In world units the box runs from (7, -3, -0.5) to (11.5, 1.5, 4): the cells 0 to 7 with
        // one cell to spare on either side.
        ASSERT_TRUE(at.x >= lo.x && at.x <= hi.x && at.y >= lo.y && at.y <= hi.y && at.z >= lo.z && at.z <= hi.z);
    }
}

TEST_F(ParticleFlowToolsTest, BirthWeightsOfTheDefaultTemperatureCurve)
{
    // One slice per value; at rate 10^4 a weight of 1 always births and a
    // weight of 0 never does.
    const IntPoint size{3, 4, 4};
    std::vector<float> temperature(48);
    const float values[3] = {720.0f, 900.0f, 1080.0f};
    // x runs fastest in a channel, so c % 3 is the cell's x and each value fills one slice of 4 *
    // 4 = 16 cells.
    for (size_t c = 0; c < temperature.size(); ++c)
        temperature[c] = values[c % 3];
    WriteFrame(2, size, {{1, temperature}});
    ParticleBirth birth;
    IParamBlock2& pb = *birth.GetParamBlock(0);
    pb.SetValue(ParticleBirth::node, 0, simulatorNode);
    pb.SetValue(ParticleBirth::use_s, 0, 0);
    pb.SetValue(ParticleBirth::rate, 0, 10000.0f);
    ParticleContainer container;
    birth.Init(&container, &system, nullptr);
    ASSERT_TRUE(Birth(birth, container, 2));
    // Only the middle slice at 900 births, once per cell; the slices at 720 and 1080 have weight
    // 0. The exact count also guards the loop below, which reads 16 particles.
    ASSERT_EQ(container.Count(), 16);
    auto* positions = Channel<IParticleChannelR<Point3>>(container, Read(kPosition));
    // World x of the middle slice is (1 - 5) / 2 + 10 = 8. Births may stray from their cell by up
    // to one cell, half a scene unit, and the small rest allows for rounding.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(positions->GetValue(i).x, World(Point3(1, 0, 0)).x, 0.5f + 1e-5f);
}

TEST_F(ParticleFlowToolsTest, BirthIndicesFollowTheMultiplier)
{
    const IntPoint size{2, 1, 1};
    WriteFrame(3, size, {{1, Constant(size, 900.0f)}});
    ParticleBirth birth;
    IParamBlock2& pb = *birth.GetParamBlock(0);
    pb.SetValue(ParticleBirth::node, 0, simulatorNode);
    pb.SetValue(ParticleBirth::use_s, 0, 0);
    pb.SetValue(ParticleBirth::rate, 0, 20000.0f);  // times 0.5: every cell births
    // The ten particles generated earlier shift the numbering: the two new ones are born as 10 and
    // 11. Their index is that number divided by the multiplier, so 0.5 gives 20 and 22 and leaves
    // gaps between neighbours.
    system.generated = 10;
    system.multiplier = 0.5f;
    ParticleContainer container;
    birth.Init(&container, &system, nullptr);
    ASSERT_TRUE(Birth(birth, container, 3));
    ASSERT_EQ(container.Count(), 2);
    bool init = false;
    container.EnsureInterface(Write(kID), DataClass(kIDClass), Read(kID), nullptr, init);
    auto* ids = Channel<IParticleChannelR<ParticleID>>(container, Read(kID));
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->GetValue(0).index, 20);
    EXPECT_EQ(ids->GetValue(0).born, 10);
    EXPECT_EQ(ids->GetValue(1).index, 22);
    EXPECT_EQ(ids->GetValue(1).born, 11);
}

TEST_F(ParticleFlowToolsTest, BirthStepsThatBirthNothingOrFail)
{
    const IntPoint size{4, 4, 4};
    WriteFrame(4, size, {{1, Constant(size, 0.0f)}});
    struct Case {
        const char* what;
        int frame;
        float rate, multiplier;
        int combine, allowance;
        bool node, succeeds;
        int born;
    };
    // The multiply cases at rate 10000 would birth in all 64 cells, so the one value changed in a
    // row is what stops them. Frame 101 has no file and still succeeds, unlike frame 5: past the
    // stop the step ends before the frame is needed.
    const Case cases[] = {
        {"rate 0", 4, 0.0f, 1.0f, ParticleBirth::kAdd, 1 << 30, true, true, 0},
        {"multiplier 0", 4, 10000.0f, 0.0f, ParticleBirth::kMultiply, 1 << 30, true, true, 0},
        {"allowance spent", 4, 10000.0f, 1.0f, ParticleBirth::kMultiply, 0, true, true, 0},
        {"after stop", 101, 10000.0f, 1.0f, ParticleBirth::kMultiply, 1 << 30, true, true, 0},
        {"weight 0, added", 4, 10000.0f, 1.0f, ParticleBirth::kAdd, 1 << 30, true, true, 0},
        // No enabled curve has its channel: Multiply keeps p = rate.
        {"multiply without curves", 4, 10000.0f, 1.0f, ParticleBirth::kMultiply, 1 << 30, true, true, 64},
        {"no frame file", 5, 10000.0f, 1.0f, ParticleBirth::kMultiply, 1 << 30, true, false, 0},
        {"no node", 4, 10000.0f, 1.0f, ParticleBirth::kMultiply, 1 << 30, false, false, 0},
    };
    for (const Case& c : cases) {
        ParticleBirth birth;
        IParamBlock2& pb = *birth.GetParamBlock(0);
        if (c.node)
            pb.SetValue(ParticleBirth::node, 0, simulatorNode);
        // Temperature is weighed only in the add cases, where its value 0 has weight 0. In the
        // multiply cases both curves set here are off, and with nothing to multiply by the rate
        // alone counts.
        pb.SetValue(ParticleBirth::use_t, 0, c.combine == ParticleBirth::kAdd ? 1 : 0);
        pb.SetValue(ParticleBirth::use_s, 0, 0);
        pb.SetValue(ParticleBirth::rate, 0, c.rate);
        pb.SetValue(ParticleBirth::combine, 0, c.combine);
        // The system outlives the round, so both values are set for every case; otherwise the zero
        // of one row would carry over into the next. The birth and the container are made anew.
        system.multiplier = c.multiplier;
        system.allowance = c.allowance;
        ParticleContainer container;
        birth.Init(&container, &system, nullptr);
        EXPECT_EQ(Birth(birth, container, c.frame), c.succeeds) << c.what;
        EXPECT_EQ(container.Count(), c.born) << c.what;
    }
}

TEST_F(ParticleFlowToolsTest, BirthStartStaysAtOrBelowStop)
{
    ParticleBirth birth;
    IParamBlock2& pb = *birth.GetParamBlock(0);
    // The stop is set first, so that the later start of 20 runs into it and is cut back to 10. The
    // active interval is then the single tick 1600.
    pb.SetValue(ParticleBirth::stop, 0, 10);
    pb.SetValue(ParticleBirth::start, 0, 20);
    EXPECT_EQ(pb.GetInt(ParticleBirth::start, 0), 10);
    EXPECT_EQ(birth.ActivityInterval(), Interval(10 * kTicksPerFrame, 10 * kTicksPerFrame));
    EXPECT_EQ(pb.Count(ParticleBirth::td), 9);
    // A point's x is the temperature and its y the weight. The default curve peaks with weight 1
    // at 900, its middle point, and the point before it lies 45 lower.
    EXPECT_EQ(pb.GetPoint3(ParticleBirth::td, 0, 4), Point3(900, 1, 0));
    EXPECT_EQ(pb.GetPoint3(ParticleBirth::td, 0, 3).x, 855.0f);
}

// Each diagram shows its curve through the simulator's curve manager; a
// Reset puts back only its own curve, and the diagram shows it.
TEST_F(ParticleFlowToolsTest, BirthRolloutDiagramsShowTheCurvesAndResetOne)
{
    OfferBoundCurves();
    RegisterRolloutLayouts(GetModuleHandleOfPlugin());
    // The dialog can create the diagrams only if their window class is known by then, so this has
    // to come before BeginEditParams.
    ASSERT_TRUE(WindowFramework::RegisterCurveControls(GetModuleHandleOfPlugin()));
    ParticleBirth birth;
    IParamBlock2& pb = *birth.GetParamBlock(0);
    // Changed before the rollout opens, so the diagrams have to read the stored curves; defaults
    // would show 900 here instead of 950.
    pb.SetValue(ParticleBirth::td, 0, Point3(950, 0.5f, 0), 4);
    pb.SetValue(ParticleBirth::sd, 0, Point3(0.55f, 0.25f, 0), 4);
    birth.BeginEditParams(&core(), 0, nullptr);
    IParamMap2* map = birth.CommandPanelMap();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetHWnd(), nullptr);
    auto diagram = [&](int id) {
        // Gives null both for a missing control and for a window that is not a diagram, so the
        // check in the loop below covers either.
        return dynamic_cast<CDiagramControl*>(WindowFramework::FromHandle(GetDlgItem(map->GetHWnd(), id)));
    };
    for (int id : {1155, 1157, 1159, 1166}) {
        ASSERT_NE(diagram(id), nullptr) << id;
        EXPECT_EQ(diagram(id)->GetCount(), 9) << id;
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(map->GetHWnd(), id))) << "bound " << id;
    }
    EXPECT_FLOAT_EQ(diagram(1155)->GetPoint(4).x, 950.0f);
    EXPECT_FLOAT_EQ(diagram(1155)->GetPoint(4).y, 0.5f);
    EXPECT_FLOAT_EQ(diagram(1159)->GetPoint(4).x, 50.0f) << "the speed curve's default";

    // The button resets the temperature curve alone. The block and the diagram are both checked
    // because the diagram has to follow a change made outside it.
    SendMessageW(GetDlgItem(map->GetHWnd(), 1156), BM_CLICK, 0, 0);
    EXPECT_EQ(pb.Count(ParticleBirth::td), 9);
    EXPECT_EQ(pb.GetPoint3(ParticleBirth::td, 0, 4), Point3(900, 1, 0));
    EXPECT_FLOAT_EQ(diagram(1155)->GetPoint(4).x, 900.0f);
    EXPECT_FLOAT_EQ(diagram(1155)->GetPoint(4).y, 1.0f);
    EXPECT_EQ(pb.GetPoint3(ParticleBirth::sd, 0, 4), Point3(0.55f, 0.25f, 0)) << "the other curves stay";

    // The combine list offers its three modes and stores the chosen one.
    HWND combine = GetDlgItem(map->GetHWnd(), 1163);
    ASSERT_EQ(SendMessageW(combine, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combine, CB_GETCURSEL, 0, 0), ParticleBirth::kAdd);
    // The item's position in the list is the value that gets stored, so the items have to stay in
    // the order of the modes.
    EXPECT_TRUE(ChooseComboItem(combine, 2));
    EXPECT_EQ(pb.GetInt(ParticleBirth::combine, 0), ParticleBirth::kBiggest);

    // A curve cut to two points comes back whole.
    pb.SetCount(ParticleBirth::fd, 2);
    SendMessageW(GetDlgItem(map->GetHWnd(), 1167), BM_CLICK, 0, 0);
    EXPECT_EQ(pb.Count(ParticleBirth::fd), 9);
    EXPECT_EQ(diagram(1166)->GetCount(), 9);
    EXPECT_FLOAT_EQ(diagram(1166)->GetPoint(8).x, 0.625f);
    // Closes the rollout while the birth still exists, as the dialog works on its parameter block.
    birth.EndEditParams(&core(), 0, nullptr);
}

// Each tool's rollout has the node button: it picks a simulator and refuses
// a mesh, shows the picked node's name, and Escape leaves the pick as it was.
TEST_F(ParticleFlowToolsTest, EachToolsNodeButtonPicksOnlyASimulator)
{
    RegisterRolloutLayouts(GetModuleHandleOfPlugin());
    INode* box = core().CreateObjectNode(new TriObject, L"Box001");
    INode* other = nullptr;
    // A second simulator that a waiting pick would accept. Only with such a node does a refusal
    // later on prove that no pick is waiting.
    NewSimulator(L"Sim02", &other);
    ParticleBirth birth;
    ParticleForce force;
    ParticleTest test;
    // The list's type is written out because the three tools are of different classes, and a bare
    // braced list of their addresses has no common type to deduce.
    for (CBaseComponent* tool : std::initializer_list<CBaseComponent*>{&birth, &force, &test}) {
        const std::string name = WideToUtf8(tool->GetObjectName());
        IParamBlock2& pb = *tool->GetParamBlock(0);
        tool->BeginEditParams(&core(), 0, nullptr);
        ASSERT_NE(tool->CommandPanelMap(), nullptr) << name;
        HWND button = GetDlgItem(tool->CommandPanelMap()->GetHWnd(), 1091);
        ASSERT_NE(button, nullptr) << name;
        auto text = [button] {
            wchar_t shown[64] = L"";
            GetWindowTextW(button, shown, 64);
            return std::wstring(shown);
        };
        EXPECT_EQ(text(), L"mtl") << name;

        SendMessageW(button, BM_CLICK, 0, 0);
        // A refused node leaves the pick waiting: the simulator is accepted on the next line but
        // one without another click on the button.
        EXPECT_FALSE(PickNode(box)) << name;
        EXPECT_EQ(pb.GetINode(fluidtool::kNode, 0), nullptr) << name;
        EXPECT_TRUE(PickNode(simulatorNode)) << name;
        EXPECT_EQ(pb.GetINode(fluidtool::kNode, 0), simulatorNode) << name;
        EXPECT_EQ(GetCurPickMode(), nullptr) << name;
        EXPECT_EQ(text(), L"Sim01") << name;

        SendMessageW(button, BM_CLICK, 0, 0);
        // Ends the wait the way Escape does. The other simulator is then turned down, and the node
        // and the caption keep the earlier choice.
        ClearPickMode();
        EXPECT_FALSE(PickNode(other)) << name;
        EXPECT_EQ(pb.GetINode(fluidtool::kNode, 0), simulatorNode) << name;
        EXPECT_EQ(text(), L"Sim01") << name;
        // Closing the rollout ends a wait.
        SendMessageW(button, BM_CLICK, 0, 0);
        tool->EndEditParams(&core(), 0, nullptr);
        EXPECT_EQ(GetCurPickMode(), nullptr) << name;
    }
}

// Each tool's list names its items in its class's strings, in value order.
TEST_F(ParticleFlowToolsTest, ListItemsAreTheToolsStrings)
{
    ParticleBirth birth;
    ParticleForce force;
    ParticleTest test;
    struct Case {
        CBaseComponent* tool;
        ParamID list;
        std::vector<std::wstring> items;
    };
    for (const Case& c :
         {Case{&birth, ParticleBirth::combine, {L"Add", L"Multiply", L"Biggest"}},
          Case{&force, ParticleForce::timesrc, {L"Absolute", L"Particle age", L"Event duration"}},
          Case{&test, ParticleTest::srcchannel, {L"Temperature/Liquid", L"Smoke", L"Speed", L"Fuel"}}}) {
        const ParamBlockDesc2& desc = *c.tool->GetParamBlock(0)->GetDesc();
        // ParamAt takes a position in the block, not a parameter id, so the id is translated
        // first.
        const ParamDef& row = desc.ParamAt(desc.IDtoIndex(c.list));
        std::vector<std::wstring> items;
        // An id without a string becomes "(none)", which shows up in the comparison; building a
        // wide string from a null pointer would be undefined.
        for (int id : row.ui.itemIds)
            items.emplace_back(desc.Owner()->GetRsrcString(id) ? desc.Owner()->GetRsrcString(id) : L"(none)");
        EXPECT_EQ(items, c.items) << WideToUtf8(desc.InternalName());
        // Every item needs a stored value to go with it, or a choice in the list could not be
        // kept.
        EXPECT_EQ(row.values.size(), c.items.size());
    }
}

// Each tool shows in the Particle View with the module's icons of its
// states, loaded once and kept; the states an action lacks have none. Its
// descriptor gives the depot's image and mask.
TEST_F(ParticleFlowToolsTest, ParticleViewIconsAreTheModulesIconsOfEachState)
{
    // Registered before the tools are asked, since both they and the expected handles below take
    // the icons from the module.
    RegisterParticleViewIcons(GetModuleHandleOfPlugin());
    ParticleBirth birth;
    ParticleForce force;
    ParticleTest test;
    struct Case {
        const char* name;
        CBaseComponent* tool;
        int active, inactive, passed, failed;  // icon ids, 0 for none
        int depotImage, depotMask;
    };
    for (const Case& c :
         {Case{"birth", &birth, kBirthActiveIcon, kBirthInactiveIcon, 0, 0, kBirthDepotImage, kBirthDepotMask},
          Case{"force", &force, kForceActiveIcon, kForceInactiveIcon, 0, 0, kForceDepotImage, kForceDepotMask},
          Case{"test", &test, kTestActiveIcon, 0, kTestTrueIcon, kTestFalseIcon, kTestDepotImage, kTestDepotMask}}) {
        SCOPED_TRACE(c.name);
        auto* item = static_cast<IPViewItem*>(c.tool->GetInterface(PVIEWITEM_INTERFACE));
        ASSERT_NE(item, nullptr);
        // LoadIcon returns the same shared handle each time for one resource, so comparing handles
        // is enough to tell which icon an action gave. Id 0 stands for a state without an icon and
        // expects null.
        auto expected = [](int id) {
            return id == 0 ? nullptr : LoadIconA(GetModuleHandleOfPlugin(), MAKEINTRESOURCEA(id));
        };
        const HICON icons[] = {item->GetActivePViewIcon(), item->GetInactivePViewIcon(), item->GetTruePViewIcon(),
                               item->GetFalsePViewIcon()};
        const int ids[] = {c.active, c.inactive, c.passed, c.failed};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(icons[i], expected(ids[i])) << "state " << i;
            // States without an icon have already been compared with null above and have no size
            // to look at.
            if (ids[i] != 0) {
                ASSERT_NE(icons[i], nullptr) << "state " << i;
                EXPECT_EQ(icons[i]->side, 16);
            }
        }
        EXPECT_EQ(item->GetActivePViewIcon(), icons[0]);
        // The states differ at the tile's centre, where the frame is not.
        const HICON other = icons[1] ? icons[1] : icons[2];
        // Index 8 * 16 + 8 is row 8, column 8 of the 16 by 16 icon. The test action has no
        // inactive icon, so its active icon is compared with the one for passed particles instead.
        EXPECT_NE(icons[0]->pixels[8 * 16 + 8], other->pixels[8 * 16 + 8]);

        HICON image = nullptr, mask = nullptr;
        // The descriptor writes the two handles through pointers passed as integers and returns 1
        // when it has done so. Both variables start as null, so a handle left unwritten is
        // noticed.
        EXPECT_EQ(c.tool->GetDescriptor()->Execute(fluidtool::kIcons, reinterpret_cast<intptr_t>(&image),
                                                   reinterpret_cast<intptr_t>(&mask)),
                  1);
        EXPECT_EQ(image, expected(c.depotImage));
        EXPECT_EQ(mask, expected(c.depotMask));
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(mask->pixels, std::vector<uint32_t>(16 * 16, 0xFF000000u)) << "the whole image shows";
    }
    EXPECT_NE(test.GetTruePViewIcon()->pixels[8 * 16 + 8], test.GetFalsePViewIcon()->pixels[8 * 16 + 8]);
}

// --- Force --------------------------------------------------------------

class ParticleForceTest : public ParticleFlowToolsTest {
protected:
    void SetUp() override
    {
        ParticleFlowToolsTest::SetUp();
        // Frames 5 and 6 alike, so that half-frame steps meet the same flow.
        const IntPoint size{10, 10, 10};
        // Channels 4, 5 and 6 are the velocity's x, y and z, here (3, 0, -1) in every cell, so a
        // particle's place in the grid does not matter.
        for (int frame : {5, 6})
            WriteFrame(frame, size,
                       {{4, Constant(size, 3.0f)},
                        {5, Constant(size, 0.0f)},
                        {6, Constant(size, -1.0f)},
                        {1, Constant(size, 1.0f)}});
        pb().SetValue(ParticleForce::node, 0, simulatorNode);
        // One particle has whole grid coordinates and the other a fractional x, which has to be
        // interpolated. In this uniform flow both must get the same speed.
        AddParticles(container, {World(Point3(4, 4, 4)), World(Point3(2.5f, 7, 1))}, this);
    }
    IParamBlock2& pb() { return *force.GetParamBlock(0); }
    bool Step(int startTick, int endTick) { return Step(container, startTick, endTick); }
    // The form with a container serves tests that compare two runs; the shorter one steps the
    // fixture's own particles. Times are in ticks, so steps can be shorter than a frame.
    bool Step(ParticleContainer& particles, int startTick, int endTick)
    {
        PreciseTimeValue end{endTick, 0.0f};
        return force.Proceed(&particles, {startTick, 0.0f}, end, &system, nullptr);
    }
    static Point3 Speed(ParticleContainer& particles, int i)
    {
        return Channel<IParticleChannelR<Point3>>(particles, Read(kSpeed))->GetValue(i);
    }
    Point3 Speed(int i) { return Speed(container, i); }
    // The fluid's velocity (3, 0, -1) cells per second in scene units per
    // tick: half a unit per cell, 0.04 s of simulation per frame.
    static Point3 Target() { return Point3(3, 0, -1) * (0.5f * 0.04f / kTicksPerFrame); }

    // Holds its parameters across the steps of a test. The fixture sets only its node; tests that
    // need another influence or no rotation change that themselves.
    ParticleForce force;
    ParticleContainer container;
};

TEST_F(ParticleForceTest, FullInfluenceGivesTheFluidSpeedAtOnce)
{
    // The step is only 7 ticks long. At full influence its length must not matter: the speed is
    // the fluid's whole speed, 3 * 0.5 * 0.04 / 160 = 0.000375 units per tick in x.
    ASSERT_TRUE(Step(6 * kTicksPerFrame - 7, 6 * kTicksPerFrame));
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(Speed(i).x, Target().x, 1e-6f * std::abs(Target().x));
        EXPECT_NEAR(Speed(i).z, Target().z, 1e-6f * std::abs(Target().x));
        EXPECT_EQ(Speed(i).y, 0.0f);
    }
    // A uniform flow does not turn.
    const Quat q = Channel<IParticleChannelR<Quat>>(container, Read(kOrientation))->GetValue(0);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
}

TEST_F(ParticleForceTest, HalfInfluenceMovesTheSameShareEachSecond)
{
    pb().SetValue(ParticleForce::influence, 0, 50.0f);
    const int end = 6 * kTicksPerFrame;
    ASSERT_TRUE(Step(end - kTicksPerFrame, end));  // 1/30 s
    // At 50 percent half of the difference to the fluid's speed is left after a second, so
    // 0.5^(1/30) of it is left after one frame. The particle, starting at rest, has then gained
    // about 2.3 percent of the target.
    const float share = 1.0f - std::pow(0.5f, 1.0f / 30.0f);
    EXPECT_NEAR(Speed(0).x / Target().x, share, 1e-5f);
    const Point3 once = Speed(0);

    ParticleContainer halves;
    AddParticles(halves, {World(Point3(4, 4, 4))}, this);
    // Two half steps leave 0.5^(1/60) twice over, which multiplies to the same 0.5^(1/30). A share
    // that grew linearly with the step's length would make the result depend on how the frame is
    // divided.
    ASSERT_TRUE(Step(halves, end - kTicksPerFrame, end - kTicksPerFrame / 2));
    // The particle is new in its first step only. Nothing else in this test clears the flag, so it
    // is done by hand before the second half.
    Channel<IParticleChannelW<bool>>(halves, Write(kNew))->SetValue(0, false);
    ASSERT_TRUE(Step(halves, end - kTicksPerFrame / 2, end));
    EXPECT_NEAR(Speed(halves, 0).x, once.x, 1e-6f * std::abs(once.x));
    EXPECT_NEAR(Speed(halves, 0).z, once.z, 1e-6f * std::abs(once.z));
}

TEST_F(ParticleForceTest, TurnsWithHalfTheCurlOfTheFlow)
{
    // A solid-body rotation of 5 radians per second about z: its curl is
    // (0, 0, 10).
    const IntPoint size{10, 10, 10};
    std::vector<float> vx, vy;
    // i runs innermost, because x is the fastest coordinate in a channel. The flow is vx = -5 * (y
    // - 5) and vy = 5 * (x - 5), whose curl in z is 5 + 5 = 10.
    for (int k = 0; k < 10; ++k)
        for (int j = 0; j < 10; ++j)
            for (int i = 0; i < 10; ++i) {
                vx.push_back(-5.0f * float(j - 5));
                vy.push_back(5.0f * float(i - 5));
            }
    WriteFrame(9, size, {{4, vx}, {5, vy}, {6, Constant(size, 0.0f)}});
    ParticleContainer particles;
    AddParticles(particles, {World(Point3(4, 4, 4))}, this);
    // No file exists for frame 8, where the step starts: the force reads the frame at the step's
    // end.
    ASSERT_TRUE(Step(particles, 8 * kTicksPerFrame, 9 * kTicksPerFrame));
    // Half the curl times -dt * 4800 * (0.04 s per frame / 160 ticks), dt = 1/30 s.
    const Quat q = Channel<IParticleChannelR<Quat>>(particles, Read(kOrientation))->GetValue(0);
    // Half the curl is 5, the time scale 4800 * 0.04 / 160 = 1.2 and the step 1/30 s, which gives
    // 5 * 1.2 / 30 = 0.2. That goes into z as it is, and w makes the length one: 1 - 0.2^2 = 0.96.
    EXPECT_NEAR(q.z, -0.2f, 1e-5f);
    EXPECT_NEAR(q.w, std::sqrt(0.96f), 1e-5f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
}

TEST_F(ParticleForceTest, FailsWithoutTheFrameOrItsVelocity)
{
    const IntPoint size{4, 4, 4};
    WriteFrame(7, size, {{1, Constant(size, 1.0f)}});
    // Rotation also needs the velocity. With it switched off, the failure comes from setting the
    // speed itself.
    pb().SetValue(ParticleForce::rotate, 0, 0);
    // Frame 7 exists but holds a temperature only; the step after it ends at frame 8, which has no
    // file at all.
    EXPECT_FALSE(Step(6 * kTicksPerFrame, 7 * kTicksPerFrame));
    EXPECT_FALSE(Step(7 * kTicksPerFrame, 8 * kTicksPerFrame));
}

// --- Test ---------------------------------------------------------------

class ParticleTestTest : public ParticleFlowToolsTest {
protected:
    void SetUp() override
    {
        ParticleFlowToolsTest::SetUp();
        const IntPoint size{6, 6, 6};
        // Every cell holds 1000, the same as the level the test starts with, so even the smallest
        // offset decides whether a particle passes.
        WriteFrame(8, size, {{1, Constant(size, 1000.0f)}});
        pb().SetValue(ParticleTest::node, 0, simulatorNode);
    }
    IParamBlock2& pb() { return *test.GetParamBlock(0); }
    bool Run()
    {
        PreciseTimeValue end = End(8);
        // Both outputs are members, so a test can look at them after the call, and each further
        // run works on the same two objects.
        return test.Proceed(&container, Start(8, kTicksPerFrame), end, &system, nullptr, result, times);
    }

    ParticleTest test;
    ParticleContainer container;
    // One bit for each particle in the container, set for those that pass; the entry of times at
    // the same index says when.
    BitArray result;
    Tab<float> times;
};

TEST_F(ParticleTestTest, AValueEqualToTheLevelPassesOnlyWhenInverted)
{
    // The second particle lies outside the grid of six cells, at x = -3 and y = 9. It takes part
    // in each run like the first.
    AddParticles(container, {World(Point3(2, 2, 2)), World(Point3(-3, 9, 2))}, this);
    test.Init(&container, &system, nullptr);
    ASSERT_TRUE(Run());
    EXPECT_EQ(result.NumberSet(), 0);
    // Passing means being above the level, and 1000 is not above 1000, so without inversion nobody
    // passes and with it both do.
    pb().SetValue(ParticleTest::invert, 0, 1);
    ASSERT_TRUE(Run());
    ASSERT_EQ(result.GetSize(), 2);
    EXPECT_EQ(result.NumberSet(), 2);
    EXPECT_EQ(times[1], 0.0f);
    // Now 1000 is above the level and inversion turns both down. This covers the particle outside
    // the grid too: it must read a value above 999, not zero.
    pb().SetValue(ParticleTest::level, 0, 999.0f);
    ASSERT_TRUE(Run());
    EXPECT_EQ(result.NumberSet(), 0);
}

TEST_F(ParticleTestTest, VariationIsUniformAndKeptPerParticle)
{
    constexpr int kCount = 100000;
    // All particles stand at one point and read the same value, so differences in the result come
    // from the variation alone.
    AddParticles(container, std::vector<Point3>(kCount, World(Point3(2, 2, 2))), this);
    pb().SetValue(ParticleTest::VAR, 0, 200.0f);
    test.Init(&container, &system, nullptr);
    ASSERT_TRUE(Run());
    auto* variation = Channel<IParticleChannelR<float>>(container, ParticleTest::kVariationRead);
    ASSERT_TRUE(variation);
    double sum = 0, squares = 0;
    int above = 0;
    for (int i = 0; i < kCount; ++i) {
        // The channel keeps the random number without the parameter, between -1 and 1; times 200
        // it is the offset in the value's own units.
        const double offset = double(variation->GetValue(i)) * 200.0;
        sum += offset;
        squares += offset * offset;
        above += offset > 0;
    }
    const double mean = sum / kCount, deviation = std::sqrt(squares / kCount - mean * mean);
    // A uniform spread from -200 to 200 has a deviation of 200 / sqrt(3), about 115.5. The mean of
    // 100000 draws may then be off by about 1.1, three times its own deviation.
    const double expected = 200.0 / std::sqrt(3.0);
    EXPECT_NEAR(mean, 0.0, 3 * expected / std::sqrt(double(kCount)));
    EXPECT_NEAR(deviation, expected, 0.05 * expected);
    // Above the level exactly the particles whose offset is positive.
    EXPECT_EQ(result.NumberSet(), above);
    const float kept = variation->GetValue(17);
    // With the flags cleared the particles count as old in the second run, which must not draw
    // again: a particle would otherwise change sides from step to step.
    for (int i = 0; i < kCount; ++i)
        Channel<IParticleChannelW<bool>>(container, Write(kNew))->SetValue(i, false);
    ASSERT_TRUE(Run());
    EXPECT_EQ(variation->GetValue(17), kept);
}

TEST_F(ParticleTestTest, FailsWithAnEmptyResultWithoutTheChannel)
{
    AddParticles(container, {World(Point3(2, 2, 2))}, this);
    test.Init(&container, &system, nullptr);
    // The frame has no channel 10. The run has to report failure and leave both outputs empty, so
    // that no caller mistakes them for a result in which nobody passed.
    pb().SetValue(ParticleTest::srcchannel, 0, 10);
    EXPECT_FALSE(Run());
    EXPECT_EQ(result.GetSize(), 0);
    EXPECT_EQ(times.Count(), 0);
}

}  // namespace
