#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GlimraUtils::Vector;

// An affine velocity field, which trilinear interpolation reproduces exactly
// between cell positions.
Vector Field(float x, float y, float z)
{
    return Vector(0.5f * x - y + 2.0f, 0.25f * z + 1.0f, -x + 0.5f * y - 0.75f * z);
}

class ParticleMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        LayGrid(core, size);
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x) {
                    CELL& c = core.cells[IntPoint(x, y, z).LinearIndex(size)];
                    const Vector v = Field(float(x), float(y), float(z));
                    c.vx = v.x;
                    c.vy = v.y;
                    c.vz = v.z;
                }
    }

    CFluidCore core{nullptr};
    const IntPoint size{5, 4, 3};
};

TEST_F(ParticleMotion, CellAtFindsCellsInsideAndNothingOutside)
{
    EXPECT_EQ(core.CellAt(0, 0, 0), core.cells);
    EXPECT_EQ(core.CellAt(4, 3, 2), core.cells + IntPoint(4, 3, 2).LinearIndex(size));
    for (const IntPoint& p : {IntPoint(-1, 0, 0), IntPoint(5, 0, 0), IntPoint(0, 4, 0), IntPoint(0, 0, -3)})
        EXPECT_EQ(core.CellAt(p.x, p.y, p.z), nullptr);
}

TEST_F(ParticleMotion, SampleVelocityIsExactForAnAffineField)
{
    for (const Vector& p : {Vector(0.3f, 1.7f, 0.5f), Vector(3.9f, 0.1f, 1.25f), Vector(2.0f, 2.0f, 1.0f)}) {
        Vector v;
        ASSERT_TRUE(core.SampleVelocity(p, v));
        const Vector want = Field(p.x, p.y, p.z);
        EXPECT_NEAR(v.x, want.x, 1e-5f);
        EXPECT_NEAR(v.y, want.y, 1e-5f);
        EXPECT_NEAR(v.z, want.z, 1e-5f);
    }
    // Beyond the last cell the border cell answers for the missing corner.
    Vector v;
    ASSERT_TRUE(core.SampleVelocity(Vector(4.5f, 1.0f, 1.0f), v));
    EXPECT_NEAR(v.x, Field(4.0f, 1.0f, 1.0f).x, 1e-5f);
    // Just below the low face: the border value, not an extrapolation.
    ASSERT_TRUE(core.SampleVelocity(Vector(-0.5f, 1.0f, 1.0f), v));
    EXPECT_NEAR(v.x, Field(0.0f, 1.0f, 1.0f).x, 1e-5f);
}

TEST_F(ParticleMotion, SampleVelocityRefusesPointsOutsideTheGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Vector& p : {Vector(5.0f, 1.0f, 1.0f), Vector(1.0f, -1.0f, 1.0f), Vector(nan, 1.0f, 1.0f),
                            Vector(1.0f, 1.0f, 3e38f)}) {
        Vector v(7.0f, 7.0f, 7.0f);
        EXPECT_FALSE(core.SampleVelocity(p, v));
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
}

}  // namespace
