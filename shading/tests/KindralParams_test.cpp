/*
 * Checks how KindralParams turns curves, colour gradients and switches into value ranges and
 * lookup tables, with KindralParamTable supplying the parameters. SetUp gives defaults and a
 * private log file, a test overrides some names, and BuildTables runs the range pass and then the
 * table pass, so parameters must be set before it. Misses are checked by reading the log back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "foundation/Log.h"
#include "shading/tests/KindralParamTable.h"
#include "shading/tests/TestFrame.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;
using shadingtest::TestFrame;

namespace {

constexpr float kCell = 0.5f;  // the frame's cell size

// A flat curve at v: in-handle, key and out-handle at the same height.
std::vector<Vector> FlatCurve(float v, float x0 = 0.0f, float x1 = 1.0f)
{
    // One key with its two handles, so the curve's domain runs from x0 to x1: FlatCurve(1, 100,
    // 200) has points at 100, 150 and 200.
    return {Vector(x0, v, 0.0f), Vector(0.5f * (x0 + x1), v, 0.0f), Vector(x1, v, 0.0f)};
}

class KindralParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's log.
        logPath = std::filesystem::temp_directory_path() / ("kparams_" + std::to_string(getpid()) + ".log");
        SetLogFilePath(logPath.string());
        frame.gridTransform.MakeIdentity();
        // The transform goes from world to cells, so cells of 0.5 need a scale of 2.
        frame.gridTransform.matrix *= 1.0f / kCell;
        // The table only borrows the frame. The frame is declared before params and is therefore
        // destroyed after it.
        params.SetFrame(&frame);
        params.Set(L"earg", 1);
        params.Set(L"darg", 1);
        params.Set(L"targ", 2);
        params.Set(L"transpmode", 0);
        params.Set(L"emult", 3000);
        params.Set(L"no_alpha_e", 0);
        params.SetCoreTimeValue(1500.0f);
    }
    void TearDown() override
    {
        SetLogFilePath("");
        std::filesystem::remove(logPath);
    }

    std::string Log() const
    {
        std::ifstream in(logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The two-step protocol: ranges from the curves, then the tables.
    void BuildTables()
    {
        params.GetEmissionMapping(0.0, nullptr, 1);
        params.GetDiffuseMapping(0.0, nullptr, 1);
        params.GetTransparencyMapping(0.0, nullptr, 1);
        // Each range passed in is the object's own member, which GetTransparencyMapping, for one,
        // also sets, so input and output can be the same object.
        params.GetEmissionMapping(0.0, &params.emissionRange, 0);
        params.GetDiffuseMapping(0.0, &params.diffuseRange, 0);
        params.GetTransparencyMapping(0.0, &params.transparencyRange, 0);
    }

    void SetEmission(const std::vector<Vector>& power, const std::vector<float>& positions,
                     const std::vector<Vector>& colours)
    {
        // These names go with earg 1, the fixture's default. The fuel test uses earg 10 and has to
        // set names ending in "_f" instead.
        params.SetPoints(L"epower_t", power);
        params.SetList(L"ecolorx_t", positions);
        params.SetPoints(L"ecolory_t", colours);
    }

    std::filesystem::path logPath;
    TestFrame frame{IntPoint(2, 2, 2)};
    KindralParamTable params;
};

TEST_F(KindralParamsTest, OpacityIsTheLogOfTheTransparencyPerCell)
{
    struct Case {
        int mode;
        float curve;
        float transparency;
    };
    // Mode 0 takes the curve as transparency and mode 1 takes one minus it, both clamped to 1e-6
    // to 1. In mode 1 a curve of 0.25 gives 0.75, and -1 gives 2, which is cut to 1.
    const Case cases[] = {{0, 0.5f, 0.5f},   {1, 0.25f, 0.75f}, {0, 1.0f, 1.0f},      {1, 1.0f, 1e-6f},
                          {0, 0.0f, 1e-6f},  {0, 2.0f, 1.0f},   {0, -1.0f, 1e-6f},    {1, -1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.curve);
        params.Set(L"transpmode", float(c.mode));
        params.SetPoints(L"transp_s", FlatCurve(c.curve));
        BuildTables();
        // A transparency of 0.5 gives ln(0.5) * 0.5, about -0.35. The floor of 1e-6 gives about
        // -6.9 where a transparency of 0 would give minus infinity.
        const float expected = std::log(c.transparency) * kCell;
        for (int i : {0, 1234, 7999}) {
            // The tolerance is absolute near zero and grows with the value, as the expected
            // opacity can be exactly 0.
            EXPECT_NEAR(params.opacityTable[size_t(i)], expected, 1e-5f * (1.0f + std::fabs(expected)));
            EXPECT_LE(params.opacityTable[size_t(i)], 0.0f);
        }
    }
}

TEST_F(KindralParamsTest, SimpleSmokeLeavesTheOpacityTableAlone)
{
    params.Set(L"targ", 0);
    // Marks the whole table so that a write to any entry shows in the loop below.
    for (int i = 0; i < KindralParams::kTableSize; ++i)
        params.opacityTable[size_t(i)] = -7.0f;
    // With targ 0 the range asked for is ignored too: the result is 0 and 1, not 5 and 7.
    const KindralParams::Range asked{5.0f, 7.0f};
    params.GetTransparencyMapping(0.0, &asked, 0);
    EXPECT_EQ(params.transparencyRange.min, 0.0f);
    EXPECT_EQ(params.transparencyRange.width, 1.0f);
    for (int i = 0; i < KindralParams::kTableSize; ++i)
        ASSERT_EQ(params.opacityTable[size_t(i)], -7.0f);
}

TEST_F(KindralParamsTest, EmissionHasTheGradientsHueAndTheCurvesPower)
{
    SetEmission(FlatCurve(3.0f), {0.0f, 1.0f}, {Vector(1.0f, 0.5f, 0.0f), Vector(1.0f, 0.5f, 0.0f)});
    for (int noAlpha : {0, 1}) {
        params.Set(L"no_alpha_e", float(noAlpha));
        BuildTables();
        // The curve's 3 times 3000 / 1500 gives 6, or 0.06 when no_alpha_e is set.
        const float brightness = 3.0f * (3000.0f / 1500.0f) * (noAlpha ? 0.01f : 1.0f);
        for (int i : {0, 4000, 7999}) {
            const Color& c = params.emissionTable[size_t(i)];
            // The power sets the average of the channels, not the largest one. The colour (1, 0.5,
            // 0) averages 0.5, so a brightness of 6 scales it by 12 to (12, 6, 0).
            EXPECT_NEAR(c.Average(), brightness, brightness * 1e-5f) << i;
            EXPECT_NEAR(c.g / c.r, 0.5f, 1e-5f);
            EXPECT_EQ(c.b, 0.0f);
        }
    }
}

TEST_F(KindralParamsTest, BlackWhereTheGradientOrThePowerIs)
{
    struct Case {
        float power;
        Vector colour;
    };
    // A negative power must not give negative light, and a black colour has an average of 0, so
    // scaling it to a brightness must not end in a division by zero.
    for (const Case& c : {Case{-1.0f, Vector(1, 1, 1)}, Case{5.0f, Vector(0, 0, 0)}}) {
        SetEmission(FlatCurve(c.power), {0.0f, 1.0f}, {c.colour, c.colour});
        BuildTables();
        for (int i = 0; i < KindralParams::kTableSize; i += 37) {
            const Color& e = params.emissionTable[size_t(i)];
            ASSERT_EQ(e.r, 0.0f);
            ASSERT_EQ(e.g, 0.0f);
            ASSERT_EQ(e.b, 0.0f);
        }
    }
}

TEST_F(KindralParamsTest, RangesFollowTheCurvesOrTheCaller)
{
    // fuel: the names end in "_f"; the range is the union of both domains
    params.Set(L"earg", 10);
    params.SetPoints(L"epower_f", FlatCurve(1.0f, 100.0f, 200.0f));
    params.SetList(L"ecolorx_f", {50.0f, 150.0f});
    params.SetPoints(L"ecolory_f", {Vector(1, 0, 0), Vector(0, 1, 0)});
    params.GetEmissionMapping(0.0, nullptr, 1);
    // The curve covers 100 to 200 and the gradient keys 50 to 150, which together span 50 to 200.
    EXPECT_NEAR(params.emissionRange.min, 50.0f, 1e-3f);
    EXPECT_NEAR(params.emissionRange.min + params.emissionRange.width, 200.0f, 1e-3f);
    // Only the "_f" names are set here, so a read of a "_t" name would have been logged as
    // missing.
    EXPECT_EQ(Log().find("NOT FOUND"), std::string::npos) << Log();

    // A range from the caller wins even when the last argument is 1, and is taken over unchanged.
    const KindralParams::Range given{-3.0f, 9.0f};
    params.GetDiffuseMapping(0.0, &given, 1);
    EXPECT_EQ(params.diffuseRange.min, -3.0f);
    EXPECT_EQ(params.diffuseRange.width, 9.0f);
    // a constant channel: the width is widened, never 0
    const KindralParams::Range constant{40.0f, 0.0f};
    params.GetTransparencyMapping(0.0, &constant, 0);
    EXPECT_EQ(params.transparencyRange.min, 40.0f);
    EXPECT_GT(params.transparencyRange.width, 0.0f);
    // Being above 0 is not enough: a width like 1e-30 would vanish when added to 40. The next
    // check also rules out one so small that its reciprocal overflows.
    EXPECT_GT(40.0f + params.transparencyRange.width, 40.0f);
    EXPECT_TRUE(std::isfinite(1.0f / params.transparencyRange.width));
}

TEST_F(KindralParamsTest, GradientTakesOnlyKeysWithBothPositionAndColour)
{
    SetEmission(FlatCurve(1.0f), {0.0f, 0.5f, 1.0f}, {Vector(1, 0, 0), Vector(1, 0, 0)});
    BuildTables();
    // There are three positions but two colours. The third colour must not even be asked for,
    // since that read would be logged.
    EXPECT_EQ(Log().find("ecolory_t[2]"), std::string::npos);
    // The brightness is 1 * 3000 / 1500 = 2. Pure red carries that average alone, so its channel
    // is 3 * 2 = 6.
    EXPECT_NEAR(params.emissionTable[0].r, 3.0f * 2.0f, 1e-4f);
}

TEST_F(KindralParamsTest, MissingNamesReadAsZeroAndAreLogged)
{
    EXPECT_EQ(params.GetParamInt(L"nosuch", 0.0, 0), 0);
    // The name exists but holds a single entry, so index 3 misses just as an unknown name does.
    EXPECT_EQ(params.GetParamFloat(L"emult", 0.0, 3), 0.0f);
    Vector p(1, 2, 3);
    params.GetParamPoint3(p, L"nopoint", 0.0, 1);
    // The vector started as (1, 2, 3), so a sum of zero shows that a miss overwrites the output.
    EXPECT_EQ(p.x + p.y + p.z, 0.0f);
    EXPECT_EQ(params.GetParamCount(L"nosuch"), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("nosuch[0]=NOT FOUND\n"), std::string::npos);
    EXPECT_NE(log.find("emult[3]=NOT FOUND\n"), std::string::npos);
    EXPECT_NE(log.find("nopoint[1]=NOT FOUND\n"), std::string::npos);
    // without emult the emission is black
    params.Erase(L"emult");
    // Curve and colours are valid, so the black result comes from the multiplier alone, which now
    // reads as 0.
    SetEmission(FlatCurve(1.0f), {0.0f, 1.0f}, {Vector(1, 1, 1), Vector(1, 1, 1)});
    BuildTables();
    EXPECT_EQ(params.emissionTable[100].r, 0.0f);
}

TEST_F(KindralParamsTest, GridScaleIsTheMeanCellSize)
{
    EXPECT_FLOAT_EQ(params.GetGridScale(), kCell);
    frame.gridTransform.matrix.axis[0] = Vector(0.0f, 0.0f, 1.0f);  // cells of 1, 0.5, 0.5
    // The axis lengths are now 1, 2 and 2, and the scale is the reciprocal of their mean, 3 / 5 =
    // 0.6. Averaging the cell sizes 1, 0.5 and 0.5 directly would give 0.667.
    EXPECT_FLOAT_EQ(params.GetGridScale(), 3.0f / 5.0f);
    params.SetFrame(nullptr);
    // Without a frame the scale falls back to 1, so that values per cell and per world unit agree.
    EXPECT_EQ(params.GetGridScale(), 1.0f);
}

}  // namespace
