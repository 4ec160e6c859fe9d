#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "solver/LiquidDensity.h"
#include "solver/stages/Conservation.h"
#include "solver/stages/ConservationKernels.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

constexpr int kAllSidesWrap = 0x3f;

float LargestDivergence(CFluidCore& core)
{
    const ConservationGrid grid(core, false);
    float largest = 0.0f;
    for (int cell = 0; cell < int(core.CellCount()); ++cell)
        largest = std::max(largest, std::fabs(CELL::Divergence(grid, cell) + core.cells[cell].volume));
    return largest;
}

float LargestSpeedComponent(const CFluidCore& core)
{
    float largest = 0.0f;
    for (int cell = 0; cell < int(core.CellCount()); ++cell) {
        const CELL& c = core.cells[cell];
        largest = std::max({largest, std::fabs(c.vx), std::fabs(c.vy), std::fabs(c.vz)});
    }
    return largest;
}

void SeedVelocities(CFluidCore& core)
{
    for (int i = 0; i < int(core.CellCount()); ++i) {
        core.cells[i].vx = Pattern(i) - 40.0f;
        core.cells[i].vy = Pattern(i, 1) - 40.0f;
        core.cells[i].vz = Pattern(i, 2) - 40.0f;
    }
}

// The central-difference curl of a vector potential that is zero within two
// cells of every border: its central-difference divergence vanishes because
// the difference operators commute, and the border rule never comes into it.
void LayCurlField(CFluidCore& core)
{
    const IntPoint n = core.gridSize;
    const int count = int(core.CellCount());
    std::vector<double> psi(size_t(count) * 3, 0.0);
    for (int z = 2; z < n.z - 2; ++z)
        for (int y = 2; y < n.y - 2; ++y)
            for (int x = 2; x < n.x - 2; ++x) {
                const int i = IntPoint(x, y, z).LinearIndex(n);
                for (int k = 0; k < 3; ++k)
                    psi[size_t(i) * 3 + size_t(k)] = Pattern(i, 7 + k) / 50.0;
            }
    auto potential = [&](int x, int y, int z, int k) {
        if (x < 0 || y < 0 || z < 0 || x >= n.x || y >= n.y || z >= n.z)
            return 0.0;
        return psi[size_t(IntPoint(x, y, z).LinearIndex(n)) * 3 + size_t(k)];
    };
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x) {
                CELL& c = core.cells[IntPoint(x, y, z).LinearIndex(n)];
                c.vx = float(0.5 * (potential(x, y + 1, z, 2) - potential(x, y - 1, z, 2) - potential(x, y, z + 1, 1) +
                                    potential(x, y, z - 1, 1)));
                c.vy = float(0.5 * (potential(x, y, z + 1, 0) - potential(x, y, z - 1, 0) - potential(x + 1, y, z, 2) +
                                    potential(x - 1, y, z, 2)));
                c.vz = float(0.5 * (potential(x + 1, y, z, 1) - potential(x - 1, y, z, 1) - potential(x, y + 1, z, 0) +
                                    potential(x, y - 1, z, 0)));
            }
}

TEST(Conservation, SymmetricLeavesADiscretelyDivergenceFreeFieldAlone)
{
    CFluidCore core(nullptr);
    core.params.conservationQuality = 8;
    LayGrid(core, IntPoint(10, 9, 11));
    LayCurlField(core);
    const float scale = LargestSpeedComponent(core);
    ASSERT_GT(scale, 1.0f);
    ASSERT_LT(LargestDivergence(core), 1e-5f * scale);
    const std::vector<CELL> before(core.cells, core.cells + core.CellCount());
    Conserve(core, -1);
    for (size_t i = 0; i < before.size(); ++i) {
        ASSERT_NEAR(core.cells[i].vx, before[i].vx, 1e-5f * scale) << "cell " << i;
        ASSERT_NEAR(core.cells[i].vy, before[i].vy, 1e-5f * scale) << "cell " << i;
        ASSERT_NEAR(core.cells[i].vz, before[i].vz, 1e-5f * scale) << "cell " << i;
    }
}

