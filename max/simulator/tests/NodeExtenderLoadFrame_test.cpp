/*
 * Checks what LoadFrame reports and which state it touches when the time, the node, the input or
 * the blend mode changes. MakeScene writes two small frame files and points the render input at
 * them; each test then calls LoadFrame and compares its result with the player's current frame,
 * the load stamp and the simulator's mesh state. The calls build on each other, since the answer
 * depends on the frame already shown.
 */
#include <string>

#include "foundation/cache/VisualData.h"
#include "max/simulator/tests/SimulatorFixture.h"

namespace {

class LoadFrameTest : public SimulatorFixture {
protected:
    // Frames 0 and 1 of the sequence "sim", without velocity, shown through
    // the render input.
    void MakeScene()
    {
        simulator = NewSimulator(L"Sim01");
        const std::string prefix = (folder / "sim").string();
        for (int n = 0; n < 2; ++n) {
            IFluidCore::VisualData frame;
            frame.gridSize = IntPoint{4, 4, 4};
            frame.gridTransform = GlimraUtils::Transform(1);
            frame.time = n * Interface::GetTicksPerFrame();
            ASSERT_TRUE(frame.Write((prefix + "_" + std::to_string(n) + ".ylk").c_str(), 0));
        }
        // The input is the path without number or extension; the files are sim_0.ylk and
        // sim_1.ylk.
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
    }
    CSimulator::NodeExtender& Extender() { return simulator->GetNodeExtender(); }

    CSimulator* simulator = nullptr;
};

TEST_F(LoadFrameTest, ANewFrameIsStampedOnceAndTheSameTimeAgainChangesNothing)
{
    MakeScene();
    const int tpf = Interface::GetTicksPerFrame();
    // These three values are made stale on purpose, so that the checks after the load can see them
    // being reset.
    simulator->flags |= CSimulator::kFlagMeshValid;
    simulator->lastMeshTime = 0;
    Extender().blendSource = 1;

    EXPECT_EQ(Extender().LoadFrame(0), FramePlayer::kNewFrameShown);
    ASSERT_NE(Extender().player.current, nullptr);
    EXPECT_EQ(Extender().blendSource, -1);
    EXPECT_EQ(simulator->lastMeshTime, TIME_NegInfinity) << "the mesh is built again";
    EXPECT_EQ(simulator->flags & CSimulator::kFlagMeshValid, 0u);
    const int64_t first = Extender().frameLoadStamp;
    EXPECT_NE(first, 0);

    // The first load set this to TIME_NegInfinity, so it is put back to 0 to tell whether the
    // second call touches it.
    simulator->lastMeshTime = 0;
    EXPECT_EQ(Extender().LoadFrame(0), FramePlayer::kAlreadyShown);
    EXPECT_EQ(Extender().frameLoadStamp, first) << "the preview keeps its volume";
    EXPECT_EQ(simulator->lastMeshTime, 0);

    EXPECT_EQ(Extender().LoadFrame(tpf), FramePlayer::kNewFrameShown);
    EXPECT_GT(Extender().frameLoadStamp, first);
}

TEST_F(LoadFrameTest, NothingIsShownWithoutANodeOrWithoutAFrame)
{
    MakeScene();
    ASSERT_EQ(Extender().LoadFrame(0), FramePlayer::kNewFrameShown);
    // The load above left a current frame, so the null below is the work of the failing call. The
    // node is restored afterwards so that the absent input alone causes the second failure.
    INode* node = Extender().node;
    Extender().node = nullptr;
    EXPECT_EQ(Extender().LoadFrame(0), FramePlayer::kNothingShown);
    EXPECT_EQ(Extender().player.current, nullptr);
    Extender().node = node;

    simulator->RendPB()->SetValue(rendpb::rendinput, 0, (folder / "absent").wstring());
    // Read after the node case, so it isolates the absent input: a load that shows nothing must
    // not advance the stamp.
    const int64_t stamp = Extender().frameLoadStamp;
    EXPECT_EQ(Extender().LoadFrame(0), FramePlayer::kNothingShown);
    EXPECT_EQ(Extender().player.current, nullptr);
    EXPECT_EQ(Extender().frameLoadStamp, stamp);
}

TEST_F(LoadFrameTest, BetweenFramesAVelocityBlendWithoutVelocityShowsTheBaseFrame)
{
    MakeScene();
    const int tpf = Interface::GetTicksPerFrame();
    EXPECT_EQ(Extender().LoadFrame(tpf / 2), FramePlayer::kNewFrameShown) << "interpolated";

    simulator->RendPB()->SetValue(rendpb::frmblend, 0, 1);
    simulator->flags |= CSimulator::kFlagMeshValid;
    // All the times here lie between frame 0 and frame 1. With 160 ticks a frame they are 80, 40
    // and 53, so frame 0 is the base for the last two calls. The first reports the base unblended
    // and the second reports it kept, yet the stamp still rises.
    EXPECT_EQ(Extender().LoadFrame(tpf / 4), FramePlayer::kBaseUnblended);
    EXPECT_NE(Extender().player.current, nullptr);
    EXPECT_NE(simulator->flags & CSimulator::kFlagMeshValid, 0u) << "only a complete new frame clears it";
    const int64_t stamp = Extender().frameLoadStamp;
    EXPECT_EQ(Extender().LoadFrame(tpf / 3), FramePlayer::kBaseKept);
    EXPECT_GT(Extender().frameLoadStamp, stamp);
}

}  // namespace
