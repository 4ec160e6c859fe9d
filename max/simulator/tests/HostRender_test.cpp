#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "foundation/tests/RayBoxChord.h"
#include "max/framework/ModuleHandle.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/SceneHelpers.h"
#include "max/framework/TransformConversion.h"
#include "max/objects/Foam.h"
#include "max/resources/RolloutLayouts.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/preview/Preview.h"
#include "max/simulator/render/FireLight.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/render/RenderHooks.h"
#include "max/simulator/render/TransparencyLevelsHint.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/glimra/host/HostRenderer.h"
#include "platform/glimra/host/HostShadeContext.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/maxsdk/host/HostRenderer.h"
#include "platform/maxsdk/host/RenderSequence.h"
#include "platform/maxsdk/sdk/Bitmap.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/GenLight.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/RenderGlobalContext.h"
#include "platform/maxsdk/sdk/ShadeContext.h"
#include "platform/maxsdk/sdk/SimpleParticle.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/maxsdk/sdk/ViewExp.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"
#include "ui/framework/CurveControlClasses.h"
#include "ui/framework/KindralProgressWnd.h"
#include "ui/framework/WindowFramework.h"
#include "ui/preview/PreviewShaders.h"
#include "ui/preview/VolumeVis.h"
#include "ui/preview/tests/SavedImage.h"

// A render of the host's own renderer through the plug-in's render hooks
// and its atmospheric effect.

namespace {

constexpr int kCells = 16;
constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr float kFov = 0.8f;
// The fire light's class in the library's list: Glimra renders the fire's
// light through it.
constexpr int kFireLightClassIndex = 13;
// The scattering mode "Analytic": shadows through smoke stay Beer-Lambert's.
constexpr int kPlainAnalytic = 2;
// The smoke colour source "Simple color": the smoke scatters its colour.
constexpr int kSimpleColour = 5;
// The self-shadowing "Ray-traced": the fire's lights shadow through its smoke.
constexpr int kRayTracedSelfShadow = 1;

class FixedCamera : public CameraObject {
public:
    float GetFOV(TimeValue) override { return kFov; }
    BOOL IsOrtho() override { return 0; }
    float GetClipDist(TimeValue, int) override { return -1.0f; }
};

// What the host broadcasts and what the renderer asks of its atmospherics,
// in order.
std::vector<std::string> events;

void Record(void*, NotifyInfo* info)
{
    std::string line = "notify " + std::to_string(info->intcode);
    if (info->intcode == NOTIFY_RENDER_PREEVAL)
        line += " t " + std::to_string(*static_cast<TimeValue*>(info->callParam));
    events.push_back(line);
}

class RecordingAtmosphere : public Atmospheric {
public:
    void Update(TimeValue t, Interval&) override { events.push_back("update " + std::to_string(t)); }
    // Called from every render thread at once.
    void Shade(ShadeContext&, const Point3&, const Point3&, GlimraUtils::Color&, Point3&, bool) override
    {
        const std::lock_guard<std::mutex> lock(shading_);
        if (events.back() != "pixels")
            events.push_back("pixels");
    }

private:
    std::mutex shading_;
};

// A renderer whose standard lights want that renderer's own shadow
// generator.
class ShadowingRenderer : public HostRenderer {
public:
    Class_ID ClassID() override { return Class_ID(0x05B120FC, 0x1C48538E); }
};

const ParamBlockDesc2 kGeneratorBlock(0, L"Shadow parameters", nullptr, 0, nullptr,
                                      {{0, L"shadow_Mode", TYPE_INT, PB2Value::Int(3), 0, 3}});

// That renderer's shadow generator as its provider makes it: with a mode
// setting, without one, or, when the provider is missing, none at all.
enum class Provides { kModeSetting, kNoSetting, kNothing };
Provides provides = Provides::kModeSetting;

class ProviderShadow : public ShadowType {
public:
    explicit ProviderShadow(bool withMode)
    {
        if (withMode)
            ReplaceReference(0, new IParamBlock2(kGeneratorBlock, this));
    }
    ~ProviderShadow() override
    {
        if (block_)
            block_->DeleteThis();
    }
    Class_ID ClassID() override { return Class_ID(0x20016D4E, 0x58AB60F8); }
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override { return i == 0 ? block_ : nullptr; }
    int NumParamBlocks() override { return block_ ? 1 : 0; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? block_ : nullptr; }

protected:
    void SetReference(int i, ReferenceTarget* target) override
    {
        if (i == 0)
            block_ = static_cast<IParamBlock2*>(target);
    }

private:
    IParamBlock2* block_ = nullptr;
};

class ProviderShadowDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(int) override
    {
        if (provides == Provides::kNothing)
            return nullptr;
        return static_cast<Animatable*>(new ProviderShadow(provides == Provides::kModeSetting));
    }
    const wchar_t* ClassName() override { return L"Provider shadow"; }
    SClass_ID SuperClassID() override { return SHADOW_TYPE_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x20016D4E, 0x58AB60F8); }
    const wchar_t* Category() override { return L""; }
};

// The user presses Cancel on the progress window once the first frame is
// rendered; the window sees it at its next pump.
void PressCancelAfterTheFirstFrame(void*, NotifyInfo*)
{
    static bool pressed = false;
    if (KindralProgressWnd* window = ExistingProgressWnd(); window && !pressed) {
        PostMessageW(window->CancelButton(), WM_LBUTTONUP, 0, 0);
        pressed = true;
    }
}

// The hooks as attach registers them.
const std::pair<NOTIFYPROC, int> kHooks[] = {{OnPreRender, NOTIFY_PRE_RENDER},
                                             {OnRenderPreEval, NOTIFY_RENDER_PREEVAL},
                                             {OnPostRenderFrame, NOTIFY_POST_RENDERFRAME},
                                             {OnPostRender, NOTIFY_POST_RENDER}};

class HostRenderTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        // A scene never saved records its render settings under the
        // current folder.
        oldFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        for (auto [hook, code] : kHooks)
            RegisterNotification(hook, nullptr, code);
        core().AssignCurRenderer(new HostRenderer);
        camera = core().CreateObjectNode(new FixedCamera, L"Camera01");
        // At (6, 7, -30), looking along +z at the grid, y up.
        Matrix3 tm;
        tm.SetRow(0, Point3(-1, 0, 0));
        tm.SetRow(2, Point3(0, 0, -1));
        tm.SetTrans(Point3(6, 7, -30));
        camera->SetNodeTM(0, tm);
        core().SetBackGround(GlimraUtils::Color(1, 1, 1));
    }
    void TearDown() override
    {
        for (auto [hook, code] : kHooks)
            UnRegisterNotification(hook, nullptr, code);
        core().AssignCurRenderer(nullptr);
        core().SetBackGround(GlimraUtils::Color(0, 0, 0));
        std::filesystem::current_path(oldFolder);
        // The frame's passes show their progress in the shared window.
        DeleteProgressWnd();
        SimulatorFixture::TearDown();
    }

    // Frame 0 of the sequence "box": smoke 1 in every cell, shown by a
    // simulator in atmosphere mode that only absorbs, with that simple
    // smoke factor.
    CSimulator* AbsorbingBox(float smokeFactor)
    {
        return AbsorbingSmoke(smokeFactor, std::vector<float>(size_t(kCells) * kCells * kCells, 1.0f));
    }
    // The same with the smoke of each cell given, x fastest.
    CSimulator* AbsorbingSmoke(float smokeFactor, const std::vector<float>& smoke, INode** node = nullptr)
    {
        const std::string prefix = (folder / "box").string();
        SaveFrame(prefix, 0, {{GridChannel::kSmoke, smoke}});
        CSimulator* simulator = NewSimulator(L"Sim01", node);
        IParamBlock2& rend = *simulator->RendPB();
        rend.SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
        rend.SetValue(rendpb::targ, 0, 0);
        rend.SetValue(rendpb::smoketransp, 0, smokeFactor);
        rend.SetValue(rendpb::darg, 0, 0);
        rend.SetValue(rendpb::earg, 0, 0);
        return simulator;
    }

    // Frame n of the sequence prefix: channels over the kCells^3 grid, x
    // fastest, in cells of the simulator's object space.
    static void SaveFrame(const std::string& prefix, int n, const ylktest::ChannelList& channels)
    {
        IFluidCore::VisualData frame;
        frame.gridSize = IntPoint(kCells, kCells, kCells);
        frame.frameDuration = 1.0f;
        frame.gridTransform.MakeIdentity();
        frame.time = n * Interface::GetTicksPerFrame();
        const int32_t bits = ylktest::StoreGridChannels(frame, channels);
        EXPECT_TRUE(SaveCacheFrame(frame, prefix.c_str(), bits, Interface::GetTicksPerFrame()));
    }

    Bitmap Render(int threads, TimeValue t = 0)
    {
        RendParams params;
        params.width = kWidth;
        params.height = kHeight;
        params.threads = threads;
        Bitmap image(kWidth, kHeight);
        EXPECT_TRUE(core().OpenCurRenderer(camera, params));
        EXPECT_EQ(core().CurRendererRenderFrame(t, image, nullptr), 1);
        core().CloseCurRenderer();
        return image;
    }

    // The chord through the grid's box of the ray through image point (px, py).
    double Chord(double px, double py)
    {
        const double step = 2.0 * std::tan(0.5 * kFov) / kWidth;
        const Point3 d = VectorTransform(
            camera->GetNodeTM(0), Point3(float((px - 0.5 * kWidth) * step), float((0.5 * kHeight - py) * step), -1.0f));
        const Point3 o = camera->GetNodeTM(0).GetTrans();
        const double origin[3] = {o.x, o.y, o.z}, direction[3] = {d.x, d.y, d.z};
        const double lo[3] = {0, 0, 0}, hi[3] = {kCells, kCells, kCells};
        return RayBoxChord(origin, direction, lo, hi) *
               std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    }

    // Each pixel wholly inside the box's image shows exp(-sigma d) of a chord
    // d within the range its corners' rays span, within 1% or one 8-bit
    // step; answers those pixels.
    std::vector<std::pair<int, int>> ExpectBeerLambert(const Bitmap& image, double sigma)
    {
        std::vector<std::pair<int, int>> inside;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                double lo = 1e30, hi = 0.0;
                for (auto [cx, cy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                    const double d = Chord(x + cx, y + cy);
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
                if (lo <= 0.0)
                    continue;  // the pixel is not wholly inside the box's image
                const double shown = image.At(x, y).g;
                const double step = 1.0 / 255.0;
                EXPECT_GE(shown, std::min(std::exp(-sigma * hi) * 0.99, std::exp(-sigma * hi) - step)) << x << "," << y;
                EXPECT_LE(shown, std::max(std::exp(-sigma * lo) * 1.01, std::exp(-sigma * lo) + step)) << x << "," << y;
                inside.emplace_back(x, y);
            }
        return inside;
    }

    // Frames 0 to 2 of the sequence "fire": a ball of hot cells in frames 0
    // and 2, none in frame 1, smoke where smoke says; shown by a simulator
    // whose fire lights the scene with count lights.
    CSimulator* HotBallFrames(int count, float smoke = 0.0f)
    {
        const std::string prefix = (folder / "fire").string();
        for (int n = 0; n < 3; ++n) {
            std::vector<float> heat;
            for (int z = 0; z < kCells; ++z)
                for (int y = 0; y < kCells; ++y)
                    for (int x = 0; x < kCells; ++x) {
                        const float r = std::hypot(x - 7.5f, y - 7.5f, z - 5.5f);
                        heat.push_back(n != 1 && r < 3.0f ? 2500.0f : 300.0f);
                    }
            ylktest::ChannelList channels = {{GridChannel::kTemperature, heat}};
            if (smoke > 0.0f)
                channels.emplace_back(GridChannel::kSmoke, std::vector<float>(heat.size(), smoke));
            SaveFrame(prefix, n, channels);
        }
        CSimulator* simulator = NewSimulator(L"Fire01");
        IParamBlock2& rend = *simulator->RendPB();
        rend.SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
        rend.SetValue(rendpb::al_enable, 0, 1);
        rend.SetValue(rendpb::lights, 0, count);
        rend.SetValue(rendpb::lightsmult, 0, 3.0f);
        rend.SetValue(rendpb::radmult, 0, 2.0f);
        return simulator;
    }

    // The picture one thread drew is eight threads' byte for byte; with
    // the node hidden the white background is all there is.
    void ExpectSameOnEightThreadsAndGoneWhenHidden(const Bitmap& one, INode* node)
    {
        const Bitmap eight = Render(8);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(0, std::memcmp(&one.At(x, y), &eight.At(x, y), sizeof(GlimraUtils::AColor)))
                    << x << "," << y;
        node->Hide(1);
        const Bitmap hidden = Render(2);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(hidden.At(x, y).g, 1.0f) << x << "," << y;
    }

    INode* camera = nullptr;
    std::filesystem::path oldFolder;
};

TEST_F(HostRenderTest, ARenderBroadcastsAroundEachFrameAndUpdatesTheAtmosphereBeforeThePixels)
{
    events.clear();
    for (int code : {NOTIFY_PRE_RENDER, NOTIFY_RENDER_PREEVAL, NOTIFY_POST_RENDERFRAME, NOTIFY_POST_RENDER})
        RegisterNotification(Record, nullptr, code);
    core().AddAtmosphere(new RecordingAtmosphere);
    RendParams params;
    params.width = 4;
    params.height = 2;
    Bitmap image(4, 2);
    ASSERT_TRUE(core().OpenCurRenderer(camera, params));
    EXPECT_EQ(core().CurRendererRenderFrame(160, image, nullptr), 1);
    EXPECT_EQ(core().CurRendererRenderFrame(320, image, nullptr), 1);
    core().CloseCurRenderer();
    for (int code : {NOTIFY_PRE_RENDER, NOTIFY_RENDER_PREEVAL, NOTIFY_POST_RENDERFRAME, NOTIFY_POST_RENDER})
        UnRegisterNotification(Record, nullptr, code);
    const std::vector<std::string> expected = {"notify 20", "notify 57 t 160", "update 160", "pixels",
                                               "notify 23", "notify 57 t 320", "update 320", "pixels",
                                               "notify 23", "notify 21"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(CSimulator::Atmos::FindOrCreate(false), nullptr) << "a scene without simulators gets no effect";
}

// Constant absorbing smoke before white: each pixel is exp(-sigma d) of
// its chord through the box, on any number of threads.
TEST_F(HostRenderTest, AbsorptionThroughTheAtmosphereFollowsBeerLambertOnAnyThreadCount)
{
    // The shipped transparency mode reads the smoke factor as the opacity
    // of one unit of length.
    const float opacity = 0.1f;
    AbsorbingBox(opacity);
    const Bitmap one = Render(1);
    const double sigma = -std::log(1.0 - double(opacity));
    EXPECT_GT(ExpectBeerLambert(one, sigma).size(), 100u);
    const Bitmap eight = Render(8);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(0, std::memcmp(&one.At(x, y), &eight.At(x, y), sizeof(GlimraUtils::AColor))) << x << "," << y;
}

// A frame holds its grid in the simulator's own space: on a node moved and
// turned, seen by a camera moved and turned alike, a lopsided ball of smoke
// renders as it does at the origin; the camera left behind sees another
// picture.
TEST_F(HostRenderTest, AMovedAndTurnedNodeRendersItsFrameWhereItStands)
{
    std::vector<float> smoke;
    for (int z = 0; z < kCells; ++z)
        for (int y = 0; y < kCells; ++y)
            for (int x = 0; x < kCells; ++x)
                smoke.push_back(
                    std::exp(-(std::pow(x - 4.5f, 2.0f) + std::pow(y - 9.5f, 2.0f) + std::pow(z - 6.5f, 2.0f)) / 8.0f));
    INode* node = nullptr;
    AbsorbingSmoke(0.6f, smoke, &node);
    const Bitmap atOrigin = Render(2);
    Matrix3 placement;
    placement.RotateX(0.4f);
    placement.RotateZ(1.1f);
    placement.SetTrans(Point3(40, -25, 12));
    const Matrix3 eye = camera->GetNodeTM(0);
    node->SetNodeTM(0, placement);
    const Bitmap behind = Render(2);
    camera->SetNodeTM(0, eye * placement);
    const Bitmap placed = Render(2);
    int smoky = 0, moved = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float shown = atOrigin.At(x, y).g;
            EXPECT_NEAR(placed.At(x, y).g, shown, 2.0f / 255) << x << "," << y;
            smoky += shown < 0.9f;
            moved += std::fabs(behind.At(x, y).g - shown) > 0.1f;
        }
    EXPECT_GT(smoky, 40);
    EXPECT_GT(moved, 40);
}

