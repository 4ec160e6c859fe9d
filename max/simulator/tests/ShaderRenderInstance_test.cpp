// The simulator as the renderer's host build meets it: its render instance,
// the render channel its effect writes and the shade data of its hits.
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"

namespace {

using GlimraUtils::Vector;

// A render of two threads whose channel list holds these renderer channels.
struct Render {
    // The ids become the renderer's own channels, at list positions 0 and up. Channels a test
    // registers later are appended behind them.
    explicit Render(const std::vector<int32_t>& ids)
    {
        channels.Reset(ids, 2, 2);
        core.BeginRender(2);
    }
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    GlimraUtils::RenderChannels channels;
    // Built from the three members above, so it has to stay declared after them: members are
    // constructed in declaration order.
    GlimraUtils::GlimraCore core{scene, settings, channels};
};

using ShaderRenderInstanceTest = SimulatorFixture;

// A tolerance of 0 asks for exact equality. The checks do not abort, so one call reports every
// component that is off.
void ExpectNear(const Vector& got, const Vector& want, float tolerance, const char* what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The search gives a position in the list, or -1 when the type is absent. With ids 101, 117, 113
// and one registered 117, the list is 101, 117, 113, 117 and the answer is 3, not 1.
TEST(RenderChannelSearch, TheLastChannelOfTheTypeIsTaken)
{
    const struct {
        std::vector<int32_t> ids;
        int registeredOfType;  // plug-in channels of type 117 appended after them
        int want;
    } cases[] = {
        {{}, 0, -1},
        {{101, 104, 113}, 0, -1},
        {{117}, 0, 0},
        {{101, 117, 113, 104}, 0, 1},
        {{101, 117, 113}, 1, 3},
        {{117, 104}, 2, 3},
    };
    for (const auto& c : cases) {
        // A fresh render for each case, so channels registered for one do not lengthen the next
        // one's list.
        Render render(c.ids);
        for (int i = 0; i < c.registeredOfType; ++i)
            render.channels.Register("volume", 117, nullptr);
        auto* list = static_cast<GlimraUtils::RenderChannelList*>(
            render.core.getInterface(GlimraUtils::InterfaceIds::kRenderChannelList));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(CSimulator::FindRenderChannel(*list, 117), c.want) << c.ids.size();
    }
}

// Modes 0 and 3 give no instance while 4 and 6 do, so the border lies above 3. The ids 101, 117,
// 113, 104 and the registered 117 put the last channel of the type at position 4.
TEST_F(ShaderRenderInstanceTest, ARenderInstanceIsMadeOnlyForGeometricModesAndTheEffectLearnsItsChannel)
{
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Sim01", &node);
    CSimulator::NodeExtender::Shader& shader = *simulator->GetNodeExtender().shader;
    for (int mode : {0, 3, 4, 6}) {
        Render render({101, 117, 113, 104});
        render.channels.Register("volume", 117, nullptr);
        // Neither a list position nor the -1 of a failed search, so the 4 found below must have
        // been written by this pass's call.
        CSimulator::Atmos::FindOrCreate(false)->renderChannel = -7;
        simulator->RendPB()->SetValue(rendpb::rendmode, 0, mode);
        GlimraUtils::GlimraRenderInstance* instance = simulator->newRenderInstance(node, &render.core, 42);
        EXPECT_EQ(CSimulator::Atmos::FindOrCreate(false)->renderChannel, 4) << mode;
        EXPECT_EQ(shader.renderCore, &render.core);
        EXPECT_EQ(simulator->GetNodeExtender().renderCore, &render.core);
        // The channel and both core pointers were checked before this: they are set even when no
        // instance is returned.
        if (mode <= 3) {
            EXPECT_EQ(instance, nullptr) << mode;
            continue;
        }
        // The instance is a part of the shader rather than an allocation, so successive renders
        // get the same object with its fields filled anew.
        ASSERT_EQ(instance, &shader.renderPart) << mode;
        EXPECT_EQ(instance->renderID, 42);
        EXPECT_EQ(instance->node, node);
        EXPECT_EQ(instance->renderObject, static_cast<GlimraUtils::GlimraRenderObject*>(simulator));
        EXPECT_EQ(instance->mesh, &simulator->mesh);
    }
    // The mode is still 6 from the loop's last pass, so these refusals come from the node: a
    // second node of the same object, and none at all.
    INode* second = core().CreateObjectNode(simulator, L"Second");
    Render render({117});
    EXPECT_EQ(simulator->newRenderInstance(second, &render.core, 1), nullptr);
    EXPECT_EQ(simulator->newRenderInstance(nullptr, &render.core, 1), nullptr);
}

// The events are sent in the order of a render. Frame begin changes the time, frame end keeps the
// hit caches, and render end frees them and drops the core pointer.
TEST_F(ShaderRenderInstanceTest, TheRendersEventsReachTheBridgeAfterTheRenderersOwn)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    CSimulator::NodeExtender::Shader& shader = *simulator->GetNodeExtender().shader;
    CSimulator::NodeExtender::Shader::RenderPart& instance = shader.renderPart;
    Render render({});
    EXPECT_FALSE(shader.CacheSet(0).Allocated());
    instance.renderBegin(320, &render.core);
    EXPECT_EQ(instance.time, 320);
    EXPECT_EQ(instance.renderCore, &render.core);
    EXPECT_TRUE(shader.CacheSet(0).Allocated()) << "render begin sizes the hit caches";
    // Both counts match the two threads that Render begins with.
    EXPECT_EQ(shader.CacheSet(0).Count(), 2);
    EXPECT_EQ(shader.BrdfPoolCount(), 2);
    instance.frameBegin(480, &render.core);
    EXPECT_EQ(instance.time, 480);
    instance.registerGeometry(&render.core);
    EXPECT_EQ(shader.geomGenerator.registrationIndex, 1) << "the second of two ids";
    instance.frameEnd(&render.core);
    EXPECT_TRUE(shader.CacheSet(0).Allocated());
    instance.renderEnd(&render.core);
    EXPECT_FALSE(shader.CacheSet(0).Allocated()) << "render end frees them";
    EXPECT_EQ(instance.renderCore, nullptr);
    render.core.getRayCaster().LeaveAll();

    // The ends are the smallest and largest 32-bit integers, so the mesh counts as valid at every
    // time, whatever time is asked for.
    GlimraUtils::GlimraRenderInstance::Validity forever = instance.getMeshValidity(100);
    EXPECT_EQ(forever.start, int32_t(0x80000000));
    EXPECT_EQ(forever.end, 0x7FFFFFFF);
    ExpectNear(instance.getFaceNormal(3), Vector(0, 0, 1), 0, "face normal");
    ExpectNear(instance.getFaceVertexNormal(3, 2), Vector(0, 0, 1), 0, "face-vertex normal");
}

// World to cells: two cells per unit, the grid's corner at x = 3e7, where a
// float keeps no fraction of a unit.
TEST_F(ShaderRenderInstanceTest, ShadeDataGivesTheGridPositionInDoublePrecisionAndTheRenderId)
{
    CSimulator* simulator = NewSimulator(L"Sim01");
    CSimulator::NodeExtender::Shader& shader = *simulator->GetNodeExtender().shader;
    EXPECT_EQ(shader.shadeData, &shader.shadeDataPart) << "the bridge's hits carry it";
    // A point p maps to 2p - 6e7 in x and to 2p in y and z. The shading point below therefore
    // lands at (0.5, 3, 4).
    GlimraUtils::Transform worldToGrid(1);
    worldToGrid.matrix *= 2.0f;
    worldToGrid.offset = Vector(-6e7f, 0, 0);
    ASSERT_TRUE(shader.SetTransforms(worldToGrid, nullptr));
    auto* uvw = static_cast<GlimraUtils::UvwShadeData*>(
        shader.shadeDataPart.getInterface(GlimraUtils::InterfaceIds::kUvwShadeData));
    auto* defaults = static_cast<GlimraUtils::DefaultGlimraShadeData*>(
        shader.shadeDataPart.getInterface(GlimraUtils::InterfaceIds::kDefaultShadeData));
    ASSERT_NE(uvw, nullptr);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(uvw->getPlugin(), &shader.shadeDataPart);
    EXPECT_EQ(shader.shadeDataPart.getInterface(GlimraUtils::InterfaceIds::kLightList), nullptr);

    GlimraUtils::GlimraContext context;
    // Floats near 3e7 are 2 apart, so the 0.25 survives only while the position stays in double
    // until the offset has been subtracted.
    context.shadingPoint = GlimraUtils::DVector(3e7 + 0.25, 1.5, 2);
    context.shadingNormal = Vector(0, 0, 1);
    // The bias moves the position against the normal, here z alone: 0.5 gives 3.5 and -0.25 gives
    // 4.25.
    for (float bias : {0.0f, 1e-7f, 0.5f, -0.25f}) {
        shader.bias = bias;
        const float shift = std::fabs(bias) > 1e-6f ? bias : 0.0f;
        ExpectNear(uvw->getUVWcoords(context, 1), Vector(0.5f, 3, 4 - shift), 1e-6f, "grid position");
    }
    // The normal is taken through the grid's axes and normalised.
    context.shadingNormal = Vector(0, 3, 4);
    shader.bias = 1.0f;
    // The normal (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A bias of 1 is thus one cell
    // along it, not scaled by the two cells per unit, and gives (0.5, 2.4, 3.2).
    ExpectNear(uvw->getUVWcoords(context, 1), Vector(0.5f, 3 - 0.6f, 4 - 0.8f), 1e-6f, "slanted normal");

    // Filled with ones so that the zeros checked below must have been written by the call, which
    // itself returns 0.
    Vector derivs[2] = {Vector(1, 1, 1), Vector(1, 1, 1)};
    EXPECT_EQ(uvw->getUVWderivs(context, 1, derivs), 0);
    ExpectNear(derivs[0], Vector(0, 0, 0), 0, "derivative 0");
    ExpectNear(derivs[1], Vector(0, 0, 0), 0, "derivative 1");
    ExpectNear(uvw->getUVWnormal(context, 1), Vector(0, 0, 1), 0, "uvw normal");

    INode* node = simulator->GetNodeExtender().GetNode();
    // A mode that yields an instance is needed, because the id read back at the end is the one
    // handed to newRenderInstance.
    simulator->RendPB()->SetValue(rendpb::rendmode, 0, 5);
    Render render({});
    ASSERT_NE(simulator->newRenderInstance(node, &render.core, 77), nullptr);
    EXPECT_EQ(defaults->getShadeValueA(), 77);
}

}  // namespace
