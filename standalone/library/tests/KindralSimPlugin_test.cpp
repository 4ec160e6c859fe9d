/*
 * Exercises the simulator plug-in on its own, without a working cache: what it reports and offers
 * when a frame cannot be loaded, how it reads parameters and which rays see it. Tests call
 * FrameBegin and FrameEnd directly, and messages go through the renderer to a recording progress
 * object. FrameBegin also caches the parameters, so the visibility test sets them before calling
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "standalone/library/KindralSimPlugin.h"
#include "standalone/library/tests/LibraryTestSupport.h"

namespace {

using GlimraUtils::GlimraContext;
using GlimraUtils::ProgressCallback;
using kindraltest::Number;
using kindraltest::ParamValue;
using kindraltest::ValueKind;
using Kindral::KindralSimPlugin;

// The plug-in is made and deleted by the same descriptor, with `sim` as a second, typed pointer to
// the same object; code that replaces one must replace both. The renderer is declared last and so
// destroyed before the scene, settings and progress it was given.
class SimPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        descriptor = kindraltest::DescriptorNamed("KindralisSim");
        plugin = descriptor->createPlugin();
        sim = static_cast<KindralSimPlugin*>(plugin);
        renderer = std::make_unique<GlimraUtils::GlimraRenderer>(scene, settings);
        renderer->SetSequenceProgress(&progress);
    }
    void TearDown() override { descriptor->deletePlugin(plugin); }

    void Set(const std::string& name, ParamValue value)
    {
        // setParameter answers 1 when it took the value. A failed ASSERT returns from this helper
        // while the calling test goes on.
        ASSERT_EQ(plugin->pluginInterface().setParameter(parameters.Make(name, value)), 1) << name;
    }
    void SetInt(const std::string& name, int v) { Set(name, Number(v, ValueKind::kInteger)); }

    Kindral::KindralSimInterface* Interface() { return Kindral::SimInterfaceOf(plugin); }

    Kindral::KindralPluginDesc* descriptor = nullptr;
    GlimraUtils::GlimraPlugin* plugin = nullptr;
    KindralSimPlugin* sim = nullptr;
    kindraltest::Parameters parameters;
    kindraltest::RecordingProgress progress;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    std::unique_ptr<GlimraUtils::GlimraRenderer> renderer;
};

TEST_F(SimPluginTest, AnswersItsParts)
{
    namespace Ids = GlimraUtils::InterfaceIds;
    EXPECT_NE(plugin->getInterface(Ids::kSceneModifier), nullptr);
    EXPECT_NE(plugin->getInterface(Ids::kLight), nullptr);
    ASSERT_NE(Interface(), nullptr);
    // The cast picks the PluginBase part, so the comparison holds even if that part does not start
    // at the same address as the plug-in.
    EXPECT_EQ(Interface()->getPlugin(), static_cast<PluginBase*>(plugin));
    EXPECT_NE(Interface()->getTransforms(), nullptr);
}

TEST_F(SimPluginTest, AFrameWithoutACacheIsReportedAndOffersNoBridge)
{
    // A volume left from an earlier frame must not be offered again.
    sim->Bridge().flags |= VolumeShader::volumeReady;
    sim->FrameBegin(renderer.get());
    const auto messages = progress.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, ProgressCallback::kLevelWarning);
    EXPECT_EQ(messages[0].text, "[KindralSimPlugin] No kindral cache specified.\n");
    // The flag set above is not enough: with no frame loaded, the bridge stays hidden.
    EXPECT_EQ(Interface()->getRenderer(0), nullptr);
    EXPECT_EQ(Interface()->loadFrameAtTime(0.0), nullptr);
    sim->FrameEnd(renderer.get());
}

TEST_F(SimPluginTest, ACacheWithoutTheInterfaceIsReported)
{
    ParamValue reference;
    reference.kind = ValueKind::kReference;
    // The reference is not null, so this takes a different path from a missing cache and gives a
    // different message.
    reference.plugin = parameters.Make("not_a_cache", Number(1));  // a plug-in object without the interface
    Set("cache", reference);
    sim->FrameBegin(renderer.get());
    const auto messages = progress.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "[KindralSimPlugin] Unable to acquire the kindral cache interface.\n");
}

TEST_F(SimPluginTest, DisabledLoadsNothing)
{
    SetInt("enabled", 0);
    sim->FrameBegin(renderer.get());
    // A disabled simulator stops before it looks for its cache, so even the missing-cache warning
    // stays away.
    EXPECT_TRUE(progress.Messages().empty());
    EXPECT_EQ(Interface()->loadFrameAtTicks(0), nullptr);
    EXPECT_EQ(Interface()->getFrameTicks(1.0, 0, nullptr), 0);
    EXPECT_EQ(Interface()->getRenderer(0), nullptr);
}

TEST_F(SimPluginTest, NullRendererAndNodeTransformsWithoutABridgeAreHarmless)
{
    sim->FrameBegin(nullptr);
    sim->FrameEnd(nullptr);
    GlimraUtils::Transform start(1), end(1);
    end.offset = GlimraUtils::Vector(1, 0, 0);
    Interface()->setNodeTransforms(start, end);
    // The node transforms are stored even though no frame is loaded and no bridge is on offer.
    EXPECT_FLOAT_EQ(sim->Frames().transforms[Kindral::NodeFrames::kNodeEnd].offset.x, 1.0f);
    EXPECT_EQ(Interface()->getRenderer(0), nullptr);
}

TEST_F(SimPluginTest, ChannelArguments)
{
    // With "targ" at its default, channel 4 has no argument and answers -1, as does the invalid
    // index -1.
    EXPECT_EQ(Interface()->getChannelArg(4), -1);
    EXPECT_EQ(Interface()->getChannelArg(-1), -1);
    SetInt("targ", 0);
    // 0 stands for the channel's own number, here 2; the value 10 below is passed on as it is.
    EXPECT_EQ(Interface()->getChannelArg(2), 2);
    SetInt("targ", 10);
    EXPECT_EQ(Interface()->getChannelArg(2), 10);
}

// A colour the scene leaves out is the table's default, as numbers are: the
// smoke's "simple_color" is a 0.2 grey, not black.
TEST_F(SimPluginTest, ColoursLeftOutTakeTheTablesDefault)
{
    // The 9s show whether the call writes its result: a name that is not found has to give zeros,
    // not leave the vector alone.
    GlimraUtils::Vector c(9, 9, 9);
    sim->GetParamPoint3(c, L"simple_color", 0.0, 0);
    EXPECT_FLOAT_EQ(c.x, 0.2f);
    EXPECT_FLOAT_EQ(c.z, 0.2f);
    Set("simple_color", kindraltest::Rgb(0.5f, 0.25f, 1.0f));
    sim->GetParamPoint3(c, L"simple_color", 0.0, 0);
    EXPECT_FLOAT_EQ(c.y, 0.25f);
    sim->GetParamPoint3(c, L"no_such_colour", 0.0, 0);
    EXPECT_EQ(c.x + c.y + c.z, 0.0f);
}

// A wide name is read as its UTF-8 text: a name that is not in the table
// finds nothing, even where cutting each character to a byte would spell
// one that is ("\u0172" ends in 0x72, 'r'; "\u0167" in 0x67, 'g').
TEST_F(SimPluginTest, ANonAsciiNameIsNoOtherName)
{
    // Set to a colour with a non-zero sum, so that a wrong match on the cut name could not pass
    // for "not found".
    Set("simple_color", kindraltest::Rgb(0.5f, 0.25f, 1.0f));
    GlimraUtils::Vector c(9, 9, 9);
    sim->GetParamPoint3(c, L"simple_colo\u0172", 0.0, 0);
    EXPECT_EQ(c.x + c.y + c.z, 0.0f);
    SetInt("targ", 10);
    EXPECT_EQ(sim->GetParamInt(L"targ", 0.0, 0), 10);
    EXPECT_NE(sim->GetParamInt(L"tar\u0167", 0.0, 0), 10);
}

// The visibility of the simulation to the kinds of ray, through the
// renderer's own context bits.
TEST_F(SimPluginTest, VisibilityOfRays)
{
    namespace RayType = GlimraUtils::RayType;
    struct Case {
        const char* parameter;
        int value;
        int32_t rayBits;
        int32_t depth;  // the ray level, 0 for a ray from the camera
        bool ownLight;
        int expected;
    };
    // The third row still carries the camera bit, but at depth 1 it counts as a reflection, so
    // "camera_visibility" does not hide it. Shadow rays towards the simulator's own light are
    // governed by "selfshadow", off by default; those towards other lights follow
    // "shadows_visibility", on by default.
    const Case cases[] = {
        {nullptr, 0, RayType::kCamera, 0, false, 1},
        {"camera_visibility", 0, RayType::kCamera, 0, false, 0},
        {"camera_visibility", 0, RayType::kCamera | RayType::kReflection, 1, false, 1},
        {"reflections_visibility", 0, RayType::kCamera | RayType::kReflection, 1, false, 0},
        {"gi_visibility", 0, RayType::kIndirect, 1, false, 0},
        {nullptr, 0, RayType::kShadow, 1, true, 0},
        {"selfshadow", 1, RayType::kShadow, 1, true, 1},
        {nullptr, 0, RayType::kShadow, 1, false, 1},
        {"shadows_visibility", 0, RayType::kShadow, 1, false, 0},
    };
    for (const Case& c : cases) {
        // A new plug-in for each case, so that a parameter set by one row does not carry over to
        // the next. TearDown deletes the last one.
        descriptor->deletePlugin(plugin);
        plugin = descriptor->createPlugin();
        sim = static_cast<KindralSimPlugin*>(plugin);
        if (c.parameter)
            SetInt(c.parameter, c.value);
        sim->FrameBegin(renderer.get());  // caches the parameters
        GlimraContext context;
        context.rayTypeBits = c.rayBits;
        context.rayLevel = c.depth;
        // The light's address is what marks a shadow ray as the simulator's own; null stands for
        // some other light.
        context.light = c.ownLight ? &sim->Lights() : nullptr;
        EXPECT_EQ(Interface()->isVisible(context), c.expected)
            << (c.parameter ? c.parameter : "defaults") << " bits " << c.rayBits;
    }
}

}  // namespace
