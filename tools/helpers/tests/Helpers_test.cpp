// The helpers act on a grid as the scene runner's sphere emitter and liquid
// boxes do, cell for cell.

#include <gtest/gtest.h>

#include <vector>

#include "foundation/cache/GridChannel.h"
#include "solver/FluidCore.h"
#include "tools/SphereEmitter.h"
#include "tools/helpers/LiquidBoxHelper.h"
#include "tools/helpers/SphereEmitterHelper.h"

namespace {

// Cells stores its values in this order, three per cell, and the liquid box test indexes by it.
constexpr int kChannels[] = {GridChannel::kTemperature, GridChannel::kFuel, GridChannel::kSmoke};
constexpr uint32_t kMask = GridChannel::Bit(GridChannel::kFuel) | GridChannel::Bit(GridChannel::kSmoke);

// Every cell as ApplyOperators hands it over.
void ApplyToEveryCell(IFluidCore::OperatorCallback& op, CFluidCore& solver)
{
    const IntPoint& n = solver.gridSize;
    const GlimraUtils::Transform identity(1);
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                // Whole cell indices without the half-cell offset; the helper's casts to int
                // recover them exactly, and the weight adds the half itself.
                const float at[3] = {float(x), float(y), float(z)};
                op.Apply(at, IntPoint(x, y, z).LinearIndex(n), identity, identity, &solver, 0);
            }
}

// Scales every emitted channel, so that the next feed has shortfalls to
// make up; some cells start above what the emitter brings.
void Scale(CFluidCore& solver, float factor)
{
    for (int cell = 0; cell < int(solver.CellCount()); ++cell)
        for (int channel : kChannels) {
            float v = 0.0f;
            solver.GetCellValue(cell, channel, &v);
            // With factor 0.5 a fuel of 0.6 drops to 0.3, while every fifth cell gains 2000, more
            // than any emitter value used here, so a feed must leave it alone.
            v = v * factor + (cell % 5 == 0 ? 2000.0f : 0.0f);
            solver.SetCellValue(cell, channel, &v);
        }
}

std::vector<float> Cells(CFluidCore& solver)
{
    std::vector<float> out;
    for (int cell = 0; cell < int(solver.CellCount()); ++cell)
        for (int channel : kChannels) {
            float v = 0.0f;
            solver.GetCellValue(cell, channel, &v);
            out.push_back(v);
        }
    return out;
}

// A solver grid of 20 x 18 x 24 cells, growth included, in a known starting state.
struct Grid {
    explicit Grid(const int32_t grown[6]) : solver(nullptr)
    {
        solver.SetGridSize(20, 18, 24, kMask);
        std::copy(grown, grown + 6, solver.expansionOffsets);
        // Factor 0 wipes what the cells held: each channel becomes 0, or 2000 in every fifth cell.
        Scale(solver, 0.0f);
    }
    CFluidCore solver;
};

// Runs the same fill, scaling and feed on two equal grids, one through FillSphere and FeedSphere,
// the other through the helper cell by cell. Exact float equality can be asked for because both
// paths end in the same weight and raise code.
TEST(SphereEmitterHelper, FillsAndFeedsTheCellsTheSceneRunnersEmitterDoes)
{
    struct Case {
        bool ownCentre;
        GlimraUtils::Vector centre;
        float radius, temperature, fuel, smoke;
        int32_t grown[6];
    };
    // The first case uses the default centre. The second sphere reaches past the low x and y sides
    // and the high z side, so its bounds get clipped. The third grid has grown: it started at 17 x
    // 14 x 21, which puts the centre at 8.5, 7, 2.1, shifted by 2, 0, 3 in the present grid.
    for (const Case& c : {
             Case{false, {0, 0, 0}, 8.0f, 1500.0f, 0.6f, 0.0f, {0, 0, 0, 0, 0, 0}},
             Case{true, {2.0f, 3.5f, 20.0f}, 5.0f, 900.0f, 1.0f, 1.0f, {0, 0, 0, 0, 0, 0}},
             Case{false, {0, 0, 0}, 6.0f, 1500.0f, 1.0f, 0.5f, {2, 0, 3, 1, 4, 0}},
         }) {
        SphereEmitter emitter;
        emitter.hasCenter = c.ownCentre;
        emitter.center = c.centre;
        emitter.radius = c.radius;
        emitter.temperature = c.temperature;
        emitter.fuel = c.fuel;
        emitter.smoke = c.smoke;

        Grid runner(c.grown);
        const IntPoint start(20 - c.grown[0] - c.grown[3], 18 - c.grown[1] - c.grown[4], 24 - c.grown[2] - c.grown[5]);
        PlaceEmitter(emitter, start);
        FillSphere(runner.solver, emitter);
        const std::vector<float> filled = Cells(runner.solver);
        Scale(runner.solver, 0.5f);
        runner.solver.dt = 0.01f;
        // The default rate gives a share of 0.01 * 30 = 0.3, so a cell filled with fuel 0.6w and
        // halved to 0.3w rises to 0.39w.
        FeedSphere(runner.solver, emitter, runner.solver.dt);

        Grid scene(c.grown);
        SphereEmitterHelper helper;
        IParamBlock2* pb = helper.GetParamBlock(0);
        pb->SetValue(SphereEmitterHelper::useCenter, 0, c.ownCentre ? 1 : 0);
        pb->SetValue(SphereEmitterHelper::center, 0, Point3(c.centre.x, c.centre.y, c.centre.z));
        pb->SetValue(SphereEmitterHelper::radius, 0, c.radius);
        pb->SetValue(SphereEmitterHelper::temperature, 0, c.temperature);
        pb->SetValue(SphereEmitterHelper::fuel, 0, c.fuel);
        pb->SetValue(SphereEmitterHelper::smoke, 0, c.smoke);
        helper.Prepare(0.0);
        EXPECT_EQ(helper.GetPhase(), 0);
        ApplyToEveryCell(helper, scene.solver);
        EXPECT_EQ(Cells(scene.solver), filled);
        Scale(scene.solver, 0.5f);
        scene.solver.dt = 0.01f;
        // The time repeats but does not go back, so the helper moves on to feeding.
        helper.Prepare(0.0);
        EXPECT_EQ(helper.GetPhase(), 1);
        ApplyToEveryCell(helper, scene.solver);
        EXPECT_EQ(Cells(scene.solver), Cells(runner.solver)) << "radius " << c.radius;
    }
}

