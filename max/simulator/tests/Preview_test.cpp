// The GPU preview panel: its life in the host's viewport area, its fit to
// the active view, and what it shows of the selected simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/framework/ModuleHandle.h"
#include "max/framework/ProgressWindow.h"
#include "max/simulator/panels/PreviewButtons.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/preview/Preview.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/d3d9/SoftwareDevice.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/Window.h"
#include "ui/preview/PreviewShaders.h"
#include "ui/preview/VolumeVis.h"
#include "ui/preview/tests/SavedImage.h"

namespace {

using Preview = CSimulator::Preview;

// Counts the pixels of a window that are not black.
int Lit(HWND window)
{
    const GdiPixels::View view = GdiPixels::OfWindow(window);
    int lit = 0;
    for (int i = 0; i < view.width * view.height; ++i)
        lit += (view.words[i] & 0xFFFFFF) != 0 ? 1 : 0;
    return lit;
}

// An object that is no simulator.
class PlainObject : public Object {
public:
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

int Count(HWND window, uint32_t colour)
{
    const GdiPixels::View view = GdiPixels::OfWindow(window);
    int n = 0;
    for (int i = 0; i < view.width * view.height; ++i)
        n += (view.words[i] & 0xFFFFFF) == colour ? 1 : 0;
    return n;
}

class PreviewTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        RegisterPreviewShaders(GetModuleHandleOfPlugin());
        simulator = NewSimulator(L"Kindralis", &node);
        for (ParamID id : {simpb::xc, simpb::yc, simpb::zc})
            simulator->SimPB()->SetValue(id, 0, 10);
        simulator->SimPB()->SetValue(simpb::cellsz, 0, 1.0f);
        FrontView(160, 120, 0.125f);
        core().RegisterRedrawViewsCallback(&Preview::Instance());
    }
    void TearDown() override
    {
        core().UnRegisterRedrawViewsCallback(&Preview::Instance());
        core().CloseViewWindow();
        DeleteProgressWnd();
        SimulatorFixture::TearDown();
    }
    // The active view from the front, centred on the grid's middle.
    static void FrontView(int width, int height, float unitsPerPixel)
    {
        ViewExp& view = core().GetActiveViewExp();
        Matrix3 axes;
        axes.SetRow(0, {1, 0, 0});
        axes.SetRow(1, {0, 0, -1});
        axes.SetRow(2, {0, 1, 0});
        axes.SetTrans({0, -5, -1000});
        view.getGW()->SetViewport(width, height);
        view.SetOrthographic(axes, unitsPerPixel);
        view.SetActive(true);
    }
    // A hot, smoky frame 0 of 10 x 10 x 10 cells, the input sequence.
    void WriteFrame()
    {
        IFluidCore::VisualData frame;
        frame.gridSize = IntPoint(10, 10, 10);
        frame.gridTransform =
            GlimraUtils::Transform(GlimraUtils::Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), GlimraUtils::Vector(5, 5, 0));
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, GridChannel::kTemperature,
                              ylktest::Compressed(std::vector<float>(1000, 2000.0f), frame.gridSize));
        ylktest::AppendRecord(blob, GridChannel::kSmoke,
                              ylktest::Compressed(std::vector<float>(1000, 1.0f), frame.gridSize));
        ylktest::SetBlob(frame, blob);
        const std::string prefix = (folder / "sim").string();
        ASSERT_TRUE(frame.Write((prefix + "_0.ylk").c_str(), 0));
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
    }
    // What the host's redraw does: the objects into the active view, then
    // the callbacks.
    void Redraw()
    {
        simulator->Display(0, node, &core().GetActiveViewExp(), 0);
        core().RedrawViews(0);
    }
    HWND Open(int width, int height) { return core().OpenViewWindow(&Preview::Instance(), width, height); }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
};

