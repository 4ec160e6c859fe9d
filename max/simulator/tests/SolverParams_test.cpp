/*
 * Checks how named settings become solver state: numbers, flag bits, wall types, wrap bits,
 * channel masks and the input of a resimulation. Some tests feed the translation from an in-memory
 * map and a bare solver, with no simulator involved. The others set parameters on a simulator made
 * by the fixture, let the host-side call fill a solver that the fixture owns, and read that solver
 * back. Order matters in these: a run start and a later step are translated differently, and wall
 * changes are found against the boundary applied before.
 */
#include "max/simulator/params/SolverParams.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/VisualData.h"
#include "max/simulator/params/ParamBlocks.h"
#include "max/simulator/params/SolverParamTranslation.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Units.h"
#include "solver/FluidCore.h"
#include "solver/WallType.h"

namespace {

// Settings by name, 0 for any other; records every name read.
class MapReader : public SolverParamReader {
public:
    explicit MapReader(std::map<std::string, float> values = {}) : values(std::move(values)) {}
    float Float(const char* name, int32_t) override { return Value(name); }
    // Truncates toward zero, so a fraction such as 0.5 reads as 0 through Int but as 0.5 through
    // Float.
    int Int(const char* name, int32_t) override { return int(Value(name)); }
    GlimraUtils::Vector Point(const char* name, int32_t) override
    {
        // Returns the one gravity vector whatever the name; it is zero unless a test changes it.
        read.insert(name);
        return gravity;
    }
    float Value(const std::string& name)
    {
        // Recorded before the lookup, so names missing from the map count as read too. The lookup
        // uses find because operator[] would add an entry for each missing name.
        read.insert(name);
        auto it = values.find(name);
        return it != values.end() ? it->second : 0.0f;
    }

    std::map<std::string, float> values;
    GlimraUtils::Vector gravity{0.0f, 0.0f, 0.0f};
    std::set<std::string> read;
};

// A solver that records its wall changes.
class WallSolver : public CFluidCore {
public:
    WallSolver() : CFluidCore(nullptr) {}
    void SetWall(int side, int type) override
    {
        // Recorded in call order, then passed on, so the base solver's walls still change as they
        // would without the recording.
        calls.emplace_back(side, type);
        CFluidCore::SetWall(side, type);
    }
    std::vector<std::pair<int, int>> calls;
};

class SolverParams : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        SetSystemUnitInfo(UNITS_METERS, 1.0f);
        simulator = NewSimulator(L"Fire", &node);
        extender = &simulator->GetNodeExtender();
        // The simulator only borrows this solver, which is a member of the fixture; TearDown takes
        // the pointer back.
        extender->Sim().solver = &solver;
    }
    void TearDown() override
    {
        // Detached before the base class tears down, so that nothing there can reach or release an
        // object the fixture owns by value.
        extender->Sim().solver = nullptr;
        SimulatorFixture::TearDown();
    }
    // Sets a "Sim PB" parameter by name at time 0, by its type.
    void Set(const wchar_t* name, float value)
    {
        IParamBlock2* block = simulator->SimPB();
        const ParamBlockDesc2& table = *block->GetDesc();
        // The name must be in the table, since its index goes to ParamAt unchecked. SetValue wants
        // the parameter's id, which need not equal that index.
        const ParamDef& def = table.ParamAt(table.NameToIndex(name));
        // Integers and switches must go through the int overload, so the value is truncated for
        // them; the rest are stored as float.
        if (def.type == TYPE_INT || def.type == TYPE_BOOL)
            block->SetValue(def.id, 0, int(value));
        else
            block->SetValue(def.id, 0, value);
    }
    // A non-zero vector replaces standard gravity instead of adding to it: after (3, 0, 0) the
    // solver has 3 along x and 0 along z.
    void SetGravity(float x, float y, float z)
    {
        IParamBlock2* block = simulator->SimPB();
        const ParamBlockDesc2& table = *block->GetDesc();
        block->SetValue(table.ParamAt(table.NameToIndex(L"extgrav")).id, 0, Point3(x, y, z));
    }
    // The node turned a quarter about world x: its y axis along world z.
    void TurnAboutX()
    {
        // The rows are the node's axes in world space. Row 0 keeps its constructed value; row 2 is
        // x cross y, (1, 0, 0) x (0, 0, 1) = (0, -1, 0), so the turn neither mirrors nor scales.
        Matrix3 turned;
        turned.SetRow(1, Point3(0.0f, 0.0f, 1.0f));
        turned.SetRow(2, Point3(0.0f, -1.0f, 0.0f));
        node->SetNodeTM(0, turned);
    }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
    CSimulator::NodeExtender* extender = nullptr;
    WallSolver solver;
};

