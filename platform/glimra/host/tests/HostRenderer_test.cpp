// The renderer inside the host: a plane lit by the scene's omni light
// through its render descriptor, the descriptors given back when the render
// closes, and the renderer's class and progress export as plug-ins find them.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "platform/glimra/host/HostRenderer.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/GenLight.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/TriObject.h"

namespace {

using GlimraUtils::HostRenderer;

// A perspective camera whose view does not depend on time, so frames at different times are seen
// alike.
class Lens final : public CameraObject {
public:
    float GetFOV(TimeValue) override { return 1.0471976f; }  // 60 degrees
    BOOL IsOrtho() override { return 0; }
    float GetClipDist(TimeValue, int) override { return -1; }
};

// A light whose render descriptors count themselves.
class CountedLight final : public LightObject {
public:
    RefResult ReportLightState(TimeValue, Interval&, LightState* ls) override
    {
        *ls = LightState();
        return REF_SUCCEED;
    }
    // The descriptor keeps a reference to this light's counter, so the light has to outlive it.
    ObjLightDesc* MakeRenderObject(INode* node) override { return new Desc(node, live); }
    int live = 0;

private:
    class Desc final : public ObjLightDesc {
    public:
        // In the body, live is the parameter, which refers to the same int as the member, so the
        // light's own count goes up.
        Desc(INode* node, int& live) : ObjLightDesc(node), live(live) { ++live; }
        ~Desc() override { --live; }
        int& live;
    };
};

// Sets up a plane at z = 0 with the camera 10 units above it, and no light: each test adds its
// own.
class HostRendering : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.ResetScene();
        auto* plane = new TriObject;
        // The plane fills the view: 60 degrees seen from 10 units up reach 10 * tan(30 degrees),
        // about 5.8 units, to each side, and the plane reaches 10.
        plane->mesh.verts = {Point3(-10, -10, 0), Point3(10, -10, 0), Point3(10, 10, 0), Point3(-10, 10, 0)};
        plane->mesh.faces.resize(2);
        // Both triangles run counter-clockwise seen from above, so their geometric normals point
        // up towards the camera and the light.
        plane->mesh.faces[0].v[0] = 0, plane->mesh.faces[0].v[1] = 1, plane->mesh.faces[0].v[2] = 2;
        plane->mesh.faces[1].v[0] = 0, plane->mesh.faces[1].v[1] = 2, plane->mesh.faces[1].v[2] = 3;
        core.CreateObjectNode(plane, L"Plane");
        camera = core.CreateObjectNode(new Lens, L"Camera");
        Matrix3 above;
        above.SetTrans(Point3(0, 0, 10));
        camera->SetNodeTM(0, above);
        // An odd size gives a true centre pixel: 16 has 16 pixels on either side of it.
        settings.width = settings.height = 33;
        settings.threads = 2;
    }
    void TearDown() override { core.ResetScene(); }

    // The centre pixel under an omni light at height h.
    float LitAt(float h)
    {
        GenLight* omni = core.CreateLightObject(OMNI_LIGHT);
        omni->SetDecayType(DECAY_INVSQ);
        // With a decay radius of 1, the inverse-square factor straight below the light is (1 /
        // h)^2.
        omni->SetDecayRadius(0, 1.0f);
        INode* node = core.CreateObjectNode(omni, L"Omni");
        Matrix3 at;
        at.SetTrans(Point3(0, 0, h));
        node->SetNodeTM(0, at);
        HostRenderer renderer;
        EXPECT_TRUE(renderer.OpenRender(core.GetRootNode(), camera, settings));
        GlimraUtils::Image image;
        EXPECT_TRUE(renderer.RenderFrame(0, image, nullptr));
        renderer.CloseRender();
        // The light is removed again so that the next call is lit by its own omni alone.
        core.DeleteNode(node);
        // An image of the wrong width gives -1, which no lit pixel is expected to have, instead of
        // reading a pixel that may not exist.
        return image.width == 33 ? image.At(16, 16).r : -1.0f;
    }

    Interface& core = *GetCOREInterface();
    INode* camera = nullptr;
    GlimraUtils::RenderSettings settings;
};

TEST_F(HostRendering, TheLightOfAnOmniFallsWithTheSquareOfItsDistance)
{
    const float near = LitAt(2.0f), far = LitAt(4.0f);
    // At height 2 the value is 0.8 * (1 / 2)^2 = 0.2, give or take 0.004. At height 4 it would be
    // 0.05, hence the ratio of 4 below.
    EXPECT_NEAR(near, 0.8f / 4.0f, 0.8f / 4.0f * 0.02f) << "the material's colour times (r / d)^2";
    EXPECT_NEAR(near / far, 4.0f, 4.0f * 0.02f);
}

TEST_F(HostRendering, TheLightsDescriptorsAndTheSequenceLastTheRender)
{
    auto* light = new CountedLight;
    core.CreateObjectNode(light, L"Counted");
    HostRenderer renderer;
    EXPECT_FALSE(renderer.OpenRender(core.GetRootNode(), nullptr, settings)) << "no camera";
    // Set before the render opens, so that finding 77 through the global context shows that these
    // settings reached it.
    settings.transparencyLevels = 77;
    ASSERT_TRUE(renderer.OpenRender(core.GetRootNode(), camera, settings));
    EXPECT_EQ(light->live, 1);
    GlimraUtils::GlimraRenderer* sequence = GlimraUtils::getRenderGlobalContext();
    ASSERT_NE(sequence, nullptr) << "the render's sequence data, before its first frame";
    EXPECT_EQ(sequence->Settings().transparencyLevels, 77);
    // Two frames are rendered because a descriptor made anew for each frame would only show up
    // across more than one.
    for (TimeValue t : {0, 160}) {
        GlimraUtils::Image image;
        EXPECT_TRUE(renderer.RenderFrame(t, image, nullptr));
        EXPECT_EQ(light->live, 1) << "one descriptor for the whole render";
    }
    renderer.CloseRender();
    // The count returns to 0 only if CloseRender has destroyed the descriptor; the renderer object
    // itself is still alive here.
    EXPECT_EQ(light->live, 0);
    EXPECT_EQ(GlimraUtils::getRenderGlobalContext(), nullptr);
}

TEST(HostRendererClass, IdentityAndProgressExport)
{
    ClassDesc* desc = GlimraUtils::HostRendererClassDesc();
    EXPECT_EQ(desc->SuperClassID(), 0xF00u);
    EXPECT_EQ(desc->ClassID(), Class_ID(0x73BAB286, 0x77F8FD0C));
    // Create gives an untyped pointer, so it is cast to Animatable first and only then down to
    // Renderer.
    auto* made = static_cast<Renderer*>(static_cast<Animatable*>(desc->Create()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassID(), desc->ClassID());
    made->DeleteThis();
    ASSERT_NE(desc->HInstance(), nullptr);
    // dlsym needs the exact symbol, here the Itanium C++ ABI's mangled name of
    // GlimraUtils::getGlimraProgressCallback(), where 11 and 25 are the lengths of the two names.
    // Renaming the function or its namespace breaks this lookup.
    EXPECT_NE(dlsym(desc->HInstance(), "_ZN11GlimraUtils25getGlimraProgressCallbackEv"), nullptr);
    EXPECT_EQ(GlimraUtils::getGlimraProgressCallback(), nullptr) << "no render under way";
}

}  // namespace
