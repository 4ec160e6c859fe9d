// A scene runner's body as host actions: run in the host, its node stands
// where the runner places the body at every frame, and its properties and
// fuel source say what the body emits.
#include "tools/SceneToHost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "max/objects/FuelSource.h"
#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/PluginLoader.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "tools/SceneBody.h"
#include "tools/tests/HostWithPlugins.h"

namespace {

namespace fs = std::filesystem;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

// The motion tests read time through this: frame 9 is 0.45 s, and frame 10, the one past the stop
// that they also check, is 0.5 s.
const HostFrames kFrames{0, 9, 0.05};

// Each test goes the same way: Body parses scene lines, Build turns the body into actions and runs
// them in the host, and the test then looks up the resulting nodes by name.
class SceneToHost : public HostWithPlugins {
protected:
    SceneToHost() : HostWithPlugins("scenetohost_test") {}

    // The one body of "grid = 20 10 30" and lines, its OBJ the shipped pillar.
    static SceneBodySetup Body(const std::string& lines)
    {
        Scene scene;
        std::string error;
        EXPECT_TRUE(LoadSceneText("grid = 20 10 30\n" + lines, "body.scene", scene, error)) << error;
        EXPECT_EQ(scene.bodies.size(), 1u);
        // ASSERT_EQ cannot be used in a function that returns a value, so a failed load runs on to
        // here; the empty setup keeps scenes without a body from being indexed.
        SceneBodySetup body = scene.bodies.empty() ? SceneBodySetup() : scene.bodies[0];
        body.path = (fs::path(OBSTACLE_SCENE_PATH).parent_path() / "pillar.obj").string();
        return body;
    }

    // The body's actions run in the host.
    static void Build(const SceneBodySetup& body, const HostFrames& frames = kFrames)
    {
        // An ASSERT that fails here returns from Build alone and the calling test goes on, which
        // is why the tests check their nodes and parameter blocks for null before reading them.
        std::string actions, error;
        ASSERT_TRUE(BodyActions(body, frames, actions, error)) << error;
        std::ostringstream out;
        ActionRunner runner(*GetCOREInterface(), out);
        ASSERT_TRUE(runner.Run(actions, "body.act", error)) << error << "\n" << actions;
    }

