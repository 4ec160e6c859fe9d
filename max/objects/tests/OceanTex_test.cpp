/*
 * Tests the ocean map on its own, then the question it asks when it is put into a displacement
 * modifier. Map tests create a map, set its parameter block or coordinate generator, call Update
 * for a time and read colours at fixed points; evaluation depends on that last Update and not on
 * the time in the shading context. Modifier tests queue an answer to the message box, assign the
 * map and compare the boxes shown and the modifier's parameters with a table of cases.
 */
#include "max/objects/OceanTex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/maxsdk/sdk/DisplacementMod.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

struct MapDeleter {
    void operator()(Animatable* a) const { a->DeleteThis(); }
};
using MapPtr = std::unique_ptr<OceanTex, MapDeleter>;
using ModPtr = std::unique_ptr<GlimraDisplacementMod, MapDeleter>;

MapPtr NewMap()
{
    return MapPtr(new OceanTex(false));
}

// The context's time is left at its default, as the ocean seen is the one prepared by the last
// Update.
AColor At(OceanTex& map, const Point3& p)
{
    ShadeContext context;
    context.p = p;
    return map.EvalColor(context);
}

void UpdateAt(OceanTex& map, TimeValue t)
{
    Interval valid;
    map.Update(t, valid);
    // The map claims validity for the short span from t to t + 1 only, because the ocean moves
    // with time.
    EXPECT_EQ(valid, Interval(t, t + 1));
}

constexpr Point3 kPoints[] = {{0.3f, 1.7f, 0}, {-12.5f, 4.25f, 3}, {40.0f, -33.0f, -1}, {7.75f, 0.5f, 0}};

TEST(OceanTexTest, ANewMapReadsWorldCoordinatesAndNamesItself)
{
    MapPtr map = NewMap();
    ASSERT_NE(map->GetTheXYZGen(), nullptr);
    EXPECT_EQ(map->GetTheXYZGen()->GetCoordSystem(), XYZ_WORLD);
    EXPECT_EQ(map->ClassID(), OceanTex::kClassID);
    EXPECT_EQ(map->SuperClassID(), TEXMAP_CLASS_ID);
    EXPECT_STREQ(map->GetClassName(), L"KindralisOceanTex");
}

TEST(OceanTexTest, ScalarModeGivesTheHeightInAllThreeChannels)
{
    MapPtr map = NewMap();
    map->GetParamBlock(0)->SetValue(OceanTex::vectorMode, 0, 0);
    UpdateAt(*map, 480);
    bool waves = false;
    for (const Point3& p : kPoints) {
        const AColor c = At(*map, p);
        EXPECT_EQ(c.r, c.g);
        EXPECT_EQ(c.g, c.b);
        EXPECT_EQ(c.a, 1.0f);
        waves |= c.r != 0.0f;
    }
    EXPECT_TRUE(waves) << "the default ocean is not flat";
}

TEST(OceanTexTest, VectorModeCentresAZeroDisplacementOnOneHalf)
{
    // Without wind the surface is flat at the level offset, in metres and
    // shown in system units.
    MapPtr map = NewMap();
    // Vector mode is the default and is not set here. With no wind only the level offset remains:
    // with a system unit of 0.01 metres, 0.25 metres would show as 25 in blue.
    map->GetParamBlock(0)->SetValue(OceanTex::wind, 0, 0.0f);
    map->GetParamBlock(0)->SetValue(OceanTex::rgboffset, 0, 0.25f);
    UpdateAt(*map, 0);
    for (const Point3& p : kPoints) {
        const AColor c = At(*map, p);
        EXPECT_EQ(c.r, 0.5f);
        EXPECT_EQ(c.g, 0.5f);
        EXPECT_FLOAT_EQ(c.b, 0.25f / float(GetMasterScale(UNITS_METERS)));
        EXPECT_EQ(c.a, 1.0f);
    }
}

TEST(OceanTexTest, AGeneratorScaledByTwoHalvesTheHorizontalDisplacement)
{
    MapPtr plain = NewMap(), scaled = NewMap();
    for (int axis : {0, 1})
        scaled->GetTheXYZGen()->SetScl(axis, 2.0f);
    UpdateAt(*plain, 960);
    UpdateAt(*scaled, 960);
    for (const Point3& p : kPoints) {
        // Both read the ocean at (2 x, 2 y); only the scaled one undoes its scale.
        const AColor full = At(*plain, Point3(2 * p.x, 2 * p.y, p.z)), half = At(*scaled, p);
        EXPECT_NEAR(half.r - 0.5f, 0.5f * (full.r - 0.5f), 1e-6f);
        EXPECT_NEAR(half.g - 0.5f, 0.5f * (full.g - 0.5f), 1e-6f);
        EXPECT_NEAR(half.b, full.b, 1e-6f);
    }
}