TEST_F(SolverParams, DerivedSettings)
{
    // Replaces the metres of SetUp, so that lengths show their conversion: one unit is now 0.01 m.
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    // Applied in list order. Switching liquid on also affects the steps allowed a frame, so it
    // goes first and the later entries have the last word.
    for (auto [name, value] : std::vector<std::pair<const wchar_t*, float>>{{L"liquid", 1.0f},
                                                                            {L"cellsz", 2.0f},
                                                                            {L"refltype", 13.0f},
                                                                            {L"fsize", 4.0f},
                                                                            {L"fshrink", 1.0f},
                                                                            {L"timescale", 1.2f},
                                                                            {L"spbthres", 30.0f},
                                                                            {L"fl_ignition", 600.0f},
                                                                            {L"initfill", 1.0f},
                                                                            {L"flevel", 25.0f},
                                                                            {L"strongsurf", 1.0f},
                                                                            {L"foam", 1.0f},
                                                                            {L"adv step", 0.0f},
                                                                            {L"spflimit0", 2.0f},
                                                                            {L"cooling", 0.0f},
                                                                            {L"zc", 40.0f},
                                                                            {L"y_bound", 4.0f}})
        Set(name, value);
    SetSolverParams(*extender, SolverParamsMoment::kRunStart);
    // A reference, so the checks after the second call read the new values through it as well.
    const ::SolverParams& p = solver.params;

    // The cell size is in metres, 2 x 0.01 = 0.02, while the next value stays in scene units: 1 /
    // 2 = 0.5 cells a unit.
    EXPECT_FLOAT_EQ(p.cellSize, 0.02f);
    EXPECT_FLOAT_EQ(p.cellsPerUnit, 0.5f);
    EXPECT_FLOAT_EQ(p.foamSize, 2.0f);
    EXPECT_FLOAT_EQ(p.foamShrinkFactor, 0.5f);
    EXPECT_FLOAT_EQ(p.frameDuration, 0.04f);
    // Scaled from centimetres to metres: 30 x 0.01 = 0.3.
    EXPECT_FLOAT_EQ(p.splashBirthThreshold, 0.3f);
    EXPECT_FLOAT_EQ(p.ignitionTemperature, 2.0f);
    // The level is a percentage of the grid's height in cells: 25% of the 40 in zc is 10.
    EXPECT_FLOAT_EQ(p.fillLevel, 10.0f);
    EXPECT_EQ(p.liquidSharpness, 0.0f);
    // refltype 13 = 0b1101: sub-mode from bit 8, type from bits 1..3, the
    // reflection flag from bit 0.
    EXPECT_EQ(p.reflectionSubMode, 1);
    // The two fields share bit 3: 13 >> 1 = 6 includes it, and 13 & 8 gives the sub-mode above.
    EXPECT_EQ(p.reflectionType, 6);
    EXPECT_TRUE(solver.runFlags.Test(RunFlag::kWallReflection));
    // "adv step" below 0.01 sets no step limit; a liquid's steps then follow
    // its flow, two cells a step, up to the steps a frame that turning the
    // liquid on allowed.
    EXPECT_EQ(p.advectionStepLimit, 2.0f);
    EXPECT_EQ(p.minStepsPerFrame, 2.0f);
    EXPECT_EQ(p.maxStepsPerFrame, 100.0f);
    EXPECT_FLOAT_EQ(p.gravity[2], -9.8f);
    // No expansion limit was set by this test, and INT_MAX in each entry then leaves growth
    // unbounded.
    for (int limit : p.expansionLimits)
        EXPECT_EQ(limit, INT_MAX);
    EXPECT_TRUE(solver.modeFlags.Test(ModeFlag::kFoamWanted));
    EXPECT_FALSE(solver.runFlags.Test(RunFlag::kCooling));
    EXPECT_TRUE(solver.runFlags.Test(RunFlag::kGravity));

    // The run's cell size stays; the walls and wraps go over from the
    // second call on.
    Set(L"liquid", 0.0f);
    // Would be 0.05 m if it were taken up; the check below still expects 0.02, since a step must
    // not rescale a running grid.
    Set(L"cellsz", 5.0f);
    SetGravity(3.0f, 0.0f, 0.0f);
    SetSolverParams(*extender, SolverParamsMoment::kStep);
    EXPECT_TRUE(solver.modeFlags.Test(ModeFlag::kFoamWanted));
    EXPECT_FLOAT_EQ(p.cellSize, 0.02f);
    // Bits 1 and 4, the low and high side of y, from the y_bound of 4 set before the run start.
    EXPECT_EQ(p.wrapMask, 0x12);
    EXPECT_FLOAT_EQ(p.gravity[0], 3.0f);
    EXPECT_FLOAT_EQ(p.gravity[2], 0.0f);
    // Without a liquid: no step limit, and one fixed step count.
    EXPECT_EQ(p.advectionStepLimit, 1000.0f);
    EXPECT_EQ(p.minStepsPerFrame, 2.0f);
    // Equal to the minimum, which pins the count to exactly 2 steps a frame.
    EXPECT_EQ(p.maxStepsPerFrame, 2.0f);
}

