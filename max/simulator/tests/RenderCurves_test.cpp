// The default render curves of a new simulator and the conversion of key
// tables into curve points.
#include "max/simulator/tests/SimulatorFixture.h"

#include <algorithm>
#include <cmath>

namespace {

using RenderCurvesTest = SimulatorFixture;

TEST_F(RenderCurvesTest, TheEmissionCurveFollowsABlackBody)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    IParamBlock2& rend = *simulator->RendPB();
    // Five colour keys go with fifteen power entries, as each power key is stored with a handle on
    // either side.
    ASSERT_EQ(rend.Count(rendpb::ecolorx_t), 5);
    ASSERT_EQ(rend.Count(rendpb::epower_t), 15);
    // Shares and powers are not negative, so starting at -1 lets the first key pass.
    float previousBlueShare = -1, previousPower = -1;
    for (int j = 0; j < 5; ++j) {
        // The keys run evenly from 1100 to 3000: 1100, 1575, 2050, 2525, 3000.
        float kelvin = 1100.0f + 475.0f * j;
        EXPECT_FLOAT_EQ(rend.GetFloat(rendpb::ecolorx_t, 0, j), kelvin);
        Point3 colour = rend.GetPoint3(rendpb::ecolory_t, 0, j);
        // Colours are scaled to a brightest component of 1, which leaves the brightness to the
        // power curve.
        EXPECT_FLOAT_EQ(std::max({colour.x, colour.y, colour.z}), 1.0f) << kelvin;
        // A black body turns bluer as it heats.
        float blueShare = colour.z / (colour.x + colour.y + colour.z);
        EXPECT_GE(blueShare, previousBlueShare) << kelvin;
        previousBlueShare = blueShare;
        Point3 key = rend.GetPoint3(rendpb::epower_t, 0, 3 * j + 1);
        // The middle entry of each triple is the key. Its tolerance is relative to the range, 3000
        // - 1100 = 1900.
        EXPECT_NEAR(key.x, kelvin, 1e-4f * 1900.0f);
        EXPECT_GT(key.y, previousPower) << "hotter glows brighter";
        previousPower = key.y;
    }
    EXPECT_EQ(rend.Count(rendpb::epower_f), 15) << "every source has its curve";
    EXPECT_NEAR(rend.GetFloat(rendpb::ecolorx_s, 0, 4), 1.0f, 1e-6f);
}

TEST_F(RenderCurvesTest, TheTransparencyCurvesHoldTheirHandles)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    IParamBlock2& rend = *simulator->RendPB();
    const ParamID ids[] = {rendpb::transp_t, rendpb::transp_s, rendpb::transp_v, rendpb::transp_f};
    // One curve shape is stretched along x for each source. With 0.00047222222 the handle at 1800
    // lands on 0.85.
    const float scales[] = {1.0f, 0.00047222222f, 0.3f, 0.00047222222f};
    for (int c = 0; c < 4; ++c) {
        float k = scales[c];
        // Two keys with their handles: entries 1 and 4 are the keys, 2 and 3 the handles between
        // them, and 5 the handle past the end.
        ASSERT_EQ(rend.Count(ids[c]), 6);
        EXPECT_EQ(rend.GetPoint3(ids[c], 0, 2), Point3(400 * k, 0.006f, 0));
        EXPECT_EQ(rend.GetPoint3(ids[c], 0, 3), Point3(1800 * k, 0.1f, 0));
        EXPECT_EQ(rend.GetPoint3(ids[c], 0, 5), Point3(2100 * k, 0.1f, 0));
        float span = 1700 * k;
        EXPECT_NEAR(rend.GetPoint3(ids[c], 0, 1).x, 300 * k, 1e-6f * span);
        EXPECT_NEAR(rend.GetPoint3(ids[c], 0, 4).x, 2000 * k, 1e-6f * span);
        EXPECT_NEAR(rend.GetPoint3(ids[c], 0, 4).y, 0.1f, 1e-6f);
    }
    EXPECT_EQ(rend.Count(rendpb::dcolorx_t), 2);
    EXPECT_FLOAT_EQ(rend.GetFloat(rendpb::dcolorx_t, 0, 1), 4000.0f);
}

TEST_F(RenderCurvesTest, ConvertedKeysKeepTheirPlacesAndLinesStayLines)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    IParamBlock2& rend = *simulator->RendPB();
    struct Case {
        std::vector<Point3> keys;
        int flags;
        bool straight;
    };
    // The straight cases have keys on one line, so their handles can be checked against it. The
    // others only have to keep their keys.
    const Case cases[] = {
        {{{0, 0, 0}, {1, 2, 0}, {2, 4, 0}, {3, 6, 0}}, 0x44, true},
        {{{10, 5, 0}, {20, 4, 0}, {30, 3, 0}}, 0x04, true},
        {{{0, 0, 0}, {1, 3, 0}, {4, 1, 0}, {5, 8, 0}, {9, 2, 0}}, 0x44, false},
        {{{300, 0, 0}, {2000, 0.1f, 0}}, 0x24, false},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(c.keys.size());
        // The table still holds the previous case's converted points, so it is resized to the bare
        // keys first.
        rend.SetCount(rendpb::epower_v, n);
        for (int i = 0; i < n; ++i)
            rend.SetValue(rendpb::epower_v, 0, c.keys[i], i);
        // The conversion works in place and turns n keys into 3n entries, with key i at 3i + 1.
        simulator->ConvertCurveTable(rendpb::epower_v, c.flags);
        ASSERT_EQ(rend.Count(rendpb::epower_v), 3 * n);
        float span = c.keys.back().x - c.keys.front().x;
        for (int i = 0; i < n; ++i) {
            Point3 key = rend.GetPoint3(rendpb::epower_v, 0, 3 * i + 1);
            EXPECT_NEAR(key.x, c.keys[i].x, 1e-4f * span);
            EXPECT_NEAR(key.y, c.keys[i].y, 1e-4f * span);
        }
        if (!c.straight)
            continue;
        // The first two keys define the line: slope 2 in the first case, -0.1 in the second.
        float slope = (c.keys[1].y - c.keys[0].y) / (c.keys[1].x - c.keys[0].x);
        // The outermost handles, entries 0 and 3n - 1, are left out. With four keys, entries 1 to
        // 10 are checked.
        for (int i = 1; i < 3 * n - 1; ++i) {
            Point3 handle = rend.GetPoint3(rendpb::epower_v, 0, i);
            EXPECT_NEAR(handle.y, c.keys[0].y + slope * (handle.x - c.keys[0].x), 1e-4f * span) << "entry " << i;
        }
    }
}

}  // namespace