// Checks that an untouched block yields the struct's own defaults, and follows the phase over
// several preparations.
TEST(SphereEmitterHelper, KeepsTheRunnersDefaultsAndFillsAgainForANewRun)
{
    SphereEmitterHelper helper;
    const SphereEmitter defaults, read = helper.EmitterAt(0);
    EXPECT_EQ(read.hasCenter, defaults.hasCenter);
    EXPECT_EQ(read.radius, defaults.radius);
    EXPECT_EQ(read.temperature, defaults.temperature);
    EXPECT_EQ(read.fuel, defaults.fuel);
    EXPECT_EQ(read.smoke, defaults.smoke);
    EXPECT_EQ(read.rate, defaults.rate);
    // The id is written out as a number, so a change of the interface constant fails here; its
    // neighbour must be refused.
    EXPECT_EQ(helper.GetInterface(0x433C2CC0), static_cast<IFluidCore::OperatorCallback*>(&helper));
    EXPECT_EQ(helper.GetInterface(0x433C2CC1), nullptr);
    // Phases 0, 1 and 1 in turn; only the last is checked below.
    for (double t : {0.0, 160.0, 320.0})
        helper.Prepare(t);
    EXPECT_EQ(helper.GetPhase(), 1);
    helper.Prepare(0.0);
    EXPECT_EQ(helper.GetPhase(), 0) << "a run from an earlier time starts again";
}

// Runs one box with liquid mode off and on, and compares every cell before and after.
TEST(LiquidBoxHelper, FillsItsFluidCellsInLiquidModeOnly)
{
    for (int liquid : {0, 1}) {
        const int32_t none[6] = {};
        Grid grid(none);
        grid.solver.params.liquidMode = liquid;
        LiquidBoxHelper box;
        // The box sticks out of the grid at low x and high z, where there are no cells to visit.
        box.GetParamBlock(0)->SetValue(LiquidBoxHelper::low, 0, Point3(-3, 2, 0));
        box.GetParamBlock(0)->SetValue(LiquidBoxHelper::high, 0, Point3(5, 4, 30));
        box.Prepare(0.0);
        EXPECT_EQ(box.GetPhase(), 0);
        EXPECT_EQ(box.GetInterface(0x433C2CC0), static_cast<IFluidCore::OperatorCallback*>(&box));
        const std::vector<float> before = Cells(grid.solver);
        ApplyToEveryCell(box, grid.solver);
        const std::vector<float> after = Cells(grid.solver);
        const IntPoint& n = grid.solver.gridSize;
        int full = 0;
        for (int cell = 0; cell < int(grid.solver.CellCount()); ++cell) {
            // Undoes the linear index, in which x runs fastest, then y, then z.
            const int x = cell % n.x, y = cell / n.x % n.y;
            // The limits x >= -3 and z < 30 hold for every cell of this grid and are left out.
            const bool inside = liquid && x < 5 && y >= 2 && y < 4;
            const size_t temperature = size_t(cell) * 3;
            // The box's cells at x = 0 start at 2000, so this also shows that the fill overwrites
            // the value instead of only raising it.
            EXPECT_EQ(after[temperature], inside ? 1.0f : before[temperature]) << "cell " << cell;
            EXPECT_EQ(after[temperature + 1], before[temperature + 1]);
            full += inside && after[temperature] == 1.0f;
        }
        // x from 0 to 4, y of 2 and 3 and all 24 layers make 240 cells.
        EXPECT_EQ(full, liquid ? 5 * 2 * 24 : 0);
    }
}

}  // namespace
