// The liquid scene of `make run`, all of its 48 frames run through the
// host, leaves as a PRT sequence of its foam and comes back: the published
// format's reader finds each frame's particles, and a PRT loader on the
// sequence shows at every frame what the simulator's own particle face
// shows for the group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/cache/ParticleChannel.h"
#include "foundation/prt/tests/PrtTestSupport.h"
#include "max/objects/PRTObject.h"
#include "max/simulator/scene/SimulatorParticles.h"
#include "max/simulator/scripts/ExportFileName.h"
#include "max/simulator/scripts/ParticleExport.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ParticleObject.h"
#include "platform/win/dialogs/MessageBox.h"
#include "tools/tests/ParticleSceneSupport.h"

namespace {

// The run, the export range and the checking loop share this count, so frames 0 to 47 are covered
// by all three.
constexpr int kFrames = 48;

// a and b agree within 1e-6 of the larger point's size.
void ExpectSamePoint(const Point3& a, const Point3& b, const std::string& what)
{
    // One tolerance serves all three axes: with a largest coordinate of 50 each axis may differ by
    // 5e-5, even an axis whose own values are near zero. The 1e-30 floor keeps the tolerance above
    // zero when both points are the origin.
    const float size =
        std::max({std::abs(a.x), std::abs(a.y), std::abs(a.z), std::abs(b.x), std::abs(b.y), std::abs(b.z), 1e-30f});
    EXPECT_NEAR(a.x, b.x, 1e-6f * size) << what;
    EXPECT_NEAR(a.y, b.y, 1e-6f * size) << what;
    EXPECT_NEAR(a.z, b.z, 1e-6f * size) << what;
}

class LiquidPrtTest : public SimulatorFixture {};

// The cached frame is the reference for both halves of the loop: first the PRT file's positions
// are checked against it in object space, then the loader and the simulator's face are compared
// with each other in world space, with the cached count expected of both.
TEST_F(LiquidPrtTest, FoamLeavesAsAPrtSequenceAndComesBackAsTheSimulatorShowsIt)
{
    const scenetest::LiquidRun run("liquid_prt_test", "all", kFrames, 3);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.out;
    core().SetQuietMode(1);
    INode* simulatorNode = nullptr;
    std::string prefix = run.Frame(0).string();
    // Drops the frame number and extension, leaving the prefix common to the whole sequence.
    prefix.resize(prefix.size() - std::string("_0.ylk").size());
    CSimulator* simulator = NewSimulatorReading(prefix, &simulatorNode);
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    iArray<int> channels;
    channels.Append(ParticleChannel::kPosition);
    channels.Append(ParticleChannel::kSize);
    // The last frame is inclusive, hence kFrames - 1.
    ASSERT_TRUE(ExportParticles(extender, "Foam", kDefaultExportTemplate, 0, kFrames - 1, channels));
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());

    auto* loader = new PRTObject;
    INode* loaderNode = core().CreateObjectNode(loader, L"PRT001");
    // The files hold object-space positions, so the loader's node needs the simulator node's
    // transform for the world positions to agree.
    loaderNode->SetNodeTM(0, simulatorNode->GetNodeTM(0));
    // Expands the same template, macros and group name as the export, so the names looked up
    // follow the ones written.
    const auto fileOf = [&](int frame) {
        return std::string(static_cast<const char*>(
            ExpandExportFileName(kDefaultExportTemplate, ExportMacrosOf(extender), "Foam", frame, true)));
    };
    const std::string first = fileOf(0);
    // The loader is given the first frame's file only; the later frames have to be found from that
    // name and the time.
    loader->GetParamBlock(0)->SetValue(PRTObject::filesrc, 0, std::wstring(first.begin(), first.end()));
    auto* loaded = static_cast<ParticleObject*>(loader->GetInterface(I_PARTICLEOBJ));
    auto* loadedCount = static_cast<IParticleObjectExt*>(loader->GetInterface(PARTICLEOBJECTEXT_INTERFACE));
    INode* foamNode = simulator->FindGroupNode("Foam", true);
    ASSERT_NE(foamNode, nullptr);
    CSimulator::Particles& face = simulator->GetParticles();

    // Frames without foam pass the particle loops with nothing compared, so the frames that do
    // hold some are counted.
    int nonEmpty = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        IFluidCore::VisualData stored;
        ASSERT_TRUE(stored.Load(run.Frame(frame).string().c_str(), true)) << frame;
        IFluidCore::VisualData::PGroup* group = stored.FindParticleGroup("Foam");
        ASSERT_NE(group, nullptr) << "every frame holds the group, " << frame;
        const int count = group->GetCount();
        nonEmpty += count > 0 ? 1 : 0;

        const prttest::ReferenceRead read = prttest::RunReference(fileOf(frame));
        ASSERT_EQ(read.exitCode, 0) << frame << ": " << read.text;
        ASSERT_EQ(read.count, count) << frame;
        // The grid transform takes object space to cells; its inverse brings the cached cell
        // positions to the space of the file.
        GlimraUtils::Transform toObject = stored.gridTransform;
        ASSERT_TRUE(toObject.MakeInverse());
        // Particles are matched by index, so the export must keep the group's order as well as its
        // values.
        for (int i = 0; i < count; ++i) {
            float cells[3];
            ASSERT_EQ(group->GetChannelValue(i, ParticleChannel::kPosition, cells), 1);
            const GlimraUtils::Vector object =
                toObject.PointTransform(GlimraUtils::Vector(cells[0], cells[1], cells[2]));
            const std::vector<double> p = read.Floats(i, "Position");
            ASSERT_EQ(p.size(), 3u) << frame << " " << i;
            ExpectSamePoint(Point3(float(p[0]), float(p[1]), float(p[2])), Point3(object.x, object.y, object.z),
                            "frame " + std::to_string(frame) + " particle " + std::to_string(i));
        }

        const TimeValue t = frame * Interface::GetTicksPerFrame();
        // Both sides are updated to time t before their counts and positions are read.
        ASSERT_TRUE(face.UpdateParticles(foamNode, t)) << frame;
        ASSERT_EQ(face.NumParticles(), count) << frame;
        loadedCount->UpdateParticles(loaderNode, t);
        ASSERT_EQ(loadedCount->NumParticles(), count) << frame;
        for (int i = 0; i < count; ++i)
            ExpectSamePoint(loaded->ParticlePosition(t, i), face.ParticlePosition(t, i),
                            "frame " + std::to_string(frame) + " world particle " + std::to_string(i));
    }
    // At least 10 of the 48 frames must have had particles to compare.
    EXPECT_GE(nonEmpty, 10);
}

}  // namespace
