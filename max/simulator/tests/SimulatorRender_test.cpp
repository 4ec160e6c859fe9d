/*
 * Brackets a render with RenderBegin and RenderEnd and looks at what the pair leaves behind in the
 * simulator's flags, the extender's frameTime and the worker's pause count. A second argument of 1
 * to RenderBegin is the material editor's case, 0 a real render. The worker lives on the test's
 * stack and is lent to the extender by raw pointer, so a test that lends one takes it back before
 * it returns.
 */
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "solver/FluidSimW.h"

namespace {

using SimulatorRenderTest = SimulatorFixture;

// A worker without threads keeps its pause count, which is all a render
// changes of a run.
TEST_F(SimulatorRenderTest, ARenderPausesTheRunForItsLengthAndTheMaterialEditorsDoesNot)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    CFluidSimW worker;
    extender.worker = &worker;
    // Starting at 0 makes the reset to TIME_NegInfinity visible after RenderBegin; frameTime
    // starts at 0 to show the opposite, that it is left alone.
    simulator->lastMeshTime = 0;
    extender.frameTime = 0;

    EXPECT_EQ(simulator->RenderBegin(0, 1), 1);
    EXPECT_EQ(worker.PauseCount(), 0) << "the material editor";
    EXPECT_NE(simulator->flags & CSimulator::kFlagMaterialEditor, 0u);
    EXPECT_EQ(simulator->lastMeshTime, TIME_NegInfinity);
    EXPECT_EQ(extender.frameTime, 0) << "the shown frame stays";
    EXPECT_EQ(simulator->RenderEnd(0), 1);
    EXPECT_EQ(worker.PauseCount(), 0);
    EXPECT_EQ(simulator->flags & (CSimulator::kFlagRendering | CSimulator::kFlagMaterialEditor), 0u);

    EXPECT_EQ(simulator->RenderBegin(0, 0), 1);
    EXPECT_EQ(worker.PauseCount(), 1);
    EXPECT_NE(simulator->flags & CSimulator::kFlagRendering, 0u);
    EXPECT_EQ(simulator->flags & CSimulator::kFlagMaterialEditor, 0u);
    EXPECT_EQ(simulator->RenderEnd(0), 1);
    EXPECT_EQ(worker.PauseCount(), 0);
    EXPECT_EQ(simulator->flags & CSimulator::kFlagRendering, 0u);
    extender.worker = nullptr;
}

TEST_F(SimulatorRenderTest, TheUsersPauseOutlivesARenderAndAnUnpairedEndResumesNothing)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    CFluidSimW worker;

    // The run starts while the render is on: that render paused nothing.
    simulator->RenderBegin(0, 0);
    // Set between begin and end, so this RenderEnd meets a worker that its RenderBegin did not
    // pause. The count has to stay at 1 instead of falling to 0.
    extender.worker = &worker;
    worker.Pause();
    simulator->RenderEnd(0);
    EXPECT_EQ(worker.PauseCount(), 1);

    simulator->RenderBegin(0, 0);
    EXPECT_EQ(worker.PauseCount(), 2);
    simulator->RenderEnd(0);
    EXPECT_EQ(worker.PauseCount(), 1) << "the user's pause";
    // No RenderBegin precedes this end, so it has no pause of its own to give back.
    simulator->RenderEnd(0);
    EXPECT_EQ(worker.PauseCount(), 1);
    extender.worker = nullptr;
}

TEST_F(SimulatorRenderTest, ARenderShowsTheFrameOfItsTimeOnlyForAShownRenderableNode)
{
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &node);
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    // The same time is rendered twice and only this switch differs, so it alone decides whether
    // frameTime becomes 2400.
    node->SetRenderable(0);
    simulator->RenderBegin(2400, 0);
    EXPECT_EQ(extender.frameTime, TIME_NegInfinity) << "not loaded";
    simulator->RenderEnd(2400);
    node->SetRenderable(1);
    simulator->RenderBegin(2400, 0);
    EXPECT_EQ(extender.frameTime, 2400);
    simulator->RenderEnd(2400);
}

}  // namespace