// On a periodic grid every divergence field of random velocities can be
// removed, so the relaxation must keep reducing it.
TEST(Conservation, MoreIterationsLeaveLessDivergenceOnAPeriodicGrid)
{
    for (int type : {0, 3}) {
        float initial = 0.0f;
        float previous = 0.0f;
        for (int quality : {10, 50, 500}) {
            CFluidCore core(nullptr);
            core.params.wrapMask = kAllSidesWrap;
            core.params.reflectionType = type;
            core.params.conservationQuality = quality;
            LayGrid(core, IntPoint(8, 6, 10));
            SeedVelocities(core);
            initial = LargestDivergence(core);
            Conserve(core, -1);
            const float left = LargestDivergence(core);
            if (previous > 0.0f) {
                EXPECT_LT(left, previous) << "type " << type << ", quality " << quality;
            }
            previous = left;
        }
        ASSERT_GT(initial, 10.0f);
        EXPECT_LE(previous, initial * 1e-3f) << "type " << type;
    }
}

// A uniform field has no divergence under either operator, and both face
// conversions average equal values.
TEST(Conservation, EverySchemeLeavesAUniformFieldUnchanged)
{
    for (int type = 0; type < 8; ++type) {
        for (bool weighted : {false, true}) {
            CFluidCore core(nullptr);
            core.params.wrapMask = kAllSidesWrap;
            core.params.reflectionType = type;
            core.params.conservationQuality = 6;
            core.runFlags.Assign(RunFlag::kWallReflection, (type & 1) != 0);
            core.featureFlags.Assign(FeatureFlag::kNonUniformMass, weighted);
            const IntPoint size(6, 5, 7);
            LayGrid(core, size);
            for (int i = 0; i < int(core.CellCount()); ++i) {
                core.cells[i].vx = 0.3f;
                core.cells[i].vy = -1.7f;
                core.cells[i].vz = 2.9f;
                core.cells[i].T = 1.25f;
            }
            ASSERT_TRUE(core.AddSolidMark(IntPoint(3, 2, 3).LinearIndex(size)));
            Conserve(core, -1);
            for (int i = 0; i < int(core.CellCount()); ++i) {
                const CELL& c = core.cells[i];
                ASSERT_NEAR(c.vx, 0.3f, 1e-6f) << "type " << type << ", weighted " << weighted << ", cell " << i;
                ASSERT_NEAR(c.vy, -1.7f, 1e-6f) << "type " << type << ", weighted " << weighted << ", cell " << i;
                ASSERT_NEAR(c.vz, 2.9f, 1e-6f) << "type " << type << ", weighted " << weighted << ", cell " << i;
                ASSERT_EQ(c.T, 1.25f);
            }
        }
    }
}

struct SchemeCase {
    int type;
    int subMode;
    bool weighted;
    bool liquid;
    int wrapMask;
    // Two cells walled in by solids inside the grid: a sealed region.
    bool pocket = false;
};

// The solids that wall two cells in: a sealed region inside the grid. The
// first opens it onto the cells beside it.
const IntPoint kPocketWalls[] = {IntPoint(3, 1, 6), IntPoint(6, 1, 6), IntPoint(4, 0, 6), IntPoint(5, 0, 6),
                                 IntPoint(4, 2, 6), IntPoint(5, 2, 6), IntPoint(4, 1, 5), IntPoint(5, 1, 5),
                                 IntPoint(4, 1, 7), IntPoint(5, 1, 7)};

void SealPocket(CFluidCore& core)
{
    for (const IntPoint p : kPocketWalls)
        ASSERT_TRUE(core.AddSolidMark(p.LinearIndex(core.gridSize)));
}

