#include <gtest/gtest.h>

#include <cmath>

#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "standalone/library/KindralRenderer.h"
#include "standalone/objectmodel/KindBases.h"

using GlimraUtils::AColor;

namespace {

using GlimraUtils::Transform;
using GlimraUtils::Vector;
using Kindral::KindralRenderer;

// A texture of one colour.
class FlatTexture final : public GlimraUtils::TextureInterface {
public:
    explicit FlatTexture(GlimraUtils::AColor c) : colour(c) {}
    PluginBase* getPlugin() override { return nullptr; }
    GlimraUtils::AColor getTexColor(const GlimraUtils::GlimraContext&) override { return colour; }
    void getTexColorBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) override { lower = upper = colour; }
    GlimraUtils::AColor colour;
};

class KindralRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.threads = 2;
        renderer = std::make_unique<GlimraUtils::GlimraRenderer>(scene, settings);
        renderer->RunEvents(0, -1, nullptr, nullptr);  // sizes the thread data
        Transform identity(1);
        bridge.SetGridTransforms(identity, nullptr);
        bridge.textures[5] = &texture;
        bridge.textures[kEmissionMap] = &texture;
    }
    void TearDown() override { KindralRenderer::SetCallingThread(-1); }

    AColor Sample(int map) const { return bridge.SampleTexture(map, Vector(0, 0, 0), Vector(1, 2, 3)); }

    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    std::unique_ptr<GlimraUtils::GlimraRenderer> renderer;
    FlatTexture texture{GlimraUtils::AColor{{0.1f, 0.2f, 0.3f}, 0.4f}};
    KindralRenderer bridge;
};

TEST_F(KindralRendererTest, TexturesNeedABoundRendererAndAThreadOfIt)
{
    EXPECT_FLOAT_EQ(Sample(kEmissionMap).r, 0.0f);  // nothing bound yet
    bridge.BindRenderer(renderer.get());
    EXPECT_EQ(bridge.ContextCount(), 2);
    KindralRenderer::SetCallingThread(1);
    const AColor c = Sample(kEmissionMap);
    EXPECT_FLOAT_EQ(c.r, 0.1f);
    EXPECT_FLOAT_EQ(c.a, 0.4f);

    KindralRenderer::SetCallingThread(2);  // beyond the bound threads
    for (int map = 0; map < KindralRenderer::kTextureSlots; ++map) {
        const AColor none = Sample(map);
        EXPECT_EQ(none.r + none.g + none.b + none.a, 0.0f) << map;
    }
    bridge.flags |= VolumeShader::solidMode;
    EXPECT_FLOAT_EQ(Sample(5).a, 1.0f);
    bridge.ReleaseContexts();
    EXPECT_EQ(bridge.ContextCount(), 0);
}

TEST_F(KindralRendererTest, YUpDisplacementSwapsTheLastTwoComponents)
{
    bridge.BindRenderer(renderer.get());
    KindralRenderer::SetCallingThread(0);
    bridge.axisMode = 1;
    const AColor c = Sample(5);
    EXPECT_FLOAT_EQ(c.r, 0.1f);
    EXPECT_FLOAT_EQ(c.g, 0.3f);
    EXPECT_FLOAT_EQ(c.b, 0.2f);
    EXPECT_FLOAT_EQ(c.a, 0.4f);
    bridge.axisMode = 2;
    EXPECT_FLOAT_EQ(Sample(5).g, 0.2f);
}

TEST_F(KindralRendererTest, MotionWithoutVelocitiesOrMapIsZero)
{
    const Vector v = bridge.GetCellMotion(Vector(1, 1, 1));
    EXPECT_EQ(v.LengthSquared(), 0.0f);
    EXPECT_FALSE(bridge.HasMap(KindralRenderer::kVelocityMap));
}

TEST(GridMotion, EqualTransformsDoNotMove)
{
    Transform t(1);
    t.offset = Vector(3, 4, 5);
    const Kindral::GridMotion m = Kindral::DeriveGridMotion(t, t);
    EXPECT_EQ(m.axis.LengthSquared(), 0.0f);
    EXPECT_EQ(m.translation.LengthSquared(), 0.0f);
    for (const Vector& a : m.rotation.axis)
        EXPECT_EQ(a.LengthSquared(), 0.0f);
}

TEST(GridMotion, ATurnAboutZIsFoundWithItsAngle)
{
    const float c = std::cos(0.1f), s = std::sin(0.1f);
    const Transform start(1);
    const Transform end(GlimraUtils::Matrix(Vector(c, -s, 0), Vector(s, c, 0), Vector(0, 0, 1)), Vector(1, 0, 0));
    const Kindral::GridMotion m = Kindral::DeriveGridMotion(start, end);
    EXPECT_NEAR(m.axis.x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.axis.y, 0.0f, 1e-6f);
    EXPECT_NEAR(m.axis.z, -0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(m.translation.x, 1.0f);
    // The x axis turns towards -y.
    EXPECT_NEAR(m.VelocityAt(Vector(1, 0, 0)).y, -0.1f + 0.0f, 1e-5f);
}

}  // namespace
