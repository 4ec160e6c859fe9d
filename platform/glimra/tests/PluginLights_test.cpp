// Plug-in lights in the renderer: a plug-in that answers the light
// interface lights the scene as a scene light does, and a hit whose shade
// data gives a light list is lit by those lights alone.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"

namespace GlimraUtils {
namespace {

// A plug-in whose light part is a point light.
class LightPlugin final : public PluginBase {
public:
    LightPlugin(const DVector& at, float intensity) : light(at, Color(1, 1, 1), intensity) {}
    PluginInterface* getInterface(InterfaceId id) override
    {
        return id == InterfaceIds::kLight ? &light : PluginBase::getInterface(id);
    }
    PointLight light;
};

// A shade data that answers a light list.
class LinkedShadeData final : public PluginBase {
public:
    struct Part final : LightListInterface {
        explicit Part(LinkedShadeData& o) : owner(o) {}
        PluginBase* getPlugin() override { return &owner; }
        LightList* getLightList() override { return &owner.list; }
        LinkedShadeData& owner;
    };
    PluginInterface* getInterface(InterfaceId id) override
    {
        return id == InterfaceIds::kLightList ? &part : PluginBase::getInterface(id);
    }
    LightList list;
    Part part{*this};
};

struct LitPoint {
    LitPoint()
    {
        settings.shadows = false;
        scene.plugins = {&near, &far};
        core.BeginRender(1);
        context.init(core.getThreadData(0), &core);
        context.shadingNormal = context.hit.normal = context.hit.surfaceNormal = Vector(0, 0, 1);
    }
    Color Light()
    {
        LambertBRDF white(Color(1, 1, 1));
        return context.evalLight(white);
    }

    LightPlugin near{DVector(0, 0, 10), 100.0f};
    LightPlugin far{DVector(0, 0, 20), 100.0f};
    Scene scene;
    RenderSettings settings;
    RenderChannels channels;
    GlimraCore core{scene, settings, channels};
    GlimraContext context;
};

TEST(PluginLights, EveryPluginLightReachesTheHitWithTheSquareFalloff)
{
    LitPoint p;
    EXPECT_EQ(p.core.getPluginLights().size(), 2u);
    // Lambert white: intensity over d squared over pi, for each light.
    const double expected = (100.0 / 100.0 + 100.0 / 400.0) / M_PI;
    EXPECT_NEAR(p.Light().g, expected, 1e-4 * expected);
}

TEST(PluginLights, ALightListOfTheShadeDataChoosesTheLights)
{
    LitPoint p;
    LinkedShadeData linked;
    LightInterface* only[] = {&p.far.light};
    linked.list.lights = only;
    linked.list.count = 1;
    p.context.hit.shadeData = &linked;
    EXPECT_NEAR(p.Light().g, 0.25 / M_PI, 1e-5);
    linked.list.count = 0;
    EXPECT_EQ(p.Light().g, 0.0f);
}

}  // namespace
}  // namespace GlimraUtils