void SeedScheme(CFluidCore& core, const SchemeCase& c)
{
    core.params.reflectionType = c.type;
    core.params.reflectionSubMode = c.subMode;
    core.params.liquidMode = c.liquid ? 1 : 0;
    core.params.wrapMask = c.wrapMask;
    core.params.conservationQuality = 5;
    core.params.gravityAxis = 2;
    core.params.fillLevel = 3.0f;
    core.state.cycle = 3;
    core.runFlags.Assign(RunFlag::kWallReflection, (c.type & 1) != 0);
    core.featureFlags.Assign(FeatureFlag::kNonUniformMass, c.weighted);
    const IntPoint size(7, 6, 9);
    LayGrid(core, size, 1u << GridChannel::kSmoke);
    SeedVelocities(core);
    float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
    for (int i = 0; i < int(core.CellCount()); ++i) {
        CELL& cell = core.cells[i];
        cell.T = c.liquid ? Pattern(i, 3) / 224.0f : 0.5f + Pattern(i, 3) / 100.0f;
        cell.volume = Pattern(i, 4) / 100.0f - 0.5f;
        cell.pressure = Pattern(i, 5) / 100.0f;
        smoke[i] = Pattern(i, 6);
    }
    for (const IntPoint p : {IntPoint(3, 3, 4), IntPoint(0, 2, 2), IntPoint(6, 5, 8), IntPoint(3, 4, 4)})
        ASSERT_TRUE(core.AddSolidMark(p.LinearIndex(size)));
    if (c.pocket)
        SealPocket(core);
}

TEST(Conservation, SameBitsForAnyThreadCount)
{
    const SchemeCase cases[] = {
        {0, 0, false, false, 0},           {1, 0, true, false, 0x09},
        {2, 0, false, false, 0x12},        {6, 0, true, false, 0},
        {3, 0, true, false, 0x24},         {4, 2, false, false, kAllSidesWrap},
        {5, 1, false, false, 0},           {7, 0, false, true, 0},
        {0, 0, true, true, kAllSidesWrap}, {1, 0, true, true, kAllSidesWrap},
        {0, 0, true, true, 0, true},       {1, 0, true, true, kAllSidesWrap, true},
    };
    for (const SchemeCase& c : cases) {
        CFluidCore alone(nullptr);
        SeedScheme(alone, c);
        Conserve(alone, -1);
        const float* smoke = alone.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
        for (int threads : {1, 3, 8}) {
            StageHost run;
            SeedScheme(*run.solver, c);
            run.solver->body = [](StageSolver& s, int t) { Conserve(s, t); };
            ASSERT_TRUE(run.Run(threads));
            const int n = int(alone.CellCount());
            EXPECT_EQ(std::memcmp(run.solver->cells, alone.cells, sizeof(CELL) * size_t(n)), 0)
                << "type " << c.type << ", " << threads << " threads";
            EXPECT_EQ(std::memcmp(run.solver->channels[CFluidCore::kStateSet][GridChannel::kSmoke], smoke,
                                  sizeof(float) * size_t(n)),
                      0)
                << "type " << c.type << ", " << threads << " threads";
        }
    }
}

// The pocket sealed after the first relaxation, or opened when it was sealed.
void ChangeThePocket(CFluidCore& core, const SchemeCase& c)
{
    if (c.pocket)
        core.RemoveSolidMark(kPocketWalls[0].LinearIndex(core.gridSize));
    else
        SealPocket(core);
}

// The relaxation labels its sealed regions again only when the solids
// changed: after the pocket is sealed or opened between two relaxations,
// every thread count gives the bits of labels made afresh. On the face
// scheme, as the central one relaxes solid cells too, which join the
// pocket to the cells around it.
TEST(Conservation, SealedRegionsFollowTheSolidsOnAnyThreadCount)
{
    const SchemeCase cases[] = {
        {1, 0, true, true, 0, false},
        {1, 0, true, true, 0, true},
        {1, 0, true, true, kAllSidesWrap, false},
        {1, 0, true, true, kAllSidesWrap, true},
    };
    for (const SchemeCase& c : cases) {
        CFluidCore afresh(nullptr);
        SeedScheme(afresh, c);
        Conserve(afresh, -1);
        ChangeThePocket(afresh, c);
        afresh.sealedRegions = CFluidCore::SealedRegions();
        Conserve(afresh, -1);
        for (int threads : {1, 3, 8}) {
            StageHost run;
            SeedScheme(*run.solver, c);
            run.solver->body = [&c](StageSolver& s, int t) {
                Conserve(s, t);
                if (StageBarrier(s, t))
                    return;
                if (t == 0)
                    ChangeThePocket(s, c);
                if (!StageBarrier(s, t))
                    Conserve(s, t);
            };
            ASSERT_TRUE(run.Run(threads));
            EXPECT_EQ(std::memcmp(run.solver->cells, afresh.cells, sizeof(CELL) * afresh.CellCount()), 0)
                << "wrap " << c.wrapMask << ", pocket " << c.pocket << ", " << threads << " threads";
        }
    }
}