// In the mesh modes the frame hook only loads the frame: the atmosphere
// draws nothing of the simulator.
TEST_F(HostRenderTest, AMeshModeListsNoVolume)
{
    CSimulator* simulator = AbsorbingBox(0.5f);
    simulator->RendPB()->SetValue(rendpb::rendmode, 0, 1);
    const Bitmap image = Render(2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(image.At(x, y).g, 1.0f) << x << "," << y;
    CSimulator::Atmos* effect = CSimulator::Atmos::FindOrCreate(false);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->volumes.empty());
    EXPECT_NE(simulator->GetNodeExtender().player.current, nullptr);
}

// Under Glimra the atmosphere draws the box as the host's renderer does,
// each pixel's one jittered sample within the Beer-Lambert range of its
// chords. The geometric mode draws it through the renderer's own ray
// caster, from the render instance the renderer asks the simulator for,
// the same on any thread count, each pixel within Beer-Lambert's range and
// one 8-bit step of the atmosphere's image: the march's last step, cut at
// the box's far face, counts.
TEST_F(HostRenderTest, UnderGlimraTheGeometricModeDrawsTheAtmospheresImage)
{
    const float opacity = 0.1f;
    CSimulator* simulator = AbsorbingBox(opacity);
    core().AssignCurRenderer(
        static_cast<Renderer*>(static_cast<Animatable*>(GlimraUtils::HostRendererClassDesc()->Create(0))));
    const Bitmap atmosphere = Render(2);
    const double sigma = -std::log(1.0 - double(opacity));
    const double step = 1.0 / 255.0;
    const std::vector<std::pair<int, int>> inside = ExpectBeerLambert(atmosphere, sigma);
    EXPECT_GT(inside.size(), 100u);

    simulator->RendPB()->SetValue(rendpb::rendmode, 0, 4);
    const Bitmap geometric = Render(1);
    EXPECT_TRUE(CSimulator::Atmos::FindOrCreate(false)->volumes.empty()) << "the atmosphere draws nothing of it";
    EXPECT_EQ(ExpectBeerLambert(geometric, sigma), inside);
    for (auto [x, y] : inside)
        ASSERT_NEAR(geometric.At(x, y).g, atmosphere.At(x, y).g, step) << x << "," << y;
    const Bitmap eight = Render(8);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(0, std::memcmp(&geometric.At(x, y), &eight.At(x, y), sizeof(GlimraUtils::AColor)))
                << x << "," << y;
}

// A turned smoke box whose frame moves every cell alike, drawn by Glimra
// in geometry mode: the velocity channel holds, where the box is seen, the
// frame's velocity as motion per frame (30 x play speed x the frame's time
// step, one world unit a cell) turned with the node; zero where nothing is
// hit; a render that does not keep the channel has none and the same image.
TEST_F(HostRenderTest, UnderGlimraTheVelocityChannelHoldsTheFramesMotionInWorldUnits)
{
    const std::string prefix = (folder / "moving").string();
    const size_t cells = size_t(kCells) * kCells * kCells;
    const float velocity[3] = {0.1f, -0.05f, 0.2f};  // cells per second
    SaveFrame(prefix, 0,
              {{GridChannel::kSmoke, std::vector<float>(cells, 1.0f)},
               {GridChannel::kVelocityX, std::vector<float>(cells, velocity[0])},
               {GridChannel::kVelocityY, std::vector<float>(cells, velocity[1])},
               {GridChannel::kVelocityZ, std::vector<float>(cells, velocity[2])}});
    INode* node = nullptr;
    CSimulator* simulator = NewSimulator(L"Moving01", &node);
    IParamBlock2& rend = *simulator->RendPB();
    rend.SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
    rend.SetValue(rendpb::rendmode, 0, 4);
    Matrix3 placement;
    placement.RotateZ(1.5707964f);
    placement.SetTrans(Point3(40, -25, 12));
    node->SetNodeTM(0, placement);
    const Matrix3 eye = camera->GetNodeTM(0);
    camera->SetNodeTM(0, eye * placement);
    auto* glimra = static_cast<GlimraUtils::HostRenderer*>(
        static_cast<Renderer*>(static_cast<Animatable*>(GlimraUtils::HostRendererClassDesc()->Create(0))));
    core().AssignCurRenderer(glimra);
    const Bitmap plain = Render(2);

    glimra->KeepChannels({GlimraUtils::kChannelVelocity});
    RendParams params;
    params.width = kWidth;
    params.height = kHeight;
    params.threads = 2;
    Bitmap image(kWidth, kHeight);
    ASSERT_TRUE(core().OpenCurRenderer(camera, params));
    ASSERT_EQ(core().CurRendererRenderFrame(0, image, nullptr), 1);
    const GlimraUtils::Image* channel = glimra->Channels()->Find(GlimraUtils::kChannelVelocity);
    ASSERT_NE(channel, nullptr);
    const GlimraUtils::Image kept = *channel;
    core().CloseCurRenderer();
    camera->SetNodeTM(0, eye);  // the chords are the unplaced box's

    const float perFrame = 30.0f * 1.0f;  // shipped play speed 1, time step 1
    const Point3 world =
        VectorTransform(placement, Point3(velocity[0] * perFrame, velocity[1] * perFrame, velocity[2] * perFrame));
    int seen = 0, missed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(0, std::memcmp(&plain.At(x, y), &image.At(x, y), sizeof(GlimraUtils::AColor))) << x << "," << y;
            // The pixel's corners, and those of a pixel wider on each side.
            double lo = 1e30, near = 0.0;
            for (int cy = -1; cy <= 2; ++cy)
                for (int cx = -1; cx <= 2; ++cx) {
                    const double d = Chord(x + cx, y + cy);
                    near = std::max(near, d);
                    if (cx >= 0 && cx <= 1 && cy >= 0 && cy <= 1)
                        lo = std::min(lo, d);
                }
            const GlimraUtils::Color& v = kept.At(x, y);
            if (near <= 0.0) {
                EXPECT_EQ(v.r, 0.0f) << x << "," << y;
                EXPECT_EQ(v.g, 0.0f) << x << "," << y;
                EXPECT_EQ(v.b, 0.0f) << x << "," << y;
                ++missed;
            } else if (lo > 0.0) {
                EXPECT_NEAR(v.r, world.x, 1e-4f) << x << "," << y;
                EXPECT_NEAR(v.g, world.y, 1e-4f) << x << "," << y;
                EXPECT_NEAR(v.b, world.z, 1e-4f) << x << "," << y;
                ++seen;
            }
        }
    EXPECT_GT(seen, 100);
    EXPECT_GT(missed, 100);
}

// A fine march step crosses the box in more steps than Glimra has
// transparency levels (50): the picture stays the shipped step's, each
// pixel within Beer-Lambert's range, on any thread count.
TEST_F(HostRenderTest, UnderGlimraAFineGeometricStepDrawsTheShippedStepsImage)
{
    const float opacity = 0.1f;
    CSimulator* simulator = AbsorbingBox(opacity);
    simulator->RendPB()->SetValue(rendpb::rendmode, 0, 4);
    core().AssignCurRenderer(
        static_cast<Renderer*>(static_cast<Animatable*>(GlimraUtils::HostRendererClassDesc()->Create(0))));
    const Bitmap shipped = Render(2);
    const double sigma = -std::log(1.0 - double(opacity));
    const std::vector<std::pair<int, int>> inside = ExpectBeerLambert(shipped, sigma);
    EXPECT_GT(inside.size(), 100u);
    for (int percent : {25, 10}) {
        simulator->RendPB()->SetValue(rendpb::rendstep, 0, percent);
        const Bitmap fine = Render(1);
        EXPECT_EQ(ExpectBeerLambert(fine, sigma), inside) << "rendstep " << percent;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_NEAR(fine.At(x, y).g, shipped.At(x, y).g, 1.0 / 255.0) << percent << ": " << x << "," << y;
        const Bitmap eight = Render(8);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(0, std::memcmp(&fine.At(x, y), &eight.At(x, y), sizeof(GlimraUtils::AColor)))
                    << percent << ": " << x << "," << y;
    }
}

