// The simulator's runtime part: its render shader and the grid transforms.
#include "max/simulator/tests/SimulatorFixture.h"

#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace {

using NodeExtenderTest = SimulatorFixture;

// Answers the point it is asked at, relative to the object box.
class BoxMap : public Texmap {
public:
    AColor EvalColor(ShadeContext& context) override
    {
        // Passes the box-relative position out as a colour, so a test can read from red, green and
        // blue which point the shader handed to the map.
        Point3 p = context.PObjRelBox();
        return AColor(p.x, p.y, p.z, 1);
    }
};

void ExpectNear(const GlimraUtils::Vector& got, const GlimraUtils::Vector& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST_F(NodeExtenderTest, TheShaderIsTheSimulatorsVolumeForTheRenderer)
{
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &node);
    CSimulator::NodeExtender::Shader& shader = *simulator->GetNodeExtender().shader;
    EXPECT_EQ(shader.getPrimitiveTypeId(), 1331308849u);
    EXPECT_STREQ(shader.getName(), "KindralisGeom");
    // The argument selects the kind of owner: 1 gives the simulator object, 0 the scene node that
    // holds it.
    EXPECT_EQ(shader.GetOwner(1), simulator);
    EXPECT_EQ(shader.GetOwner(0), node);
    core().SetQuietMode(1);
    EXPECT_EQ(shader.BeginProgress(), nullptr) << "no progress window in quiet mode";
    core().SetQuietMode(0);
    std::wstring name;
    simulator->InitNodeName(name);
    EXPECT_EQ(name, L"Kindralis");
    EXPECT_EQ(simulator->IsRenderable(), 1);
    INode* second = core().CreateObjectNode(simulator, L"Second");
    // The simulator stays tied to its first node, so looking it up through another node of the
    // same object finds nothing.
    EXPECT_EQ(CSimulator::NodeExtender::FromNode(second), nullptr) << "a second node of the simulator";
}

TEST_F(NodeExtenderTest, MapsAreSampledOnlyWhereTheyExistAndSeeTheGridBox)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    CSimulator::NodeExtender::Shader& shader = *simulator->GetNodeExtender().shader;
    // No map has been assigned yet, so each index answers false, and a negative one must do so
    // too.
    for (int map : {-1, 0, 4, 7, 8})
        EXPECT_FALSE(shader.HasMap(map)) << map;
    // Sampling an empty slot is allowed and gives zero colour and alpha, so callers need not ask
    // HasMap first.
    GlimraUtils::AColor none = shader.SampleTexture(4, GlimraUtils::Vector(1, 2, 3), GlimraUtils::Vector(1, 2, 3));
    EXPECT_EQ(none.a, 0.0f);
    EXPECT_EQ(none.r, 0.0f);
    BoxMap map;
    shader.maps[4] = &map;
    shader.gridSize = IntPoint{10, 20, 40};
    EXPECT_TRUE(shader.HasMap(4));
    // The third argument is a position in cells, which the grid size turns into the range -1 to 1
    // across the box. Cell 10 of 10 gives 1 in red, 40 of 40 gives 1 in blue, and 0 of 20 gives -1
    // in green.
    GlimraUtils::AColor far = shader.SampleTexture(4, GlimraUtils::Vector(), GlimraUtils::Vector(10, 20, 40));
    GlimraUtils::AColor near = shader.SampleTexture(4, GlimraUtils::Vector(), GlimraUtils::Vector(0, 0, 0));
    EXPECT_FLOAT_EQ(far.r, 1.0f);
    EXPECT_FLOAT_EQ(far.b, 1.0f);
    EXPECT_FLOAT_EQ(near.g, -1.0f);
    // The slot holds a pointer to a local variable, so it is cleared before that goes away.
    shader.maps[4] = nullptr;
}

TEST_F(NodeExtenderTest, AFrameWithoutVelocityHasNoMotion)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    ExpectNear(extender.shader->GetCellMotion(GlimraUtils::Vector(1, 1, 1)), GlimraUtils::Vector(0, 0, 0), "no frame");
    // Makes the player's own frame current without giving it velocity channels, which takes a
    // different path from having no frame and must also end in zero.
    extender.player.current = &extender.player.shown;
    ExpectNear(extender.shader->GetCellMotion(GlimraUtils::Vector(1, 1, 1)), GlimraUtils::Vector(0, 0, 0),
               "a frame without velocity");
    extender.player.current = nullptr;
}

