/*
 * Runs a turbulence and a mapper over a small patterned grid with one thread and with three, and
 * compares the resulting bytes. Both operators are prepared once, before the runs, and then shared
 * by all threads; the setup lays the same grid for each run.
 */
#include <gtest/gtest.h>

#include "max/objects/Mapper.h"
#include "max/objects/Turbulence.h"
#include "platform/maxsdk/sdk/Texmap.h"
#include "solver/stages/Operators.h"
#include "solver/tests/ThreadParity.h"

namespace {

// A map that varies over the scene, and reads nothing but its argument.
class Ramp : public Texmap {
public:
    AColor EvalColor(ShadeContext& context) override
    {
        Point3 p = context.P();
        return AColor(300 + 10 * p.x, 300 + 5 * p.y, 300 + p.z, 1);
    }
};

}  // namespace

// Both operators write only their own cell: any thread count, the same bits.
TEST(SceneOperators, AMapperAndATurbulenceGiveTheSameGridOnOneAndThreeThreads)
{
    Ramp ramp;
    Mapper mapper;
    IParamBlock2* pb = mapper.GetParamBlock(0);
    pb->SetValue(Mapper::mapParam, 0, &ramp);
    // With the initializer off the mapper works in phase 2, as a gradual blend.
    pb->SetValue(Mapper::init, 0, 0);
    pb->SetValue(Mapper::influence, 0, 0.3f);
    mapper.Prepare(160.0);
    Turbulence turbulence;
    turbulence.Prepare(160.0);

    auto setup = [&](CFluidCore& core) {
        stagetest::LayGrid(core, IntPoint(9, 7, 5));
        core.dt = 0.02f;
        for (int i = 0; i < int(core.CellCount()); ++i) {
            core.cells[i].vx = stagetest::Pattern(i, 1);
            core.cells[i].T = 1.0f + stagetest::Pattern(i, 2);
        }
        const GlimraUtils::Transform identity(1);
        core.operators.Append(IFluidCore::Operator{&turbulence, identity, identity});
        core.operators.Append(IFluidCore::Operator{&mapper, identity, identity});
    };
    // The stage takes the operators of phase 1 and then those of phase 2, so every thread passes
    // both.
    auto stage = [](CFluidCore& core, int thread) {
        ApplyOperators(core, thread, 1);
        ApplyOperators(core, thread, 2);
    };
    const std::vector<uint8_t> before = stagetest::StageResult(0, setup, [](CFluidCore&, int) {});
    const std::vector<uint8_t> one = stagetest::StageResult(1, setup, stage);
    // Without this check, operators that did nothing would also give equal grids.
    EXPECT_NE(one, before);
    EXPECT_EQ(stagetest::StageResult(3, setup, stage), one);
}
