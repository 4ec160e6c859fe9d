// The simulator's particle face: a group node shows one particle group of
// its simulator's cache frame through the host's particle interfaces.
#include "max/simulator/scene/SimulatorParticles.h"

#include <cmath>
#include <vector>

#include "foundation/cache/ParticleChannel.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"

namespace {

using PGroup = IFluidCore::VisualData::PGroup;

// One group's channels, per particle, in the units the frame stores:
// cells, cells per second, cells, seconds.
struct GroupValues {
    const char* name;
    // Positions and velocities are flat x, y, z triples, so six floats make two particles. An
    // empty vector means the frame has no such channel.
    std::vector<float> positions, velocities, sizes, ages;
    std::vector<int64_t> ids;
};

// Appends one channel to the pool that all groups of the frame share, and records where it begins.
// With kSplashes then kFoam, the nine splash floats start at 0, the foam positions at 9 and the
// foam velocities at 15.
void AddChannel(IFluidCore::VisualData& frame, PGroup& group, int channel, const std::vector<float>& values)
{
    // Returning before the offset is set leaves the channel marked as absent, which is what the
    // defaults test relies on.
    if (values.empty())
        return;
    // The offset must be taken before the loop: afterwards Count() would point past the channel's
    // values.
    group.channelOffsets[channel] = frame.particlePool.Count();
    for (float v : values)
        frame.particlePool.Append(v);
}

// Writes a small cache frame to disk and reads it back through the simulator, so the tests cover
// loading as well as the unit conversion. A test calls MakeScene or sets the simulator itself,
// then updates the face for a group node before reading particles.
class SimulatorParticlesTest : public SimulatorFixture {
protected:
    // The simulator node at (10, 0, 0), two cells per scene unit, the grid
    // centred on x and y; frame 0 of its input sequence holds the groups.
    void MakeScene(const std::vector<GroupValues>& groups, const GlimraUtils::Transform& gridMotion)
    {
        simulator = NewSimulator(L"Sim01", &simulatorNode);
        Matrix3 at;
        at.SetTrans(Point3(10, 0, 0));
        simulatorNode->SetNodeTM(0, at);
        IFluidCore::VisualData frame;
        frame.gridSize = IntPoint{10, 10, 10};
        // The transform leads from object space to cells: cell = 2 * position + (5, 5, 0). Going
        // back, cell (7, 5, 2) is (1, 0, 1) in the object.
        frame.gridTransform = GlimraUtils::Transform(1);
        frame.gridTransform.matrix *= 2.0f;
        frame.gridTransform.offset = GlimraUtils::Vector(5, 5, 0);
        frame.containerMotion = gridMotion;
        for (const GroupValues& values : groups) {
            PGroup& group = *frame.particleGroups.AddItem();
            group.frame = &frame;
            group.name = values.name;
            // The count comes from the positions alone, so the other filled channels must hold
            // values for the same number of particles.
            group.count = int(values.positions.size() / 3);
            AddChannel(frame, group, ParticleChannel::kPosition, values.positions);
            AddChannel(frame, group, ParticleChannel::kVelocity, values.velocities);
            AddChannel(frame, group, ParticleChannel::kSize, values.sizes);
            AddChannel(frame, group, ParticleChannel::kAge, values.ages);
            if (!values.ids.empty()) {
                // A failed ASSERT leaves this helper but not the calling test, which would then go
                // on with a scene that has no input.
                ASSERT_TRUE(group.EncodeIds(values.ids.data(), int(values.ids.size())));
            }
        }
        // The pool is attached after the last append, since growing it may move its storage and
        // leave earlier pointers dangling.
        for (int g = 0; g < frame.particleGroups.Count(); ++g)
            frame.particleGroups[g].AttachPool(frame.particlePool.Data());
        // The input parameter takes the bare prefix, while the file on disk carries the frame
        // number and extension: "sim" finds "sim_0.ylk".
        const std::string prefix = (folder / "sim").string();
        ASSERT_TRUE(frame.Write((prefix + "_0.ylk").c_str(), 0));
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
    }
    // Dereferences the simulator, so it must be set before the first call.
    CSimulator::Particles& Face() { return simulator->GetParticles(); }

