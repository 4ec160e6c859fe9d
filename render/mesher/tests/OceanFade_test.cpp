#include "render/mesher/OceanFade.h"

#include <gtest/gtest.h>

namespace {

using GlimraUtils::Vector;

TEST(OceanFade, WeightFallsOverTheBandAboveTheLevel)
{
    OceanFade off;
    EXPECT_EQ(off.Weight(Vector(3, -7, 1e6f)), 1.0f);

    OceanFade fade;
    fade.level = 0;
    fade.band = 1;
    fade.inverseBand = 1;
    const struct {
        float along, weight;
    } cases[] = {{-5, 1}, {0, 1}, {0.25f, 0.75f}, {1, 0}, {2, 0}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(fade.Weight(fade.normal * c.along + Vector(4, -2, 0)), c.weight) << c.along;
}

// A grid of 50 cells of 0.5 world units, lifted and tipped on its side: the
// level is a share of its height along its own up axis.
TEST(OceanFade, InitMeasuresAlongTheGridsUpAxis)
{
    GlimraUtils::Transform cellsToWorld(1);
    cellsToWorld.matrix.axis[0] = Vector(0.5f, 0, 0);
    cellsToWorld.matrix.axis[1] = Vector(0, 0, 0.5f);
    cellsToWorld.matrix.axis[2] = Vector(0, -0.5f, 0);
    cellsToWorld.offset = Vector(1, 2, 3);
    OceanFade fade;
    fade.Init(cellsToWorld, 50, 40);
    EXPECT_FLOAT_EQ(fade.level, 10);
    EXPECT_FLOAT_EQ(fade.band, 5);
    EXPECT_FLOAT_EQ(fade.inverseBand, 0.2f);
    EXPECT_FLOAT_EQ(fade.normal.y, -1);
    EXPECT_FLOAT_EQ(fade.Weight(Vector(1, 2 - 12.5f, 3)), 0.5f);
}

}  // namespace
