/*
 * Drives one simulator through single steps of a small scene and checks what reaches its solver:
 * forces from space warps, rigid bodies, particle injections and ray hits. The fixture pairs the
 * simulator's SimData with a RecordingSolver. A test adds nodes through core(), calls a Proceed
 * method with a time in ticks, then reads the solver's lists or the node's Body. The grid and
 * solver have to be in place before the first Proceed call, and replacing them starts with empty
 * records. Repeated calls on one solver append to its lists, so tests either clear them between
 * steps or count on from the earlier total.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "foundation/MeshRayCore.h"
#include "foundation/TriangleTree.h"
#include "foundation/cache/GridChannel.h"
#include "max/framework/ParamLog.h"
#include "max/objects/FuelSource.h"
#include "max/objects/MeshTree.h"
#include "max/objects/tests/TestMeshes.h"
#include "max/simulator/scene/RigidBody.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/tests/RecordingSolver.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/ForceField.h"
#include "platform/maxsdk/sdk/ParticleSystem.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"
#include "platform/maxsdk/sdk/Texmap.h"

using Body = CSimulator::NodeExtender::RigidBody;
using P = CFuelSource::Param;

namespace {

Matrix3 Scale(float s)
{
    Matrix3 m;
    m.SetScale(Point3(s, s, s));
    return m;
}

// Rows are the images of the axes: row 1 is where y goes, row 2 where z goes. At 90 degrees y
// lands on z, since row 1 becomes (0, 0, 1). Row 0 keeps the identity value a new Matrix3 starts
// with.
Matrix3 RotationX(float a)
{
    Matrix3 m;
    m.SetRow(1, Point3(0, std::cos(a), std::sin(a)));
    m.SetRow(2, Point3(0, -std::sin(a), std::cos(a)));
    return m;
}

// Turns x towards y by the same row convention; row 2 is left at identity, so z stays put.
Matrix3 RotationZ(float a)
{
    Matrix3 m;
    m.SetRow(0, Point3(std::cos(a), std::sin(a), 0));
    m.SetRow(1, Point3(-std::sin(a), std::cos(a), 0));
    return m;
}

// A map of one grey value that counts its updates.
class ConstantMap : public Texmap {
public:
    explicit ConstantMap(float v) : value(v) {}
    AColor EvalColor(ShadeContext&) override { return AColor(value, value, value, 1); }
    // The validity interval is left as passed in; the count is the only effect, which lets a test
    // tell whether a step touched the map at all.
    void Update(TimeValue, Interval&) override { ++updates; }
    float value;
    int updates = 0;
};

// Holds one simulator, its node and the solver it runs on. The simulator, extender and sim
// pointers refer to objects of the scene, so a test that deletes the simulator's node or resets
// the scene has to clear or refetch them.
class SceneInteraction : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        simulator = NewSimulator(L"Sim01", &simNode);
        extender = &simulator->GetNodeExtender();
        sim = &extender->Sim();
        // With ten cells a side of one unit each, world coordinates and grid coordinates are
        // equal, so most tests can compare them without conversion.
        UseGrid(10, 10, 10, 1.0f);
    }
    void TearDown() override
    {
        // Sim only borrows the solver, so the pointer is dropped before the base class takes the
        // scene down. A test that has already deleted the simulator's node leaves sim null, hence
        // the check.
        if (sim)
            sim->solver = nullptr;
        SimulatorFixture::TearDown();
    }
    // A grid of cells of size s, its origin at the world's, unturned.
    void UseGrid(int nx, int ny, int nz, float s, const Matrix3& turn = Matrix3())
    {
        // The assignment destroys the previous solver together with its records and params, and
        // sim points at the old one until the next statement. Settings such as
        // forcesMassMultiplier have to be made again after each UseGrid.
        solver = std::make_unique<RecordingSolver>(nx, ny, nz);
        sim->solver = solver.get();
        // Cells are scaled first and turned afterwards. As the scale is uniform, the order does
        // not affect the result.
        SetGridToWorld(Scale(s) * turn);
    }
    // Keeps the four matrices consistent: worldToGrid is the inverse of gridToWorld, and with
    // worldToSimulator at identity the objectToGrid matrix equals worldToGrid. Changing just one
    // of them would place objects and warps in different frames. The solver and its records stay,
    // so a test can turn the grid between two steps.
    void SetGridToWorld(const Matrix3& gridToWorld)
    {
        sim->gridToWorld = gridToWorld;
        sim->worldToGrid = Inverse(gridToWorld);
        sim->worldToSimulator = Matrix3();
        sim->objectToGrid = sim->worldToGrid;
    }
    // The corners are in object space; as the node gets no transform here, they are world
    // coordinates too until a test moves the node.
    INode* AddBox(const Point3& lo, const Point3& hi, const wchar_t* name = L"Box")
    {
        auto* object = new MeshObject;
        object->mesh = BoxMesh(lo, hi);
        return core().CreateObjectNode(object, name);
    }
    // Gives the source a node of its own, which lets tests find it by name or detach it, and lists
    // the emitter as its single entry. The object is returned so that the caller can set more
    // parameters before the first step.
    CFuelSource* AddSource(INode* emitter, float discharge, const wchar_t* name = L"Source")
    {
        auto* source = new CFuelSource(false);
        core().CreateObjectNode(source, name);
        IParamBlock2* pb = source->GetParamBlock(0);
        pb->SetValue(P::discharge, 0, discharge);
        // The list needs its one slot before entry 0 can be written.
        pb->SetCount(P::sources, 1);
        pb->SetValue(P::sources, 0, emitter, 0);
        return source;
    }

    CSimulator* simulator = nullptr;
    INode* simNode = nullptr;
    CSimulator::NodeExtender* extender = nullptr;
    CSimulator::NodeExtender::SimData* sim = nullptr;
    // Owned here and borrowed by sim. It lives as long as the fixture, so its records stay
    // readable after sim->solver is set to null or the simulator's node is deleted.
    std::unique_ptr<RecordingSolver> solver;
};

}  // namespace

// Gravity of g units/s^2 on cells of size s: g / s cells/s^2 along the
// warp's world direction, in grid axes, however the grid is turned.
TEST_F(SceneInteraction, GravityGivesEveryCellGOverSAlongItsWorldDirection)
{
    // Here g / s is 9.81 / 0.5 = 19.62 cells/s^2, and the grid of 3 * 4 * 5 cells should record 60
    // forces.
    const float g = 9.81f, s = 0.5f;
    struct Case {
        const char* name;
        Matrix3 turn;
    };
    const Case cases[] = {{"plain", Matrix3()},
                          {"turned 45 degrees about x and z", RotationX(0.7853982f) * RotationZ(0.7853982f)}};
    auto* gravity = new GravityObject;
    gravity->strength = g;
    INode* warp = core().CreateObjectNode(gravity, L"Gravity");
    for (const Case& c : cases) {
        UseGrid(3, 4, 5, s, c.turn);
        // Has to follow UseGrid, which brings in a new solver with new params. Gravity reports
        // mode 1 even with the multiplier at zero, whereas wind reports mode 0 then.
        solver->params.forcesMassMultiplier = 0.0f;
        sim->ProceedSpaceWarps(0, warp, gravity);
        ASSERT_EQ(solver->forces.size(), 60u) << c.name;
        // The world's -z in grid axes, scaled to cells.
        Point3 expected = VectorTransform(Inverse(c.turn), Point3(0, 0, -g / s));
        for (const auto& f : solver->forces) {
            EXPECT_EQ(f.mode, 1) << c.name;
            Point3 got(f.f[0], f.f[1], f.f[2]);
            // The tolerance is relative to the force, about 2e-4 for 19.62, because the turned
            // case goes through a matrix inverse and several rounded products.
            EXPECT_LT((got - expected).Length(), 1e-5f * (g / s)) << c.name << " cell " << f.cell;
        }
    }
}

// Warp and solver stay the same and only the grid's matrices change between the two calls. A
// direction remembered from the first step would still give -2 along z in the second.
TEST_F(SceneInteraction, AGridTurningDuringTheRunKeepsTheWarpsWorldDirection)
{
    auto* gravity = new GravityObject;
    gravity->strength = 2.0f;
    INode* warp = core().CreateObjectNode(gravity, L"Gravity");
    UseGrid(2, 2, 2, 1.0f);
    sim->ProceedSpaceWarps(0, warp, gravity);
    EXPECT_NEAR(solver->forces[0].f[2], -2.0f, 1e-5f);
    // The grid turns 90 degrees about x, its y axis onto the world's z:
    // world -z is grid -y now.
    solver->forces.clear();
    // At 90 degrees row 1 is (0, 0, 1), so the grid's y lies along the world's z. The inverse
    // therefore takes (0, 0, -2) to (0, -2, 0).
    SetGridToWorld(RotationX(1.5707964f));
    sim->ProceedSpaceWarps(160, warp, gravity);
    ASSERT_EQ(solver->forces.size(), 8u);
    EXPECT_NEAR(solver->forces[0].f[0], 0.0f, 1e-5f);
    EXPECT_NEAR(solver->forces[0].f[1], -2.0f, 1e-5f);
    EXPECT_NEAR(solver->forces[0].f[2], 0.0f, 1e-5f);
}

TEST_F(SceneInteraction, WarpModesOneEvaluationPerCellAndWarpsWithoutField)
{
    // One cell, one evaluation per warp and step.
    UseGrid(1, 1, 1, 1.0f);
    auto* wind = new WindObject;
    INode* windNode = core().CreateObjectNode(wind, L"Wind");
    // For wind the mode follows forcesMassMultiplier: 0 gives mode 0, and 1 gives mode 2 below.
    solver->params.forcesMassMultiplier = 0.0f;
    sim->ProceedSpaceWarps(0, windNode, wind);
    ASSERT_EQ(solver->forces.size(), 1u);
    EXPECT_EQ(solver->forces[0].mode, 0);
    solver->params.forcesMassMultiplier = 1.0f;
    sim->ProceedSpaceWarps(0, windNode, wind);
    ASSERT_EQ(solver->forces.size(), 2u);
    EXPECT_EQ(solver->forces[1].mode, 2);

    // Overrides nothing, so the base class's own answer about a force field is what the simulator
    // meets. It must add no force record, and the count stays at 2.
    class Silent : public WSMObject {
    };
    auto* silent = new Silent;
    INode* silentNode = core().CreateObjectNode(silent, L"Silent");
    sim->ProceedSpaceWarps(0, silentNode, silent);
    EXPECT_EQ(solver->forces.size(), 2u);
    // No solver, no run: nothing either.
    sim->solver = nullptr;
    // The fixture still owns the solver, so its list can be read to show that nothing was added.
    // TearDown clears the pointer again without harm.
    sim->ProceedSpaceWarps(0, windNode, wind);
    EXPECT_EQ(solver->forces.size(), 2u);
}

TEST_F(SceneInteraction, WindDragActsOnTheCellsVelocity)
{
    UseGrid(1, 1, 1, 1.0f);
    auto* wind = new WindObject;
    // Without strength the drag is the only force left: -0.5 * 4 = -2 along x, against the flow.
    wind->strength = 0.0f;
    wind->drag = 0.5f;
    INode* node = core().CreateObjectNode(wind, L"Wind");
    // Three floats, the velocity of the grid's single cell.
    solver->velocities = {4.0f, 0.0f, 0.0f};
    sim->ProceedSpaceWarps(0, node, wind);
    ASSERT_EQ(solver->forces.size(), 1u);
    EXPECT_NEAR(solver->forces[0].f[0], -2.0f, 1e-4f);
}

// A gravity warp whose strength lives in a block, as the host's own does.
class GravityWithBlock : public GravityObject {
public:
    // The block starts with the description's default of 9.8. Changing it does not touch the
    // strength member inherited from GravityObject, which is enough here because the test reads
    // only the recorded text.
    GravityWithBlock() : block(kDesc, nullptr) {}
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? &block : nullptr; }
    // One float with id 1; its name is what appears in the recorder's text as "strength=".
    static inline const ParamBlockDesc2 kDesc{0, L"Gravity PB", nullptr, 0, nullptr,
                                              {{1, L"strength", TYPE_FLOAT, PB2Value::Float(9.8f)}}};
    IParamBlock2 block;
};

// Times 0 and 80 fall in the same frame, so the second call must write nothing. The third call is
// exactly one frame on and writes a new entry with the strength set just before it.
TEST_F(SceneInteraction, TheSimulationRecorderHearsTheWarpsSettingsOnceAFrame)
{
    // The process id in the directory name keeps test processes running side by side out of each
    // other's files.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("warp_record_" + std::to_string(getpid()));
    const std::string cache = (root / "Sim01").string();
    SimulationRecorder().Start(cache.c_str());
    auto* gravity = new GravityWithBlock;
    INode* node = core().CreateObjectNode(gravity, L"Gravity01");
    UseGrid(1, 1, 1, 1.0f);
    sim->ProceedSpaceWarps(0, node, gravity);
    sim->ProceedSpaceWarps(80, node, gravity);
    gravity->block.SetValue(1, 0, 3.5f);
    sim->ProceedSpaceWarps(Interface::GetTicksPerFrame(), node, gravity);
    // The file is read while the recorder is still started, so an entry has to be on disk by the
    // time ProceedSpaceWarps returns.
    std::ifstream in(SimulationRecorder().FileName());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "_____________________F0\nGravity01\nstrength=9.8\n"
                          "_____________________F1\nGravity01\nstrength=3.5\n");
    // The recorder is not part of the fixture, so it is given a null name before its directory is
    // deleted; otherwise later tests would run with it still started on this path.
    SimulationRecorder().Start(nullptr);
    std::filesystem::remove_all(root);
}

TEST_F(SceneInteraction, ObstaclesEnterTheSolverWhenTheyTouchTheGrid)
{
    INode* box = AddBox(Point3(0, 0, 0), Point3(1, 1, 1));
    // Fifty units along x is far outside the ten unit grid. The step must then create no body at
    // all, not merely keep one away from the solver.
    Matrix3 far;
    far.SetTrans(Point3(50, 0, 0));
    box->SetNodeTM(0, far);
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    EXPECT_TRUE(solver->bodies.empty());
    EXPECT_EQ(Body::FindForNode(extender, box), nullptr);

    Matrix3 in;
    in.SetTrans(Point3(2, 2, 2));
    box->SetNodeTM(0, in);
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    // The same node at the same time now gives a body, so an earlier rejection is not remembered.
    // The unit box moved by 2 spans 2 to 3 on each axis.
    ASSERT_EQ(solver->bodies.size(), 1u);
    Body* body = Body::FindForNode(extender, box);
    EXPECT_EQ(solver->bodies[0], body);
    BBox b;
    body->GetBox(b);
    EXPECT_FLOAT_EQ(b.min.x, 2.0f);
    EXPECT_FLOAT_EQ(b.max.z, 3.0f);
    // Bit 0 is the solid flag: the next test clears it through the node's KVQ_Solid property.
    EXPECT_EQ(body->GetFlags() & 1, 1);
    EXPECT_STREQ(body->GetName(), "Box");
}

TEST_F(SceneInteraction, SmallTransformChangesAreNoChange)
{
    INode* box = AddBox(Point3(0, 0, 0), Point3(1, 1, 1));
    struct Case {
        const char* name;
        float delta[2];  // added to entry (0, 0) and (1, 1)
        int changed;
    };
    // A difference of 0.0005 stays under the tolerance, while 0.0009 in two entries together goes
    // over it. The test does not settle how the entries are combined.
    const Case cases[] = {{"0.0005 in one entry", {0.0005f, 0.0f}, 0}, {"0.0009 in two entries", {0.0009f, 0.0009f}, 1}};
    for (const Case& c : cases) {
        // The node moves by its keys, as in a run: no change message.
        Matrix3 a, b;
        a.SetTrans(Point3(2, 2, 2));
        b = a;
        b.SetRow(0, Point3(1 + c.delta[0], 0, 0));
        b.SetRow(1, Point3(0, 1 + c.delta[1], 0));
        box->SetTransformKeys({{0, a}, {160, a}, {320, b}});
        // The first two steps see the same pose. They also absorb the jump back from the previous
        // case's end pose, so that the update at 320 reflects only the small delta.
        sim->ProceedObstacle(0, box, box->GetObjectRef());
        sim->ProceedObstacle(160, box, box->GetObjectRef());
        solver->updates.clear();
        sim->ProceedObstacle(320, box, box->GetObjectRef());
        ASSERT_EQ(solver->updates.size(), 1u) << c.name;
        EXPECT_EQ(solver->updates[0].changed, c.changed) << c.name;
    }
    // Flipping solidity is a change.
    solver->updates.clear();
    box->SetUserPropString("KVQ_Solid", "false");
    // Repeats time 320 with the same pose, which leaves the changed property as the only possible
    // cause of the change.
    sim->ProceedObstacle(320, box, box->GetObjectRef());
    EXPECT_EQ(solver->updates.back().changed, 1);
    EXPECT_EQ(Body::FindForNode(extender, box)->GetFlags() & 1, 0);
}

TEST_F(SceneInteraction, DeletingTheNodeDuringARunRemovesItsBodyFirst)
{
    INode* box = AddBox(Point3(1, 1, 1), Point3(2, 2, 2));
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    ASSERT_EQ(solver->bodies.size(), 1u);
    // Kept for comparing addresses only. The body may no longer exist once its node is deleted, so
    // it must not be dereferenced after that.
    IFluidCore::IRigidBody* body = solver->bodies[0];
    core().DeleteNode(box);
    ASSERT_EQ(solver->removed.size(), 1u);
    EXPECT_EQ(solver->removed[0], body);
    EXPECT_TRUE(solver->bodies.empty());
}

TEST_F(SceneInteraction, TheSimulatorsNodeMayGoBeforeAnObstaclesNode)
{
    INode* box = AddBox(Point3(1, 1, 1), Point3(2, 2, 2));
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    ASSERT_EQ(solver->bodies.size(), 1u);
    IFluidCore::IRigidBody* body = solver->bodies[0];
    // Both pointers lead into the simulator and would dangle once its node is deleted. A null sim
    // also tells TearDown to leave it alone.
    sim = nullptr;
    extender = nullptr;
    core().DeleteNode(simNode);
    ASSERT_EQ(solver->removed.size(), 1u) << "the solver lets go of the body as the simulator goes";
    EXPECT_EQ(solver->removed[0], body);
    core().DeleteNode(box);
    // The body was already taken from the solver when the simulator went, so deleting its node
    // afterwards must not remove it a second time.
    EXPECT_EQ(solver->removed.size(), 1u);
}

TEST_F(SceneInteraction, NodePropertiesReachTheBody)
{
    INode* box = AddBox(Point3(1, 1, 1), Point3(2, 2, 2));
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    Body* body = Body::FindForNode(extender, box);
    EXPECT_EQ(body->GetVoxelMode(), -1);
    // No step runs between setting a property and reading it back: the body answers from the
    // node's current properties. Without the property the voxel mode is -1.
    box->SetUserPropString("KVQ_Voxels", "7");
    EXPECT_EQ(body->GetVoxelMode(), 7);
    EXPECT_EQ(body->ClearInside(), 0);
    box->SetUserPropString("KVQ_ClearInside", "true");
    EXPECT_EQ(body->ClearInside(), 1);
    box->SetUserPropString("KVQ_Attract", "2.5");
    EXPECT_FLOAT_EQ(body->GetAttraction(), 2.5f);
    // The body's mesh tree is the node's one tree.
    EXPECT_EQ(body->GetReference(1), MeshTree::GetForNode(box, false));
}

TEST_F(SceneInteraction, TheSimulatorsReferenceThreeHoldsAMeshTree)
{
    INode* box = AddBox(Point3(1, 1, 1), Point3(2, 2, 2));
    // No obstacle step has run for this box, so the tree is requested with true, where the test
    // above looks up an existing one with false.
    MeshTree* tree = MeshTree::GetForNode(box, true);
    simulator->ReplaceReference(3, tree);
    EXPECT_EQ(simulator->GetReference(3), tree);
}

// Strength is the sum of d * |d| over the sum of |d|, and temperature is weighted by |d|, with
// 1e-8 added to the divisor and a matching 300 * 1e-8 above it. For discharges 10 and 30 that is
// (100 + 900) / 40 = 25 and (10 * 1000 + 30 * 2000) / 40 = 1750. With 2 and -1 the negative source
// counts against the strength, (4 - 1) / 3 = 1, yet still adds weight to the temperature.
TEST_F(SceneInteraction, TwoSourcesMixByTheirDischarge)
{
    struct Case {
        float discharge[2];
        float temperature[2];
        float strength;
        float temperatureOut;
    };
    const Case cases[] = {
        {{2.0f, -1.0f}, {2000.0f, 2000.0f}, (2 * 2 - 1 * 1) / (3 + 1e-8f), (2000 * 3 + 300e-8f) / (3 + 1e-8f)},
        {{10.0f, 30.0f}, {1000.0f, 2000.0f}, 25.0f, 1750.0f},
    };
    for (const Case& c : cases) {
        // Clears the previous case's nodes, the simulator among them, so the fixture's pointers
        // have to be fetched again and a new grid attached before anything else runs.
        core().ResetScene();
        simulator = NewSimulator(L"Sim01", &simNode);
        extender = &simulator->GetNodeExtender();
        sim = &extender->Sim();
        UseGrid(10, 10, 10, 1.0f);
        INode* box = AddBox(Point3(1, 1, 1), Point3(3, 3, 3));
        for (int i = 0; i < 2; ++i)
            AddSource(box, c.discharge[i])->GetParamBlock(0)->SetValue(P::temperature, 0, c.temperature[i]);
        sim->ProceedObstacle(0, box, box->GetObjectRef());
        Body* body = Body::FindForNode(extender, box);
        ASSERT_EQ(body->records.size(), 2u);
        SourceSample sample{};
        // All bits go in set, so the mask that comes back shows just the channels the body lays
        // claim to.
        sample.mask = uint32_t(-1);
        body->Sample(IntPoint(2, 2, 2), sample);
        EXPECT_NEAR(sample.strength, c.strength, 1e-5f * std::fabs(c.strength));
        EXPECT_NEAR(sample.values[GridChannel::kTemperature], c.temperatureOut, 1e-3f);
        EXPECT_NE(sample.flags & SourceSample::kValuesPresent, 0u);
        // Smoke and temperature on by default, a solid body moves the
        // fluid, and a cell inside a body whose sources brush gets bit 0.
        EXPECT_EQ(sample.mask, 0x77u);
    }
}

TEST_F(SceneInteraction, ABodyWithoutSourcesEmitsNothing)
{
    INode* box = AddBox(Point3(1, 1, 1), Point3(3, 3, 3));
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    Body* body = Body::FindForNode(extender, box);
    SourceSample sample{};
    sample.mask = uint32_t(-1);
    body->Sample(IntPoint(2, 2, 2), sample);
    EXPECT_EQ(sample.strength, 0.0f);
    EXPECT_EQ(sample.flags & SourceSample::kValuesPresent, 0u);
    EXPECT_EQ(sample.mask, 0x70u);
}

TEST_F(SceneInteraction, AMaterialFilterKeepsOnlyItsFaces)
{
    auto* object = new MeshObject;
    object->mesh = BoxMesh(Point3(1, 1, 1), Point3(3, 3, 3));
    for (int f = 0; f < object->mesh.getNumFaces(); ++f)
        object->mesh.faces[f].setMatID(f < 6 ? 0 : 1);
    INode* box = core().CreateObjectNode(object, L"Box");
    // The parameter counts from one while a face's material id counts from zero. A value of 1
    // therefore selects id 0, which is faces 0 to 5.
    AddSource(box, 10.0f)->GetParamBlock(0)->SetValue(P::mtl_index, 0, 1);
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    Body* body = Body::FindForNode(extender, box);
    for (int face : {0, 11}) {
        SourceSample hit{};
        hit.mask = uint32_t(-1);
        // The same point is passed for both faces, so only the face number can make the
        // difference: face 0 gives the full 10 and face 11 nothing.
        body->SampleSources(Point3(2, 2, 1), face, hit);
        EXPECT_NEAR(hit.strength, face < 6 ? 10.0f : 0.0f, 1e-4f) << face;
    }
}

TEST_F(SceneInteraction, ARemovedSourceMarksItsChannelsForOneUpdate)
{
    INode* box = AddBox(Point3(1, 1, 1), Point3(3, 3, 3));
    CFuelSource* source = AddSource(box, 10.0f);
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    Body* body = Body::FindForNode(extender, box);
    EXPECT_EQ(body->vanishedMask, 0);
    // The source's node leaves the scene; the source object stays.
    INode* sourceNode = core().GetINodeByName(L"Source");
    // Taking the node out of the scene is enough to end the source's effect, even though the
    // object and its parameters still exist.
    sourceNode->Detach();
    (void)source;
    sim->ProceedObstacle(160, box, box->GetObjectRef());
    // The mask names the two channels the lost source had been feeding. The box itself has not
    // moved, so the reported change comes from the source alone.
    EXPECT_EQ(body->vanishedMask, 0x6);
    EXPECT_TRUE(body->records.empty());
    EXPECT_EQ(solver->updates.back().changed, 1);
    // The mark lasts a single step; with no further source lost, the next one resets it to zero.
    sim->ProceedObstacle(320, box, box->GetObjectRef());
    EXPECT_EQ(body->vanishedMask, 0);
}

// Without a node property the multiplier comes from the source, 3.0. Once KVQ_VelMult is set, the
// next step uses its 0.25 in place of the source's value, not multiplied with it.
TEST_F(SceneInteraction, TheNodesVelocityMultiplierReplacesTheSources)
{
    INode* box = AddBox(Point3(1, 1, 1), Point3(3, 3, 3));
    AddSource(box, 10.0f)->GetParamBlock(0)->SetValue(P::velmult, 0, 3.0f);
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    Body* body = Body::FindForNode(extender, box);
    EXPECT_FLOAT_EQ(body->GetVelocityMultiplier(), 3.0f);
    box->SetUserPropString("KVQ_VelMult", "0.25");
    sim->ProceedObstacle(160, box, box->GetObjectRef());
    EXPECT_FLOAT_EQ(body->GetVelocityMultiplier(), 0.25f);
}

TEST_F(SceneInteraction, ADeformingMeshReportsItsVertexVelocities)
{
    auto* object = new MeshObject;
    object->mesh = BoxMesh(Point3(1, 1, 1), Point3(3, 3, 3));
    INode* box = core().CreateObjectNode(object, L"Box");
    const float d = 0.01f;
    // The first step has no earlier mesh to compare with, so it yields no velocities. Later steps
    // see vertices shifted by d since the last one, hence d / dt. The total shift before the last
    // sample is 0.03, which keeps the sampled point well inside face 0's side of the box.
    for (int step = 0; step < 4; ++step) {
        sim->ProceedObstacle(step * 160, box, object);
        Body* body = Body::FindForNode(extender, box);
        SourceSample hit{};
        hit.mask = uint32_t(-1);
        body->SampleSources(Point3(2, 2, 1), 0, hit);
        if (step == 0) {
            EXPECT_TRUE(body->vertexVelocities.empty());
        } else {
            ASSERT_EQ(body->vertexVelocities.size(), 8u) << step;
            EXPECT_NEAR(hit.values[GridChannel::kVelocityX], d / solver->dt, 1e-2f) << step;
            EXPECT_NEAR(hit.values[GridChannel::kVelocityY], 0.0f, 1e-3f) << step;
        }
        // The mesh moves by d along x; the object tells its node.
        for (Point3& v : object->mesh.verts)
            v.x += d;
        // The vertices were written directly, which nothing in the scene would notice without this
        // message.
        box->NotifyDependents(Interval(), REFMSG_CHANGE);
    }
}

namespace {

int LatticePointsInBall(float r)
{
    // Offsets up to ceil(r) cover the ball, and comparing squares avoids a root. For r = 2.5 the
    // sum of squares may reach 6, which gives 1 + 6 + 12 + 8 + 6 + 24 + 24 = 81 points.
    int n = 0, c = int(std::ceil(r));
    for (int k = -c; k <= c; ++k)
        for (int l = -c; l <= c; ++l)
            for (int m = -c; m <= c; ++m)
                n += float(k * k + l * l + m * m) <= r * r;
    return n;
}

}  // namespace

class ParticleSources : public SceneInteraction {
protected:
    // Remembers the object in system, as tests pass it to ProceedParticleSource next to its node.
    // The first field of a particle is its birth time and the last its size.
    INode* AddParticles(std::vector<ParticleSystemObject::Particle> particles)
    {
        system = new ParticleSystemObject;
        system->particles = std::move(particles);
        return core().CreateObjectNode(system, L"Particles");
    }
    ParticleSystemObject* system = nullptr;
};

TEST_F(ParticleSources, AParticleOfSizeTwoAndAHalfCellsFillsABall)
{
    UseGrid(20, 20, 20, 1.0f);
    INode* node = AddParticles({{0, TIME_PosInfinity, Point3(10, 10, 10), Point3(), 2.5f}});
    CFuelSource* source = AddSource(node, 10.0f);
    // Turns on the particle's own size; the next test leaves this off and its 2.5 has no effect.
    // The ball reaches from 7.5 to 12.5 and so lies wholly inside the grid of 20 cells.
    source->GetParamBlock(0)->SetValue(P::partsize, 0, 1);
    sim->previousStepTime = 0;
    sim->ProceedParticleSource(160, node, system);
    EXPECT_EQ(LatticePointsInBall(2.5f), 81);
    ASSERT_EQ(solver->injections.size(), 81u);
    for (const auto& i : solver->injections) {
        EXPECT_EQ(i.sample.flags & SourceSample::kStrengthByCellsPerUnit, 0u);
        GlimraUtils::Vector r = i.at - GlimraUtils::Vector(10, 10, 10);
        EXPECT_LE(r.LengthSquared(), 6.25f + 1e-4f);
    }
}

TEST_F(ParticleSources, WithoutSizeOnePointPerSweepStep)
{
    UseGrid(20, 20, 20, 1.0f);
    // 2 cells over the step of 160 ticks.
    const Point3 v(2.0f / 160, 0, 0);
    INode* node = AddParticles({{0, TIME_PosInfinity, Point3(5, 10, 10), v, 2.5f}});
    AddSource(node, 10.0f);
    // Together with the call at 160 this sets the length of the sweep, one step of 160 ticks.
    sim->previousStepTime = 0;
    sim->ProceedParticleSource(160, node, system);
    // |B| = 2.4 cells: n = int(4.8) + 1 = 5 points, 0.48 cells apart,
    // the first 1.2 cells ahead of the particle.
    ASSERT_EQ(solver->injections.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        const auto& i = solver->injections[k];
        EXPECT_NE(i.sample.flags & SourceSample::kStrengthByCellsPerUnit, 0u);
        // The particle has moved from 5 to 7 by time 160. The points run backwards from 8.2 over
        // 7.72, 7.24 and 6.76 to 6.28, so the sweep reaches both ahead of and behind the particle.
        EXPECT_NEAR(i.at.x, 7.0f + 1.2f - 0.48f * float(k), 1e-4f);
        EXPECT_TRUE(i.percentage);  // "ifnotsolid" defaults to Brush
    }
}

// Without velocity there is no path to sweep. The step must still give one injection, at the
// particle's own place and with the full discharge.
TEST_F(ParticleSources, AStillParticleInjectsOnce)
{
    INode* node = AddParticles({{0, TIME_PosInfinity, Point3(5, 5, 5), Point3(), 1.0f}});
    AddSource(node, 10.0f);
    sim->ProceedParticleSource(160, node, system);
    ASSERT_EQ(solver->injections.size(), 1u);
    EXPECT_FLOAT_EQ(solver->injections[0].at.x, 5.0f);
    EXPECT_FLOAT_EQ(solver->injections[0].sample.strength, 10.0f);
    EXPECT_EQ(solver->injections[0].particleSystemName, "Particles");
}

namespace {

// Two particles at t, the first not yet alive.
class TwoSimpleParticles : public SimpleParticle {
public:
    // Rebuilds the lists for the time asked. The age of -1 marks the first particle as not alive,
    // and the second one's x is t / 160, which reveals the time the system was last updated for.
    void UpdateParticles(TimeValue t, INode*) override
    {
        parts.points = {Point3(3, 3, 3), Point3(float(t) / 160, 6, 6)};
        parts.vels = {Point3(), Point3()};
        parts.ages = {-1, 20};
        parts.size = 1.0f;
    }
};

}  // namespace

TEST_F(ParticleSources, ASimpleParticleSystemInjectsOnlyItsLiveParticlesWhereTheyAreAtTheStep)
{
    INode* node = core().CreateObjectNode(new TwoSimpleParticles, L"Simple");
    AddSource(node, 10.0f);
    // The test never updates the system itself, so x = 320 / 160 = 2 shows that the step did so
    // for its own time.
    sim->ProceedParticleSource(320, node, node->GetObjectRef());
    ASSERT_EQ(solver->injections.size(), 1u);
    EXPECT_FLOAT_EQ(solver->injections[0].at.x, 2.0f);
    EXPECT_FLOAT_EQ(solver->injections[0].at.y, 6.0f);
}

TEST_F(ParticleSources, ZeroParticlesReadNoSourceParameter)
{
    // Born at 500, the particle does not exist yet at 160 but does at 600.
    INode* node = AddParticles({{500, TIME_PosInfinity, Point3(5, 5, 5), Point3(), 1.0f}});
    CFuelSource* source = AddSource(node, 10.0f);
    auto* map = new ConstantMap(0.5f);
    source->GetParamBlock(0)->SetValue(P::usedmap, 0, 1);
    source->GetParamBlock(0)->SetValue(P::dmap, 0, map);
    system->Update(160);
    sim->ProceedParticleSource(160, node, system);
    EXPECT_TRUE(solver->injections.empty());
    EXPECT_EQ(map->updates, 0);
    // Once a particle lives, the map is read and scales the discharge.
    system->Update(600);
    sim->ProceedParticleSource(600, node, system);
    // One update for the step that has a live particle. The map's 0.5 then scales the discharge of
    // 10 to 5.
    EXPECT_EQ(map->updates, 1);
    ASSERT_EQ(solver->injections.size(), 1u);
    EXPECT_FLOAT_EQ(solver->injections[0].sample.strength, 5.0f);
    delete map;
}

TEST_F(ParticleSources, VelocityScalesByTheTimeScaleAndZeroGivesNone)
{
    const Point3 v(1.0f / 4800, 0, 0);  // one unit a second
    struct Case {
        float timescale;
        float expected;
    };
    // The velocity is divided by the time scale: 1 / 2 = 0.5. A scale of zero must give zero
    // instead of an infinite or undefined value.
    for (const Case& c : {Case{1.0f, 1.0f}, Case{2.0f, 0.5f}, Case{0.0f, 0.0f}}) {
        UseGrid(20, 20, 20, 1.0f);
        // The particles and their source are added for the first case only and shared by the
        // others; each case gets its own grid and so an empty injection list.
        if (!system) {
            INode* node = AddParticles({{0, TIME_PosInfinity, Point3(5, 5, 5), v, 1.0f}});
            AddSource(node, 10.0f)->GetParamBlock(0)->SetValue(P::usevel, 0, 1);
        }
        simulator->SimPB()->SetValue(simpb::timescale, 0, c.timescale);
        sim->previousStepTime = 0;
        INode* node = core().GetINodeByName(L"Particles");
        sim->ProceedParticleSource(1, node, system);
        ASSERT_FALSE(solver->injections.empty()) << c.timescale;
        for (const auto& i : solver->injections) {
            EXPECT_TRUE(std::isfinite(i.sample.values[GridChannel::kVelocityX])) << c.timescale;
            EXPECT_NEAR(i.sample.values[GridChannel::kVelocityX], c.expected, 1e-5f) << c.timescale;
            // The channel is claimed even when the velocity is zero, so a zero time scale is told
            // apart from a source that sets no velocity.
            EXPECT_NE(i.sample.mask & (1u << GridChannel::kVelocityX), 0u);
        }
    }
}

TEST_F(SceneInteraction, InteractionFollowsTheHiddenRuleAndTheList)
{
    INode* box = AddBox(Point3(1, 1, 1), Point3(2, 2, 2));
    IParamBlock2* pb = simulator->SimPB();
    EXPECT_EQ(extender->Interacts(nullptr), 0);
    EXPECT_EQ(extender->Interacts(box), 1);
    box->Hide(1);
    EXPECT_EQ(extender->Interacts(box), 0);
    // A hidden node takes part again once it carries this property. It stays set for the checks
    // that follow, but the node is shown again there, so the list decides.
    box->SetUserPropString("kvq_system_id", "3");
    EXPECT_EQ(extender->Interacts(box), 1);
    box->Hide(0);
    pb->SetCount(simpb::ielist_new, 1);
    pb->SetValue(simpb::ielist_new, 0, box, 0);
    EXPECT_EQ(extender->Interacts(box), 0);  // excluded
    // With the mode at its default the list names nodes to leave out; at 0 it names the only ones
    // to take in.
    pb->SetValue(simpb::iemode_new, 0, 0);
    EXPECT_EQ(extender->Interacts(box), 1);  // included

    // Sources: the same list decides by the listed node's object.
    CFuelSource* listed = AddSource(box, 1.0f, L"Listed");
    CFuelSource* other = AddSource(box, 1.0f, L"Other");
    // Replaces the box as the list's single entry while the mode is still 0. The list holds nodes,
    // whereas IsSourceIncluded is asked about source objects, so each object has to be matched to
    // the listed node.
    pb->SetValue(simpb::ielist_new, 0, core().GetINodeByName(L"Listed"), 0);
    EXPECT_TRUE(extender->IsSourceIncluded(listed));
    EXPECT_FALSE(extender->IsSourceIncluded(other));
    pb->SetValue(simpb::iemode_new, 0, 1);
    EXPECT_FALSE(extender->IsSourceIncluded(listed));
    EXPECT_TRUE(extender->IsSourceIncluded(other));
}

TEST_F(SceneInteraction, RaysHitTheBodyInGridUnitsAndSampleItsSources)
{
    // Cells of half a unit: the box from 1 to 3 spans cells 2 to 6.
    UseGrid(10, 10, 10, 0.5f);
    INode* box = AddBox(Point3(1, 1, 1), Point3(3, 3, 3));
    AddSource(box, 10.0f);
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    Body* body = Body::FindForNode(extender, box);
    ASSERT_NE(body, nullptr);
    const float origin[3] = {0.0f, 4.1f, 3.9f}, direction[3] = {1.0f, 0.0f, 0.0f};
    SourceSample hit{};
    hit.mask = uint32_t(-1);
    int counters[2] = {0, 0};
    // The distance in hit is both input and output: it says where along the ray to start and
    // returns where it met the mesh. Zero finds the entry at 1 / 0.5 = 2 cells, with the normal
    // facing back along the ray.
    ASSERT_EQ(body->Intersect(origin, direction, 1e9f, hit, counters), 1);
    EXPECT_NEAR(hit.distance, 2.0f, 1e-5f);
    EXPECT_NEAR(hit.normal[0], -1.0f, 1e-5f);
    EXPECT_NEAR(hit.strength, 10.0f, 1e-4f);
    EXPECT_GT(counters[0], 0);
    // Starting beyond the entry finds the exit, from behind.
    hit.distance = 3.0f;
    ASSERT_EQ(body->Intersect(origin, direction, 1e9f, hit, nullptr), 1);
    EXPECT_NEAR(hit.distance, 6.0f, 1e-5f);
    EXPECT_NEAR(hit.normal[0], 1.0f, 1e-5f);
    const float away[3] = {-1.0f, 0.0f, 0.0f};
    // Reset because the last hit left 6 in it, which would start this ray there instead of at its
    // origin.
    hit.distance = 0.0f;
    EXPECT_EQ(body->Intersect(origin, away, 1e9f, hit, nullptr), 0);
}

// The scene runner's bodies cast a triangle tree of their own through the
// same ray core: the node's triangles, placed by its O2G, meet the solver's
// rays at the same distances, from the same sides, as the runner's would.
TEST_F(SceneInteraction, RaysMeetTheMeshAsTheSceneRunnersRayCoreDoes)
{
    UseGrid(12, 12, 12, 0.5f);
    INode* box = AddBox(Point3(-1, -0.5f, 0), Point3(1, 0.5f, 3));
    Matrix3 tm = RotationZ(0.4f) * RotationX(-0.3f);
    // Stretches the rows by 1, 1.25 and 1.5, so that a distance or normal carried over without
    // regard to unequal scales would not match.
    for (int i = 0; i < 3; ++i)
        tm.SetRow(i, tm.GetRow(i) * (1.0f + 0.25f * float(i)));
    tm.SetTrans(Point3(3.1f, 2.9f, 0.7f));
    box->SetNodeTM(0, tm);
    sim->ProceedObstacle(0, box, box->GetObjectRef());
    Body* body = Body::FindForNode(extender, box);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->meshTree, nullptr);

    const Mesh& mesh = body->meshTree->GetMesh();
    iArray<TriangleTree::Triangle> triangles;
    // The vertices stay in object space, as the runner's placement below brings O2G in on its own.
    for (const Face& f : mesh.faces) {
        TriangleTree::Triangle t;
        for (int k = 0; k < 3; ++k)
            t.v[k] = GlimraUtils::Vector(mesh.verts[f.v[k]].x, mesh.verts[f.v[k]].y, mesh.verts[f.v[k]].z);
        triangles.Append(t);
    }
    TriangleTree tree;
    ASSERT_TRUE(tree.SetTriangles(triangles));
    MeshRayCore runner;
    ASSERT_TRUE(runner.SetPlacement(ToTransform(body->O2G)));

    // The solver's rays: along each axis from the grid's face, through the
    // lattice a little off the cell centres, each cast on from half a cell
    // past the last hit.
    int hits = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (int j = 0; j < 12; ++j)
            for (int k = 0; k < 12; ++k) {
                float origin[3], direction[3] = {0, 0, 0};
                origin[axis] = 0.0f;
                // The remainder gives the two axes across the ray, for axis 2 these are 0 and 1.
                // Three axes with 12 * 12 lattice points each make 432 rays.
                origin[(axis + 1) % 3] = float(j) + 0.005f;
                origin[(axis + 2) % 3] = float(k) + 0.005f;
                direction[axis] = 1.0f;
                // Follows one ray through its hits until both sides report a miss. It ends because
                // the start moves at least half a cell past the last hit each time.
                for (float start = 0.0f;;) {
                    SourceSample hit{};
                    hit.mask = uint32_t(-1);
                    hit.distance = start;
                    MeshRayCore::Hit met;
                    const bool expected = runner.Cast(tree, origin, direction, start, met);
                    ASSERT_EQ(body->Intersect(origin, direction, 1e9f, hit, nullptr), expected ? 1 : 0);
                    if (!expected)
                        break;
                    ++hits;
                    float normal[3];
                    runner.GridNormal(tree.FrontNormal(met.item), normal);
                    // Compared for exact equality, not within a tolerance: the body's distance has
                    // to be the very float the runner's cast gives.
                    ASSERT_EQ(hit.distance, met.distance) << axis << " " << j << " " << k;
                    ASSERT_EQ(hit.normal[axis] > 0.0f, normal[axis] > 0.0f);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(hit.normal[c], normal[c], 1e-6f);
                    start = met.distance + 0.5f;
                }
            }
    // Guards against an empty success, as the comparisons above would also hold if both sides
    // missed on every ray.
    EXPECT_GT(hits, 100);
}