    CSimulator* simulator = nullptr;
    INode* simulatorNode = nullptr;
};

// Two particles with every channel filled. The ids differ in both halves, 1 and 5 against 3 and 9,
// so an answer taken from the high half would show up as 1 or 3.
const GroupValues kFoam = {"Foam",
                           {5, 5, 0, 7, 5, 2},
                           {4800, 0, 9600, 0, -480, 0},
                           {1, 3},
                           {0.5f, 2},
                           {(int64_t(1) << 32) + 5, (int64_t(3) << 32) + 9}};
const GroupValues kSplashes = {"Splashes", {5, 5, 0, 6, 6, 6, 8, 8, 8}, {}, {}, {}, {}};

// The tolerance is absolute. The smallest velocity expected below, 0.25 / 4800 or about 0.00005,
// is still five times larger, so a value lost to zero fails.
void ExpectPoint(const Point3& got, const Point3& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST_F(SimulatorParticlesTest, TheSimulatorHandsOutItsFaceForBothParticleInterfaces)
{
    simulator = NewSimulator(L"Sim01");
    void* positions = simulator->GetInterface(ULONG(4304));
    void* extension = simulator->GetInterface(Interface_ID{0x66C2429A, 0x38D60A0B});
    // The casts are needed because a base class may sit at its own address inside the face;
    // comparing with the plain face pointer as void* could fail.
    EXPECT_EQ(positions, static_cast<ParticleObject*>(&Face()));
    EXPECT_EQ(extension, static_cast<IParticleObjectExt*>(&Face()));
    EXPECT_EQ(Face().Eval(0).obj, simulator);
    // One digit off in the second half of the id must find nothing.
    EXPECT_EQ(simulator->GetInterface(Interface_ID{0x66C2429A, 0x38D60A0C}), nullptr);
}

// Cells (5, 5, 0) are the object's origin, (7, 5, 2) one unit along x and z;
// the node adds (10, 0, 0). Half a unit per cell.
TEST_F(SimulatorParticlesTest, AGroupNodeShowsItsGroupInWorldUnitsAndTicks)
{
    // Foam is put second so that its index of 1 can't be mistaken for a default of 0.
    MakeScene({kSplashes, kFoam}, GlimraUtils::Transform(0));
    INode* foamNode = simulator->FindGroupNode("Foam", true);
    ASSERT_NE(foamNode, nullptr);
    // The update picks the frame and the group; the getters after it answer from that choice.
    ASSERT_TRUE(Face().UpdateParticles(foamNode, 0));
    ASSERT_EQ(Face().NumParticles(), 2);
    EXPECT_EQ(Face().groupIndex, 1);
    ExpectPoint(Face().ParticlePosition(0, 0), Point3(10, 0, 0), "origin cell");
    ExpectPoint(Face().ParticlePosition(0, 1), Point3(11, 0, 1), "a unit along x and z");
    // A static grid: the stored velocity in world units per tick.
    ExpectPoint(Face().ParticleVelocity(0, 0), Point3(0.5f, 0, 1), "4800 and 9600 cells/s");
    // -480 cells/s * 0.5 units per cell / 4800 ticks per second = -0.05.
    ExpectPoint(Face().ParticleVelocity(0, 1), Point3(0, -0.05f, 0), "-480 cells/s");
    EXPECT_FLOAT_EQ(Face().ParticleSize(0, 0), 0.5f);
    // Sizes are scaled like lengths: 3 cells * 0.5 = 1.5 units.
    EXPECT_FLOAT_EQ(Face().ParticleSize(0, 1), 1.5f);
    EXPECT_EQ(Face().ParticleAge(0, 0), 2400) << "0.5 s";
    // 2 s * 4800 ticks per second.
    EXPECT_EQ(Face().ParticleAge(0, 1), 9600);
    EXPECT_EQ(Face().ParticleLife(0, 0), -1);
    EXPECT_EQ(Face().GetParticleBornIndex(0), 5) << "the low 32 bits of the id";
    EXPECT_EQ(Face().GetParticleBornIndex(1), 9);
    // Past the group's end nothing is read.
    ExpectPoint(Face().ParticlePosition(0, 2), Point3(0, 0, 0), "past the end");
    ExpectPoint(Face().ParticleVelocity(0, -1), Point3(0, 0, 0), "before the start");
    EXPECT_EQ(Face().ParticleAge(0, 2), 0);
    EXPECT_EQ(Face().GetParticleBornIndex(2), 0);
    EXPECT_EQ(Face().ParticleSize(0, 2), 0.0f);
}

TEST_F(SimulatorParticlesTest, AGroupWithoutSizesAgesOrIdsAnswersTheDefaults)
{
    MakeScene({kSplashes, kFoam}, GlimraUtils::Transform(0));
    INode* splashNode = simulator->FindGroupNode("Splashes", true);
    ASSERT_TRUE(Face().UpdateParticles(splashNode, 0));
    ASSERT_EQ(Face().NumParticles(), 3);
    for (int i = 0; i < 3; ++i) {
        // A particle that exists but has no stored size answers 0.1, unlike an index outside the
        // group, which answers 0.
        EXPECT_FLOAT_EQ(Face().ParticleSize(0, i), 0.1f) << i;
        EXPECT_EQ(Face().ParticleAge(0, i), 0) << i;
        EXPECT_EQ(Face().GetParticleBornIndex(i), 0) << i;
        ExpectPoint(Face().ParticleVelocity(0, i), Point3(0, 0, 0), "no stored and no grid velocity");
    }
    // (8 - 5) / 2 = 1.5 along x and y and 8 / 2 = 4 along z, then the node adds 10 to x.
    ExpectPoint(Face().ParticlePosition(0, 2), Point3(11.5f, 1.5f, 4), "cells (8, 8, 8)");
}

// The grid moves 100 cells/s along x plus a tenth of the position along y:
// the container's motion, which is not the particles' own.
TEST_F(SimulatorParticlesTest, AMovingGridsMotionIsTakenOutOfTheVelocity)
{
    GlimraUtils::Transform motion(0);
    // This axis is multiplied by the position's y. Both foam particles lie at y = 5, so each loses
    // 0.1 * 5 = 0.5 cells/s along y.
    motion.matrix.axis[1] = GlimraUtils::Vector(0, 0.1f, 0);
    motion.offset = GlimraUtils::Vector(100, 0, 0);
    MakeScene({kFoam}, motion);
    ASSERT_TRUE(Face().UpdateParticles(simulator->FindGroupNode("Foam", true), 0));
    EXPECT_EQ(Face().motionFlag, 1);
    // (4800 - 100, 0 - 0.5, 9600) cells/s, half a unit per cell, per tick.
    ExpectPoint(Face().ParticleVelocity(0, 0), Point3(4700 * 0.5f / 4800, -0.25f / 4800, 1), "particle 0");
    // The stored x velocity is 0, so taking out the grid's 100 cells/s leaves -100: the result is
    // relative to the grid even for a particle at rest along x.
    ExpectPoint(Face().ParticleVelocity(0, 1), Point3(-100 * 0.5f / 4800, (-480 - 0.5f) * 0.5f / 4800, 0),
                "particle 1");
}

TEST_F(SimulatorParticlesTest, NodesThatNameNoSimulatorOrNoGroupShowNothing)
{
    MakeScene({kFoam}, GlimraUtils::Transform(0));
    INode* other = core().CreateObjectNode(nullptr, L"Plain");
    // The first five cases fail to name a simulator and load no frame. The last three reach the
    // simulator and its frame but match no group; "foam" shows that names are case-sensitive.
    const struct {
        const char* systemId;  // null: absent
        const char* group;     // null: absent
        bool frameLoaded;
    } cases[] = {
        {nullptr, "Foam", false},
        {"junk", "Foam", false},
        {"99999", "Foam", false},
        {"", "Foam", false},
        {"OTHER", "Foam", false},
        {"SIM", "Bubbles", true},
        {"SIM", "foam", true},
        {"SIM", nullptr, true},
    };
    for (const auto& c : cases) {
        INode* node = core().CreateObjectNode(simulator, L"Group");
        std::string id = c.systemId ? c.systemId : "";
        // Node handles are known only at run time, so the table holds markers that are swapped for
        // the real handles here.
        if (id == "SIM")
            id = std::to_string(simulatorNode->GetHandle());
        else if (id == "OTHER")
            id = std::to_string(other->GetHandle());
        // A null entry leaves the property unset, which is a different case from setting it to an
        // empty text.
        if (c.systemId)
            node->SetUserPropString("kvq_system_id", id);
        if (c.group)
            node->SetUserPropString("kvqgroupname", c.group);
        // A previous update's group must not linger.
        ASSERT_TRUE(Face().UpdateParticles(simulator->FindGroupNode("Foam", true), 0));
        // Confirms that two particles are showing first, so the zero below proves that the update
        // cleared them.
        ASSERT_EQ(Face().NumParticles(), 2);
        Face().UpdateParticles(node, 0);
        EXPECT_EQ(Face().NumParticles(), 0) << (c.systemId ? c.systemId : "(none)") << " " << (c.group ? c.group : "");
        EXPECT_EQ(Face().groupIndex, -1);
        // The frame may stay loaded without a group, so a reader must go by the group index or the
        // count, not by the frame pointer.
        EXPECT_EQ(Face().frame != nullptr, c.frameLoaded) << (c.systemId ? c.systemId : "(none)");
        ExpectPoint(Face().ParticlePosition(0, 0), Point3(0, 0, 0), "no group");
        EXPECT_EQ(Face().ParticleSize(0, 0), 0.0f);
    }
    EXPECT_FALSE(Face().UpdateParticles(nullptr, 0));
}

TEST_F(SimulatorParticlesTest, ASimulatorWithoutAFrameShowsNothing)
{
    simulator = NewSimulator(L"Sim01", &simulatorNode);
    // No file is written under this prefix, so the simulator and its node are valid and the frame
    // alone is absent.
    simulator->RendPB()->SetValue(rendpb::rendinput, 0, (folder / "absent").wstring());
    EXPECT_FALSE(Face().UpdateParticles(simulator->FindGroupNode("Foam", true), 0));
    EXPECT_EQ(Face().frame, nullptr);
    EXPECT_EQ(Face().NumParticles(), 0);
}

}  // namespace
