/*
 * Checks how a box grows from empty, measures its distance to a point and shrinks by clipping.
 */
#include "foundation/BBox.h"

#include <gtest/gtest.h>

using GlimraUtils::Vector;

TEST(BBox, EmptyBoxTakesTheFirstPointAsBothCorners)
{
    BBox box;
    box.Init();
    box.IncludePoint(Vector(1, 2, 3));
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.max.x, 1);
    EXPECT_EQ(box.min.z, 3);
    EXPECT_EQ(box.max.z, 3);
}

TEST(BBox, DistanceSquaredAddsOnlyOutsideAxes)
{
    BBox unit(Vector(0, 0, 0), Vector(1, 1, 1));
    struct Case {
        Vector p;
        float expected;
    };
    // An axis inside the box adds 0: (2, 3, 0.5) is 1 past x and 2 past y, so 1 + 4 = 5.
    for (Case c : {Case{Vector(0.5f, 0.5f, 0.5f), 0}, {Vector(0, 0, 0), 0}, {Vector(2, 3, 0.5f), 5},
                   {Vector(-1, 0.5f, 0.5f), 1}, {Vector(-1, -2, 3), 1 + 4 + 4}})
        EXPECT_FLOAT_EQ(unit.DistanceSquared(c.p), c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(BBox, ClipIntersects)
{
    BBox box;
    box.InitInfinite();
    box.Clip(BBox(Vector(-1, 0, 2), Vector(1, 5, 3)));
    // Leaves x 0..1, y 0..4 and z 2..3.
    box.Clip(BBox(Vector(0, -5, 0), Vector(4, 4, 4)));
    Vector size = box.GetSize();
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(size.x, 1);
    EXPECT_EQ(size.y, 4);
    EXPECT_EQ(size.z, 1);
}