// The stage weighs by the inverse mixture density and turns the weights back
// into fractions; with a liquid as dense as air there is nothing to weigh.
TEST(Conservation, LiquidFractionsSurviveTheStage)
{
    for (float density : {1.0f, 1000.0f}) {
        CFluidCore core(nullptr);
        core.params.liquidMode = 1;
        core.params.liquidDensity = density;
        core.params.wrapMask = kAllSidesWrap;
        core.params.conservationQuality = 6;
        core.featureFlags.Set(FeatureFlag::kNonUniformMass);
        LayGrid(core, IntPoint(6, 5, 4));
        SeedVelocities(core);
        for (int i = 0; i < int(core.CellCount()); ++i)
            core.cells[i].T = i % 5 == 0 ? 0.0f : i % 7 == 0 ? 1.0f : Pattern(i, 3) / 224.0f;
        const std::vector<CELL> before(core.cells, core.cells + core.CellCount());
        Conserve(core, -1);
        EXPECT_EQ(core.params.reflectionSubMode, 2);
        for (size_t i = 0; i < before.size(); ++i) {
            const CELL& c = core.cells[i];
            ASSERT_TRUE(std::isfinite(c.vx) && std::isfinite(c.vy) && std::isfinite(c.vz) && std::isfinite(c.pressure))
                << "density " << density << ", cell " << i;
            if (density == 1.0f)
                ASSERT_EQ(c.T, before[i].T) << "cell " << i;
            else
                ASSERT_NEAR(c.T, before[i].T, 1e-5f) << "cell " << i;
        }
    }
}

// A closed box of 4 x 4 x 12 cells inside its solid walls, the lower half
// liquid, the upper air, relaxed on face velocities; with a margin, the
// walls stand that many cells of air inside a grid of open borders.
struct LiquidBox {
    explicit LiquidBox(int margin = 0)
    {
        core.params.liquidMode = 1;
        core.params.liquidDensity = 1000.0f;
        core.params.reflectionType = 1;
        core.runFlags.Set(RunFlag::kWallReflection);
        core.featureFlags.Set(FeatureFlag::kNonUniformMass);
        core.dt = 0.01f;
        // 1 cell/s over a step of cells of 1 m.
        core.params.gravity[2] = -100.0f;
        const IntPoint box(6, 6, 14);
        const IntPoint n(box.x + 2 * margin, box.y + 2 * margin, box.z + 2 * margin);
        LayGrid(core, n);
        for (int i = 0; i < int(core.CellCount()); ++i) {
            const IntPoint g = CellFromIndex(i, n);
            const IntPoint p(g.x - margin, g.y - margin, g.z - margin);
            const bool inBox = p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < box.x && p.y < box.y && p.z < box.z;
            if (!inBox)
                core.cells[i].T = 0.0f;
            else if (p.x == 0 || p.y == 0 || p.z == 0 || p.x == box.x - 1 || p.y == box.y - 1 || p.z == box.z - 1)
                core.AddSolidMark(i);
            else
                core.cells[i].T = p.z <= 6 ? 1.0f : 0.0f;
        }
    }

    // A step's gravity as the buoyancy stage gives it, on the liquid and
    // none on the air, then the stage with at most sweeps sweeps.
    void Step(int sweeps)
    {
        for (int i = 0; i < int(core.CellCount()); ++i)
            if (!core.cells[i].IsSolid())
                core.cells[i].vz -= 1.0f - 1.0f / MixtureDensity(1000.0f, core.cells[i].T);
        core.params.conservationQuality = sweeps;
        Conserve(core, -1);
    }

    // The largest velocity component of the liquid's cells.
    float LiquidSpeed() const
    {
        float largest = 0.0f;
        for (int i = 0; i < int(core.CellCount()); ++i) {
            const CELL& c = core.cells[i];
            if (!c.IsSolid() && c.T >= 0.5f)
                largest = std::max({largest, std::fabs(c.vx), std::fabs(c.vy), std::fabs(c.vz)});
        }
        return largest;
    }

