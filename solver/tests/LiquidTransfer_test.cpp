#include "solver/stages/LiquidTransfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/cache/SolverFlags.h"
#include "solver/AdvectionType.h"
#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;
using GlimraUtils::Vector;

// A liquid-mode grid with its momentum array, the air's share zeroed.
struct TransferGrid {
    explicit TransferGrid(const IntPoint& size) : core(nullptr)
    {
        core.params.liquidMode = 1;
        core.dt = 0.04f;
        LayGrid(core, size);
        momentum.assign(size_t(3 * core.CellCount()), 0.0f);
    }

    CELL& At(int x, int y, int z) { return core.cells[Index(x, y, z)]; }
    int Index(int x, int y, int z) const { return IntPoint(x, y, z).LinearIndex(core.gridSize); }

    // The pass as the stage runs it: normals from the gradient, work values
    // cleared, every cell transferred once.
    void Pass()
    {
        for (int c = 0; c < core.CellCount(); ++c) {
            CELL& cell = core.cells[c];
            cell.frameT = 0.0f;
            if (core.params.strongSurface == 0 && !cell.IsSolid()) {
                const Vector g = LiquidGradient(core, c);
                cell.frameVx = g.x;
                cell.frameVy = g.y;
                cell.frameVz = g.z;
            }
        }
        const LiquidTransfer transfer(core, momentum.data());
        for (int c = 0; c < core.CellCount(); ++c)
            transfer.Transfer(c, CellFromIndex(c, core.gridSize));
    }

    double Liquid(bool after) const
    {
        double sum = 0.0;
        for (int c = 0; c < core.CellCount(); ++c)
            if (!core.cells[c].IsSolid())
                sum += after ? core.cells[c].frameT : core.cells[c].T;
        return sum;
    }

    CFluidCore core;
    std::vector<float> momentum;
};

// A thin cell whose neighbours are all thin joins the wettest open one that
// holds more than itself, or stays; a solid neighbour never takes it.
TEST(LiquidTransfer, IsolatedThinLiquidJoinsItsWettestNeighbourOrStays)
{
    struct Case {
        const char* what;
        float east, south;            // L at (3, 2, 2) and (2, 1, 2); < 0: solid
        float here, atEast, atSouth;  // work values after the pass
    };
    const Case cases[] = {
        {"dry around", 0.0f, 0.0f, 0.04f, 0.0f, 0.0f},
        {"wetter east", 0.045f, 0.02f, 0.02f, 0.085f, 0.0f},
        {"drier neighbours join it", 0.03f, 0.02f, 0.09f, 0.0f, 0.0f},
        {"equals stay apart", 0.04f, 0.0f, 0.04f, 0.04f, 0.0f},
        {"solid east", -1.0f, 0.045f, 0.0f, 0.0f, 0.085f},
    };
    for (const Case& c : cases) {
        TransferGrid g(IntPoint(5, 5, 5));
        g.At(2, 2, 2).T = 0.04f;
        if (c.east < 0.0f)
            g.core.AddSolidMark(g.Index(3, 2, 2));
        else
            g.At(3, 2, 2).T = c.east;
        g.At(2, 1, 2).T = c.south;
        g.Pass();
        EXPECT_NEAR(g.At(2, 2, 2).frameT, c.here, 1e-6) << c.what;
        if (c.east >= 0.0f) {
            EXPECT_NEAR(g.At(3, 2, 2).frameT, c.atEast, 1e-6) << c.what;
        }
        EXPECT_NEAR(g.At(2, 1, 2).frameT, c.atSouth, 1e-6) << c.what;
        EXPECT_NEAR(g.Liquid(true), g.Liquid(false), 1e-6) << c.what;
    }
    // Beside a cell that is not thin, the liquid takes the usual way.
    TransferGrid g(IntPoint(5, 5, 5));
    g.At(2, 2, 2).T = 0.04f;
    g.At(3, 2, 2).T = 0.05f;
    g.Pass();
    EXPECT_NEAR(g.Liquid(true), 0.09, 1e-6);
}

TEST(LiquidTransfer, LiquidBesideASolidStaysUnlessOverfull)
{
    for (float l : {0.3f, 1.4f}) {
        TransferGrid g(IntPoint(5, 5, 5));
        g.core.AddSolidMark(g.Index(1, 2, 2));
        g.At(2, 2, 2).T = l;
        g.At(2, 3, 2).T = 0.2f;
        g.Pass();
        if (l < 1.0f)
            EXPECT_FLOAT_EQ(g.At(2, 2, 2).frameT, l);
        else
            EXPECT_LT(g.At(2, 2, 2).frameT, l);
        EXPECT_NEAR(g.Liquid(true), g.Liquid(false), 1e-5);
    }
}

