/*
 * Checks that SetupVolumeShader turns named parameters and a grid frame into the right shader
 * state. The fixture fills a small frame and a parameter table with baseline values, runs the
 * set-up and compares the shader's fields, flags, tables and channel pointers with worked-out
 * results. The parameter class logs the time of each read, which separates values taken at time
 * zero from those taken at the frame time. Table-driven cases reuse one shader, so they also
 * depend on the set-up replacing what the previous case left. Other tests cover texture maps, the
 * world-to-cell transform and input that yields no volume.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shading/VolumeShader.h"
#include "shading/tests/KindralParamTable.h"
#include "shading/tests/TestFrame.h"

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using shadingtest::TestFrame;

namespace {

// Must differ from zero, or reads at time 0 and at the frame time would look the same in the log.
constexpr double kFrameTime = 4800.0;
// The grid axes in the fixture have length 1 / 0.25 = 4, so one unit of length spans four cells.
constexpr float kCell = 0.25f;
// Density expected for the baseline smoketransp of 0.5: log of the transparency times the cell
// size, about -0.693 * 0.25 = -0.173.
const float kLn05Cell = std::log(0.5f) * kCell;

enum ReadAt { kAtZero, kAtFrame, kAtBoth };

struct Param {
    const wchar_t* name;
    float value;
    // Compared as an exact set of times, so a read at an extra time fails just as a missing one
    // does.
    ReadAt at;
};

// Every parameter of the set-up, with values under which each of them is read.
const std::vector<Param> kParams = {
    {L"liquid", 0, kAtZero},        {L"rendstep", 40, kAtZero},     {L"bounces", 3, kAtZero},
    {L"lightcache", 1, kAtZero},    {L"pmbounces", 0, kAtFrame},    {L"heathaze", 0, kAtFrame},
    {L"hhfactor", 1, kAtFrame},     {L"geommode", 1, kAtZero},      {L"rendsolid", 0, kAtFrame},
    {L"jitter", 0, kAtFrame},       {L"softb", 0, kAtFrame},        {L"invgizmo", 0, kAtFrame},
    {L"displmul", 1, kAtFrame},     {L"surflevel", 1.5f, kAtFrame}, {L"difmul", 1, kAtZero},
    {L"subred", 0, kAtZero},        {L"sampler", 1, kAtZero},       {L"smoketransp", 0.5f, kAtFrame},
    {L"stoptransp", 0.02f, kAtFrame}, {L"skiptransp", 0.03f, kAtFrame}, {L"play_speed", 1, kAtFrame},
    {L"bias", 0, kAtZero},          {L"noscatter", 0, kAtFrame},    {L"al_enable", 1, kAtBoth},
    {L"selfshadow", 2, kAtFrame},   {L"gridreduct", 50, kAtFrame},  {L"self_illum_map_min_pow", 0.1f, kAtZero},
    {L"transpmode", 0, kAtZero},    {L"earg", 1, kAtZero},          {L"darg", 5, kAtZero},
    {L"targ", 2, kAtBoth},          {L"sarg", 1, kAtZero},          {L"mod_e", 0, kAtZero},
    {L"mod_d", 0, kAtZero},         {L"mod_t", 0, kAtZero},         {L"no_alpha_e", 0, kAtZero},
    {L"lights", 1, kAtZero},        {L"simple_color", 0.5f, kAtFrame}, {L"solidbelow", 0, kAtFrame},
    {L"displacement", 1, kAtZero},  {L"displ2d", 0, kAtZero},       {L"wrapx", 0, kAtZero},
    {L"wrapy", 0, kAtZero},         {L"wrapz", 0, kAtZero},         {L"volnorm", 0, kAtZero},
    {L"volzdepth", 0, kAtZero}};

// Records the name and time of every read.
class RecordingParams : public KindralParamTable {
public:
    // The read is logged before the base class answers. The key is the text of the name, not its
    // address, so equal literals share one entry; the index is not logged.
    int GetParamInt(const wchar_t* name, double time, int index) override
    {
        reads[name].insert(time);
        return KindralParamTable::GetParamInt(name, time, index);
    }
    float GetParamFloat(const wchar_t* name, double time, int index) override
    {
        reads[name].insert(time);
        return KindralParamTable::GetParamFloat(name, time, index);
    }
    // Vector reads go into the same log as scalar ones, so the test of read times covers both.
    void GetParamPoint3(Vector& out, const wchar_t* name, double time, int index) override
    {
        reads[name].insert(time);
        KindralParamTable::GetParamPoint3(out, name, time, index);
    }
    // Holds distinct times, so repeated reads at one time collapse. Nothing clears it: reads from
    // several set-ups within a test pile up.
    std::map<std::wstring, std::set<double>> reads;
};

// A shader that holds texture maps in the slots of `maps`.
class MappedShader : public VolumeShader {
public:
    // Bit `map` answers for slot `map`: with 0xF, slot 2 gives (15 >> 2) & 1 = 1 and slot 4 gives
    // 0.
    bool HasMap(int map) const override { return (maps >> map) & 1; }
    // Zero means no maps, which the cases labelled "without a map" rely on.
    unsigned maps = 0;
};

// A quarter turn about z with a scale of 2 and an offset. Being far from the identity, it makes a
// skipped inverse or a swapped order of transforms visible.
Transform NodeTm()
{
    return Transform(Matrix(Vector(0.0f, 2.0f, 0.0f), Vector(-2.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 2.0f)),
                     Vector(10.0f, -4.0f, 3.0f));
}

// googletest builds a new fixture for each test, so parameter changes and the read log do not
// carry over between tests. Within one test they do.
class SetupVolumeShaderTest : public ::testing::Test {
public:
    SetupVolumeShaderTest()
    {
        // The first axis is (2.4, 3.2, 0), of length 4, and the others match it, so this is a
        // rotation with uniform scale and the cell size comes out as 0.25.
        frame.gridTransform = Transform(
            Matrix(Vector(0.6f / kCell, 0.8f / kCell, 0), Vector(-0.8f / kCell, 0.6f / kCell, 0), Vector(0, 0, 1.0f / kCell)),
            Vector(2.0f, 3.0f, 0.5f));
        frame.frameDuration = 0.04f;
        // Values start at id * 100, and the grid has 24 cells, so no two channels share a value.
        // Id 6 is left unfilled.
        for (int id : {1, 2, 3, 4, 5, 7, 8, 9, 10})
            frame.Fill(id, [id](size_t i) { return float(id * 100 + int(i)); });
        SetBaseline();
        params.SetFrame(&frame);
        // Minimum 2 and width 4: the value 2 maps to 0 and 6 maps to 1. That gives scale 1 / 4 =
        // 0.25 and offset -2 / 4 = -0.5, as "earg 1" expects.
        params.emissionRange = {2.0f, 4.0f};
        // A constant table has its own colour as its mean, so the expected diffuseAverage needs no
        // summing.
        for (int i = 0; i < KindralParams::kTableSize; ++i)
            params.diffuseTable[size_t(i)] = GlimraUtils::Color(0.1f, 0.5f, 0.9f);
    }

    void SetBaseline()
    {
        for (const Param& p : kParams)
            params.Set(p.name, p.value);
        // Three different components make a swapped channel show; the table row for this name has
        // room for a single float.
        params.SetPoint3(L"simple_color", Vector(0.2f, 0.4f, 0.6f));
    }

    // Changes are laid over whatever the parameters hold now and stay there for later calls. Call
    // SetBaseline first when a run must start from known values.
    void Setup(const std::vector<std::pair<const wchar_t*, float>>& changes = {})
    {
        for (const auto& [name, value] : changes)
            params.Set(name, value);
        Transform node = NodeTm();
        // The shader is not reset beforehand, so state from an earlier set-up is still in it when
        // the call starts.
        params.SetupVolumeShader(shader, &frame, node, kFrameTime, 0, 0);
    }

    // Lets checks compare addresses: a bound slot is expected to point at the frame's own data,
    // not at a copy.
    const float* Channel(int id) const { return frame.GetChannel(id); }

    // Members are destroyed in reverse order, so the frame and the tables in params outlive the
    // shader that points into them. The unequal sizes let swapped axes show.
    TestFrame frame{IntPoint(4, 3, 2)};
    RecordingParams params;
    MappedShader shader;
};

TEST_F(SetupVolumeShaderTest, ReadsEachParameterAtItsTime)
{
    shader.maps = 0xF;
    Setup();
    // Adding or removing a row of kParams means changing this count too.
    EXPECT_EQ(kParams.size(), 46u);
    std::set<std::wstring> names;
    for (const Param& p : kParams) {
        SCOPED_TRACE(std::string(p.name, p.name + wcslen(p.name)));
        names.insert(p.name);
        std::set<double> expected;
        // kAtBoth passes both conditions and gives {0, 4800}; kAtZero gives {0} and kAtFrame gives
        // {4800}.
        if (p.at != kAtFrame)
            expected.insert(0.0);
        if (p.at != kAtZero)
            expected.insert(kFrameTime);
        // For a name that was not read, operator[] creates an empty set, which differs from the
        // expected one and fails.
        EXPECT_EQ(params.reads[p.name], expected);
    }
    // The opposite direction: finds names that were read but have no row in kParams. Empty entries
    // made by the loop above belong to known names and pass.
    for (const auto& read : params.reads)
        EXPECT_TRUE(names.count(read.first)) << "unexpected read";
}

struct Case {
    const char* what;
    // Holds differences from the baseline only; an empty list checks the baseline itself.
    std::vector<std::pair<const wchar_t*, float>> changes;
    // Receives the fixture as well, so a check can compare the shader's pointers with the frame's
    // channels and the tables in params.
    std::function<void(const SetupVolumeShaderTest&, const MappedShader&)> check;
};

class SetupCases : public SetupVolumeShaderTest {
public:
    // The order matters: without the reset first, a case would inherit the changes of those before
    // it. The trace puts the case's label into failure messages.
    void Run(const Case& c)
    {
        SCOPED_TRACE(c.what);
        SetBaseline();
        Setup(c.changes);
        c.check(*this, shader);
    }
};

TEST_F(SetupCases, EachParameterReachesItsField)
{
    using S = const MappedShader&;
    using T = const SetupVolumeShaderTest&;
    // The first rows show two conversions: rendstep is a percentage, so 50 becomes 0.5, and a
    // bounces value of 0 becomes INT_MAX, in effect no limit.
    const Case cases[] = {
        {"rendstep", {{L"rendstep", 50}}, [](T, S s) { EXPECT_EQ(s.stepSize, 0.5f); }},
        {"bounces 0", {{L"bounces", 0}}, [](T, S s) { EXPECT_EQ(s.maxBounces, INT_MAX); }},
        {"bounces 3", {}, [](T, S s) { EXPECT_EQ(s.maxBounces, 3); }},
        {"bits", {{L"liquid", 3}, {L"lightcache", 2}, {L"pmbounces", 1}, {L"heathaze", 3}, {L"jitter", 1}, {L"invgizmo", 1}},
         [](T, S s) {
             // The values 3 and 2 are chosen on purpose: 3 turns a flag on, while lightcache 2
             // leaves its flag off although it is not zero.
             EXPECT_TRUE(s.Has(VolumeShader::liquid));
             EXPECT_FALSE(s.Has(VolumeShader::lightCacheOn));
             EXPECT_TRUE(s.Has(VolumeShader::pmBounces) && s.Has(VolumeShader::heatHazeOn));
             EXPECT_TRUE(s.Has(VolumeShader::jitterOn) && s.Has(VolumeShader::invertGizmo));
         }},
        {"hhfactor", {{L"hhfactor", 300}}, [](T, S s) { EXPECT_FLOAT_EQ(s.heatHazeStrength, -0.000293f); }},
        {"plain floats", {{L"softb", 0.7f}, {L"displmul", 2}, {L"surflevel", 9}, {L"difmul", 3}, {L"subred", 0.25f}, {L"bias", 0.125f}, {L"self_illum_map_min_pow", 0.3f}},
         [](T, S s) {
             // Exact comparison, because these values must arrive without any conversion.
             EXPECT_EQ(s.softBorder, 0.7f);
             EXPECT_EQ(s.displacementMultiplier, 2.0f);
             EXPECT_EQ(s.surfaceLevel, 9.0f);
             EXPECT_EQ(s.diffuseMultiplier, 3.0f);
             EXPECT_EQ(s.subdivisionReduction, 0.25f);
             EXPECT_EQ(s.bias, 0.125f);
             EXPECT_EQ(s.selfIllumMinPower, 0.3f);
         }},
        {"plain ints", {{L"sampler", 0}, {L"noscatter", 1}, {L"volnorm", 1}, {L"volzdepth", 1}},
         [](T, S s) {
             EXPECT_EQ(s.samplerMode, 0);
             EXPECT_EQ(s.noScatter, 1);
             EXPECT_EQ(s.volumeNormals, 1);
             EXPECT_EQ(s.volumeZDepth, 1);
         }},
        {"volumetric", {{L"geommode", 0}, {L"rendsolid", 1}},
         [](T, S s) {
             // With geommode 0 the volumetric flag wins and rendsolid has no effect.
             EXPECT_TRUE(s.Has(VolumeShader::volumetricMode));
             EXPECT_FALSE(s.Has(VolumeShader::solidMode));
         }},
        {"solid", {{L"rendsolid", 1}},
         [](T t, S s) {
             // The baseline geommode of 1 lets rendsolid take effect. Only the surface slot is
             // bound among the first four; the other three must be empty.
             EXPECT_TRUE(s.Has(VolumeShader::solidMode));
             EXPECT_FALSE(s.cellFlags);
             EXPECT_EQ(s.channels.slot[kSurfaceSlot], t.Channel(1));
             for (int k : {0, 1, 2})
                 EXPECT_EQ(s.channels.slot[k], nullptr);
         }},
        {"smoke transparency", {{L"transpmode", 0}},
         [](T, S s) {
             // In this mode the stop threshold is kept and the skip threshold is complemented: 1 -
             // 0.03 = 0.97.
             EXPECT_NEAR(s.smokeDensity, kLn05Cell, 1e-6f);
             EXPECT_FLOAT_EQ(s.skipTransparency, 0.97f);
             EXPECT_FLOAT_EQ(s.stopTransparency, 0.02f);
         }},
        {"smoke opacity", {{L"transpmode", 1}},
         [](T, S s) {
             // Here the roles swap: stop becomes 1 - 0.02 = 0.98 and skip is kept. Smoke of 0.5 is
             // its own complement, so the density matches the other mode.
             EXPECT_NEAR(s.smokeDensity, kLn05Cell, 1e-6f);
             EXPECT_FLOAT_EQ(s.stopTransparency, 0.98f);
             EXPECT_FLOAT_EQ(s.skipTransparency, 0.03f);
         }},
        {"smoke 1", {{L"smoketransp", 1}}, [](T, S s) { EXPECT_FLOAT_EQ(s.smokeDensity, std::log(0.9999f) * kCell); }},
        {"smoke 0", {{L"smoketransp", 0}}, [](T, S s) { EXPECT_FLOAT_EQ(s.smokeDensity, std::log(1e-6f) * kCell); }},
        {"smoke negative, opacity", {{L"smoketransp", -2}, {L"transpmode", 1}},
         [](T, S s) {
             // An opacity of -2 would mean a transparency of 3, whose log is positive and would
             // make smoke brighten the ray. The rows above pin the limits, 0.9999 and 1e-6, that
             // keep the log finite and negative.
             EXPECT_TRUE(std::isfinite(s.smokeDensity));
             EXPECT_LE(s.smokeDensity, 0.0f);
         }},
        {"play speed", {{L"play_speed", 2}},
         [](T, S s) {
             // Play speed scales the motion, 30 * 2 * 0.04 = 2.4, but not the time step.
             EXPECT_EQ(s.frameTimeStep, 0.04f);
             EXPECT_FLOAT_EQ(s.motionScale, 30.0f * 2.0f * 0.04f);
         }},
        {"self shadow", {}, [](T, S s) { EXPECT_EQ(s.selfShadowAdditional, 1); }},
        {"self shadow mode 1", {{L"selfshadow", 1}}, [](T, S s) { EXPECT_EQ(s.selfShadowAdditional, 0); }},
        {"no additional lights", {{L"al_enable", 0}},
         [](T, S s) {
             // The baseline selfshadow of 2 gives 1 on its own; switching additional lights off
             // overrides it.
             EXPECT_EQ(s.selfShadowAdditional, 0);
             EXPECT_FALSE(s.Has(VolumeShader::additionalLightsOn));
         }},
        {"additional lights", {}, [](T, S s) { EXPECT_TRUE(s.Has(VolumeShader::additionalLightsOn)); }},
        {"gridreduct 50", {}, [](T, S s) { EXPECT_FLOAT_EQ(s.gridReductionFactor, 2.0f); }},
        {"gridreduct 400", {{L"gridreduct", 400}}, [](T, S s) { EXPECT_FLOAT_EQ(s.gridReductionFactor, 1.0f); }},
        {"gridreduct 0", {{L"gridreduct", 0}},
         [](T, S s) {
             // The factor is 100 over the percentage and at least 1: 50 gives 2, and 400 gives
             // 0.25, raised to 1. Zero would divide to infinity, so a finite factor above 1 is
             // required.
             EXPECT_TRUE(std::isfinite(s.gridReductionFactor));
             EXPECT_GT(s.gridReductionFactor, 1.0f);
         }},
        {"gridreduct negative", {{L"gridreduct", -30}},
         [](T, S s) {
             EXPECT_TRUE(std::isfinite(s.gridReductionFactor));
             EXPECT_GT(s.gridReductionFactor, 1.0f);
         }},
        {"earg 5 RGB", {{L"earg", 5}},
         [](T t, S s) {
             // The colour comes from three channels, 7, 8 and 9 for slots 4, 5 and 6, so the
             // single emission slot and its table must be empty.
             EXPECT_EQ(s.emissionTable, nullptr);
             EXPECT_EQ(s.channels.slot[kEmissionSlot], nullptr);
             for (int k : {4, 5, 6})
                 EXPECT_EQ(s.channels.slot[k], t.Channel(k + 3));
             EXPECT_EQ(s.shadeChannels & SampleFlags::kColorSlots, SampleFlags::kColorSlots);
         }},
        {"earg 1", {},
         [](T t, S s) {
             EXPECT_EQ(s.emissionTable, t.params.emissionTable.get());
             EXPECT_EQ(s.channels.slot[kEmissionSlot], t.Channel(1));
             // The RGB case just before filled this slot on the same shader, so this also proves
             // that stale slots are cleared.
             EXPECT_EQ(s.channels.slot[kRedSlot], nullptr);
             // the simple colour shades through the diffuse slot's light
             EXPECT_EQ(s.shadeChannels, SampleFlags::Slot(kEmissionSlot) | SampleFlags::Slot(kDiffuseSlot));
             EXPECT_FLOAT_EQ(s.channelMap[kEmissionSlot].scale, 0.25f);
             EXPECT_FLOAT_EQ(s.channelMap[kEmissionSlot].offset, -0.5f);
         }},
        {"earg 4 without a map", {{L"earg", 4}},
         [](T, S s) {
             // Mapping 4 takes its value from a texture; with no map present, neither the flag nor
             // a channel may be set.
             EXPECT_FALSE(s.Has(VolumeShader::emissionFromMap));
             EXPECT_EQ(s.channels.slot[kEmissionSlot], nullptr);
         }},
        {"earg 0", {{L"earg", 0}},
         [](T, S s) {
             EXPECT_FALSE(s.Has(VolumeShader::emissionOn));
             EXPECT_EQ(s.channels.slot[kEmissionSlot], nullptr);
         }},
        {"sarg 0 without a map", {{L"sarg", 0}}, [](T, S s) { EXPECT_EQ(s.channels.slot[kSurfaceSlot], nullptr); }},
        {"darg 5 simple colour", {},
         [](T, S s) {
             EXPECT_EQ(s.diffuseTable, nullptr);
             EXPECT_EQ(s.channels.slot[kDiffuseSlot], nullptr);
             EXPECT_EQ(s.diffuseAverage.r, 0.2f);
             EXPECT_EQ(s.diffuseAverage.b, 0.6f);
         }},
        {"darg 6 RGB", {{L"darg", 6}},
         [](T t, S s) {
             EXPECT_EQ(s.diffuseTable, nullptr);
             EXPECT_EQ(s.channels.slot[kDiffuseSlot], nullptr);
             EXPECT_EQ(s.channels.slot[kBlueSlot], t.Channel(9));
         }},
        {"darg 3", {{L"darg", 3}},
         [](T t, S s) {
             EXPECT_EQ(s.diffuseTable, t.params.diffuseTable.get());
             EXPECT_EQ(s.channels.slot[kDiffuseSlot], t.Channel(3));
             EXPECT_FLOAT_EQ(s.diffuseAverage.g, 0.5f);  // mean of the table
             EXPECT_TRUE(s.shadeChannels & SampleFlags::Slot(kDiffuseSlot));
         }},
        {"targ 0", {{L"targ", 0}},
         [](T t, S s) {
             // No table here: the raw channel is used, with a range of 0 to 1.
             EXPECT_EQ(s.opacityTable, nullptr);
             EXPECT_EQ(s.channels.slot[kTransparencySlot], t.Channel(2));
             EXPECT_EQ(t.params.transparencyRange.min, 0.0f);
             EXPECT_EQ(t.params.transparencyRange.width, 1.0f);
         }},
        {"targ 10", {{L"targ", 10}},
         [](T t, S s) {
             EXPECT_EQ(s.opacityTable, t.params.opacityTable.get());
             EXPECT_EQ(s.channels.slot[kTransparencySlot], t.Channel(10));
         }},
        {"no alpha", {{L"no_alpha_e", 1}}, [](T, S s) { EXPECT_TRUE(s.Has(VolumeShader::noAlphaEmission)); }},
        {"solid below", {{L"solidbelow", 1}, {L"surflevel", 3}},
         [](T, S s) {
             // A value x becomes 6 - x, a mirror about the level 3 (2 * 3 = 6). The level itself
             // stays at 3 while values above and below it trade places.
             EXPECT_EQ(s.channelMap[kSurfaceSlot].offset, 6.0f);
             EXPECT_EQ(s.channelMap[kSurfaceSlot].scale, -1.0f);
         }},
        {"displacement 0", {{L"displacement", 0}, {L"displ2d", 1}},
         [](T, S s) {
             // displ2d is on, but must not create a grid while displacement is off.
             EXPECT_FALSE(s.Has(VolumeShader::displacementOn));
             EXPECT_FALSE(s.displacementGrid);
         }},
        {"wrap", {{L"wrapx", 1}, {L"wrapz", 1}},
         [](T, S s) { EXPECT_EQ(s.wrapBits, SampleFlags::kWrapX | SampleFlags::kWrapZ); }},
        {"volume", {},
         [](T, S s) {
             EXPECT_TRUE(s.Has(VolumeShader::volumeReady));
             EXPECT_EQ(s.gridSize.x, 4);
             EXPECT_EQ(s.gridSize.z, 2);
         }},
    };
    for (const Case& c : cases)
        Run(c);
}

TEST_F(SetupVolumeShaderTest, TexturedMappingsComeFromTheirMaps)
{
    shader.maps = 0xF;
    // mod_d is left at its baseline of 0, so its flag must stay off while the other two go on.
    Setup({{L"earg", 4}, {L"darg", 4}, {L"targ", 4}, {L"sarg", 0}, {L"mod_e", 1}, {L"mod_t", 1}});
    EXPECT_TRUE(shader.Has(VolumeShader::emissionFromMap) && shader.Has(VolumeShader::diffuseFromMap));
    EXPECT_TRUE(shader.Has(VolumeShader::transparencyFromMap) && shader.Has(VolumeShader::surfaceFromMap));
    EXPECT_TRUE(shader.Has(VolumeShader::emissionModulated) && shader.Has(VolumeShader::transparencyModulated));
    EXPECT_FALSE(shader.Has(VolumeShader::diffuseModulated));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(shader.channels.slot[k], nullptr) << k;
    // With each mapping served by a texture, no grid channel is needed for shading.
    EXPECT_EQ(shader.shadeChannels, 0u);
}

// The grid transform takes a world point N(p) to the frame's cell F(p).
TEST_F(SetupVolumeShaderTest, GridTransformTakesWorldToCells)
{
    Setup();
    const Transform node = NodeTm();
    Transform toCells;
    // The result must undo the node transform before applying the frame's. For p = 0 the node
    // gives (10, -4, 3), which has to land on the cell position (2, 3, 0.5).
    shader.GetTransform(0.0f, toCells, 0);
    for (const Vector& p : {Vector(0, 0, 0), Vector(1.5f, -2.0f, 0.25f), Vector(-3, 7, 11)}) {
        const Vector got = toCells.PointTransform(node.PointTransform(p));
        const Vector want = frame.gridTransform.PointTransform(p);
        // The tolerance grows with the value, since float rounding does too.
        EXPECT_NEAR(got.x, want.x, 1e-5f * (1 + std::fabs(want.x)));
        EXPECT_NEAR(got.y, want.y, 1e-5f * (1 + std::fabs(want.y)));
        EXPECT_NEAR(got.z, want.z, 1e-5f * (1 + std::fabs(want.z)));
    }
}

TEST_F(SetupVolumeShaderTest, SingularTransformsOrNoFrameRenderNothing)
{
    // A good set-up comes first, so that the checks below see state being cleared and not merely
    // left at its defaults.
    Setup();
    ASSERT_TRUE(shader.Has(VolumeShader::volumeReady));
    // The second axis is twice the first, so the matrix has no inverse.
    Transform flat(Matrix(Vector(1, 0, 0), Vector(2, 0, 0), Vector(0, 0, 1)), Vector(0, 0, 0));
    params.SetupVolumeShader(shader, &frame, flat, kFrameTime, 0, 0);
    EXPECT_FALSE(shader.Has(VolumeShader::volumeReady));
    for (const float* slot : shader.channels.slot)
        EXPECT_EQ(slot, nullptr);

    Setup();
    // Now the node is regular and the frame's own matrix is singular. It stays so for the rest of
    // the test.
    frame.gridTransform.matrix.axis[2] = Vector(0, 0, 0);
    Setup();
    EXPECT_FALSE(shader.Has(VolumeShader::volumeReady));
    EXPECT_EQ(shader.channels.slot[kEmissionSlot], nullptr);

    Transform node = NodeTm();
    params.SetupVolumeShader(shader, nullptr, node, kFrameTime, 0, 0);
    EXPECT_FALSE(shader.Has(VolumeShader::volumeReady));
    EXPECT_FALSE(shader.cellFlags);
}

}  // namespace
