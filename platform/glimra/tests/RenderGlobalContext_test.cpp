// The render's global context: plug-ins and hooks find the renderer of the
// render under way, with its settings and sequence data, and nothing
// outside one.

#include <gtest/gtest.h>

#include <vector>

#include "foundation/MessageOnlyProgress.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"

namespace GlimraUtils {
namespace {

// Notes the global context at each of its events.
class Witness final : public PluginBase {
public:
    PluginInterface* getInterface(InterfaceId id) override
    {
        return id == InterfaceIds::kGlimraPlugin ? &part : PluginBase::getInterface(id);
    }
    struct Part final : GlimraPluginInterface {
        explicit Part(Witness& o) : GlimraPluginInterface(nullptr), owner(o) {}
        PluginBase* getPlugin() override { return &owner; }
        void renderBegin(GlimraRenderer*) override { owner.Note(); }
        void frameBegin(GlimraRenderer*) override { owner.Note(); }
        void frameEnd(GlimraRenderer*) override { owner.Note(); }
        void renderEnd(GlimraRenderer*) override { owner.Note(); }
        Witness& owner;
    };
    void Note()
    {
        GlimraRenderer* global = getRenderGlobalContext();
        seen.push_back(global);
        if (global)
            motionBlur.push_back(global->Settings().motionBlur);
    }
    std::vector<GlimraRenderer*> seen;
    std::vector<bool> motionBlur;
    Part part{*this};
};

TEST(RenderGlobalContext, IsTheRendererOfTheRenderUnderWay)
{
    EXPECT_EQ(getRenderGlobalContext(), nullptr);
    Witness witness;
    Scene scene;
    scene.plugins = {&witness};
    RenderSettings settings;
    settings.width = settings.height = 8;
    settings.motionBlur = true;
    GlimraRenderer renderer(scene, settings);
    MessageOnlyProgress progress;
    GlimraRenderer* inSetUp = nullptr;
    ProgressCallback* sequence = nullptr;
    ASSERT_TRUE(renderer.Render(
        0, 1, &progress, [&](int, const Image&, const RenderChannels&) {},
        [&](int) {
            inSetUp = getRenderGlobalContext();
            sequence = inSetUp ? inSetUp->SequenceProgress() : nullptr;
        }));
    EXPECT_EQ(inSetUp, &renderer);
    EXPECT_EQ(sequence, &progress);
    ASSERT_EQ(witness.seen.size(), 6u);  // render begin, two frames' begin and end, render end
    for (GlimraRenderer* seen : witness.seen)
        EXPECT_EQ(seen, &renderer);
    for (bool on : witness.motionBlur)
        EXPECT_TRUE(on);
    EXPECT_EQ(getRenderGlobalContext(), nullptr);
}

// A render inside another's event (a preview of a plug-in) is the context
// while it runs; the outer one is again once it ends.
TEST(RenderGlobalContext, AnInnerRenderGivesItBackToTheOuter)
{
    Scene inner, outer;
    RenderSettings settings;
    settings.width = settings.height = 8;
    GlimraRenderer innerRenderer(inner, settings), outerRenderer(outer, settings);
    GlimraRenderer* during = nullptr;
    GlimraRenderer* after = nullptr;
    outerRenderer.RunEvents(0, 0, nullptr, [&](int) {
        innerRenderer.RunEvents(0, 0, nullptr, [&](int) { during = getRenderGlobalContext(); });
        after = getRenderGlobalContext();
    });
    EXPECT_EQ(during, &innerRenderer);
    EXPECT_EQ(after, &outerRenderer);
    EXPECT_EQ(getRenderGlobalContext(), nullptr);
}

}  // namespace
}  // namespace GlimraUtils
