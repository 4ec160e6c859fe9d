/*
 * Checks CFluidCore::ProbePoint, which blends the cells around a point into a SourceSample and
 * returns how many of the eight corners counted. The tests write cells by hand, name the wanted
 * values by mask bits and read each result at the index of its bit. Request presets every value to
 * 7, so entries that were cleared, written or left untouched can be told apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

class PointProbe : public ::testing::Test {
protected:
    // The mask 1 << 2 asks for channel 2, which a test below writes to directly.
    PointProbe() { LayGrid(core, size, 1u << 2); }

    int At(int x, int y, int z) const { return IntPoint(x, y, z).LinearIndex(size); }
    SourceSample Request(uint32_t mask) const
    {
        SourceSample s{};
        s.mask = mask;
        for (float& v : s.values)
            v = 7.0f;
        return s;
    }

    CFluidCore core{nullptr};
    const IntPoint size{4, 5, 6};
};

TEST_F(PointProbe, MaskZeroCountsEightAndDeliversNothing)
{
    SourceSample s = Request(0);
    EXPECT_EQ(core.ProbePoint(GlimraUtils::Vector(1.5, 1.5, 1.5), s, false), 8);
    // Entries 1 and 5 are cleared even though the mask does not ask for them.
    EXPECT_EQ(s.values[1], 0.0f);
    EXPECT_EQ(s.values[5], 0.0f);
    EXPECT_EQ(s.values[2], 7.0f);  // nothing asked of the channels: untouched
}

TEST_F(PointProbe, OnACellGivesThatCell)
{
    core.cells[At(2, 3, 4)].T = 0.625f;
    core.cells[At(2, 3, 4)].vy = -3.5f;
    core.channels[CFluidCore::kStateSet][2][At(2, 3, 4)] = 9.0f;
    SourceSample s = Request((1u << 1) | (1u << 5) | (1u << 2) | (1u << (16 + 9)));
    // Set after the request was made but before the probe, which is when the cells are read.
    core.cells[At(2, 3, 4)].volume = 0.25f;
    // On a cell position that cell has all the weight, yet the seven corners of weight zero still
    // count.
    EXPECT_EQ(core.ProbePoint(GlimraUtils::Vector(2, 3, 4), s, false), 8);
    EXPECT_EQ(s.values[1], 0.625f);
    EXPECT_EQ(s.values[5], -3.5f);
    EXPECT_EQ(s.values[2], 9.0f);
    EXPECT_EQ(s.values[16 + 9], 0.25f);
    EXPECT_EQ(s.values[3], 0.0f);  // cleared with the channel request
}

TEST_F(PointProbe, FluidOnlySkipsSolidCorners)
{
    const float t[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner, x lowest: i = 5 is cell (2, 1, 2).
        CELL& c = core.cells[At(1 + (i & 1), 1 + ((i >> 1) & 1), 1 + (i >> 2))];
        c.T = t[i];
        c.solid |= 1;  // all solid
    }
    SourceSample s = Request(1u << 1);
    EXPECT_EQ(core.ProbePoint(GlimraUtils::Vector(1.5, 1.5, 1.5), s, true), 0);
    // Open the lower half in z: four corners, their plain mean.
    for (int i = 0; i < 4; ++i)
        core.cells[At(1 + (i & 1), 1 + ((i >> 1) & 1), 1)].solid &= uint16_t(~CELL::kSolidMarks);
    s = Request(1u << 1);
    EXPECT_EQ(core.ProbePoint(GlimraUtils::Vector(1.5, 1.5, 1.5), s, true), 4);
    // (0.1 + 0.2 + 0.3 + 0.4) / 4 = 0.25. Each open corner weighs 1/8, so without dividing by
    // their total weight of 0.5 the result would be 0.125.
    EXPECT_NEAR(s.values[1], 0.25f, 1e-6f);
    EXPECT_EQ(core.ProbePoint(GlimraUtils::Vector(1.5, 1.5, 1.5), s, false), 8);
}

TEST_F(PointProbe, OutsideOrNotFiniteGivesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Stricter below than SampleVelocity, which still answers at -0.5. At the top, 6.0 equals the
    // z size and is already outside.
    const GlimraUtils::Vector points[] = {{-0.5f, 1, 1}, {1, 1, 6.0f}, {nan, 1, 1}, {1, inf, 1}, {1, 1, -inf},
                                          {1e30f, 1, 1}, {1, -1e30f, 1}};
    for (const auto& p : points) {
        SourceSample s = Request(1u << 1);
        EXPECT_EQ(core.ProbePoint(p, s, false), 0) << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(s.values[1], 0.0f);
    }
}

TEST_F(PointProbe, TemperatureStaysNormalised)
{
    core.cells[At(0, 0, 0)].T = 1.0f;  // 300 K
    SourceSample s = Request(1u << 1);
    core.ProbePoint(GlimraUtils::Vector(0, 0, 0), s, false);
    EXPECT_EQ(s.values[1], 1.0f);
}

TEST_F(PointProbe, LinearFieldIsExactInsideTheLastCellRow)
{
    auto field = [](double x, double y, double z) { return 0.5 + 1.25 * x - 0.75 * y + 2.0 * z; };
    double largest = 0.0;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x) {
                core.cells[At(x, y, z)].vx = float(field(x, y, z));
                largest = std::max(largest, std::fabs(field(x, y, z)));
            }
    uint32_t state = 99;
    for (int i = 0; i < 200; ++i) {
        double p[3];
        const int extent[3] = {size.x, size.y, size.z};
        for (int a = 0; a < 3; ++a) {
            state = state * 1103515245u + 12345u;
            // The top 24 bits give a fraction below 1, and the low bits, the least random of such
            // a generator, are dropped. Scaling by extent - 1 keeps the point between the first
            // and last cell positions, where no border cell has to stand in.
            p[a] = double(state >> 8) / double(1u << 24) * double(extent[a] - 1);
        }
        SourceSample s = Request(1u << 4);
        ASSERT_EQ(core.ProbePoint(GlimraUtils::Vector(float(p[0]), float(p[1]), float(p[2])), s, true), 8);
        // The expected value uses the coordinates rounded to float, as the probe receives them.
        // The tolerance grows with the largest field value because float rounding errors do.
        EXPECT_NEAR(s.values[4], field(float(p[0]), float(p[1]), float(p[2])), 1e-6 * largest);
    }
}

}  // namespace