// The same box scattering the light of an omni light beside it, before
// black, with the light cache on (the shipped setting) and off, where the
// hit lights each segment at one point: a fine step draws the shipped
// step's picture, within 1/255 on average and 3/255 at any pixel.
TEST_F(HostRenderTest, UnderGlimraAFineGeometricStepLightsTheSmokeAsTheShippedStep)
{
    IParamBlock2& rend = *AbsorbingBox(0.1f)->RendPB();
    rend.SetValue(rendpb::darg, 0, 5);
    rend.SetValue(rendpb::rendmode, 0, 4);
    core().SetBackGround(GlimraUtils::Color(0, 0, 0));
    GenLight* light = core().CreateLightObject(OMNI_LIGHT);
    Matrix3 place;
    place.SetTrans(Point3(30, 20, 4));
    core().CreateObjectNode(light, L"Omni01")->SetNodeTM(0, place);
    light->SetShadow(1);
    light->SetShadowType(1);
    core().AssignCurRenderer(
        static_cast<Renderer*>(static_cast<Animatable*>(GlimraUtils::HostRendererClassDesc()->Create(0))));
    for (bool lightCache : {true, false}) {
        rend.SetValue(rendpb::lightcache, 0, lightCache ? 1 : 0);
        rend.SetValue(rendpb::rendstep, 0, 50);
        const Bitmap shipped = Render(2);
        for (int percent : {25, 10}) {
            rend.SetValue(rendpb::rendstep, 0, percent);
            const Bitmap fine = Render(2);
            double sum = 0.0, brightest = 0.0, worst = 0.0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const double d = std::fabs(double(fine.At(x, y).g) - double(shipped.At(x, y).g));
                    sum += d;
                    worst = std::max(worst, d);
                    brightest = std::max(brightest, double(shipped.At(x, y).g));
                }
            ASSERT_GT(brightest, 20.0 / 255.0) << "the smoke is lit";
            EXPECT_LT(sum / (kWidth * kHeight), 1.0 / 255.0) << "light cache " << lightCache << ", rendstep " << percent;
            EXPECT_LT(worst, 3.0 / 255.0) << "light cache " << lightCache << ", rendstep " << percent;
        }
    }
}

// Under Glimra a standard omni light shines through the smoke onto a wall
// behind it: where the camera sees the wall beside the box, the light that
// reaches it is exp(-sigma d) of its path's chord through the box, against
// the same render with the light's shadows off, which lights the wall by
// Lambert's cosine alone; in geometry mode with the shipped scattering and
// in atmosphere mode with the plain analytic one, the same on 1 and 8
// threads.
TEST_F(HostRenderTest, UnderGlimraAStandardLightsShadowOnAWallFollowsBeerLambert)
{
    const float opacity = 0.1f;
    CSimulator* simulator = AbsorbingBox(opacity);
    const double sigma = -std::log(1.0 - double(opacity));
    auto* wall = new TriObject;
    constexpr float kWallZ = 30.0f, kReach = 200.0f;
    wall->mesh.verts = {Point3(-kReach, -kReach, kWallZ), Point3(-kReach, kReach, kWallZ),
                        Point3(kReach, kReach, kWallZ), Point3(kReach, -kReach, kWallZ)};
    wall->mesh.faces.resize(2);
    wall->mesh.faces[0].v[0] = 0, wall->mesh.faces[0].v[1] = 1, wall->mesh.faces[0].v[2] = 2;
    wall->mesh.faces[1].v[0] = 0, wall->mesh.faces[1].v[1] = 2, wall->mesh.faces[1].v[2] = 3;
    core().CreateObjectNode(wall, L"Wall");
    GenLight* light = core().CreateLightObject(OMNI_LIGHT);
    const Point3 at(9, 8, -5);
    Matrix3 place;
    place.SetTrans(at);
    core().CreateObjectNode(light, L"Omni01")->SetNodeTM(0, place);
    light->SetShadowType(1);
    light->SetAtmosShadows(0, 1);
    core().AssignCurRenderer(
        static_cast<Renderer*>(static_cast<Animatable*>(GlimraUtils::HostRendererClassDesc()->Create(0))));
    // The renderer's default material: diffuse grey.
    constexpr double kAlbedo = 0.8;
    // Where the ray through image point (px, py) meets the wall.
    auto onWall = [&](double px, double py) {
        const double step = 2.0 * std::tan(0.5 * kFov) / kWidth;
        const Point3 d = VectorTransform(
            camera->GetNodeTM(0), Point3(float((px - 0.5 * kWidth) * step), float((0.5 * kHeight - py) * step), -1.0f));
        const Point3 o = camera->GetNodeTM(0).GetTrans();
        return o + d * ((kWallZ - o.z) / d.z);
    };
    auto lightChord = [&](const Point3& p) {
        const Point3 d = at - p;
        const double origin[3] = {p.x, p.y, p.z}, direction[3] = {d.x, d.y, d.z};
        const double lo[3] = {0, 0, 0}, hi[3] = {kCells, kCells, kCells};
        return RayBoxChord(origin, direction, lo, hi) * double(d.Length());
    };
    // Within 1% or one 8-bit step of the range [lo, hi].
    auto expectWithin = [](double value, double lo, double hi, double step) {
        EXPECT_GE(value, std::min(lo * 0.99, lo - step));
        EXPECT_LE(value, std::max(hi * 1.01, hi + step));
    };
    for (auto [mode, scattering] : {std::pair{4, -1}, std::pair{0, kPlainAnalytic}}) {
        SCOPED_TRACE("rendmode " + std::to_string(mode));
        simulator->RendPB()->SetValue(rendpb::rendmode, 0, mode);
        if (scattering >= 0)
            simulator->RendPB()->SetValue(rendpb::noscatter, 0, scattering);
        light->SetShadow(1);
        const Bitmap shadowed = Render(1);
        const Bitmap eight = Render(8);
        light->SetShadow(0);
        const Bitmap whole = Render(2);
        int behindSmoke = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                ASSERT_EQ(0, std::memcmp(&shadowed.At(x, y), &eight.At(x, y), sizeof(GlimraUtils::AColor)))
                    << x << "," << y;
                double lo = 1e30, hi = 0.0, seen = 0.0, dimmest = 1.0, brightest = 0.0;
                for (auto [cx, cy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                    const Point3 p = onWall(x + cx, y + cy);
                    const double d = lightChord(p);
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                    seen = std::max(seen, Chord(x + cx, y + cy));
                    const double cosine = Normalize(at - p).z * -1.0;
                    dimmest = std::min(dimmest, cosine);
                    brightest = std::max(brightest, cosine);
                }
                if (seen > 0.0)
                    continue;  // the wall is seen through the box
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                expectWithin(whole.At(x, y).g, kAlbedo * dimmest, kAlbedo * brightest, 1.0 / 255.0);
                if (lo <= 0.0)
                    continue;  // lit past the box
                const double step = 1.0 / 255.0 / whole.At(x, y).g;
                expectWithin(shadowed.At(x, y).g / whole.At(x, y).g, std::exp(-sigma * hi), std::exp(-sigma * lo),
                             step);
                ++behindSmoke;
            }
        EXPECT_GT(behindSmoke, 20);
    }
}