TEST(OceanTexTest, EvaluationShowsTheOceanOfTheLastUpdate)
{
    MapPtr map = NewMap();
    UpdateAt(*map, 4800);
    ShadeContext later;
    later.p = kPoints[1];
    // This time differs from the updated one and must have no effect until Update is called with
    // it.
    later.t = 9600;
    const AColor seen = map->EvalColor(later);
    EXPECT_EQ(seen.b, At(*map, kPoints[1]).b);
    UpdateAt(*map, 9600);
    EXPECT_NE(At(*map, kPoints[1]).b, seen.b);
    // The single-value result is the green component, which in vector mode is a horizontal
    // displacement and not the height.
    EXPECT_EQ(map->EvalMono(later), map->EvalColor(later).g);
}

class OceanModifierTest : public ::testing::Test {
protected:
    void SetUp() override { MessageBoxes::Clear(); }
    void TearDown() override
    {
        // Quiet mode belongs to the global interface and would otherwise stay on for later tests.
        GetCOREInterface()->SetQuietMode(0);
        MessageBoxes::Clear();
    }
};

// One row gives the modifier's state before the map is assigned, the user's answer, and whether a
// question and an adjustment are expected.
struct ModifierCase {
    const char* name;
    float max, min;
    int vector;
    bool quiet;
    int answer;
    bool asks;
    bool adjusts;
};

TEST_F(OceanModifierTest, AsksOnlyWhileTheModifierIsAtItsDefaultsAndNeverInQuietMode)
{
    const ModifierCase cases[] = {
        {"defaults, yes", 1.0f, 0.0f, 0, false, IDYES, true, true},
        {"defaults, no", 1.0f, 0.0f, 0, false, IDNO, true, false},
        {"within a spinner's rounding", 1.0005f, -0.0005f, 0, false, IDYES, true, true},
        {"max moved", 2.0f, 0.0f, 0, false, IDYES, false, false},
        {"min moved", 1.0f, -0.5f, 0, false, IDYES, false, false},
        {"vector already on", 1.0f, 0.0f, 1, false, IDYES, false, false},
        {"quiet", 1.0f, 0.0f, 0, true, IDYES, false, false},
    };
    for (const ModifierCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModPtr modifier(new GlimraDisplacementMod);
        IParamBlock2* block = modifier->GetParamBlock(0);
        block->SetValue(GlimraDisplacementMod::texmapMax, 0, c.max);
        block->SetValue(GlimraDisplacementMod::texmapMin, 0, c.min);
        block->SetValue(GlimraDisplacementMod::vectorDisplacement, 0, c.vector);
        GetCOREInterface()->SetQuietMode(c.quiet ? 1 : 0);
        // The rows that expect no question queue a yes too, so a box shown by mistake would also
        // change the parameters.
        MessageBoxes::QueueAnswer(c.answer);
        MapPtr map = NewMap();
        // Assigning the map is what makes it notice its new owner and ask.
        modifier->SetTexmap(map.get());
        std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
        ASSERT_EQ(shown.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(shown[0].caption, "Kindralis");
            EXPECT_EQ(shown[0].text,
                      "KindralisOceanTex detects GlimraDisplacementMod owner, would you like to adjust it for you?");
        }
        // A yes opens the range to -1000 and 1000, so that displacements are not cut to the
        // default 0 to 1, and turns vector displacement on; otherwise all three values stay as the
        // row set them.
        EXPECT_EQ(block->GetFloat(GlimraDisplacementMod::texmapMax, 0), c.adjusts ? 1000.0f : c.max);
        EXPECT_EQ(block->GetFloat(GlimraDisplacementMod::texmapMin, 0), c.adjusts ? -1000.0f : c.min);
        EXPECT_EQ(block->GetInt(GlimraDisplacementMod::vectorDisplacement, 0), c.adjusts ? 1 : c.vector);
        // The modifier refers to the map and goes first. Left to the end of the scope, the map
        // would be deleted before it, being declared later.
        modifier.reset();
        MessageBoxes::Clear();
    }
}

TEST(OceanTexTest, ACloneHasCopiesOfTheBlockAndTheGenerator)
{
    MapPtr map = NewMap();
    map->GetParamBlock(0)->SetValue(OceanTex::seed, 0, 77);
    map->GetTheXYZGen()->SetScl(0, 3.0f);
    RemapDir remap;
    MapPtr copy(static_cast<OceanTex*>(map->Clone(remap)));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetParamBlock(0), map->GetParamBlock(0));
    EXPECT_NE(copy->GetTheXYZGen(), map->GetTheXYZGen());
    // The cloned block must name the clone as its owner, not the map it was copied from.
    EXPECT_EQ(copy->GetParamBlock(0)->GetOwner(), copy.get());
    UpdateAt(*map, 160);
    UpdateAt(*copy, 160);
    for (const Point3& p : kPoints)
        EXPECT_EQ(At(*copy, p).r, At(*map, p).r);
}

}  // namespace