// Steps-per-frame limits of 0 would give an infinite step, and smoke
// dissipation above 1 negative smoke.
TEST(SolverParamTranslation, SmokeDissipationAndStepLimitsAreBounded)
{
    // The first line holds the settings, the second the expected results. Dissipation is clamped
    // to 0 .. 1, so 5 gives 1 and -2 gives 0. Step limits are clamped to 0.05 .. 2000, so 0 and -1
    // give 0.05 and 5000 gives 2000, while 2 and 9 pass unchanged.
    struct Case {
        float smdiss, spflimit0, spflimit1;
        float dissipation, least, most;
    } const cases[] = {
        {5.0f, 0.0f, 0.0f, 1.0f, 0.05f, 0.05f},
        {-2.0f, 2.0f, 9.0f, 0.0f, 2.0f, 9.0f},
        {0.25f, -1.0f, 5000.0f, 0.25f, 0.05f, 2000.0f},
    };
    for (const Case& c : cases) {
        // The reader answers 0 for absent names, so timescale and cellsz are given here to keep
        // the frame duration and the cell size from being 0.
        MapReader reader({{"smdiss", c.smdiss}, {"spflimit0", c.spflimit0}, {"spflimit1", c.spflimit1},
                          {"adv step", 8.0f}, {"timescale", 1.0f}, {"cellsz", 1.0f}});
        SolverParamRun run;
        CFluidCore solver(nullptr);
        TranslateSolverParams(reader, run, solver, true);
        EXPECT_EQ(solver.params.smokeDissipation, c.dissipation) << c.smdiss;
        EXPECT_EQ(solver.params.minStepsPerFrame, c.least) << c.spflimit0;
        EXPECT_EQ(solver.params.maxStepsPerFrame, c.most) << c.spflimit1;
        // A maximum of 0 would make this quotient infinite; at the floor of 0.05 the step is
        // twenty frame durations long.
        EXPECT_TRUE(std::isfinite(solver.params.frameDuration / solver.params.maxStepsPerFrame));
    }
}

// The host reads every setting from the block, which holds its default.
TEST(SolverParamTranslation, EveryNameReadIsASimPBName)
{
    // These switches open branches that read further names, which would otherwise go unchecked.
    MapReader reader({{"resim_resimulate_grid", 1.0f}, {"adaptive", 1.0f}, {"maxexp", 1.0f}});
    SolverParamRun run;
    CFluidCore solver(nullptr);
    TranslateSolverParams(reader, run, solver, true);
    // Both values of the last argument are run, because a name read in only one of the two cases
    // must be in the table too. The reader gathers the names of all three calls.
    TranslateSolverParams(reader, run, solver, false);
    SolverChannelMask(reader);
    const ParamBlockDesc2& table = SimPB();
    for (const std::string& name : reader.read)
        EXPECT_GE(table.NameToIndex(std::wstring(name.begin(), name.end())), 0) << name;
    // Guards against a hollow pass: if the translation read nothing, the loop above would have
    // nothing to check. The set counts a name once however often it is read.
    for (const char* name : {"extgrav", "x_bound", "resim_consq", "keep wavelet", "maxexp"})
        EXPECT_EQ(reader.read.count(name), 1u) << name;
}