// The grid's world-to-cells transforms of a Glimra render of frame t,
// with or without motion blur, driven as the host drives a render (its
// renderer settings hold no motion blur of their own).
struct GridTransforms {
    GlimraUtils::Transform start, end;
    Matrix3 worldToGrid;
};
GridTransforms RenderedTransforms(CSimulator& simulator, INode* camera, bool motionBlur, TimeValue t)
{
    auto* glimra = static_cast<GlimraUtils::HostRenderer*>(
        static_cast<Renderer*>(static_cast<Animatable*>(GlimraUtils::HostRendererClassDesc()->Create(0))));
    GetCOREInterface()->AssignCurRenderer(glimra);
    GlimraUtils::RenderSettings settings;
    settings.width = 4;
    settings.height = 3;
    settings.motionBlur = motionBlur;
    settings.motionBlurDuration = 0.5f;
    BroadcastNotification(NOTIFY_PRE_RENDER);
    simulator.RenderBegin(t);
    EXPECT_TRUE(glimra->OpenRender(GetCOREInterface()->GetRootNode(), camera, settings));
    BroadcastNotification(NOTIFY_RENDER_PREEVAL, &t);
    GlimraUtils::Image image;
    EXPECT_TRUE(glimra->RenderFrame(t, image, nullptr));
    const CSimulator::NodeExtender::Shader& shader = *simulator.GetNodeExtender().shader;
    GridTransforms got{shader.gridTm[0], shader.gridTm[1], shader.worldToGrid};
    BroadcastNotification(NOTIFY_POST_RENDERFRAME);
    glimra->CloseRender();
    simulator.RenderEnd(t);
    BroadcastNotification(NOTIFY_POST_RENDER);
    return got;
}

// A simulator sliding along x, a unit every ten ticks: under Glimra with
// motion blur, the volume's frame-start and frame-end transforms are the
// grid's at the shutter's opening and closing about the frame, while the
// shader's grid matrices stay those of the frame's time.
TEST_F(HostRenderTest, UnderGlimraMotionBlurTakesTheShuttersTransforms)
{
    CSimulator* simulator = AbsorbingBox(0.1f);
    SaveFrame((folder / "box").string(), 1,
              {{GridChannel::kSmoke, std::vector<float>(size_t(kCells) * kCells * kCells, 1.0f)}});
    INode* node = simulator->GetNodeExtender().GetNode();
    SetAnimateMode(true);
    for (TimeValue key : {0, 320}) {
        Matrix3 at;
        at.SetTrans(Point3(float(key) / 10.0f, 0, 0));
        node->SetNodeTM(key, at);
    }
    SetAnimateMode(false);
    const TimeValue t = 160;  // frame 1; the shutter is open from tick 120 to 200
    const GridTransforms still = RenderedTransforms(*simulator, camera, false, t);
    const GridTransforms blurred = RenderedTransforms(*simulator, camera, true, t);
    const GlimraUtils::Vector p(3, 4, 5), moved(4, 0, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(still.start.PointTransform(p)[k], still.end.PointTransform(p)[k], 1e-5f) << "no blur";
        EXPECT_NEAR(blurred.start.PointTransform(p)[k], still.start.PointTransform(p + moved)[k], 1e-4f) << k;
        EXPECT_NEAR(blurred.end.PointTransform(p)[k], still.start.PointTransform(p - moved)[k], 1e-4f) << k;
    }
    EXPECT_EQ(blurred.worldToGrid.GetRow(3), still.worldToGrid.GetRow(3)) << "the frame's own time";
    EXPECT_NE(simulator->GetNodeExtender().shader->flags & VolumeShader::motionBlurOn, 0u);
}

TEST_F(HostRenderTest, ATimeIsPreparedOnceUntilTheRenderEnds)
{
    CSimulator* simulator = AbsorbingBox(0.5f);
    CSimulator::NodeExtender& part = simulator->GetNodeExtender();
    EXPECT_EQ(simulator->BeginRendFrame(part, 0, 1, 0), 1);
    EXPECT_EQ(simulator->BeginRendFrame(part, 0, 1, 0), 0);
    part.EndRender();
    EXPECT_EQ(simulator->BeginRendFrame(part, 0, 1, 0), 1);
}

// Under Glimra the smoke of a fire shadows the fire's own lights only when
// the simulator shadows itself: a shadow ray of its fire light crosses the
// whole smoky ball untouched with "selfshadow" 0 and is darkened with 1 or
// 2, while a ray of any other light is darkened in every mode.
TEST_F(HostRenderTest, UnderGlimraTheFiresOwnLightsCrossItsSmokeOnlyWithoutSelfShadowing)
{
    ClassDirectory& classes = core().GetClassDirectory();
    if (ClassDesc* desc = ClassDescriptorAt(kFireLightClassIndex);
        !classes.FindClass(desc->SuperClassID(), desc->ClassID()))
        classes.AddClass(desc);
    core().AssignCurRenderer(new GlimraUtils::HostRenderer);
    CSimulator* simulator = HotBallFrames(8, 1.0f);
    IParamBlock2& rend = *simulator->RendPB();
    CSimulator::NodeExtender& part = simulator->GetNodeExtender();
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    GlimraUtils::RenderChannels channels;
    GlimraUtils::GlimraCore renderCore{scene, settings, channels};
    renderCore.BeginRender(1);
    // The transmittance of a shadow ray of light down through the ball's
    // middle, the frame prepared by the renderer.
    auto shadowOf = [&](GlimraUtils::LightInterface* light) {
        GlimraUtils::GlimraContext context;
        context.init(renderCore.getThreadData(0), &renderCore);
        context.rayTypeBits = GlimraUtils::RayType::kShadow;
        context.light = light;
        GlimraUtils::HostShadeContext sc(context, 0);
        GlimraUtils::Color colour(0.25f, 0.5f, 0.75f);
        Point3 trans(1, 1, 1);
        CSimulator::Atmos::FindOrCreate(false)->Shade(sc, Point3(8, 8, 15), Point3(8, 8, 1), colour, trans, false);
        EXPECT_EQ(colour.g, 0.5f) << "a shadow query keeps the colour";
        return trans.y;
    };
    RendParams params;
    params.width = params.height = 2;
    Bitmap image(2, 2);
    for (int selfShadow : {0, 1, 2}) {
        SCOPED_TRACE("selfshadow " + std::to_string(selfShadow));
        rend.SetValue(rendpb::selfshadow, 0, selfShadow);
        ASSERT_TRUE(core().OpenCurRenderer(camera, params));
        ASSERT_EQ(core().CurRendererRenderFrame(0, image, nullptr), RENDER_DONE);
        ASSERT_TRUE(part.fireLight && part.fireLight->RenderObject());
        KindralEmLights* own = part.fireLight->RenderObject();
        const float otherLight = shadowOf(nullptr);
        EXPECT_LT(otherLight, 0.5f);
        if (selfShadow == 0)
            EXPECT_EQ(shadowOf(own), 1.0f);
        else
            EXPECT_FLOAT_EQ(shadowOf(own), otherLight);
        core().CloseCurRenderer();
    }
}

// Under a renderer other than Glimra the fire is lights standard omni
// lights: each frame's records placed, coloured by lightsmult / radmult^2
// and sized by radmult; a light whose record is dark, or that has none,
// hides, and shows again with the next lit record. The render's end deletes them.
TEST_F(HostRenderTest, OtherRenderersGetStandardLightsThatFollowTheFiresRecords)
{
    CSimulator* simulator = HotBallFrames(3);
    CSimulator::NodeExtender::Shader& shader = *simulator->GetNodeExtender().shader;
    const int nodesBefore = core().NodeCount();
    RendParams params;
    params.width = 4;
    params.height = 3;
    Bitmap image(4, 3);
    ASSERT_TRUE(core().OpenCurRenderer(camera, params));
    ASSERT_EQ(shader.lightNodes.size(), 3u);
    EXPECT_EQ(core().NodeCount(), nodesBefore + 3);
    for (TimeValue t : {0, 160, 320}) {
        core().CurRendererRenderFrame(t, image, nullptr);
        const int records = shader.lightBuffer.Count();
        // The cold frame's records are all dark.
        bool lit = false;
        for (int i = 0; i < records; ++i)
            lit = lit || shader.lightBuffer[i].size >= 0.0f;
        EXPECT_EQ(lit, t != 160) << t;
        for (int i = 0; i < 3; ++i) {
            INode* node = shader.lightNodes[size_t(i)];
            auto* light = dynamic_cast<GenLight*>(node->GetObjectRef());
            ASSERT_NE(light, nullptr);
            if (i < records) {
                const VolumeShader::ALight& record = shader.lightBuffer[i];
                const Point3 colour = light->GetRGBColor(t);
                EXPECT_FLOAT_EQ(colour.x, record.color.r * 3.0f / 4.0f) << t << " " << i;
                EXPECT_FLOAT_EQ(light->GetDecayRadius(t), record.size * 2.0f) << t << " " << i;
                EXPECT_EQ(light->GetDecayType(), DECAY_INVSQ);
                EXPECT_EQ(node->GetNodeTM(t).GetTrans(), ToPoint3(record.position));
                EXPECT_EQ(node->IsNodeHidden(), record.size < 0.0f ? 1 : 0) << t << " " << i;
            } else {
                EXPECT_EQ(light->GetRGBColor(t), Point3(0, 0, 0));
                EXPECT_EQ(node->IsNodeHidden(), 1) << t << " " << i;
            }
        }
    }
    core().CloseCurRenderer();
    EXPECT_TRUE(shader.lightNodes.empty());
    EXPECT_EQ(core().NodeCount(), nodesBefore);
}

