/*
 * Checks how a foam uses a simulator as its liquid: which particles the water filters keep, and
 * when picking a particle system offers its simulator. The fixture writes a small frame whose
 * liquid value equals the cell height and points a simulator at it, so a particle's height
 * foretells its sample. The first test collects particles through BeginFrame and compares the
 * heights that remain. The second sets the system parameter and looks at the message box and at
 * the parameters it leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/framework/ProgressWindow.h"
#include "max/objects/Foam.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

using P = Foam::Param;
const IntPoint kSize{8, 8, 8};
// The level equals the value of a whole cell layer, so the particle at height 3 tests the boundary
// itself.
constexpr float kSurfaceLevel = 3.0f;

// Still particles at given places, all alive.
class StillParticles : public SimpleParticle {
public:
    explicit StillParticles(std::vector<Point3> at)
    {
        parts.points = std::move(at);
        parts.size = 0.2f;
    }
    void UpdateParticles(TimeValue, INode*) override
    {
        // The ages must match the points in number, and they are filled here because the points
        // come from the constructor.
        parts.ages.assign(parts.points.size(), 0);
        valid = 1;
    }
};

// A liquid simulator whose liquid rises with the cells' height: cell
// (i, j, k) holds k, and its node stands at (10, 0, 0).
class FoamLiquidTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        // The base class comes first, since the folder and the simulator below rest on its set-up.
        SimulatorFixture::SetUp();
        const std::string prefix = (folder / "liquid").string();
        simulator = NewSimulatorReading(prefix, &simulatorNode);
        simulator->RendPB()->SetValue(rendpb::surflevel, 0, kSurfaceLevel);
        IFluidCore::VisualData frame;
        frame.gridSize = kSize;
        frame.gridTransform.MakeIdentity();
        frame.frameDuration = 0.04f;
        std::vector<float> liquid;
        // x runs fastest and z slowest: cell (i, j, k) lands at index i + 8 * (j + 8 * k), 512
        // values in all.
        for (int k = 0; k < kSize.z; ++k)
            for (int j = 0; j < kSize.y; ++j)
                for (int i = 0; i < kSize.x; ++i)
                    liquid.push_back(float(k));
        std::vector<int32_t> blob;
        // The liquid is stored in the temperature channel, the one the surface level is compared
        // with here.
        ylktest::AppendRecord(blob, GridChannel::kTemperature, ylktest::Compressed(liquid, kSize));
        ylktest::SetBlob(frame, blob);
        ASSERT_TRUE(frame.Write((prefix + "_0.ylk").c_str(), 0));
    }
    void TearDown() override
    {
        DeleteProgressWnd();
        SimulatorFixture::TearDown();
    }
    // A foam over particles at cell heights 2, 3 and 4 of the liquid.
    Foam& FoamOverHeights()
    {
        std::vector<Point3> at;
        // The simulator's node stands at x = 10, so x = 14 is 4 in the grid's own frame, well
        // inside its 8 cells.
        for (float z : {2.0f, 3.0f, 4.0f})
            at.emplace_back(14.0f, 4.0f, z);
        spray = core().CreateObjectNode(new StillParticles(at), L"Spray");
        auto* foam = new Foam;
        foam->poolThreads = 2;
        foam->node = core().CreateObjectNode(foam, L"Foam001");
        IParamBlock2& pb = *foam->GetParamBlock(0);
        pb.SetValue(P::system, 0, spray);
        pb.SetValue(P::useliquid, 0, 1);
        pb.SetValue(P::liquid, 0, simulatorNode);
        return *foam;
    }

    CSimulator* simulator = nullptr;
    INode* simulatorNode = nullptr;
    INode* spray = nullptr;
};

// Above water keeps a particle whose liquid sample is at most the surface
// level, a sample equal to it included; under water those above it.
TEST_F(FoamLiquidTest, WaterFiltersSplitTheParticlesAtTheSurfaceLevel)
{
    const struct {
        int subgroup, mode;
        std::vector<float> kept;  // heights
    } cases[] = {
        {Foam::kAll, 3, {2, 3, 4}},
        {Foam::kAboveWater, 3, {2, 3}},
        {Foam::kUnderWater, 3, {4}},
        {Foam::kAll, 2, {2, 3}},  // splashes are above water whatever the subgroup
    };
    for (const auto& c : cases) {
        // The trace packs both settings into one number, the subgroup in the tens and the mode in
        // the units.
        SCOPED_TRACE(c.subgroup * 10 + c.mode);
        // Each case gets a new foam and a new particle node, so no setting carries over from the
        // case before.
        Foam& foam = FoamOverHeights();
        IParamBlock2& pb = *foam.GetParamBlock(0);
        pb.SetValue(P::subgroup, 0, c.subgroup);
        pb.SetValue(P::mode, 0, c.mode);
        pb.SetValue(P::optimize, 0, 0);
        foam.BeginFrame(0);
        std::vector<float> heights;
        // Mode 3 collects into the points and mode 2 into the particles, so the heights come from
        // the array that the mode fills.
        if (c.mode == 3)
            for (int i = 0; i < foam.points.Count(); ++i)
                heights.push_back(foam.points[i].position.z);
        else
            for (int i = 0; i < foam.particles.Count(); ++i)
                heights.push_back(foam.particles[i].position.z);
        EXPECT_EQ(heights, c.kept);
        // The liquid is expected to be set for every subgroup, the unfiltered one included. The
        // cast brings the shader to the base type, so that two pointers to the same subobject are
        // compared.
        EXPECT_EQ(foam.settings.liquid, static_cast<CGlimraBridge::Bridge*>(simulator->GetNodeExtender().shader.get()));
    }
}

// Picking a simulator's particle system offers its simulator as liquid:
// once, only while no liquid is set, and never in quiet mode.
TEST_F(FoamLiquidTest, AnExportedSystemOffersItsSimulatorAsLiquidUnlessQuiet)
{
    const struct {
        bool quiet, liquidOn;
        int answer;
        bool asked, taken;
    } cases[] = {
        {false, false, IDYES, true, true},
        {false, false, IDNO, true, false},
        {false, true, IDYES, false, false},
        {true, false, IDYES, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.quiet) * 10 + int(c.liquidOn));
        // The message boxes are shared between cases, and a case that asks nothing leaves its
        // queued answer unused.
        MessageBoxes::Clear();
        INode* system = core().CreateObjectNode(new StillParticles({Point3(0, 0, 0)}), L"Exported");
        system->SetUserPropInt("kvq_system_id", int(simulatorNode->GetHandle()));
        auto* foam = new Foam;
        core().CreateObjectNode(foam, L"Foam001");
        IParamBlock2& pb = *foam->GetParamBlock(0);
        // This has to precede the system parameter below, because setting that one is what raises
        // the question.
        pb.SetValue(P::useliquid, 0, c.liquidOn ? 1 : 0);
        core().SetQuietMode(c.quiet ? 1 : 0);
        // The answer must be waiting before the box appears, as the box opens within the SetValue
        // that follows.
        MessageBoxes::QueueAnswer(c.answer);
        pb.SetValue(P::system, 0, system);
        core().SetQuietMode(0);
        const std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
        // Asserted, not merely expected, because the text check below reads the first entry.
        ASSERT_EQ(shown.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(shown[0].text, "Do you want to use this simulator as liquid?");
        }
        // With the liquid already switched on but no node picked, the parameter stays null: the
        // switch alone holds back the question.
        EXPECT_EQ(pb.GetINode(P::liquid, 0), c.taken ? simulatorNode : nullptr);
        EXPECT_EQ(pb.GetInt(P::useliquid, 0), c.liquidOn || c.taken ? 1 : 0);
    }
}

}  // namespace
