// The fire light: its class, its render object as the renderer and host
// materials meet it, the light it gives a diffuse plane, and a renderer that
// frees the render object while the light lives on.

#include <gtest/gtest.h>

#include <cmath>

#include "max/simulator/render/FireLight.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/glimra/host/HostRenderer.h"
#include "platform/glimra/host/HostShadeContext.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/TriObject.h"

namespace {

using GlimraUtils::Color;
using GlimraUtils::DVector;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;
using RendObj = CSimulator::Light::RendObj;

constexpr int kLightClassIndex = 13;

// A fire light in a node of the scene at the origin, its render object made
// and begun on a render core of one thread, as the renderer does.
class FireLightTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        simulator = NewSimulator(L"Fire");
        light =
            static_cast<CSimulator::Light*>(static_cast<Animatable*>(ClassDescriptorAt(kLightClassIndex)->Create()));
        light->simulatorPart = &simulator->GetNodeExtender();
        node = core().CreateObjectNode(light, L"Fire light");
        render = static_cast<RendObj*>(light->MakeRenderObject(node));
        renderCore.BeginRender(1);
        render->renderBegin(renderCore);
        render->Update(0, true);
        render->UpdateViewDepParams(Matrix3());
    }
    void TearDown() override
    {
        if (light && light->RenderObject())
            light->RenderObject()->DeleteThis();
        SimulatorFixture::TearDown();
    }

    // A context of the render thread at p, its face and normal along n.
    GlimraContext ContextAt(const DVector& p, const Vector& n)
    {
        GlimraContext c;
        c.init(renderCore.getThreadData(0), &renderCore);
        c.shadingPoint = p;
        c.shadingNormal = c.hit.normal = c.hit.surfaceNormal = n;
        c.sampleSeed = 777u;
        return c;
    }

    // One light: a fire cell of colour 1 and size 0.5 at centre.
    void OneCellAt(const Vector& centre)
    {
        render->lights.SetCount(0);
        render->lights.Append(VolumeShader::ALight{Color(1, 1, 1), centre, 0.5f});
        render->BuildLightCdf();
    }

    struct Lit {
        Color colour;
        Point3 dir;
        float cosine, diffuse;
        bool lit;
    };
    Lit IlluminateAt(GlimraContext& context)
    {
        GlimraUtils::HostShadeContext sc(context, 0);
        Lit out{};
        out.lit = render->IlluminateShadePoint(sc, sc.Normal(), out.colour, out.dir, out.cosine, out.diffuse);
        return out;
    }

    CSimulator* simulator = nullptr;
    CSimulator::Light* light = nullptr;
    INode* node = nullptr;
    RendObj* render = nullptr;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    GlimraUtils::RenderChannels channels;
    GlimraUtils::GlimraCore renderCore{scene, settings, channels};
};

TEST_F(FireLightTest, ClassAndState)
{
    ClassDesc* desc = ClassDescriptorAt(kLightClassIndex);
    EXPECT_STREQ(desc->ClassName(), L"Kindralis Light");
    EXPECT_STREQ(desc->InternalName(), L"KindralLight");
    EXPECT_EQ(desc->SuperClassID(), 48u);
    EXPECT_EQ(desc->ClassID(), Class_ID(0x127A6E1B, 0x012C0C0A));
    EXPECT_FALSE(desc->IsPublic());
    EXPECT_EQ(light->SuperClassID(), 48u);
    std::wstring name;
    light->GetClassName(name);
    EXPECT_EQ(name, L"Kindralis Light");

    Interval valid(0, 0);
    LightState state;
    EXPECT_EQ(light->ReportLightState(160, valid, &state), 1);
    EXPECT_EQ(valid, Interval(TIME_NegInfinity, TIME_PosInfinity));
    EXPECT_EQ(state.type, OMNI_LGT);
    EXPECT_EQ(state.intens, 1.0f);
    EXPECT_TRUE(state.on && state.shadow && state.affectDiffuse && state.affectSpecular);

    EXPECT_EQ(light->MakeRenderObject(node), nullptr) << "one render object per render";
    EXPECT_EQ(render->GetInterface(GlimraUtils::kGlimraRenderLightInterface),
              static_cast<GlimraUtils::GlimraRenderLight*>(render));
    EXPECT_EQ(render->GetInterface(Interface_ID{1, 2}), nullptr);
    EXPECT_EQ(render->settings.subdivisions, 4);
    EXPECT_EQ(render->GetNumEmissionSamples(), 16);
}

// A fire cell above a diffuse plane lights it with the square of the
// inverse distance: twice as far, a quarter of the light.
TEST_F(FireLightTest, IrradianceFallsWithTheSquareOfTheDistance)
{
    OneCellAt(Vector(0, 0, 0));
    GlimraContext near = ContextAt(DVector(0, 0, -2), Vector(0, 0, 1));
    GlimraContext far = ContextAt(DVector(0, 0, -4), Vector(0, 0, 1));
    const Lit atNear = IlluminateAt(near), atFar = IlluminateAt(far);
    ASSERT_TRUE(atNear.lit && atFar.lit);
    ASSERT_GT(atFar.colour.r, 0.0f);
    EXPECT_NEAR(atNear.colour.r / atFar.colour.r, 4.0, 4.0 * 0.02);
    EXPECT_NEAR(atNear.colour.r, (0.5f / 2) * (0.5f / 2), 0.0625f * 0.02f)
        << "(size / distance)^2 of a white light through a white surface";
}