// A hot grid glows in the panel only while it is the one selected node.
TEST_F(PreviewTest, ShowsTheGridOnlyOfASingleSelectedSimulator)
{
    WriteFrame();
    CSimulator* other = NewSimulator(L"Other", nullptr);
    INode* plain = core().CreateObjectNode(new PlainObject, L"Plain");
    ASSERT_NE(Open(160, 120), nullptr);
    struct Case {
        const char* what;
        std::vector<INode*> selected;
        bool shown;
    } cases[] = {
        {"the simulator", {node}, true},
        {"two simulators", {node, other->GetNodeExtender().node}, false},
        {"no simulator", {plain}, false},
    };
    for (const Case& c : cases) {
        core().ClearSelection();
        for (INode* n : c.selected)
            n->SetSelected(1);
        Redraw();
        EXPECT_EQ(Lit(Preview::Instance().InnerWindow()) > 100, c.shown) << c.what;
    }
}

TEST_F(PreviewTest, OnePanelAtATimeAndTheEngineLivesWithIt)
{
    Preview& preview = Preview::Instance();
    EXPECT_TRUE(preview.CanCreate());
    EXPECT_EQ(preview.NumberCanCreate(), 1);
    EXPECT_EQ(std::wstring(preview.GetName()), L"Kindralis GPU Preview");
    EXPECT_EQ(preview.GetClassID(), Class_ID(0x2b240ea7, 0x5e367df3));
    ASSERT_NE(Open(160, 120), nullptr);
    EXPECT_NE(Preview::Engine(), nullptr);
    EXPECT_FALSE(preview.CanCreate());
    wchar_t name[64] = L"";
    GetClassNameW(preview.OuterWindow(), name, 64);
    EXPECT_EQ(std::wstring(name), L"KindralisPreviewClass");
    EXPECT_EQ(GetParent(preview.InnerWindow()), preview.OuterWindow());
    core().CloseViewWindow();
    EXPECT_EQ(Preview::Engine(), nullptr);
    EXPECT_EQ(preview.OuterWindow(), nullptr);
    EXPECT_TRUE(preview.CanCreate());
}

// The inner window keeps the active view's proportions, centred across a
// wide panel and down a tall one.
TEST_F(PreviewTest, TheInnerWindowFitsTheActiveViewsProportions)
{
    struct Case {
        int width, height;
        RECT fitted;
    } cases[] = {
        {320, 120, {80, 0, 240, 120}},
        {160, 240, {0, 60, 160, 180}},
        {160, 120, {0, 0, 160, 120}},
    };
    for (const Case& c : cases) {
        ASSERT_NE(Open(c.width, c.height), nullptr);
        Preview::Instance().Redraw();
        const RECT& f = Preview::Instance().Fitted();
        EXPECT_EQ(f.left, c.fitted.left) << c.width << " x " << c.height;
        EXPECT_EQ(f.top, c.fitted.top) << c.width << " x " << c.height;
        EXPECT_EQ(f.right, c.fitted.right) << c.width << " x " << c.height;
        EXPECT_EQ(f.bottom, c.fitted.bottom) << c.width << " x " << c.height;
        RECT inner{};
        GetClientRect(Preview::Instance().InnerWindow(), &inner);
        EXPECT_EQ(inner.right - inner.left, c.fitted.right - c.fitted.left);
        core().CloseViewWindow();
    }
}

// A grid larger than the device takes shows the red warning over the panel.
TEST_F(PreviewTest, AGridTooLargeForTheDeviceIsSaidInRed)
{
    WriteFrame();
    node->SetSelected(1);
    d3d9sw::SetDeviceLimits({8192, 8});
    ASSERT_NE(Open(320, 120), nullptr);
    Redraw();
    d3d9sw::SetDeviceLimits({});
    ASSERT_NE(Preview::Engine(), nullptr);
    EXPECT_NE(Preview::Engine()->StateBits() & VolumeVis::kGridTooLarge, 0);
    EXPECT_GT(Count(Preview::Instance().OuterWindow(), 0x0000FF), 20);
}