    CFluidCore core{nullptr};
};

// The pressure a liquid at rest built in one step takes back the next
// step's gravity before any sweep; without it two sweeps leave the liquid
// falling. The relaxation stops where the residual is within its tolerance,
// so a higher sweep cap changes nothing then.
TEST(Conservation, ALiquidsKeptPressureHoldsItAtRest)
{
    LiquidBox kept, fresh, capped, uncapped;
    for (LiquidBox* box : {&kept, &fresh, &capped, &uncapped})
        box->Step(2000);
    EXPECT_LT(LargestSpeedComponent(kept.core), 0.01f);
    for (int i = 0; i < int(fresh.core.CellCount()); ++i)
        fresh.core.cells[i].pressure = 0.0f;
    kept.Step(2);
    fresh.Step(2);
    std::printf("after two sweeps: the liquid at %g cells/s kept, %g fresh; all cells %g kept\n", kept.LiquidSpeed(),
                fresh.LiquidSpeed(), LargestSpeedComponent(kept.core));
    EXPECT_LT(kept.LiquidSpeed(), 0.02f);
    EXPECT_GT(fresh.LiquidSpeed(), 0.2f);
    capped.Step(200);
    uncapped.Step(2000);
    for (int i = 0; i < int(capped.core.CellCount()); ++i)
        ASSERT_EQ(std::memcmp(&capped.core.cells[i], &uncapped.core.cells[i], sizeof(CELL)), 0) << "cell " << i;
}

// The mean kept pressure of the box's open cells.
double MeanPressure(const CFluidCore& core)
{
    double sum = 0.0;
    int cells = 0;
    for (int i = 0; i < int(core.CellCount()); ++i) {
        if (!core.cells[i].IsSolid()) {
            sum += core.cells[i].pressure;
            ++cells;
        }
    }
    return sum / cells;
}

// An overfull liquid cell in the closed box asks for an expansion that no
// pressure can make, as the walls hold the air in: what one face takes from
// a cell it gives the next. The stage spreads that share over every cell
// and converges on the rest, so it stops before its cap, and the pressure
// does not climb from step to step.
void ExpectTheUnreachableExpansionLeavesTheRestToConverge(int margin)
{
    LiquidBox capped(margin), uncapped(margin);
    const int overfull = IntPoint(3 + margin, 3 + margin, 3 + margin).LinearIndex(capped.core.gridSize);
    double before = 0.0;
    for (int step = 0; step < 6; ++step) {
        for (LiquidBox* box : {&capped, &uncapped})
            box->core.cells[overfull].volume = 0.2f / box->core.dt;
        capped.Step(200);
        uncapped.Step(2000);
        for (int i = 0; i < int(capped.core.CellCount()); ++i)
            ASSERT_EQ(std::memcmp(&capped.core.cells[i], &uncapped.core.cells[i], sizeof(CELL)), 0)
                << "step " << step << ", cell " << i;
        const double mean = MeanPressure(capped.core);
        std::printf("step %d: mean pressure %g\n", step, mean);
        if (step > 2) {
            EXPECT_NEAR(mean, before, 0.01 * std::fabs(before)) << "step " << step;
        }
        before = mean;
    }
}

TEST(Conservation, AClosedBoxsUnreachableExpansionLeavesTheRestToConverge)
{
    ExpectTheUnreachableExpansionLeavesTheRestToConverge(0);
}

// The same box sealed by its walls inside a grid that opens elsewhere: its
// own remainder is as far beyond the sweeps as the closed grid's.
TEST(Conservation, ASealedBoxInAnOpenGridLeavesTheRestToConverge)
{
    ExpectTheUnreachableExpansionLeavesTheRestToConverge(2);
}

struct InflowCase {
    bool liquid;
    float vx;
    float fillLevel;
    float expectedT;
    float expectedSmoke;
    float expectedVx;
};