    // Gives null both when no node has the name and when the node's object is not a SimpleObject2,
    // so callers must check it first.
    static IParamBlock2* SourceBlock(const wchar_t* name)
    {
        INode* node = GetCOREInterface()->GetINodeByName(name);
        auto* source = node ? dynamic_cast<SimpleObject2*>(node->GetObjectRef()) : nullptr;
        return source ? source->GetParamBlock(0) : nullptr;
    }

};

// The node's transform at the frame: scene units are grid cells.
Transform NodeInCells(INode* node, int frame)
{
    // The host takes time in ticks, not frames or seconds.
    const Matrix3 tm = node->GetNodeTM(frame * Interface::GetTicksPerFrame());
    Transform out;
    // The first three rows of the host's matrix are the images of the x, y and z axes, scale
    // included, so they copy straight into the axes; the translation is read apart from them.
    for (int i = 0; i < 3; ++i) {
        const Point3 row = tm.GetRow(i);
        out.matrix.axis[i] = Vector(row.x, row.y, row.z);
    }
    const Point3 p = tm.GetTrans();
    out.offset = Vector(p.x, p.y, p.z);
    return out;
}

// The largest of four distances, those between the three pairs of axes and between the offsets, so
// one wrong axis cannot be hidden by three right ones.
float Difference(const Transform& a, const Transform& b)
{
    float d = 0.0f;
    for (int i = 0; i < 3; ++i)
        d = std::max(d, (a.matrix.axis[i] - b.matrix.axis[i]).Length());
    return std::max(d, (a.offset - b.offset).Length());
}

TEST_F(SceneToHost, TheNodeStandsWhereTheRunnerPlacesTheBodyAtEveryFrame)
{
    // Turns as the runner reads them, moving and spinning ones keyed at
    // each frame: among them both poles of the turn about y, where only one
    // angle of x and z is fixed.
    const char* const cases[] = {
        "obstacle = pillar.obj\nbody_position = 5 6 7\n",
        "obstacle = pillar.obj\nbody_position = 5 6 7\nbody_scale = 2 3 4\nbody_rotation = 10 20 30\n",
        "obstacle = pillar.obj\nbody_scale = 2 3 4\nbody_rotation = 30 90 10\n",
        "obstacle = pillar.obj\nbody_scale = 2\nbody_rotation = -40 -90 25\n",
        "obstacle = pillar.obj\nbody_position = 5 6 7\nbody_velocity = 1 -2 0.5\n",
        "obstacle = pillar.obj\nbody_scale = 2 3 4\nbody_rotation = 10 20 30\nbody_spin = 0 0 90\n",
        "source = pillar.obj\nbody_scale = 1 2 1\nbody_rotation = 0 45 0\nbody_spin = 30 -60 20\n"
        "body_velocity = -3 0 4\n",
    };
    for (const char* lines : cases) {
        SCOPED_TRACE(lines);
        const SceneBodySetup body = Body(lines);
        Build(body);
        // None of the cases gives a body_name, so the node is named after the body's kind and its
        // line.
        INode* node = GetCOREInterface()->GetINodeByName(body.source ? L"source of line 2" : L"obstacle of line 2");
        ASSERT_NE(node, nullptr);
        // Goes one frame past stopFrame, so the motion must still hold at frame 10.
        for (int frame = kFrames.startFrame; frame <= kFrames.stopFrame + 1; ++frame) {
            const Transform runner = SceneBody::Placement(body, frame * kFrames.secondsPerFrame);
            EXPECT_LT(Difference(NodeInCells(node, frame), runner), 1e-4f) << "frame " << frame;
        }
        // The obstacle cases share one node name; without the reset, a lookup could find the node
        // of an earlier case.
        GetCOREInterface()->ResetScene();
    }
}

TEST_F(SceneToHost, APercentageSourceBecomesABrushOfTheLiquidItEmits)
{
    Build(Body("source = pillar.obj\nbody_name = Spout\nsource_liquid = 1\nsource_percentage = 100\n"));
    using P = CFuelSource::Param;
    IParamBlock2* pb = SourceBlock(L"Source of Spout");
    ASSERT_NE(pb, nullptr);
    INode* node = GetCOREInterface()->GetINodeByName(L"Spout");
    // The source refers to the body's own node as its only brush, so it follows the body's motion.
    ASSERT_EQ(pb->Count(P::sources), 1);
    EXPECT_EQ(pb->GetINode(P::sources, 0, 0), node);
    EXPECT_EQ(pb->GetFloat(P::discharge), 100.0f);
    EXPECT_EQ(pb->GetInt(P::ifnotsolid), 1);
    // Liquid travels as temperature: source_liquid = 1 arrives as uset on with temperature 1,
    // while smoke, fuel and particles stay switched off.
    EXPECT_EQ(pb->GetInt(P::uset), 1);
    EXPECT_EQ(pb->GetFloat(P::temperature), 1.0f);
    EXPECT_EQ(pb->GetInt(P::usesm), 0);
    EXPECT_EQ(pb->GetInt(P::usefl), 0);
    EXPECT_EQ(pb->GetInt(P::useprt), 0);
    // Starts as the opposite of the expected value, so the check passes only if the property was
    // really read.
    bool solid = true;
    ASSERT_TRUE(node->GetUserPropBool("KVQ_Solid", solid));
    EXPECT_FALSE(solid);
    // Settings left at their defaults write no property; KVQ_Solid is the only one.
    EXPECT_EQ(node->UserProperties().size(), 1u);
}

TEST_F(SceneToHost, ARateSourceInjectsEachChannelAndTheBodysSettingsAreItsNodesProperties)
{
    Build(Body("source = pillar.obj\nbody_solid = 1\nbody_voxels = 2\nbody_clear_inside = 1\nbody_attract = 0.5\n"
               "body_velmult = 2\nsource_strength = -5\nsource_temperature = 900\nsource_smoke = 2\n"
               "source_fuel = 3\nsource_birth_rate = 7\nsource_particles = foam\n"));
    using P = CFuelSource::Param;
    IParamBlock2* pb = SourceBlock(L"Source of source of line 2");
    ASSERT_NE(pb, nullptr);
    // The strength keeps its sign on the way to the host.
    EXPECT_EQ(pb->GetFloat(P::discharge), -5.0f);
    EXPECT_EQ(pb->GetInt(P::ifnotsolid), 0);
    EXPECT_EQ(pb->GetFloat(P::temperature), 900.0f);
    EXPECT_EQ(pb->GetInt(P::usesm), 1);
    EXPECT_EQ(pb->GetFloat(P::smoke), 2.0f);
    EXPECT_EQ(pb->GetInt(P::usefl), 1);
    EXPECT_EQ(pb->GetFloat(P::fuel), 3.0f);
    // The birth rate becomes the particle amount, and foam the same type number, 0x10000, that the
    // scene reader gives it.
    EXPECT_EQ(pb->GetInt(P::useprt), 1);
    EXPECT_EQ(pb->GetFloat(P::particles), 7.0f);
    EXPECT_EQ(pb->GetInt(P::prttype), 0x10000);
    INode* node = GetCOREInterface()->GetINodeByName(L"source of line 2");
    ASSERT_NE(node, nullptr);
    // None of these starting values is the expected one, so a property that is missing cannot pass
    // for one that was set.
    bool solid = false, clear = false;
    int voxels = -1;
    float attract = 0, velmult = 0;
    EXPECT_TRUE(node->GetUserPropBool("KVQ_Solid", solid) && solid);
    EXPECT_TRUE(node->GetUserPropInt("KVQ_Voxels", voxels) && voxels == 2);
    EXPECT_TRUE(node->GetUserPropBool("KVQ_ClearInside", clear) && clear);
    EXPECT_TRUE(node->GetUserPropFloat("KVQ_Attract", attract) && attract == 0.5f);
    EXPECT_TRUE(node->GetUserPropFloat("KVQ_VelMult", velmult) && velmult == 2.0f);
}

TEST_F(SceneToHost, AnObstacleHasNoSourceAndWhatTheHostCannotSayIsAnError)
{
    Build(Body("obstacle = pillar.obj\n"));
    // A fuel source would be a second node, so a count of 1 shows that the obstacle brought none.
    EXPECT_EQ(GetCOREInterface()->NodeCount(), 1);
    struct Case {
        const char* lines;
        const char* error;
    };
    // The scene reader accepts both texts, as Body checks; it is BodyActions that refuses them,
    // with the file and line in its message.
    for (const Case& c : {Case{"source = pillar.obj\nsource_velocity = 1 0 0\n",
                               "pillar.obj of line 2: \"source_velocity\" has no counterpart on a host's fuel source"},
                          Case{"source = pillar.obj\nbody_name = a\"b\n",
                               "pillar.obj of line 2: a name or path with a double quote cannot go into an action "
                               "line"}}) {
        // The marker text shows that a refused body leaves the caller's actions untouched, with no
        // half-written list.
        std::string actions = "kept", error;
        EXPECT_FALSE(BodyActions(Body(c.lines), kFrames, actions, error)) << c.lines;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(actions, "kept");
    }
}

}  // namespace