// The Fire rollout's "Preview Placing ..." places the lights a render of
// the frame would, for the viewports to mark, and leaves the volume free.
TEST_F(HostRenderTest, PreviewPlacingMarksTheLightsARenderWouldPlace)
{
    CSimulator* simulator = HotBallFrames(3);
    CSimulator::NodeExtender::Shader& shader = *simulator->GetNodeExtender().shader;
    Render(1);
    const std::vector<VolumeShader::ALight> rendered(shader.lightBuffer.Data(),
                                                     shader.lightBuffer.Data() + shader.lightBuffer.Count());
    ASSERT_FALSE(rendered.empty());
    shader.additionalLights.clear();

    RegisterRolloutLayouts(GetModuleHandleOfPlugin());
    WindowFramework::RegisterCurveControls(GetModuleHandleOfPlugin());
    simulator->BeginEditParams(&core(), 0, nullptr);
    SendDlgItemMessageW(simulator->rollouts[CSimulator::kSlotRendering]->GetHWnd(), 1120, BM_CLICK, 0, 0);
    ASSERT_NE(simulator->rollouts[CSimulator::kSlotFire], nullptr);
    SendDlgItemMessageW(simulator->rollouts[CSimulator::kSlotFire]->GetHWnd(), 1123, BM_CLICK, 0, 0);
    ASSERT_EQ(shader.additionalLights.size(), rendered.size());
    for (size_t i = 0; i < rendered.size(); ++i)
        EXPECT_EQ(std::memcmp(&shader.additionalLights[i], &rendered[i], sizeof rendered[i]), 0) << i;
    EXPECT_FALSE(shader.Has(VolumeShader::volumeReady));
    EXPECT_EQ(simulator->RendPB()->GetInt(rendpb::lights, 0), 3);
    simulator->EndEditParams(&core(), 0, nullptr);
}

// The lights a render derived from the fire are marked in the viewports:
// each a line through the six tips of an octahedron around the light, its
// radius the light's times "radmult", in world space.
TEST_F(HostRenderTest, TheRenderedFiresLightsAreMarkedInTheViewport)
{
    CSimulator* simulator = HotBallFrames(3);
    INode* node = core().GetINodeByName(L"Fire01");
    Matrix3 placement;
    placement.RotateZ(0.7f);
    placement.SetTrans(Point3(5, -3, 2));
    node->SetNodeTM(0, placement);
    Render(1);
    const CSimulator::NodeExtender::Shader& shader = *simulator->GetNodeExtender().shader;
    ASSERT_EQ(shader.additionalLights.size(), 3u);
    ViewExp view;
    view.getGW()->SetViewport(kWidth, kHeight);
    view.SetPerspective(Inverse(camera->GetNodeTM(0)), kFov);
    view.SetActive(true);
    node->SetSelected(1);
    simulator->Display(0, node, &view, 0);
    std::vector<const GraphicsWindow::Polyline*> markers;
    for (const GraphicsWindow::Polyline& line : view.getGW()->Polylines())
        if (line.colour == Point3(0, 0, 1))
            markers.push_back(&line);
    ASSERT_EQ(markers.size(), 3u);
    const float radmult = simulator->RendPB()->GetFloat(rendpb::radmult, 0);
    const float d = 0.70710678f;
    const Point3 tips[6] = {{0, 0, 1}, {0, 0, -1}, {d, d, 0}, {d, -d, 0}, {-d, d, 0}, {-d, -d, 0}};
    for (size_t k = 0; k < markers.size(); ++k) {
        const VolumeShader::ALight& light = shader.additionalLights[k];
        const Point3 centre = ToPoint3(light.position);
        const float r = light.size * radmult;
        ASSERT_GT(r, 0.0f) << k;
        ASSERT_EQ(markers[k]->points.size(), 12u) << k;
        bool reached[6] = {};
        for (const Point3& p : markers[k]->points) {
            int tip = -1;
            for (int i = 0; i < 6; ++i)
                if ((p - (centre + tips[i] * r)).Length() < 1e-4f * (1 + r))
                    tip = i;
            ASSERT_GE(tip, 0) << k << ": " << p.x << " " << p.y << " " << p.z;
            reached[tip] = true;
        }
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(reached[i]) << k << " tip " << i;
        // the lights stand in the fire, inside the moved grid
        const Point3 inGrid = centre * Inverse(placement);
        EXPECT_TRUE(inGrid.x > 0 && inGrid.x < kCells && inGrid.y > 0 && inGrid.y < kCells && inGrid.z > 0 &&
                    inGrid.z < kCells)
            << k;
    }
}

// A frame's rendered self-illumination goes to the GPU preview when the
// preview shows that frame, and is freed either way.
TEST_F(HostRenderTest, TheRenderedSelfIlluminationGoesToAPreviewShowingThatFrame)
{
    RegisterPreviewShaders(GetModuleHandleOfPlugin());
    CSimulator* simulator = HotBallFrames(3);
    CSimulator::NodeExtender& part = simulator->GetNodeExtender();
    ASSERT_NE(core().OpenViewWindow(&CSimulator::Preview::Instance(), kWidth, kHeight), nullptr);
    VolumeVis& preview = *CSimulator::Preview::Engine();
    for (TimeValue shown : {320, 0}) {
        preview.ReleaseIllumMap();
        part.LoadFrame(shown);
        simulator->UpdateGpuPreview(shown, part);
        Render(1, 0);
        EXPECT_EQ(preview.IllumVolume() != nullptr, shown == 0) << "the preview shows time " << shown;
        EXPECT_EQ(part.shader->selfIllumMap.Data(), nullptr);
    }
    core().CloseViewWindow();
}

// The GPU preview of a frame against the render of it through the same
// camera: a smooth ball of smoke that only absorbs, the preview's opacity
// (its alpha) against the render's (one minus the white background seen
// through the smoke).
TEST_F(HostRenderTest, ThePreviewShowsTheOpacityTheRenderShows)
{
    std::vector<float> smoke;
    for (int z = 0; z < kCells; ++z)
        for (int y = 0; y < kCells; ++y)
            for (int x = 0; x < kCells; ++x) {
                const float r2 = std::pow(x - 7.5f, 2.0f) + std::pow(y - 7.5f, 2.0f) + std::pow(z - 7.5f, 2.0f);
                smoke.push_back(std::exp(-r2 / (2.0f * 3.0f * 3.0f)));
            }
    INode* node = nullptr;
    CSimulator* simulator = AbsorbingSmoke(0.12f, smoke, &node);
    // The fire glows with no power but its alpha counts, so that both
    // composite the smoke: without a glow or a light the preview's program
    // draws nothing.
    IParamBlock2& rend = *simulator->RendPB();
    rend.SetValue(rendpb::earg, 0, 2);
    rend.SetValue(rendpb::emult, 0, 0.0f);
    rend.SetValue(rendpb::no_alpha_e, 0, 0);
    simulator->CommonPB()->SetValue(commonpb::gpu_lighting, 0, 0);
    const Bitmap render = Render(1);

    RegisterPreviewShaders(GetModuleHandleOfPlugin());
    ViewExp& view = core().GetActiveViewExp();
    view.getGW()->SetViewport(kWidth, kHeight);
    view.SetPerspective(Inverse(camera->GetNodeTM(0)), kFov);
    view.SetActive(true);
    core().RegisterRedrawViewsCallback(&CSimulator::Preview::Instance());
    ASSERT_NE(core().OpenViewWindow(&CSimulator::Preview::Instance(), kWidth, kHeight), nullptr);
    node->SetSelected(1);
    simulator->Display(0, node, &view, 0);
    core().RedrawViews(0);
    const SavedImage image = SaveAndRead(*CSimulator::Preview::Engine(), (folder / "preview.png").string());
    core().UnRegisterRedrawViewsCallback(&CSimulator::Preview::Instance());
    core().CloseViewWindow();
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    const std::vector<uint8_t>& pixels = image.rgba;
    // The preview samples each pixel at its corner, as the platform does, the
    // render at its centre: half a pixel apart across the ball's slopes;
    // both march in half cells, and each rounds to a byte.
    double difference = 0, peak = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double shown = pixels[(size_t(y) * kWidth + size_t(x)) * 4 + 3] / 255.0;
            const double rendered = 1.0 - render.At(x, y).g;
            difference += std::fabs(shown - rendered);
            peak = std::max(peak, rendered);
        }
    EXPECT_GT(peak, 0.3) << "the ball is seen";
    EXPECT_LT(difference / (kWidth * kHeight), 3.0 / 255);
}