TEST_F(NodeExtenderTest, GridTransformsFollowTheNodeAndAreKeptForADamagedFrame)
{
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &node);
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    CSimulator::NodeExtender::Shader& shader = *extender.shader;
    Matrix3 moved;
    moved.SetTrans(Point3(10, 0, 0));
    node->SetNodeTM(0, moved);

    simulator->UpdateGridTransform(0);
    EXPECT_EQ(shader.gridToWorld, Matrix3()) << "without a frame nothing changes";

    extender.player.current = &extender.player.shown;
    // With an identity grid transform the node's shift by 10 in x is all that remains, so the grid
    // origin lies at world (10, 0, 0) and the inverse takes that point back to zero.
    extender.player.shown.gridTransform.MakeIdentity();
    simulator->UpdateGridTransform(0);
    EXPECT_EQ(shader.gridToWorld.PointTransform(Point3(0, 0, 0)), Point3(10, 0, 0));
    EXPECT_EQ(shader.worldToGrid.PointTransform(Point3(10, 0, 0)), Point3(0, 0, 0));
    GlimraUtils::Transform start, end;
    // GetTransform gives world to grid, and the first argument picks the moment. The node does not
    // move, so 0 and 1 must give the same offset.
    shader.GetTransform(0.0f, start, 0);
    shader.GetTransform(1.0f, end, 0);
    ExpectNear(start.PointTransform(GlimraUtils::Vector(10, 0, 0)), GlimraUtils::Vector(0, 0, 0), "world to grid");
    ExpectNear(end.offset, start.offset, "start and end agree");

    ASSERT_TRUE(shader.InitVolume(IntPoint{2, 2, 2}));
    Matrix3 kept = shader.worldToGrid;
    // A zero matrix has no inverse. The update has to notice that before it overwrites anything,
    // keep the last usable pair of transforms and clear volumeReady.
    extender.player.shown.gridTransform.MakeZero();
    simulator->UpdateGridTransform(0);
    EXPECT_EQ(shader.worldToGrid, kept) << "a singular grid keeps the transforms";
    EXPECT_EQ(shader.flags & VolumeShader::volumeReady, 0u) << "and the volume renders empty";
    shader.GetTransform(0.0f, start, 0);
    ExpectNear(start.PointTransform(GlimraUtils::Vector(10, 0, 0)), GlimraUtils::Vector(0, 0, 0), "kept");
    extender.player.current = nullptr;
}

}  // namespace

// A simulator can be held by several nodes, and here the group node keeps it alive after its own
// node is deleted. The extender must then drop the deleted node, and lookups through it must give
// null instead of a stale pointer. The second simulator shows that the deletion touches just the
// one it concerns.
TEST_F(NodeExtenderTest, DeletingTheSimulatorsNodeWhileAGroupNodeKeepsItLeavesNoNode)
{
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &node);
    INode* group = simulator->FindGroupNode("Foam", true);
    ASSERT_NE(group, nullptr);
    INode* other = nullptr;
    CSimulator* kept = NewSimulator(L"Sim02", &other);
    core().DeleteNode(node);
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    EXPECT_EQ(extender.GetNode(), nullptr);
    EXPECT_EQ(CSimulator::NodeExtender::FromNode(group), nullptr);
    EXPECT_EQ(simulator->GetSimData(group), nullptr);
    EXPECT_EQ(extender.shader->GetOwner(0), nullptr);
    // Passing true asks for the group node to be created if absent, but without a node of its own
    // the simulator has to answer null.
    EXPECT_EQ(simulator->FindGroupNode("Splashes", true), nullptr);
    // There is no result to check; the call has to cope with having no node.
    simulator->UpdateGridTransform(0);
    EXPECT_EQ(CSimulator::NodeExtender::FromNode(other), &kept->GetNodeExtender()) << "another simulator keeps its node";
    // The last node frees the simulator; later deletions must not reach it.
    core().DeleteNode(group);
    core().DeleteNode(other);
    EXPECT_EQ(core().NodeCount(), 0);
}
