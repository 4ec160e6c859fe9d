/*
 * Checks how CFluidCore turns changes of its grid's transform, size and walls into cell state.
 * From the second call on, SetGridTransform compares the new transform with the stored one over
 * the elapsed time. That gives containerMotion, the fluid's velocity field relative to the grid,
 * and motionChange, its difference from the previous field, which ApplyContainerMotion adds to the
 * cells. The size tests replace ExpandGrid with a recorder to see the counts UpdateGridSize asks
 * for, and the wall tests read marks and neighbour bits directly. Sides are numbered -x, -y, -z,
 * +x, +y, +z throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "solver/FluidCore.h"

namespace {

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

Transform Scaled(float scale, const Vector& offset)
{
    return Transform(Matrix(Vector(scale, 0, 0), Vector(0, scale, 0), Vector(0, 0, scale)), offset);
}

void ExpectVector(const Vector& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// Motion fields are rates, so no motion means a zero matrix and not the identity.
void ExpectZero(const Transform& t, const char* what)
{
    for (const Vector& row : t.matrix.axis)
        ExpectVector(row, 0, 0, 0, what);
    ExpectVector(t.offset, 0, 0, 0, what);
}

// Cells of half an object unit, the container moving one unit per update:
// the fluid flows at -2 cells per update interval relative to the grid. A
// steady motion changes nothing the next time.
TEST(GridMotion, ConstantTranslationGivesNoMotionChange)
{
    CFluidCore core(nullptr);
    core.SetGridSize(3, 2, 2, 0);
    core.featureFlags.Set(FeatureFlag::kContainerMotion);
    const float interval = 0.25f;
    core.SetGridTransform(Scaled(0.5f, Vector(0, 0, 0)));
    ExpectZero(core.motionChange, "the first transform only stores");
    EXPECT_TRUE(core.featureFlags.Test(FeatureFlag::kTransformKnown));

    // The elapsed time divides the displacement, so the clock has to move before the second
    // transform: 1 unit / 0.5 = 2 cells, and over 0.25 that makes -8.
    core.state.time = interval;
    core.SetGridTransform(Scaled(0.5f, Vector(1, 0, 0)));
    ExpectVector(core.containerMotion.offset, -2.0f / interval, 0, 0, "field");
    ExpectVector(core.motionChange.offset, -2.0f / interval, 0, 0, "the container starts moving");
    for (const Vector& row : core.containerMotion.matrix.axis)
        ExpectVector(row, 0, 0, 0, "no rotation");
    ExpectVector(core.inverseGridTransform.offset, -2, 0, 0, "inverse");

    // The stage hands the change to every cell once.
    core.ApplyContainerMotion(-1);
    for (int c = 0; c < 12; ++c)
        EXPECT_NEAR(core.cells[c].vx, -2.0f / interval, 1e-4f) << c;

    core.state.time = 2 * interval;
    core.SetGridTransform(Scaled(0.5f, Vector(2, 0, 0)));
    ExpectZero(core.motionChange, "steady motion");
    // The change is zero by now; adding the whole field again would leave the cells at -16.
    core.ApplyContainerMotion(-1);
    EXPECT_NEAR(core.cells[5].vx, -2.0f / interval, 1e-4f);
}

// A quarter turn about z in one second: the fluid turns the other way
// relative to the grid, v(x) = -omega x x with |omega| = pi / 2.
TEST(GridMotion, AQuarterTurnAboutZGivesAnAngleOfHalfPi)
{
    CFluidCore core(nullptr);
    core.featureFlags.Set(FeatureFlag::kContainerMotion);
    // Cleared first, so that the last check proves the turn itself sets the flag.
    core.runFlags.Clear(RunFlag::kActive);
    core.SetGridTransform(Transform(1));
    core.state.time = 1.0;
    // The rows are the images of the axes: x goes to y, and y to -x. A plain difference of the
    // matrices would leave -1 on the diagonal, whereas the field has to hold the angle, pi / 2,
    // off the diagonal.
    core.SetGridTransform(Transform(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(0, 0, 0)));
    const float half = std::numbers::pi_v<float> / 2;
    const Matrix& a = core.containerMotion.matrix;
    ExpectVector(a.axis[0], 0, -half, 0, "x axis");
    ExpectVector(a.axis[1], half, 0, 0, "y axis");
    ExpectVector(a.axis[2], 0, 0, 0, "z axis");
    EXPECT_TRUE(core.runFlags.Test(RunFlag::kActive));
}

TEST(GridMotion, ATransformWithoutInverseIsIgnored)
{
    CFluidCore core(nullptr);
    // Scale 0 collapses all three axes, which makes the matrix singular.
    core.SetGridTransform(Scaled(0.0f, Vector(1, 2, 3)));
    EXPECT_FALSE(core.featureFlags.Test(FeatureFlag::kTransformKnown));
    ExpectVector(core.gridTransform.matrix.axis[0], 1, 0, 0, "identity kept");
}

// Records the resizes instead of making them.
class ResizeRecorder : public CFluidCore {
public:
    ResizeRecorder() : CFluidCore(nullptr) {}

    void ExpandGrid(const int counts[6]) override { resizes.emplace_back(counts, counts + 6); }

    std::vector<std::vector<int>> resizes;
};

TEST(GridMotion, AGridSizeChangeSplitsOverTheSides)
{
    struct Case {
        const char* name;
        int base[3];
        int size[3];
        bool adaptive;
        // Expected ExpandGrid counts, the three low sides first; an empty list means no call at
        // all. From 10 to 13 the three new cells split into 2 below and 1 above.
        std::vector<int> deltas;
    };
    const Case cases[] = {
        {"even base: the odd cell goes below", {10, 4, 4}, {13, 4, 4}, false, {2, 0, 0, 1, 0, 0}},
        {"odd base: the odd cell goes above", {11, 4, 4}, {14, 4, 4}, false, {1, 0, 0, 2, 0, 0}},
        {"shrinking, even base", {4, 10, 4}, {4, 7, 4}, false, {0, -2, 0, 0, -1, 0}},
        {"z grows upwards only", {4, 4, 4}, {4, 4, 7}, false, {0, 0, 0, 0, 0, 3}},
        {"unchanged", {4, 4, 4}, {4, 4, 4}, false, {}},
        {"adaptive: only the base moves", {10, 4, 4}, {13, 4, 4}, true, {}},
    };
    for (const Case& c : cases) {
        ResizeRecorder core;
        core.params.adaptiveChannel = c.adaptive ? 1 : 0;
        core.SetGridSize(c.base[0], c.base[1], c.base[2], 0);
        // Starting from nonzero offsets shows whether the update clears them or counts on from
        // them.
        core.expansionOffsets[0] = 1;
        core.expansionOffsets[3] = -1;
        core.UpdateGridSize(c.size, Transform(1));
        const std::vector<std::vector<int>> expected =
            c.deltas.empty() ? std::vector<std::vector<int>>{} : std::vector<std::vector<int>>{c.deltas};
        EXPECT_EQ(core.resizes, expected) << c.name;
        const std::vector<int> offsets(core.expansionOffsets, core.expansionOffsets + 6);
        if (c.adaptive) {
            // The split that would have resized the grid is subtracted instead: 1 - 2 = -1 below
            // and -1 - 1 = -2 above.
            EXPECT_EQ(offsets, (std::vector<int>{-1, 0, 0, -2, 0, 0})) << c.name;
        } else if (!c.deltas.empty()) {
            EXPECT_EQ(offsets, std::vector<int>(6, 0)) << c.name;
        }
    }
}

int MarksOf(const CFluidCore& core, int cell)
{
    return core.cells[cell].solid & CFluidCore::CELL::kSolidMarks;
}

TEST(Walls, AWallIsOneLayerOfMarks)
{
    CFluidCore core(nullptr);
    core.SetGridSize(3, 2, 2, 0);
    core.SetWall(0, 12);
    // Repeating the call must not stack marks: the wall cells still hold 1, not 2.
    core.SetWall(0, 12);
    // x runs fastest, so in rows of three the cells with c % 3 == 0 form the x = 0 layer.
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(MarksOf(core, c), c % 3 == 0 ? 1 : 0) << c;
    // The cells beside the wall see it closed.
    EXPECT_EQ(core.cells[1].neighbours & CFluidCore::CELL::OpenBit(0), 0);
    // Passing 14 for the same side takes the wall away again: the marks, the closed faces beside
    // it and its bit in wallMask all go.
    core.SetWall(0, 14);
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(MarksOf(core, c), 0) << c;
    EXPECT_NE(core.cells[1].neighbours & CFluidCore::CELL::OpenBit(0), 0);
    EXPECT_EQ(core.params.wallMask, 0u);
}

TEST(Walls, BorderMarksOnAOneCellAxisCloseItsFace)
{
    CFluidCore core(nullptr);
    core.SetGridSize(3, 1, 2, 0);
    // Cell 4 is x = 1, y = 0, z = 1. It has neighbours on both x sides and below it in z, so
    // border bits 1, 4 and 5 remain, 0x32.
    const uint16_t n = core.cells[4].neighbours;
    EXPECT_EQ(n & CFluidCore::CELL::kBorderBits, 0x3F & ~0x01 & ~0x08 & ~0x04);
    EXPECT_EQ(n & CFluidCore::CELL::OpenBit(1), 0);
    EXPECT_EQ(n & CFluidCore::CELL::OpenBit(4), 0);
    EXPECT_NE(n & CFluidCore::CELL::OpenBit(0), 0);
}

}  // namespace
