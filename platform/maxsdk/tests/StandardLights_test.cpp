// The host's omni light: its settings, and the light its render-time
// descriptor gives a point, with each decay.

#include <gtest/gtest.h>

#include <memory>

#include "platform/maxsdk/sdk/GenLight.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ShadeContext.h"

namespace {

TEST(StandardLights, OmniLightDecays)
{
    Interface& core = *GetCOREInterface();
    EXPECT_EQ(core.CreateLightObject(5), nullptr) << "only omni lights";
    GenLight* light = core.CreateLightObject(OMNI_LIGHT);
    ASSERT_NE(light, nullptr);
    INode* node = core.CreateObjectNode(light, L"Omni");
    Matrix3 at;
    at.SetTrans(Point3(0, 0, 10));
    node->SetNodeTM(0, at);
    light->SetRGBColor(0, Point3(1, 0.5f, 0.25f));
    light->SetDecayRadius(0, 2.0f);
    // With a decay radius of 2 and a distance of 8, inverse decay gives 2 / 8 = 0.25 and inverse
    // square (2 / 8)² = 1/16. At distance 1 the formula would give 4, so the result is held at 1.
    const struct {
        int decay;
        float distance;
        float expected;
    } cases[] = {{DECAY_NONE, 8, 1.0f},
                 {DECAY_INV, 8, 0.25f},
                 {DECAY_INVSQ, 8, 1.0f / 16},
                 {DECAY_INVSQ, 1, 1.0f}};  // within the decay radius: undimmed
    for (const auto& c : cases) {
        light->SetDecayType(c.decay);
        // The descriptor is released through DeleteThis, not delete, even when an ASSERT leaves
        // the loop early.
        std::unique_ptr<ObjLightDesc, void (*)(ObjLightDesc*)> desc(light->MakeRenderObject(node),
                                                                    [](ObjLightDesc* d) { d->DeleteThis(); });
        ASSERT_TRUE(desc);
        desc->Update(0, true);
        desc->UpdateViewDepParams(Matrix3());
        ShadeContext sc;
        // The point lies straight below the light at z = 10, so the direction to the light is +z
        // and the cosine for an upward normal is 1.
        sc.p = Point3(0, 0, 10 - c.distance);
        GlimraUtils::Color colour(0, 0, 0);
        Point3 dir;
        float cosine = 0, diffuse = 0;
        ASSERT_TRUE(desc->Illuminate(sc, Point3(0, 0, 1), colour, dir, cosine, diffuse));
        EXPECT_FLOAT_EQ(colour.r, c.expected) << c.decay << " " << c.distance;
        EXPECT_FLOAT_EQ(colour.g, 0.5f * c.expected);
        EXPECT_FLOAT_EQ(cosine, 1.0f);
        EXPECT_FLOAT_EQ(dir.z, 1.0f);
        EXPECT_FALSE(desc->Illuminate(sc, Point3(0, 0, -1), colour, dir, cosine, diffuse)) << "facing away";
        light->Enable(0);
        // The descriptor is updated again after the switch, before it is asked for light.
        desc->Update(0, true);
        EXPECT_FALSE(desc->Illuminate(sc, Point3(0, 0, 1), colour, dir, cosine, diffuse)) << "switched off";
        // All cases share one light, so it must be on again for the next.
        light->Enable(1);
    }
    core.DeleteNode(node);
}

}  // namespace