// Self-Illuminate hands the frame's self-illumination to the panel, which
// says so in yellow; a change of the smoke's colour releases it.
TEST_F(PreviewTest, SelfIlluminationUploadsAMapThatAColourChangeReleases)
{
    WriteFrame();
    node->SetSelected(1);
    ASSERT_NE(Open(320, 120), nullptr);
    Redraw();
    SelfIlluminateGpuPreview(*simulator, nullptr);
    VolumeVis& engine = *Preview::Engine();
    ASSERT_NE(engine.IllumVolume(), nullptr);
    EXPECT_NE(engine.Toggles() & VolumeVis::kIllumMap, 0);
    core().RedrawViews(0);
    EXPECT_GT(Count(Preview::Instance().OuterWindow(), 0x00FFFF), 20);
    simulator->RendPB()->SetValue(rendpb::simple_color, 0, Point3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(engine.IllumVolume(), nullptr);
    EXPECT_EQ(engine.Toggles() & VolumeVis::kIllumMap, 0);
}

// Through a perspective view of the uniformly smoky box, each pixel's
// opacity is Beer-Lambert's 1 - b^d along its chord of d cells, with the
// simple smoke's per-cell transmittance b = 1 - smoketransp (the smoke
// absorbs where it glows or is lit: here it glows, blended by its alpha).
TEST_F(PreviewTest, TheSmokesOpacityIsBeerLambertAlongEachChord)
{
    WriteFrame();
    simulator->RendPB()->SetValue(rendpb::no_alpha_e, 0, 0);
    simulator->RendPB()->SetValue(rendpb::smoketransp, 0, 0.05f);
    node->SetSelected(1);
    constexpr int kWidth = 160, kHeight = 120;
    constexpr float kFieldOfView = 0.8f;
    const Point3 eye(0, -40, 5);
    Matrix3 worldToView;  // looking along +y, z up
    worldToView.SetRow(0, {1, 0, 0});
    worldToView.SetRow(1, {0, 0, -1});
    worldToView.SetRow(2, {0, 1, 0});
    worldToView.SetTrans({-eye.x, -eye.z, eye.y});
    core().GetActiveViewExp().SetPerspective(worldToView, kFieldOfView);
    ASSERT_NE(Open(kWidth, kHeight), nullptr);
    Redraw();
    const SavedImage image = SaveAndRead(*Preview::Engine(), (folder / "preview.png").string());
    ASSERT_EQ(image.width, kWidth);
    const std::vector<uint8_t>& pixels = image.rgba;
    const double focal = kWidth / 2.0 / std::tan(kFieldOfView / 2.0);
    const double lo[3] = {-5, -5, 0}, hi[3] = {5, 5, 10}, o[3] = {eye.x, eye.y, eye.z};
    const double kOneSample = 1.0 - std::pow(0.95, 0.5);
    int compared = 0, clear = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d[3] = {(x - kWidth / 2.0) / focal, 1.0, -(y - kHeight / 2.0) / focal};
            double enter = 0, leave = 1e30;
            for (int k = 0; k < 3; ++k) {
                const double a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
                enter = std::max(enter, std::min(a, b));
                leave = std::min(leave, std::max(a, b));
            }
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double chord = leave > enter ? (leave - enter) * length : 0.0;
            const double alpha = pixels[(size_t(y) * kWidth + size_t(x)) * 4 + 3] / 255.0;
            if (chord == 0.0) {
                EXPECT_EQ(alpha, 0.0) << x << "," << y;
                ++clear;
            } else if (chord >= 5.0) {
                // A march of half cells (jittered, as shipped) meets a chord's
                // ends within one sample: its absorption, and a byte's rounding.
                const double expected = 1.0 - std::pow(0.95, chord);
                EXPECT_NEAR(alpha, expected, kOneSample + 1.5 / 255) << x << "," << y << " chord " << chord;
                ++compared;
            }
        }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(clear, 1000);
}

// The Preview rollout's Save: a picture of each frame of the range beside
// the cache, none for a frame that does not load.
TEST_F(PreviewTest, SaveWritesTheRangeButNoPictureOfAFrameThatDoesNotLoad)
{
    WriteFrame();
    node->SetSelected(1);
    ASSERT_NE(Open(160, 120), nullptr);
    const std::string prefix = (folder / "sim").string();
    const std::string picture = prefix + "_0.png";
    simulator->CommonPB()->SetValue(commonpb::gpu_save_from, 0, 0);
    simulator->CommonPB()->SetValue(commonpb::gpu_save_to, 0, 1);
    simulator->SimPB()->SetValue(simpb::simoutput, 0, std::wstring(prefix.begin(), prefix.end()));
    SaveGpuPreviewFrames(*simulator, nullptr);
    EXPECT_TRUE(std::filesystem::exists(picture));
    EXPECT_FALSE(std::filesystem::exists(prefix + "_1.png")) << "frame 1 does not load";
}

}  // namespace
