/*
 * Runs the smoke dissipation stage on small grids and compares what is left with the share the
 * setting asks for. The first case cuts the same 0.2 seconds into different step counts; the
 * second hands a setup and the stage to the thread-parity helper.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/cache/GridChannel.h"
#include "solver/stages/SmokeDissipation.h"
#include "solver/tests/ThreadParity.h"

namespace {

using namespace stagetest;

float* SmokeOf(CFluidCore& core)
{
    return core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
}

// The smoke dissipation is the share lost per fifth of a second, however the
// time is cut into steps.
TEST(SmokeDissipation, LosesTheSettingsSharePerFifthOfASecondAtAnyStepSize)
{
    for (int steps : {1, 4, 10}) {
        CFluidCore core(nullptr);
        core.params.smokeDissipation = 0.3f;
        core.dt = 0.2f / float(steps);
        LayGrid(core, IntPoint(4, 1, 1), 1u << GridChannel::kSmoke);
        for (int c = 0; c < 4; ++c)
            SmokeOf(core)[c] = 0.8f;
        core.cells[3].solid |= 1;
        for (int k = 0; k < steps; ++k)
            DissipateSmoke(core, -1);
        // All three step counts must end at 0.8 * 0.7 = 0.56, so each of n steps keeps 0.7^(1/n):
        // about 0.915 a step when n is 4.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(SmokeOf(core)[c], 0.8f * 0.7f, 1e-5f) << steps << " steps";
        EXPECT_EQ(SmokeOf(core)[3], 0.8f) << "solid cells keep their smoke";
    }
}

TEST(SmokeDissipation, SameBitsForAnyThreadCount)
{
    ExpectSameBitsForAnyThreadCount(
        [](CFluidCore& core) {
            core.params.smokeDissipation = 0.2f;
            core.dt = 0.03f;
            LayGrid(core, IntPoint(7, 6, 5), 1u << GridChannel::kSmoke);
            for (int c = 0; c < int(core.CellCount()); ++c)
                SmokeOf(core)[c] = Pattern(c);
        },
        [](CFluidCore& core, int thread) { DissipateSmoke(core, thread); });
}

}  // namespace
