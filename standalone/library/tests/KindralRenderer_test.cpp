#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "shading/MappingTable.h"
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

// A texture whose colour is the point it is sampled at.
class PointTexture final : public GlimraUtils::TextureInterface {
public:
    PluginBase* getPlugin() override { return nullptr; }
    GlimraUtils::AColor getTexColor(const GlimraUtils::GlimraContext& c) override
    {
        return GlimraUtils::AColor{{float(c.shadingPoint.x), float(c.shadingPoint.y), float(c.shadingPoint.z)}, 1.0f};
    }
    void getTexColorBounds(GlimraUtils::AColor& lower, GlimraUtils::AColor& upper) override
    {
        lower = upper = GlimraUtils::AColor{{0, 0, 0}, 1.0f};
    }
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

// The set-up's pool workers are no render thread of the renderer: they all
// sample through its first context, and each must get its own point's colour.
TEST_F(KindralRendererTest, ThreadsOutsideTheRenderSampleTheirOwnPoints)
{
    PointTexture points;
    bridge.textures[kEmissionMap] = &points;
    bridge.BindRenderer(renderer.get());
    constexpr int kWorkers = 4, kSamples = 2000;
    int wrong[kWorkers] = {};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            const Vector p(float(w), float(2 * w), float(3 * w));
            for (int i = 0; i < kSamples; ++i) {
                const AColor c = bridge.SampleTexture(kEmissionMap, p, p);
                wrong[w] += c.r != p.x || c.g != p.y || c.b != p.z;
            }
        });
    for (std::thread& t : workers)
        t.join();
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(wrong[w], 0) << "worker " << w;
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

// An opacity table that absorbs nothing below the mapped value `clearBelow`.
std::vector<float> TableClearBelow(float clearBelow)
{
    std::vector<float> table(size_t(kMappingTableSize), std::log(0.5f));
    std::fill(table.begin(), table.begin() + int(clearBelow * float(kMappingTableSize)), 0.0f);
    return table;
}

// A volume of clear air with two pockets of smoke, 0.6 at kDensePocket and
// 0.2 at kFaintPocket, set up alike on a plain volume shader and on the
// bridge; through the table when one is given.
constexpr size_t kDensePocket = 7 + 30 * (3 + 20 * 9), kFaintPocket = 20 + 30 * (15 + 20 * 2);
void SetUpPockets(VolumeShader& shader, std::vector<float>& transparency, const std::vector<float>& table,
                  const IntPoint& n)
{
    transparency.assign(size_t(n.x) * n.y * n.z, 0.0f);
    transparency[kDensePocket] = 0.6f;
    transparency[kFaintPocket] = 0.2f;
    shader.InitVolume(n);
    shader.smokeDensity = std::log(0.5f);
    shader.skipTransparency = 0.01f;
    shader.opacityTable = table.empty() ? nullptr : table.data();
    shader.channels.slot[kTransparencySlot] = transparency.data();
}

// The bridge searches its clear cells on a thread of its own: once taken,
// they are those a plain shader finds in place, by the smoke density or
// through a table; a search started anew drops the one still running, and
// so does the bridge's end.
TEST(KindralRendererClearCells, SearchedAsideAsInPlace)
{
    const IntPoint n(30, 20, 16);
    for (const bool withTable : {false, true}) {
        SCOPED_TRACE(withTable);
        const std::vector<float> table = withTable ? TableClearBelow(0.3f) : std::vector<float>{};
        std::vector<float> transparency, bridgeTransparency;
        VolumeShader plain;
        SetUpPockets(plain, transparency, table, n);
        plain.FindClearCells();
        ASSERT_EQ(plain.clearCells.size(), transparency.size());
        EXPECT_EQ(plain.clearCells[kDensePocket], 0);
        EXPECT_EQ(plain.clearCells[kFaintPocket] != 0, withTable);

        auto bridge = std::make_unique<KindralRenderer>();
        SetUpPockets(*bridge, bridgeTransparency, table, n);
        bridge->FindClearCells();
        bridge->FindClearCells();
        bridge->TakeClearCells();
        EXPECT_TRUE(bridge->clearCells == plain.clearCells);
        EXPECT_EQ(bridge->clearCellsOf, bridgeTransparency.data());
        bridge->FindClearCells();
        bridge.reset();
    }
}

// The search reads only its own copies: with the channel freed and the
// table changed as soon as it starts, as a frame's end may free them before
// the bridge's owner ends its frame, the marks taken are those of the
// channel and table it started with. A search dropped leaves no marks.
TEST(KindralRendererClearCells, TheSearchOutlivesTheChannelAndTable)
{
    const IntPoint n(120, 90, 60);  // a search that takes a while
    const std::vector<float> table = TableClearBelow(0.3f);
    std::vector<float> plainTransparency;
    VolumeShader plain;
    SetUpPockets(plain, plainTransparency, table, n);
    plain.FindClearCells();

    KindralRenderer bridge;
    std::vector<float> transparency, bridgeTable = table;
    SetUpPockets(bridge, transparency, bridgeTable, n);
    const auto channel = reinterpret_cast<uintptr_t>(transparency.data());
    bridge.FindClearCells();
    std::vector<float>().swap(transparency);
    std::fill(bridgeTable.begin(), bridgeTable.end(), 0.0f);
    bridge.TakeClearCells();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bridge.clearCellsOf), channel);
    EXPECT_TRUE(bridge.clearCells == plain.clearCells);

    SetUpPockets(bridge, transparency, bridgeTable, n);
    bridge.FindClearCells();
    bridge.DropClearCells();
    bridge.TakeClearCells();
    EXPECT_EQ(bridge.clearCellsOf, nullptr);
    EXPECT_TRUE(bridge.clearCells.empty());
}

}  // namespace