TEST(LiquidTransfer, FaceDiagonalSplatLeavesTheCornersAcrossZEmpty)
{
    TransferGrid g(IntPoint(5, 5, 5));
    g.At(2, 2, 2).T = 0.5f;
    const LiquidTransfer transfer(g.core, g.momentum.data());
    transfer.Splat(g.Index(2, 2, 2), Vector(0.3f, -0.4f, 0.0f), 1.0f);
    for (int z : {1, 3})
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(g.At(x, y, z).frameT, 0.0f);
    EXPECT_NEAR(g.At(2, 2, 2).frameT, 0.5f * 0.7f * 0.6f, 1e-6);
    EXPECT_NEAR(g.At(3, 1, 2).frameT, 0.5f * 0.3f * 0.4f, 1e-6);
}

TEST(LiquidTransfer, StrongSurfaceKeepsAUniformBlock)
{
    TransferGrid g(IntPoint(4, 4, 4));
    g.core.params.strongSurface = 1;
    for (int c = 0; c < g.core.CellCount(); ++c)
        g.core.cells[c].T = 0.8f;
    g.Pass();
    for (int c = 0; c < g.core.CellCount(); ++c)
        EXPECT_FLOAT_EQ(g.core.cells[c].frameT, 0.8f);
}

TEST(LiquidTransfer, DrySolidWetnessDecaysExponentially)
{
    TransferGrid g(IntPoint(3, 3, 3));
    g.core.featureFlags.Set(FeatureFlag::kWetting);
    g.core.params.drying = 0.5f;
    const int solid = g.Index(1, 1, 1);
    g.core.AddSolidMark(solid);
    g.core.cells[solid].T = 0.6f;
    g.Pass();
    EXPECT_NEAR(g.core.cells[solid].frameT, 0.6f * std::exp(-0.04f / 0.501f), 1e-6);
    // Liquid beside it wets it at once.
    g.At(0, 1, 1).T = 0.9f;
    g.Pass();
    EXPECT_FLOAT_EQ(g.core.cells[solid].frameT, 0.9f);
}

// A random field with thin, overfull and empty cells and solids, over
// forward-transfer so that overfull corners split sideways: a pass keeps the
// liquid of the non-solid cells, isolated thin cells included, and the
// momentum it carries.
TEST(LiquidTransfer, APassKeepsTheLiquidOfEveryBranch)
{
    for (int strong : {0, 1}) {
        TransferGrid g(IntPoint(9, 8, 7));
        g.core.params.strongSurface = strong;
        g.core.params.advectionType = AdvectionType::kForwardTransfer;
        g.core.featureFlags.Set(FeatureFlag::kWetting);
        for (int c = 0; c < g.core.CellCount(); ++c) {
            const float u = Pattern(c, strong) / 223.0f;
            CELL& cell = g.core.cells[c];
            cell.T = u < 0.2f ? 0.0f : u < 0.25f ? 0.03f : u < 0.8f ? (u - 0.25f) * 1.8f : 1.0f + (u - 0.8f) * 3.0f;
            // v holds the liquid's momentum: none without liquid.
            cell.vx = cell.T > 0.0f ? Pattern(c, 7) / 223.0f - 0.5f : 0.0f;
        }
        for (int c = 0; c < g.core.CellCount(); c += 23)
            g.core.AddSolidMark(c);
        int isolated = 0;
        double momentumBefore = 0.0;
        for (int c = 0; c < g.core.CellCount(); ++c) {
            const CELL& cell = g.core.cells[c];
            if (cell.IsSolid())
                continue;
            momentumBefore += cell.vx;
            bool wet = false;
            for (int side = 0; side < 6; ++side)
                wet |= g.core.cells[g.core.Neighbour(c, side)].T >= 0.05f;
            isolated += cell.T > 0.0f && cell.T < 0.05f && !wet ? 1 : 0;
        }
        ASSERT_GT(isolated, 0);
        g.Pass();
        EXPECT_NEAR(g.Liquid(true), g.Liquid(false), 2e-4) << "strong surface " << strong;
        double momentumAfter = 0.0;
        for (int c = 0; c < g.core.CellCount(); ++c)
            momentumAfter += g.momentum[size_t(3 * c)];
        EXPECT_NEAR(momentumAfter, momentumBefore, 2e-4);
    }
}

}  // namespace