// Standard gravity points down the world's z axis, whichever way the
// simulator is turned: here world z is the node's y axis.
TEST_F(SolverParams, StandardGravityFollowsWorldZIntoTheGrid)
{
    Set(L"gmul", 2.0f);
    SetSolverParams(*extender, SolverParamsMoment::kRunStart);
    // gmul scales standard gravity: 2 x -9.8 = -19.6.
    EXPECT_FLOAT_EQ(solver.params.gravity[2], -19.6f);

    // World down is (0, 0, -1). Against the turned y axis (0, 0, 1) it gives -1, against the
    // turned z axis (0, -1, 0) it gives 0, so all 19.6 moves to the grid's -y. The step has to
    // read the node's transform anew for this.
    TurnAboutX();
    SetSolverParams(*extender, SolverParamsMoment::kStep);
    EXPECT_NEAR(solver.params.gravity[0], 0.0f, 1e-5f);
    EXPECT_NEAR(solver.params.gravity[1], -19.6f, 1e-4f);
    EXPECT_NEAR(solver.params.gravity[2], 0.0f, 1e-5f);

    // An explicit vector is turned the same way and keeps its length.
    SetGravity(0.0f, 0.0f, -5.0f);
    SetSolverParams(*extender, SolverParamsMoment::kStep);
    EXPECT_NEAR(solver.params.gravity[1], -5.0f, 1e-5f);
    EXPECT_NEAR(solver.params.gravity[2], 0.0f, 1e-5f);
}

// A changed boundary opens the sides closed before, closes the sides closed
// now and sets or clears the axis's wrap bits; an unchanged one does nothing.
TEST_F(SolverParams, WallsChangeOnlyWithTheirSetting)
{
    // A setting of 3 closes both sides of the axis, 4 wraps it and 0 leaves it open. An axis a
    // owns sides a and a + 3, so x has sides 0 and 3, and its wrap bits are 1 + 8 = 0x09.
    Set(L"x_bound", 3.0f);
    SetSolverParams(*extender, SolverParamsMoment::kStep);
    EXPECT_EQ(solver.calls, (std::vector<std::pair<int, int>>{{0, WallType::kClose}, {3, WallType::kClose}}));
    // Cleared so that the next check sees only the calls of the next translation.
    solver.calls.clear();
    SetSolverParams(*extender, SolverParamsMoment::kStep);
    EXPECT_TRUE(solver.calls.empty());

    Set(L"x_bound", 4.0f);
    SetSolverParams(*extender, SolverParamsMoment::kStep);
    // Going from closed to wrapped opens both sides and closes none, because a wrapped axis has no
    // walls.
    EXPECT_EQ(solver.calls, (std::vector<std::pair<int, int>>{{0, WallType::kOpen}, {3, WallType::kOpen}}));
    EXPECT_EQ(solver.params.wrapMask, 0x09);
    solver.calls.clear();

    Set(L"x_bound", 0.0f);
    SetSolverParams(*extender, SolverParamsMoment::kStep);
    // The wrapped sides were open already, so only the wrap bits change.
    EXPECT_TRUE(solver.calls.empty());
    EXPECT_EQ(solver.params.wrapMask, 0);
}