TEST_F(FireLightTest, CosineOfTheLightsDirection)
{
    OneCellAt(Vector(0, 0, 0));
    const struct {
        Vector normal;
        float cosine;
    } cases[] = {{Vector(0, 0, 1), 1.0f}, {Vector(0, 0, -1), 1e-4f}, {Vector(1, 0, 0), 1e-4f}};
    for (const auto& c : cases) {
        GlimraContext context = ContextAt(DVector(0, 0, -2), c.normal);
        const Lit lit = IlluminateAt(context);
        EXPECT_TRUE(lit.lit);
        EXPECT_FLOAT_EQ(lit.cosine, c.cosine) << c.normal.x << " " << c.normal.z;
        EXPECT_FLOAT_EQ(lit.diffuse, 1.0f);
        EXPECT_FLOAT_EQ(lit.dir.z, 1.0f) << "towards the light's position";
    }
}

TEST_F(FireLightTest, NoLightForAPointOfItsOwnVolumeWithTheExclusionOn)
{
    OneCellAt(Vector(0, 0, 0));
    CSimulator::NodeExtender::Shader& volume = *simulator->GetNodeExtender().shader;
    for (int exclusion : {0, 1}) {
        volume.selfShadowAdditional = exclusion;
        GlimraContext inside = ContextAt(DVector(0, 0, -2), Vector(0, 0, 1));
        inside.currentObject = static_cast<VolumeShader*>(&volume);
        GlimraContext elsewhere = ContextAt(DVector(0, 0, -2), Vector(0, 0, 1));
        EXPECT_EQ(render->IsActiveFor(inside), exclusion == 0);
        EXPECT_TRUE(render->IsActiveFor(elsewhere));
        EXPECT_EQ(IlluminateAt(inside).colour.r > 0.0f, exclusion == 0) << exclusion;
        GlimraUtils::LambertBRDF white(Color(1, 1, 1));
        EXPECT_EQ(render->illuminate(inside, white, nullptr).r > 0.0f, exclusion == 0)
            << "the renderer's own light query, " << exclusion;
        GlimraUtils::LightSampler* sampler = render->newLightSampler(inside);
        EXPECT_EQ(sampler != nullptr, exclusion == 0);
        render->deleteLightSampler(inside, sampler);
    }
}

TEST_F(FireLightTest, AShadeContextOfAnotherRendererGetsNoLight)
{
    OneCellAt(Vector(0, 0, 0));
    ShadeContext other;
    Color colour(1, 1, 1);
    Point3 dir;
    float cosine = 1, diffuse = 1;
    EXPECT_FALSE(render->IlluminateShadePoint(other, Point3(0, 0, 1), colour, dir, cosine, diffuse));
    EXPECT_EQ(colour.r, 0.0f);
}

// A renderer that releases its render objects after every frame: the light
// forgets its render object as it goes, so the next frame's update finds
// none to write into, and a new request makes a new one.
TEST_F(FireLightTest, ARenderObjectReleasedEveryFrameIsForgotten)
{
    for (int frame = 1; frame <= 2; ++frame) {
        RendObj* current = light->RenderObject();
        if (frame == 1) {
            ASSERT_EQ(current, render);
            OneCellAt(Vector(0, 0, 0));
        } else {
            EXPECT_EQ(current, nullptr) << "frame 2 skips the update";
        }
        if (current)
            current->DeleteThis();
    }
    ObjLightDesc* again = light->MakeRenderObject(node);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(light->RenderObject(), again);
    core().DeleteNode(node);  // the light goes before its render object
    light = nullptr;
    again->DeleteThis();
}

class Lens final : public CameraObject {
public:
    float GetFOV(TimeValue) override { return 1.0471976f; }
    BOOL IsOrtho() override { return 0; }
    float GetClipDist(TimeValue, int) override { return -1; }
};

// The renderer inside the host takes the fire light from its node and
// lights a host material with it, through its host light descriptor.
TEST_F(FireLightTest, TheHostsRendererLightsAPlaneWithTheFire)
{
    render->DeleteThis();  // the renderer asks for its own
    auto* plane = new TriObject;
    // Below the light node's origin, which the cosine output looks to.
    plane->mesh.verts = {Point3(-10, -10, -1), Point3(10, -10, -1), Point3(10, 10, -1), Point3(-10, 10, -1)};
    plane->mesh.faces.resize(2);
    plane->mesh.faces[0].v[0] = 0, plane->mesh.faces[0].v[1] = 1, plane->mesh.faces[0].v[2] = 2;
    plane->mesh.faces[1].v[0] = 0, plane->mesh.faces[1].v[1] = 2, plane->mesh.faces[1].v[2] = 3;
    core().CreateObjectNode(plane, L"Plane");
    INode* camera = core().CreateObjectNode(new Lens, L"Camera");
    Matrix3 above;
    above.SetTrans(Point3(0, 0, 10));
    camera->SetNodeTM(0, above);
    GlimraUtils::RenderSettings rendering;
    rendering.width = rendering.height = 33;
    rendering.threads = 2;
    GlimraUtils::HostRenderer renderer;
    ASSERT_TRUE(renderer.OpenRender(core().GetRootNode(), camera, rendering));
    render = light->RenderObject();
    ASSERT_NE(render, nullptr);
    OneCellAt(Vector(0, 0, 1));
    GlimraUtils::Image image;
    ASSERT_TRUE(renderer.RenderFrame(0, image, nullptr));
    renderer.CloseRender();
    EXPECT_EQ(light->RenderObject(), nullptr) << "released with the render";
    ASSERT_EQ(image.width, 33);
    const float expected = 0.8f * (0.5f / 2) * (0.5f / 2);
    EXPECT_NEAR(image.At(16, 16).r, expected, expected * 0.03f);
}

}  // namespace