// Soft points of size 0.3 standing still on a lattice of spacing 0.5 over
// x 0 to 12, y 0 to 14, z 4 to 6: a slab across the middle of the view.
class SlabParticles : public SimpleParticle {
public:
    SlabParticles()
    {
        parts.size = 0.3f;
        for (float z = 4; z <= 6; z += 0.5f)
            for (float y = 0; y <= 14; y += 0.5f)
                for (float x = 0; x <= 12; x += 0.5f)
                    parts.points.emplace_back(x, y, z);
    }
    void UpdateParticles(TimeValue, INode*) override
    {
        parts.ages.assign(parts.points.size(), 0);
        valid = 1;
    }
};

// A foam object is prepared by the frame hook and drawn by the atmosphere
// before the background, the same on any thread count; hidden, it leaves
// the picture as if it were not there. Its fog is a volume like a
// simulator's, which the host's own renderer marches.
TEST_F(HostRenderTest, AFoamIsDrawnByTheAtmosphereUnlessItsNodeIsHidden)
{
    INode* system = core().CreateObjectNode(new SlabParticles, L"Slab");
    auto* foam = new Foam;
    INode* foamNode = core().CreateObjectNode(foam, L"Foam001");
    foam->GetParamBlock(0)->SetValue(Foam::Param::system, 0, system);
    foam->GetParamBlock(0)->SetValue(Foam::Param::mode, 0, 4);
    foam->GetParamBlock(0)->SetValue(Foam::Param::fogmult, 0, 5.0f);
    const Bitmap one = Render(1);
    CSimulator::Atmos* effect = CSimulator::Atmos::FindOrCreate(false);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->volumes.size(), 1u);
    EXPECT_EQ(effect->volumes[0], static_cast<VolumeShader*>(foam));
    ASSERT_NE(foam->fogGrid, nullptr);
    // Through the slab the white background is dimmed; past its edges not.
    EXPECT_LT(one.At(kWidth / 2, kHeight / 2).g, 0.99f);
    EXPECT_EQ(one.At(0, kHeight / 2).g, 1.0f);
    ExpectSameOnEightThreadsAndGoneWhenHidden(one, foamNode);
}

// Under Glimra a foam in geometry mode is an object of the renderer, not a
// volume of the atmosphere: the renderer asks it for its render instance
// and draws its points through its own ray caster, the same on any thread
// count and close to the picture the atmosphere draws of the same points.
TEST_F(HostRenderTest, UnderGlimraAGeometryModeFoamIsDrawnByTheRenderer)
{
    INode* system = core().CreateObjectNode(new SlabParticles, L"Slab");
    auto* foam = new Foam;
    INode* foamNode = core().CreateObjectNode(foam, L"Foam001");
    IParamBlock2& pb = *foam->GetParamBlock(0);
    pb.SetValue(Foam::Param::system, 0, system);
    core().AssignCurRenderer(
        static_cast<Renderer*>(static_cast<Animatable*>(GlimraUtils::HostRendererClassDesc()->Create(0))));
    const Bitmap atmosphere = Render(2);
    ASSERT_EQ(CSimulator::Atmos::FindOrCreate(false)->volumes.size(), 1u);

    pb.SetValue(Foam::Param::geommode, 0, 1);
    const Bitmap one = Render(1);
    EXPECT_TRUE(CSimulator::Atmos::FindOrCreate(false)->volumes.empty()) << "the atmosphere draws nothing of it";
    EXPECT_EQ(foam->renderCore, nullptr) << "the render's end took its core";
    EXPECT_LT(one.At(kWidth / 2, kHeight / 2).g, 0.99f);
    EXPECT_EQ(one.At(0, kHeight / 2).g, 1.0f);
    double difference = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            difference += std::fabs(double(one.At(x, y).g) - atmosphere.At(x, y).g);
    EXPECT_LT(difference / (kWidth * kHeight), 3.0 / 255);
    ExpectSameOnEightThreadsAndGoneWhenHidden(one, foamNode);
}

// The renderer that wants its own shadow generator gets one for each
// standard light, in mode 0 where the generator has a mode; a generator
// the host cannot make leaves the host's ray-traced shadows, which every
// other renderer's lights get.
TEST_F(HostRenderTest, StandardLightsShadowWithTheGeneratorTheirRendererWants)
{
    static ProviderShadowDesc generators;
    ClassDirectory& classes = core().GetClassDirectory();
    if (!classes.FindClass(SHADOW_TYPE_CLASS_ID, generators.ClassID()))
        classes.AddClass(&generators);
    CSimulator::NodeExtender::Shader& shader = *HotBallFrames(2)->GetNodeExtender().shader;
    struct Case {
        bool shadowingRenderer;
        Provides provided;
        bool generator;
        std::optional<int> mode;
    };
    for (const Case& c :
         {Case{false, Provides::kModeSetting, false, std::nullopt}, Case{true, Provides::kModeSetting, true, 0},
          Case{true, Provides::kNoSetting, true, std::nullopt}, Case{true, Provides::kNothing, false, std::nullopt}}) {
        SCOPED_TRACE(int(c.provided) + (c.shadowingRenderer ? 10 : 0));
        provides = c.provided;
        core().AssignCurRenderer(c.shadowingRenderer ? new ShadowingRenderer : new HostRenderer);
        RendParams params;
        params.width = params.height = 2;
        ASSERT_TRUE(core().OpenCurRenderer(camera, params));
        ASSERT_EQ(shader.lightNodes.size(), 2u);
        std::vector<ShadowType*> made;
        for (INode* node : shader.lightNodes) {
            auto* light = dynamic_cast<GenLight*>(node->GetObjectRef());
            ASSERT_NE(light, nullptr);
            EXPECT_EQ(light->GetShadow(), 1);
            EXPECT_EQ(light->GetUseLight(), 1);
            ShadowType* generator = light->GetShadowGenerator();
            EXPECT_EQ(generator != nullptr, c.generator);
            if (!generator) {
                EXPECT_EQ(light->GetShadowType(), 1) << "ray-traced";
                continue;
            }
            EXPECT_EQ(generator->ClassID(), Class_ID(0x20016D4E, 0x58AB60F8));
            IParamBlock2* block = nullptr;
            ParamID id = 0;
            ASSERT_EQ(FindParamByName(L"shadow_Mode", *generator, block, id), c.mode.has_value());
            if (c.mode) {
                EXPECT_EQ(block->GetInt(id, 0), *c.mode);
            }
            made.push_back(generator);
        }
        if (made.size() == 2) {
            EXPECT_NE(made[0], made[1]) << "each light its own generator";
        }
        core().CloseCurRenderer();
    }
}

