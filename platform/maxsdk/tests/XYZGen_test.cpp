#include "platform/maxsdk/sdk/XYZGen.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

void ExpectNear(const Point3& got, const Point3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-6f);
    EXPECT_NEAR(got.y, want.y, 1e-6f);
    EXPECT_NEAR(got.z, want.z, 1e-6f);
}

TEST(XYZGenTest, CoordinateTypesPickTheirPoint)
{
    ShadeContext context;
    context.p = {1, 2, 3};
    context.pObj = {4, 5, 6};
    context.uvw = {0.25f, 0.5f, 0};
    XYZGen generator;
    EXPECT_EQ(generator.GetCoordSystem(), XYZ_OBJECT);
    const struct {
        int type;
        Point3 want;
    } cases[] = {{XYZ_OBJECT, {4, 5, 6}}, {XYZ_WORLD, {1, 2, 3}}, {XYZ_MAP_CHANNEL, {0.25f, 0.5f, 0}}};
    for (const auto& c : cases) {
        generator.SetCoordSystem(c.type);
        Point3 p, dp;
        generator.GetXYZ(context, p, dp);
        ExpectNear(p, c.want);
    }
}

TEST(XYZGenTest, ScalesThenTurnsAboutXYAndZ)
{
    ShadeContext context;
    context.pObj = {1, 1, 1};
    XYZGen generator;
    generator.SetScl(0, 2.0f);
    generator.SetScl(3, 9.0f);  // no such axis: nothing changes
    EXPECT_EQ(generator.GetScl(3), 0.0f);
    // A quarter turn about z takes x to y and y to -x.
    generator.SetAng(2, std::numbers::pi_v<float> / 2);
    Point3 p, dp;
    generator.GetXYZ(context, p, dp);
    ExpectNear(p, {-1, 2, 1});
    // A quarter turn about x first: (2, 1, 1) to (2, -1, 1), then about z.
    generator.SetAng(0, std::numbers::pi_v<float> / 2);
    generator.GetXYZ(context, p, dp);
    ExpectNear(p, {1, 2, 1});
}

}  // namespace