// Each switch sets its own bit of the flag bytes, and only that one.
TEST(SolverParamTranslation, FlagBytes)
{
    // byte indexes the vector that the lambda below returns: 0 run, 1 feature, 2 mode, 3 output
    // flags.
    struct Case {
        const char* name;
        float value;
        int byte;
        uint8_t bit;
    } const cases[] = {
        {"cooling", 0.001f, 0, RunFlag::kCooling},   {"refltype", 1, 0, RunFlag::kWallReflection},
        {"refltype", 5, 0, RunFlag::kWallReflection}, {"grav", 1, 0, RunFlag::kGravity},
        {"ext wind", 1, 1, FeatureFlag::kContainerMotion}, {"nbigrid", 1, 1, FeatureFlag::kNoShrinkBelowStart},
        {"wetting", 1, 1, FeatureFlag::kWetting},     {"burning", 1, 1, FeatureFlag::kBurning},
        {"flatliquids", 1, 2, ModeFlag::kFlatLiquids}, {"rndinj", 1, 2, ModeFlag::kRandomInjection},
        {"foam", 1, 2, ModeFlag::kFoamWanted},        {"splashes", 1, 2, ModeFlag::kSplashesWanted},
        {"prealloc_mem", 2, 2, ModeFlag::kPreallocation},
        {"resim_resimulate_grid", 1, 2, ModeFlag::kResimulation},
        {"resim_resimulate_particles", 1, 3,
         OutputFlag::kParticlesOnlyNoAdvection | OutputFlag::kParticlesOnlyNoGridStages},
    };
    auto bytes = [](MapReader& reader) {
        // A fresh solver and run for each reading, so no bit carries over from the case before.
        CFluidCore solver(nullptr);
        SolverParamRun run;
        TranslateSolverParams(reader, run, solver, true);
        return std::vector<uint8_t>{solver.runFlags.Load(), solver.featureFlags.Load(), solver.modeFlags.Load(),
                                    solver.outputFlags.Load()};
    };
    // uniform_mass on is the quiet state of its bit.
    MapReader quiet({{"uniform_mass", 1}});
    // The baseline holds whatever bits are set with the switches off. Each case adds its bit to a
    // copy and compares all four bytes, so a stray bit anywhere fails.
    const std::vector<uint8_t> base = bytes(quiet);
    for (const Case& c : cases) {
        MapReader reader({{"uniform_mass", 1}, {c.name, c.value}});
        std::vector<uint8_t> expected = base;
        expected[c.byte] |= c.bit;
        // This switch also marks the run as a resimulation, a bit in another byte than the one its
        // table row names.
        if (std::string(c.name) == "resim_resimulate_particles")
            expected[2] |= ModeFlag::kResimulation;
        EXPECT_EQ(bytes(reader), expected) << c.name << " " << c.value;
    }
    // An empty map reads uniform_mass as 0, and this bit is set by the switch being off, the
    // reverse of the others.
    MapReader varying;
    std::vector<uint8_t> expected = base;
    expected[1] |= FeatureFlag::kNonUniformMass;
    EXPECT_EQ(bytes(varying), expected) << "uniform_mass off";
    // The wavelet data wants the colour too, and goes in a resimulation
    // unless it keeps every channel.
    for (auto [tmpchan, resim, on] : {std::tuple{0, 0, true}, {3, 1, false}, {4, 1, true}}) {
        MapReader wavelet({{"keep wavelet", 1}, {"keep rgb", 1}, {"uniform_mass", 1},
                           {"resim_resimulate_particles", float(resim)}, {"resim_tmpchan", float(tmpchan)}});
        // Tests the one bit instead of whole bytes, since a particle resimulation sets other
        // output bits as well.
        EXPECT_EQ((bytes(wavelet)[3] & OutputFlag::kWaveletData) != 0, on) << tmpchan;
    }
}

TEST(SolverParamTranslation, PreallocationWhenAdaptiveNeedsAnAdaptiveGrid)
{
    for (auto [adaptive, on] : {std::pair{0.0f, false}, {1.0f, true}}) {
        // A prealloc_mem of 1 takes effect only with adaptive on. The value 2 in FlagBytes works
        // without it, as adaptive reads as 0 there.
        MapReader reader({{"prealloc_mem", 1}, {"adaptive", adaptive}});
        CFluidCore solver(nullptr);
        SolverParamRun run;
        TranslateSolverParams(reader, run, solver, true);
        EXPECT_EQ(solver.modeFlags.Test(ModeFlag::kPreallocation), on) << adaptive;
    }
}

// The solver's arrays: smoke 2, colour 7..9, fuel 10, wavelet 12; a
// resimulation drops what its kept channels leave out.
TEST(SolverParamTranslation, ChannelMaskFollowsTheKeptChannels)
{
    // Array n is bit n of the mask, so 0x380 = 0x80 + 0x100 + 0x200 covers 7, 8 and 9.
    constexpr uint32_t smoke = 1u << 2, colour = 0x380, fuel = 1u << 10, wavelet = 1u << 12;
    // Some settings bring in others: burning needs smoke beside fuel, and wavelet needs colour. A
    // liquid drops the wavelet and the colour it brought. In a resimulation, resim_tmpchan 1 and 3
    // keep colour, 4 keeps both, and 0 and 2 keep neither.
    struct Case {
        std::map<std::string, float> values;
        uint32_t mask;
    } const cases[] = {
        {{}, 0},
        {{{"keep sm", 1}}, smoke},
        {{{"burning", 1}}, smoke | fuel},
        {{{"keep_fl", 1}}, fuel},
        {{{"keep rgb", 1}}, colour},
        {{{"keep wavelet", 1}}, colour | wavelet},
        {{{"keep wavelet", 1}, {"liquid", 1}}, 0},
        {{{"keep rgb", 1}, {"keep wavelet", 1}, {"resim_resimulate_grid", 1}, {"resim_tmpchan", 0}}, 0},
        {{{"keep rgb", 1}, {"keep wavelet", 1}, {"resim_resimulate_grid", 1}, {"resim_tmpchan", 1}}, colour},
        {{{"keep rgb", 1}, {"keep wavelet", 1}, {"resim_resimulate_grid", 1}, {"resim_tmpchan", 2}}, 0},
        {{{"keep rgb", 1}, {"keep wavelet", 1}, {"resim_resimulate_particles", 1}, {"resim_tmpchan", 3}}, colour},
        {{{"keep rgb", 1}, {"keep wavelet", 1}, {"resim_resimulate_grid", 1}, {"resim_tmpchan", 4}},
         colour | wavelet},
    };
    for (const Case& c : cases) {
        MapReader reader(c.values);
        EXPECT_EQ(SolverChannelMask(reader), c.mask) << c.values.size() << " " << c.mask;
    }
}

