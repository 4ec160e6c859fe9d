// The plug-in host of a render: more plug-ins of the scene's classes by
// type id, deleted by the class that made them, and whatever is left
// deleted with the render; and the node material that shades the hits an
// instance hands it.

#include <gtest/gtest.h>

#include <vector>

#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/PluginHost.h"

namespace GlimraUtils {
namespace {

class Counted final : public PluginBase {};

// A class that keeps count of the plug-ins it made and deleted.
class CountingDesc final : public PluginDesc {
public:
    explicit CountingDesc(uint64_t type) : type(type) {}
    uint64_t pluginTypeId() override { return type; }
    PluginBase* createPlugin() override
    {
        ++created;
        return new Counted;
    }
    void deletePlugin(PluginBase* plugin) override
    {
        ++deleted;
        delete plugin;
    }
    int supportsInterface(InterfaceId) override { return 0; }
    const char* pluginName() override { return "Counted"; }

    const uint64_t type;
    int created = 0, deleted = 0;
};

PluginHostInterface* HostOf(GlimraRenderer& renderer)
{
    return dynamic_cast<PluginHostInterface*>(renderer.Core().getInterface(InterfaceIds::kPluginHost));
}

TEST(PluginHost, MakesAndDeletesByType)
{
    CountingDesc a(11), b(12);
    Scene scene;
    scene.descriptors = {&a, &b};
    {
        GlimraRenderer renderer(scene, RenderSettings());
        PluginHostInterface* host = HostOf(renderer);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->newPlugin(13), nullptr) << "no class of that type";
        PluginBase* first = host->newPlugin(12);
        PluginBase* second = host->newPlugin(12);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(b.created, 2);
        EXPECT_EQ(a.created, 0);
        EXPECT_EQ(host->deletePlugin(first), 1);
        EXPECT_EQ(b.deleted, 1);
        EXPECT_EQ(host->deletePlugin(first), 0) << "deleted once";
        Counted foreign;
        EXPECT_EQ(host->deletePlugin(&foreign), 0) << "not made here";
        EXPECT_EQ(b.deleted, 1);
    }
    EXPECT_EQ(b.deleted, 2) << "the one left goes with the render";
}

TEST(NodeMaterial, BlocksShadowRaysWithoutColour)
{
    NodeMaterial material(Color(0.8f, 0.4f, 0.2f));
    GlimraContext context;
    context.shadeResult.color = Color(1, 1, 1);
    context.shadeResult.transparency = Color(1, 1, 1);
    context.rayTypeBits = RayType::kShadow;
    material.shade(context);
    EXPECT_EQ(context.shadeResult.color.Sum(), 0.0f);
    EXPECT_EQ(context.shadeResult.transparency.Sum(), 0.0f);
}

}  // namespace
}  // namespace GlimraUtils