// A standard light that casts its shadows through the atmospherics is
// dimmed by the smoke between it and the lit point by exp(-sigma d) of the
// segment's chord through the box; without those shadows it passes whole.
// Smoke that scatters nothing shadows by Beer-Lambert in the shipped
// scattering mode as in plain "analytic"; once it scatters its colour, the
// shipped mode's curve of light scattered on through the smoke lets more
// through.
TEST_F(HostRenderTest, AStandardLightsShadowThroughSmokeFollowsBeerLambert)
{
    const float opacity = 0.1f;
    IParamBlock2& rend = *AbsorbingBox(opacity)->RendPB();
    const int shippedScattering = rend.GetInt(rendpb::noscatter, 0);
    const double sigma = -std::log(1.0 - double(opacity));
    GenLight* light = core().CreateLightObject(OMNI_LIGHT);
    INode* node = core().CreateObjectNode(light, L"Omni01");
    const Point3 at(8, 8, -10);
    Matrix3 place;
    place.SetTrans(at);
    node->SetNodeTM(0, place);
    light->SetShadow(1);
    light->SetShadowType(1);
    RendParams params;
    params.width = params.height = 2;
    Bitmap image(2, 2);
    std::unique_ptr<ObjLightDesc, void (*)(ObjLightDesc*)> desc(light->MakeRenderObject(node),
                                                                [](ObjLightDesc* d) { d->DeleteThis(); });
    ASSERT_TRUE(desc);
    // Camera space is world space here.
    RenderGlobalContext global;
    // The light at the lit point, with the frame prepared: the box's volume
    // listed in the effect.
    auto lightAt = [&](const Point3& lit, bool contextShadows) {
        desc->Update(0, true);
        desc->UpdateViewDepParams(Matrix3());
        ShadeContext sc;
        sc.globContext = &global;
        sc.p = lit;
        sc.shadow = contextShadows;
        GlimraUtils::Color colour(0, 0, 0);
        Point3 dir;
        float cosine = 0, diffuse = 0;
        EXPECT_TRUE(desc->Illuminate(sc, Normalize(at - lit), colour, dir, cosine, diffuse));
        EXPECT_FLOAT_EQ(colour.r, colour.g);
        return colour.g;
    };
    struct Case {
        Point3 lit;
        bool atmosShadows, lightShadows, contextShadows;
    };
    const Point3 behind(8, 8, 26), slanted(14, 3, 30), inside(8, 8, 8), beside(-20, 8, 26);
    for (int scattering : {shippedScattering, kPlainAnalytic}) {
        rend.SetValue(rendpb::noscatter, 0, scattering);
        ASSERT_TRUE(core().OpenCurRenderer(camera, params));
        ASSERT_EQ(core().CurRendererRenderFrame(0, image, nullptr), RENDER_DONE);
        global.atmospherics = {CSimulator::Atmos::FindOrCreate(false)};
        ASSERT_NE(global.atmospherics[0], nullptr);
        for (const Case& c :
             {Case{behind, true, true, true}, Case{slanted, true, true, true}, Case{inside, true, true, true},
              Case{beside, true, true, true}, Case{behind, false, true, true}, Case{behind, true, false, true},
              Case{behind, true, true, false}}) {
            SCOPED_TRACE("mode " + std::to_string(scattering) + " at " + std::to_string(c.lit.x) + " " +
                         std::to_string(c.lit.y) + " " + std::to_string(c.lit.z) + " " +
                         std::to_string(c.atmosShadows) + std::to_string(c.lightShadows) +
                         std::to_string(c.contextShadows));
            light->SetAtmosShadows(0, c.atmosShadows ? 1 : 0);
            light->SetShadow(c.lightShadows ? 1 : 0);
            const Point3 d = at - c.lit;
            const double origin[3] = {c.lit.x, c.lit.y, c.lit.z}, direction[3] = {d.x, d.y, d.z};
            const double lo[3] = {0, 0, 0}, hi[3] = {kCells, kCells, kCells};
            const double chord = RayBoxChord(origin, direction, lo, hi) * double(d.Length());
            const bool shadowed = c.atmosShadows && c.lightShadows && c.contextShadows;
            const double expected = shadowed ? std::exp(-sigma * chord) : 1.0;
            EXPECT_NEAR(lightAt(c.lit, c.contextShadows), expected, std::max(0.01 * expected, 1.0 / 255.0))
                << "chord " << chord;
        }
        core().CloseCurRenderer();
    }
    rend.SetValue(rendpb::noscatter, 0, shippedScattering);
    rend.SetValue(rendpb::darg, 0, kSimpleColour);
    ASSERT_TRUE(core().OpenCurRenderer(camera, params));
    ASSERT_EQ(core().CurRendererRenderFrame(0, image, nullptr), RENDER_DONE);
    light->SetAtmosShadows(0, 1);
    light->SetShadow(1);
    const float scattered = lightAt(behind, true);
    EXPECT_GT(scattered, std::exp(-sigma * kCells) * 1.05);
    EXPECT_LT(scattered, 1.0f);
    core().CloseCurRenderer();
}

// Cancel on the progress window while a frame is prepared stops the render
// under Glimra: the frames rendered before stay written, the cancelled one
// is not, and the render says it was cancelled.
TEST_F(HostRenderTest, CancelOnTheProgressWindowStopsTheRenderAndKeepsTheFramesWritten)
{
    ClassDirectory& classes = core().GetClassDirectory();
    for (ClassDesc* desc : {GlimraUtils::HostRendererClassDesc(), ClassDescriptorAt(kFireLightClassIndex)})
        if (!classes.FindClass(desc->SuperClassID(), desc->ClassID()))
            classes.AddClass(desc);
    core().AssignCurRenderer(new GlimraUtils::HostRenderer);
    // Its light placement shows its progress every frame.
    HotBallFrames(2);
    ViewExp& view = core().GetActiveViewExp();
    view.SetViewCamera(camera);
    view.getGW()->SetViewport(8, 6);
    RegisterNotification(PressCancelAfterTheFirstFrame, nullptr, NOTIFY_POST_RENDERFRAME);
    RenderRequest request;
    request.first = 0;
    request.last = 2;
    request.folder = (folder / "images").string();
    request.name = "fire";
    std::ostringstream progress;
    std::string error;
    EXPECT_FALSE(RenderSequence(core(), request, progress, error));
    UnRegisterNotification(PressCancelAfterTheFirstFrame, nullptr, NOTIFY_POST_RENDERFRAME);
    view.SetViewCamera(nullptr);
    EXPECT_EQ(error, "the render was cancelled at frame 1; the frames written are kept");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "images" / "fire.0000.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "images" / "fire.0001.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "images" / "fire.0002.png"));
}

// The fire's standard lights light its smoke; with ray-traced
// self-shadowing their light is dimmed by the smoke it passes, which only
// darkens, and the image is the same on any number of threads.
TEST_F(HostRenderTest, StandardLightsShadowTheirSmokeTheSameOnAnyThreadCount)
{
    IParamBlock2& rend = *HotBallFrames(4, 1.0f)->RendPB();
    rend.SetValue(rendpb::selfshadow, 0, kRayTracedSelfShadow);
    const Bitmap shadowed = Render(1);
    const Bitmap eight = Render(8);
    rend.SetValue(rendpb::selfshadow, 0, 0);
    const Bitmap unshadowed = Render(8);
    int darker = 0;
    double most = 0.0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(0, std::memcmp(&shadowed.At(x, y), &eight.At(x, y), sizeof(GlimraUtils::AColor)))
                << x << "," << y;
            ASSERT_LE(shadowed.At(x, y).g, unshadowed.At(x, y).g + 1e-6f) << x << "," << y;
            darker += shadowed.At(x, y).g < unshadowed.At(x, y).g - 1.0f / 255.0f;
            most = std::max(most, double(unshadowed.At(x, y).g - shadowed.At(x, y).g));
        }
    EXPECT_GT(darker, 10) << most;
}

// A render in quiet mode, its passes' progress and every message
// included, opens no window.
TEST_F(HostRenderTest, QuietModeShowsNoWindow)
{
    HotBallFrames(2);
    core().SetQuietMode(1);
    Render(2);
    core().SetQuietMode(0);
    EXPECT_EQ(ExistingProgressWnd(), nullptr);
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
}

TEST(TransparencyLevelsHint, OneLevelPerStepAcrossTheDiagonalUpToAThousand)
{
    struct Case {
        int width, height;
        float step;
        std::optional<int> wanted;
    };
    for (const Case& c : {Case{640, 480, 1.0f, 800}, Case{640, 480, 2.0f, 400}, Case{7680, 4320, 1.0f, 1000},
                          Case{640, 480, 0.0f, std::nullopt}, Case{640, 480, -1.0f, std::nullopt},
                          Case{640, 480, std::nanf(""), std::nullopt}})
        EXPECT_EQ(TransparencyLevelsWanted(c.width, c.height, c.step), c.wanted) << c.width << " " << c.step;
}

}  // namespace
