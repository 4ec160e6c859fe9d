/*
 * Checks the box blur of the scratch field frameT, and its one-axis variant for the three frameV
 * components. The tests lay a grid, fill the scratch, blur it and compare the result with a known
 * kernel, a kept sum or a second run. Calls made outside a solver run pass -1 as the thread index,
 * while the threaded run passes each thread's own. Wrapping is set in the core's parameters before
 * the grid is laid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "solver/stages/BoxBlur.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

// Takes a plain function pointer, so the lambdas passed in cannot capture; a fill that needs a
// local value has to write its own loop.
void FillWork(CFluidCore& core, float (*value)(int))
{
    for (int i = 0; i < int(core.CellCount()); ++i)
        core.cells[i].frameT = value(i);
}

double WorkSum(const CFluidCore& core)
{
    // Summed in double so that adding thousands of floats does not blur the comparison.
    double sum = 0.0;
    for (int i = 0; i < int(core.CellCount()); ++i)
        sum += core.cells[i].frameT;
    return sum;
}

// Four boxes of width 3 are the coefficients of (1 + x + x^2)^4 over 81.
TEST(BoxBlur, FourPassesOfRadiusOneGiveTheBinomialLikeKernel)
{
    CFluidCore core(nullptr);
    const IntPoint size(15, 1, 1);
    LayGrid(core, size);
    // An impulse of 81 cancels the kernel's divisor, so the expected values are whole numbers. The
    // y and z rows hold one cell and are skipped, which leaves the x filter alone.
    FillWork(core, [](int i) { return i == 7 ? 81.0f : 0.0f; });
    BoxBlur(core, -1, 1);
    const float expected[] = {1, 4, 10, 16, 19, 16, 10, 4, 1};
    // Four passes of radius 1 reach four cells each way, from 3 to 11 around cell 7, so
    // expected[0] belongs to x = 3 and the peak of 19 to x = 7.
    for (int x = 0; x < 15; ++x) {
        const float want = x >= 3 && x <= 11 ? expected[x - 3] : 0.0f;
        EXPECT_NEAR(core.cells[x].frameT, want, 2e-5f) << "x " << x;
    }
}

TEST(BoxBlur, ShortRowsAreSkippedAndRowsOfTwiceTheRadiusFiltered)
{
    struct Case {
        IntPoint size;
        bool filtered;
    };
    // With radius 1 the limit is a row of 2 cells: lengths 2 and 3 are filtered, length 1 is left
    // as it was.
    for (const Case& c : {Case{{2, 1, 1}, true}, Case{{1, 1, 1}, false}, Case{{3, 1, 1}, true}}) {
        CFluidCore core(nullptr);
        LayGrid(core, c.size);
        FillWork(core, [](int i) { return i == 0 ? 1.0f : 0.0f; });
        BoxBlur(core, -1, 1);
        EXPECT_EQ(core.cells[0].frameT != 1.0f, c.filtered) << c.size.x;
    }
}

TEST(BoxBlur, ConstantFieldStaysOnWrappingAxesAndFallsOffAtClosedEnds)
{
    CFluidCore wrapped(nullptr);
    // All six bits are set, so each axis wraps at both ends. With radius 2 the z rows of 4 cells
    // are just long enough to be filtered, though the box of 5 is wider than the row.
    wrapped.params.wrapMask = 0x3f;
    LayGrid(wrapped, IntPoint(6, 5, 4));
    FillWork(wrapped, [](int) { return 0.7f; });
    BoxBlur(wrapped, -1, 2);
    for (int i = 0; i < int(wrapped.CellCount()); ++i)
        ASSERT_FLOAT_EQ(wrapped.cells[i].frameT, 0.7f) << "cell " << i;

    CFluidCore closed(nullptr);
    LayGrid(closed, IntPoint(12, 1, 1));
    FillWork(closed, [](int) { return 1.0f; });
    BoxBlur(closed, -1, 1);
    EXPECT_LT(closed.cells[0].frameT, closed.cells[2].frameT);
    EXPECT_LT(closed.cells[11].frameT, closed.cells[9].frameT);
    // Four passes at cell 6 draw on cells 2 to 10, none of them beyond an end, so the value stays
    // 1.
    EXPECT_FLOAT_EQ(closed.cells[6].frameT, 1.0f);
}

TEST(BoxBlur, ImpulseSpreadsOverEightRadiiPlusOneAndKeepsItsSum)
{
    for (int r : {1, 2}) {
        // The impulse reaches 4r cells each way and the grid leaves two more on either side, so
        // nothing is lost at the closed ends and the sum can be kept. For r = 2, n is 21 and the
        // reach is 2 to 18.
        const int n = 8 * r + 5;
        CFluidCore core(nullptr);
        const IntPoint size(n, n, n);
        LayGrid(core, size);
        const int centre = IntPoint(n / 2, n / 2, n / 2).LinearIndex(size);
        for (int i = 0; i < int(core.CellCount()); ++i)
            core.cells[i].frameT = i == centre ? 1000.0f : 0.0f;
        BoxBlur(core, -1, r);
        // Along each axis through the centre; the running sums leave
        // rounding residues far below the smallest share elsewhere.
        for (int axis = 0; axis < 3; ++axis) {
            int reached = 0;
            for (int k = 0; k < n; ++k) {
                IntPoint p(n / 2, n / 2, n / 2);
                p[axis] = k;
                // The smallest share on an axis is well above the limit: for r = 2 it is 1000 x
                // 1/625 x (85/625)^2, about 0.03.
                reached += std::fabs(core.cells[p.LinearIndex(size)].frameT) > 1e-3f;
            }
            EXPECT_EQ(reached, 8 * r + 1) << "radius " << r << ", axis " << axis;
        }
        EXPECT_NEAR(WorkSum(core), 1000.0, 1e-2) << "radius " << r;
    }
}

std::vector<float> Blurred(int threads, int radius)
{
    StageHost run;
    run.solver->params.wrapMask = 0x09;  // x wraps, y and z closed
    LayGrid(*run.solver, IntPoint(9, 11, 7));
    FillWork(*run.solver, [](int i) { return Pattern(i); });
    run.solver->body = [&](StageSolver& s, int t) {
        BoxBlur(s, t, radius);
        s.BarrierAndTestStop();
    };
    EXPECT_TRUE(run.Run(threads));
    std::vector<float> out;
    for (int i = 0; i < int(run.solver->CellCount()); ++i)
        out.push_back(run.solver->cells[i].frameT);
    return out;
}

TEST(BoxBlur, SameBitsForOneFourThreadsAndALoneCaller)
{
    for (int radius : {1, 3}) {
        CFluidCore alone(nullptr);
        alone.params.wrapMask = 0x09;
        LayGrid(alone, IntPoint(9, 11, 7));
        FillWork(alone, [](int i) { return Pattern(i); });
        BoxBlur(alone, -1, radius);
        for (int threads : {1, 4}) {
            const std::vector<float> result = Blurred(threads, radius);
            // Comparing bytes is stricter than comparing floats: 0 and -0 would count as
            // different.
            for (int i = 0; i < int(result.size()); ++i)
                ASSERT_EQ(std::memcmp(&result[size_t(i)], &alone.cells[i].frameT, sizeof(float)), 0)
                    << "cell " << i << ", " << threads << " threads, radius " << radius;
        }
    }
}

TEST(BoxBlur, VectorAxisFiltersTheThreeComponentsAsTheValueFilterDoes)
{
    CFluidCore core(nullptr);
    LayGrid(core, IntPoint(7, 6, 5));
    for (int i = 0; i < int(core.CellCount()); ++i) {
        core.cells[i].frameVx = Pattern(i);
        core.cells[i].frameVy = Pattern(i, 1);
        core.cells[i].frameVz = Pattern(i, 2);
    }
    for (int axis = 0; axis < 3; ++axis) {
        CFluidCore reference(nullptr);
        LayGrid(reference, IntPoint(7, 6, 5));
        // The expected values are taken from the core before BlurVectorAxis overwrites it. Each
        // later axis starts from the output of the one before, so the reference is filled again
        // for each component.
        std::vector<float> expected[3];
        for (int component = 0; component < 3; ++component) {
            for (int i = 0; i < int(core.CellCount()); ++i) {
                const CELL& c = core.cells[i];
                reference.cells[i].frameT = component == 0 ? c.frameVx : component == 1 ? c.frameVy : c.frameVz;
            }
            BlurAxis(reference, -1, 1, axis);
            for (int i = 0; i < int(core.CellCount()); ++i)
                expected[component].push_back(reference.cells[i].frameT);
        }
        BlurVectorAxis(core, -1, 1, axis);
        for (int i = 0; i < int(core.CellCount()); ++i) {
            ASSERT_EQ(core.cells[i].frameVx, expected[0][size_t(i)]);
            ASSERT_EQ(core.cells[i].frameVy, expected[1][size_t(i)]);
            ASSERT_EQ(core.cells[i].frameVz, expected[2][size_t(i)]);
        }
    }
}

}  // namespace