// A uniform field along x stays divergence-free, so only the border pass
// touches the cell in the middle of the -x face.
TEST(Conservation, OpenBorderInflowRelaxesTowardsTheAmbient)
{
    const InflowCase cases[] = {
        {false, 0.0f, 0.0f, 1.9f, 0.0f, 0.0f},    // inflow: smoke cleared, T 10 % of the way to 1
        {false, -1.0f, 0.0f, 2.0f, 8.0f, -1.0f},  // outflow: left alone
        {true, 0.0f, -1.0f, 0.0f, 0.8f, 0.0f},    // no initial fill: inflow is air
        {true, 0.0f, 10.0f, 1.0f, 0.8f, 0.0f},    // below the fill level: liquid
    };
    for (const InflowCase& c : cases) {
        CFluidCore core(nullptr);
        core.params.liquidMode = c.liquid ? 1 : 0;
        core.params.fillLevel = c.fillLevel;
        core.params.gravityAxis = 2;
        core.params.conservationQuality = 2;
        const IntPoint size(4, 3, 3);
        LayGrid(core, size, 1u << GridChannel::kSmoke);
        float* smoke = core.channels[CFluidCore::kStateSet][GridChannel::kSmoke];
        for (int i = 0; i < int(core.CellCount()); ++i) {
            core.cells[i].vx = c.vx;
            core.cells[i].T = c.liquid ? 1.0f : 2.0f;
            smoke[i] = 8.0f;
        }
        Conserve(core, -1);
        const int cell = IntPoint(0, 1, 1).LinearIndex(size);
        EXPECT_NEAR(core.cells[cell].T, c.expectedT, 1e-6f) << "vx " << c.vx << ", liquid " << c.liquid;
        EXPECT_FLOAT_EQ(smoke[cell], c.expectedSmoke) << "vx " << c.vx << ", liquid " << c.liquid;
        EXPECT_FLOAT_EQ(core.cells[cell].vx, c.expectedVx) << "vx " << c.vx << ", liquid " << c.liquid;
    }
}

// A uniform field towards +x, +y, +z inflows at the three low faces and
// outflows at the high ones. A cell takes one relaxation per low face it
// lies on, each seeing what the one before left: T goes 10 % of the way to
// the ambient and the velocity halves, once on a face, twice on an edge,
// three times at the corner. Every thread count, whose ranges end inside
// border rows, does the same.
TEST(Conservation, OpenBorderCellsRelaxOncePerInflowSide)
{
    struct Case {
        IntPoint p;
        int inflowSides;
    };
    const Case cases[] = {
        {IntPoint(0, 0, 0), 3}, {IntPoint(0, 0, 2), 2}, {IntPoint(2, 0, 0), 2}, {IntPoint(0, 2, 3), 1},
        {IntPoint(2, 2, 0), 1}, {IntPoint(4, 3, 3), 0}, {IntPoint(2, 2, 2), 0}, {IntPoint(4, 0, 3), 1},
    };
    const IntPoint size(5, 4, 4);
    const auto seed = [&](CFluidCore& core) {
        core.params.conservationQuality = 2;
        LayGrid(core, size);
        for (int i = 0; i < int(core.CellCount()); ++i) {
            CELL& c = core.cells[i];
            c.vx = c.vy = c.vz = 0.5f;
            c.T = 2.0f;
        }
    };
    for (int threads : {0, 1, 3, 8}) {
        StageHost run;
        CFluidCore alone(nullptr);
        CFluidCore& core = threads == 0 ? alone : *run.solver;
        seed(core);
        if (threads == 0) {
            Conserve(core, -1);
        } else {
            run.solver->body = [](StageSolver& s, int t) { Conserve(s, t); };
            ASSERT_TRUE(run.Run(threads));
        }
        for (const Case& c : cases) {
            const CELL& cell = core.cells[c.p.LinearIndex(size)];
            float t = 2.0f, v = 0.5f;
            for (int k = 0; k < c.inflowSides; ++k) {
                t += (1.0f - t) * 0.1f;
                v *= 0.5f;
            }
            SCOPED_TRACE(testing::Message() << threads << " threads, cell " << c.p.x << " " << c.p.y << " " << c.p.z);
            EXPECT_EQ(cell.T, t);
            EXPECT_EQ(cell.vx, v);
            EXPECT_EQ(cell.vz, v);
        }
    }
}

}  // namespace