TEST_F(SolverParams, ChannelMaskOfTheSimulator)
{
    // Switched off by hand because the block starts from its defaults, unlike MapReader, where an
    // unset name reads as 0.
    Set(L"keep sm", 0.0f);
    Set(L"keep_fl", 1.0f);
    EXPECT_EQ(GetSolverChannelMask(*simulator), 1u << 10);
}

// An input frame of velocity alone: a 2 x 2 x 2 grid of a still fluid.
void FillVelocityFrame(IFluidCore::VisualData& frame)
{
    CFluidCore source(nullptr);
    source.SetGridSize(2, 2, 2, 0);
    // The mask 0x70 selects arrays 4, 5 and 6. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    ASSERT_TRUE(frame.Fill(&source, 20, 0x70, -1, 0.0f));
}

// Before each import: turbulence only for an amplified grid resimulation
// with a wavelet method and a frame that has the band; without the band
// the notice, once per run.
TEST_F(SolverParams, ResimInputFollowsTheMethodAndTheFrame)
{
    IFluidCore::VisualData frame;
    FillVelocityFrame(frame);
    solver.SetGridSize(2, 2, 2, 0);
    // No row expects turbulence, since the frame has velocity alone. The last row meets the other
    // conditions, method 2 at scale 2 without a liquid, and so gets the notice instead.
    const struct {
        const char* name;
        float method, scale;
        int liquid;
        bool turbulence, bySource, notice;
    } cases[] = {
        {"interpolate", 0, 2, 0, false, false, false},
        {"same resolution", 2, 1, 0, false, true, false},
        {"liquid", 2, 2, 1, false, false, false},
        {"no band, nice", 2, 2, 0, false, false, true},
    };
    Set(L"resim_wvstr", 5.0f);
    Set(L"resim_wvcut", 0.25f);
    std::string noticeText;
    for (const auto& test : cases) {
        MessageBoxes::Clear();
        // Makes each row a new run for the notice. The solver itself is kept, so the liquid row
        // also shows that the flag set by the row before is cleared.
        extender->Sim().waveletNoticeShown = false;
        Set(L"resim_ampmeth", test.method);
        extender->resolutionScale = test.scale;
        solver.params.liquidMode = test.liquid;
        EXPECT_TRUE(SendResimInput(*extender, frame, 0, 0)) << test.name;
        EXPECT_EQ(solver.outputFlags.Test(OutputFlag::kWaveletTurbulence), test.turbulence) << test.name;
        EXPECT_EQ(solver.outputFlags.Test(OutputFlag::kWaveletBySourceCell), test.bySource) << test.name;
        EXPECT_EQ(solver.params.waveletStrength, 5.0f);
        EXPECT_EQ(solver.params.waveletCutoff, 0.25f);
        // The notice is shown once per run.
        EXPECT_TRUE(SendResimInput(*extender, frame, 0, 0));
        std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
        // Two calls were made, so a count of 1 proves the second stayed silent. The ASSERT also
        // guards the shown[0] below.
        ASSERT_EQ(shown.size(), test.notice ? 1u : 0u) << test.name;
        if (test.notice)
            noticeText = shown[0].text;
    }
    // Compares the 26 characters up to the comma. The text stays empty, and fails here, if no row
    // showed a notice.
    EXPECT_EQ(noticeText.substr(0, 26), "Wavelet channel not found,");
}

TEST_F(SolverParams, ResimInputWithoutVelocityFails)
{
    IFluidCore::VisualData empty;
    EXPECT_FALSE(SendResimInput(*extender, empty, 0, 0));
    EXPECT_FALSE(ApplyResimInputFrame(*extender, empty, 0x70));
    // With the solver gone, even a frame that has velocity must be refused.
    extender->Sim().solver = nullptr;
    IFluidCore::VisualData frame;
    FillVelocityFrame(frame);
    EXPECT_FALSE(SendResimInput(*extender, frame, 0, 0));
}

}  // namespace
