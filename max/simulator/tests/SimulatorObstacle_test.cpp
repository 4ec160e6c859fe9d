// Another simulator as an obstacle: its frame's surface stands in the grid
// as a solid body whose velocity is the frame's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/VisualData.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/scene/RigidBody.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "solver/FluidCore.h"
#include "solver/bodies/RigidBody.h"

namespace {

using Body = CSimulator::NodeExtender::RigidBody;
using GlimraUtils::Vector;

constexpr int kFrameCells = 32;
constexpr float kFrameVelocity = 2.0f;  // cells of the frame per second, along x
constexpr float kBallCells = 8.0f;      // the ball's radius in cells of the running grid

double BallVolume(double r)
{
    return 4.0 / 3.0 * M_PI * r * r * r;
}

class SimulatorObstacle : public SimulatorFixture {
protected:
    // The running simulator comes first, so its bodies go before it.
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        runner = NewSimulator(L"Runner");
        sim = &runner->GetNodeExtender().Sim();
    }
    // The ball simulator's frame 0: a ball of smoke over its grid box,
    // moving along x, shown through its surface at smoke 0.5.
    void MakeBall()
    {
        ball = NewSimulator(L"Ball", &ballNode);
        ball->GetGridBox(0, &box);
        const Point3 size = box.pmax - box.pmin;
        cellsPerUnit = float(kFrameCells) / std::max({size.x, size.y, size.z});
        centre = (box.pmin + box.pmax) * 0.5f;
        radius = 0.4f * std::min({size.x, size.y, size.z});
        CFluidCore source(nullptr);
        source.SetGridSize(kFrameCells, kFrameCells, kFrameCells, GridChannel::Bit(GridChannel::kSmoke));
        const Vector centreCells((centre.x - box.pmin.x) * cellsPerUnit, (centre.y - box.pmin.y) * cellsPerUnit,
                                 (centre.z - box.pmin.z) * cellsPerUnit);
        for (int i = 0; i < int(source.CellCount()); ++i) {
            const Vector d = CellFromIndex(i, source.gridSize).ToVector() - centreCells;
            const float smoke = d.Length() < radius * cellsPerUnit ? 1.0f : 0.0f;
            source.SetCellValue(i, GridChannel::kSmoke, &smoke);
            source.cells[i].vx = kFrameVelocity;
        }
        const int mask = int(GridChannel::Bit(GridChannel::kSmoke) | GridChannel::kVelocityBits);
        source.stepFlags.Set(StepFlag::kFrameIsState);  // the cells are the frame
        IFluidCore::VisualData frame;
        ASSERT_TRUE(frame.Fill(&source, 20, mask, -1, 0.0f));
        frame.gridTransform = GlimraUtils::Transform(
            GlimraUtils::Matrix(Vector(cellsPerUnit, 0, 0), Vector(0, cellsPerUnit, 0), Vector(0, 0, cellsPerUnit)),
            Vector(-box.pmin.x, -box.pmin.y, -box.pmin.z) * cellsPerUnit);
        const std::string prefix = (folder / "ball").string();
        ASSERT_TRUE(frame.Write((prefix + "_0.ylk").c_str(), mask));
        IParamBlock2* rend = ball->RendPB();
        rend->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
        rend->SetValue(rendpb::sarg, 0, 2);
        rend->SetValue(rendpb::surflevel, 0, 0.5f);
    }

    // The running simulator's grid: cells of a size that makes the ball
    // kBallCells cells wide, one cell of room around the ball's box.
    void MakeRun()
    {
        cellSize = radius / kBallCells;
        const Point3 size = box.pmax - box.pmin;
        const int n = int(std::ceil(std::max({size.x, size.y, size.z}) / cellSize)) + 2;
        solver.SetGridSize(n, n, n, 0);
        solver.dt = 0.1f;
        Matrix3 gridToWorld;
        gridToWorld.SetScale(Point3(cellSize, cellSize, cellSize));
        gridToWorld.SetTrans(box.pmin - Point3(cellSize, cellSize, cellSize));
        sim->solver = &solver;
        sim->gridToWorld = gridToWorld;
        sim->worldToGrid = Inverse(gridToWorld);
        sim->worldToSimulator = Matrix3();
        sim->objectToGrid = sim->worldToGrid;
    }
    void TearDown() override
    {
        for (int i = 0; i < solver.rigidBodies.Count(); ++i)
            solver.rigidBodies[i]->flags |= CFluidCore::RigidBody::kRemovalRequested;
        if (sim)
            sim->solver = nullptr;
        SimulatorFixture::TearDown();
    }

    CSimulator* ball = nullptr;
    INode* ballNode = nullptr;
    CSimulator* runner = nullptr;
    CSimulator::NodeExtender::SimData* sim = nullptr;
    CFluidCore solver{nullptr};
    Box3 box;
    Point3 centre;
    float radius = 0, cellsPerUnit = 0, cellSize = 0;
};

TEST_F(SimulatorObstacle, TheBallOfAFrameIsSolidAndMovesWithTheFrame)
{
    MakeBall();
    MakeRun();
    ASSERT_NE(ball->GetNodeExtender().LoadFrame(0), 0) << "the viewport shows the frame";
    sim->ProceedObstacle(0, ballNode, ballNode->GetObjectRef());
    Body* body = Body::FindForNode(&runner->GetNodeExtender(), ballNode);
    ASSERT_NE(body, nullptr);
    solver.ProcessRigidBodies();

    int solid = 0;
    for (int i = 0; i < int(solver.CellCount()); ++i)
        solid += solver.cells[i].IsSolid() ? 1 : 0;
    EXPECT_GE(solid, BallVolume(kBallCells - 1.0));
    EXPECT_LE(solid, BallVolume(kBallCells + 1.0));

    const Point3 at = centre * sim->worldToGrid;
    SourceSample sample{};
    sample.mask = GridChannel::kVelocityBits;
    body->Sample(IntPoint(int(at.x), int(at.y), int(at.z)), sample);
    // Frame cells per second to the running grid's: through the world.
    const float expected = kFrameVelocity / cellsPerUnit / cellSize;
    EXPECT_NEAR(sample.values[GridChannel::kVelocityX], expected, expected * 1e-3f);
    EXPECT_NEAR(sample.values[GridChannel::kVelocityY], 0.0f, expected * 1e-3f);
    EXPECT_EQ(sample.mask, GridChannel::kVelocityBits) << "a solid body carries its velocity";
}

}  // namespace
