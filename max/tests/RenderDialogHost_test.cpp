// The shipped fire in the host: "Colors and Transparency..." opens the
// render dialog, a drag of the Fire diagram's last key with the mouse goes
// into "Rend PB", into one undo record, into the saved scene the renderer
// reads, and into the dialog's picture.
#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/maxsdk/sdk/TabbedDialog.h"
#include "platform/win/gui/Window.h"
#include "shading/KindralParams.h"
#include "tools/tests/HostWithPlugins.h"
#include "ui/curves/DiagramControl.h"

namespace fs = std::filesystem;

namespace {

constexpr int kDiagram = 1061, kDrop = 40;
constexpr wchar_t kDialogTitle[] = L"Kindralis: Render parameters";
// The diagram's style bits for logarithmic axes.
constexpr LONG_PTR kLogX = 8, kLogY = 16;

struct NamedParam {
    IParamBlock2* block = nullptr;
    ParamID id = 0;
};

NamedParam ParamOf(INode* node, const std::wstring& name)
{
    Object* object = node ? node->GetObjectRef() : nullptr;
    for (int b = 0; object && b < object->NumParamBlocks(); ++b) {
        IParamBlock2* block = object->GetParamBlock(b);
        const int index = block ? block->GetDesc()->NameToIndex(name) : -1;
        if (index >= 0)
            return {block, block->GetDesc()->ParamAt(index).id};
    }
    return {};
}

std::vector<Point3> Points(const NamedParam& p)
{
    std::vector<Point3> points(size_t(p.block->Count(p.id)));
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = p.block->GetPoint3(p.id, 0, int(i));
    return points;
}

// The renderer's view of a node's parameters, read from its blocks.
class NodeParams : public KindralParams {
public:
    explicit NodeParams(INode* node) : node(node) {}
    int GetParamInt(const wchar_t* name, double, int index) override
    {
        NamedParam p = ParamOf(node, name);
        return p.block ? p.block->GetInt(p.id, 0, index) : 0;
    }
    float GetParamFloat(const wchar_t* name, double, int index) override
    {
        NamedParam p = ParamOf(node, name);
        return p.block ? p.block->GetFloat(p.id, 0, index) : 0.0f;
    }
    void GetParamPoint3(GlimraUtils::Vector& out, const wchar_t* name, double, int index) override
    {
        NamedParam p = ParamOf(node, name);
        const Point3 v = p.block ? p.block->GetPoint3(p.id, 0, index) : Point3();
        out.x = v.x;
        out.y = v.y;
        out.z = v.z;
    }
    Texmap* GetParamMap(const wchar_t*, double, int) override { return nullptr; }
    INode* GetParamNode(const wchar_t*, double, int) override { return nullptr; }
    int GetParamCount(const wchar_t* name) override
    {
        NamedParam p = ParamOf(node, name);
        return p.block ? p.block->Count(p.id) : 0;
    }
    float GetCoreTimeValue(double time) override { return float(time); }
    float GetGridScale() override { return 1.0f; }

private:
    INode* node;
};

// One axis of the diagram, linear or logarithmic, over lo .. hi.
struct Axis {
    bool log = false;
    float offset = 0.0f, scale = 1.0f;
    Axis(bool log, float lo, float hi)
        : log(log),
          offset(log ? std::log10(lo) : lo),
          scale((log ? std::log10(hi) : hi) - offset)
    {
    }
    float ToNormalised(float v) const { return ((log ? std::log10(v) : v) - offset) / scale; }
    float ToValue(float u) const { return log ? std::pow(10.0f, u * scale + offset) : u * scale + offset; }
};

// The y axis as the binding fits it to the points at first: their extent,
// widened when nearly empty, a logarithmic one to a decade around its
// middle.
Axis FittedY(const std::vector<Point3>& points, bool log)
{
    float lo = points[0].y, hi = lo;
    for (const Point3& p : points) {
        lo = std::min(lo, p.y);
        hi = std::max(hi, p.y);
    }
    if (log && hi / lo < 10.0f) {
        const float g = std::sqrt(hi * lo);
        lo = g / 3.0f;
        hi = g * 3.0f;
    } else if (!log && hi - lo <= std::fabs(hi) * 0.00001f) {
        hi += std::fabs(hi) / 1000.0f + 0.1f;
        lo -= std::fabs(lo) / 1000.0f + 0.1f;
    }
    return Axis(log, lo, hi);
}

// The x axis: the linked colour gradient shares its range, its keys'
// extent, which it fits after the diagram.
Axis LinkedX(const NamedParam& positions, bool log)
{
    float lo = positions.block->GetFloat(positions.id, 0, 0), hi = lo;
    for (int i = 1; i < positions.block->Count(positions.id); ++i) {
        lo = std::min(lo, positions.block->GetFloat(positions.id, 0, i));
        hi = std::max(hi, positions.block->GetFloat(positions.id, 0, i));
    }
    if (lo == hi)
        hi += std::fabs(hi) / 1000.0f + 1.0f;
    return Axis(log, lo, hi);
}

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* At(int x, int y) const { return &bytes[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Rgb ReadPng(const fs::path& path)
{
    Rgb out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGB;
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        out.width = int(image.width);
        out.height = int(image.height);
    }
    png_image_free(&image);
    return out;
}

float Casteljau(float a, float b, float c, float d, float t)
{
    const float u = 1.0f - t;
    return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

HWND RolloutTitled(const wchar_t* title)
{
    for (IParamMap2* map : OpenParamMaps())
        if (map->title == title && map->GetHWnd())
            return map->GetHWnd();
    return nullptr;
}

class RenderDialogHostTest : public HostWithPlugins {
protected:
    RenderDialogHostTest() : HostWithPlugins("render_dialog_host_test") {}
    // The shipped scene up to its Start, with the simulator shown.
    void RunFireUpToItsStart(ActionRunner& runner)
    {
        std::string text, error;
        ASSERT_TRUE(ReadActionFile(FIRE_SCENE, text, error)) << error;
        const size_t start = text.find("\ncommand Kindralis Simulation 1035");
        ASSERT_NE(start, std::string::npos);
        ASSERT_TRUE(runner.Run(text.substr(0, start + 1), FIRE_SCENE, error)) << error;
    }
    void Act(ActionRunner& runner, const std::string& line)
    {
        std::string error;
        ASSERT_TRUE(runner.RunLine(line, error)) << line << ": " << error;
    }

    std::ostringstream out;
};

TEST_F(RenderDialogHostTest, ADraggedKeyReachesTheStoredCurveTheSavedSceneAndThePicture)
{
    Interface& core = *GetCOREInterface();
    ActionRunner runner(core, out);
    RunFireUpToItsStart(runner);
    Act(runner, "command Kindralis Rendering 1120");  // "Colors and Transparency..."
    ASSERT_EQ(OpenTabbedDialogs().size(), 1u);
    ITabbedDialog* dialog = OpenTabbedDialogs()[0];
    // The user unrolls the Fire rollout, the first of the page.
    dialog->GetRollupWindow(0)->SetPanelOpen(0, true);
    HWND control = GetDlgItem(RolloutTitled(L"Fire"), kDiagram);
    ASSERT_NE(control, nullptr);
    RECT client{};
    GetClientRect(control, &client);
    const int w = client.right, h = client.bottom;
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 50);

    INode* node = core.GetINodeByName(L"Kindralis");
    const NamedParam power = ParamOf(node, L"epower_t");
    ASSERT_NE(power.block, nullptr);
    const std::vector<Point3> before = Points(power);
    const int n = int(before.size()), key = n - 2;
    ASSERT_GE(n, 6);
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    const NamedParam colours = ParamOf(node, L"ecolorx_t");
    ASSERT_NE(colours.block, nullptr);
    const Axis ax = LinkedX(colours, (style & kLogX) != 0), ay = FittedY(before, (style & kLogY) != 0);
    // The key's pixel, truncated as the control places it; the mouse's rows
    // count from the top, the diagram's from the bottom.
    const float ku = ax.ToNormalised(before[size_t(key)].x), kv = ay.ToNormalised(before[size_t(key)].y);
    const int px = int(float(w) * ku), py = int(float(h) * kv);
    ASSERT_GT(py, kDrop) << "room to drag down";
    // The key goes where the mouse takes its place, its handles keep their
    // offsets; a key on the edge is taken a pixel inside.
    const float du = float(px) / float(w) - ku, dv = float(py - kDrop) / float(h) - kv;
    const int pressX = std::min(px, w - 1), pressY = h - 1 - std::min(py, h - 1);
    const size_t steps = theHold.StepNames().size();
    Act(runner, "drag Fire " + std::to_string(kDiagram) + " " + std::to_string(pressX) + " " + std::to_string(pressY) +
                    " " + std::to_string(pressX) + " " + std::to_string(pressY + kDrop) + " 4");

    const std::vector<Point3> after = Points(power);
    ASSERT_EQ(int(after.size()), n);
    for (int i = 0; i < n; ++i) {
        Point3 expected = before[size_t(i)];
        if (i >= key - 1 && i <= key + 1)
            expected = Point3(ax.ToValue(ax.ToNormalised(expected.x) + du),
                              ay.ToValue(ay.ToNormalised(expected.y) + dv), expected.z);
        EXPECT_NEAR(after[size_t(i)].x, expected.x, 1e-4f * std::max(1.0f, std::fabs(expected.x))) << i;
        EXPECT_NEAR(after[size_t(i)].y, expected.y, 1e-4f * std::max(1.0f, std::fabs(expected.y))) << i;
    }
    EXPECT_LT(after[size_t(key)].y, before[size_t(key)].y);

    // The dialog's picture shows the dragged last segment within a pixel.
    Act(runner, "picture \"" + std::string(kDialogTitle, kDialogTitle + std::wcslen(kDialogTitle)) + "\" " +
                    (documents / "dialog.png").string());
    const Rgb picture = ReadPng(documents / "dialog.png");
    ASSERT_GT(picture.width, 0);
    POINT origin{0, 0}, corner{0, 0};
    ClientToScreen(control, &origin);
    ClientToScreen(dialog->GetHWND(), &corner);
    const int left = origin.x - corner.x, top = origin.y - corner.y;
    ASSERT_LE(left + w, picture.width);
    ASSERT_LE(top + h, picture.height);
    const Point3* s = &after[size_t(key - 3)];
    std::vector<std::pair<float, float>> curve;  // in control pixels, rows from the top
    for (int k = 0; k <= 2000; ++k) {
        const float t = float(k) / 2000.0f;
        curve.emplace_back(ax.ToNormalised(Casteljau(s[0].x, s[1].x, s[2].x, s[3].x, t)) * float(w),
                           float(h - 1) - ay.ToNormalised(Casteljau(s[0].y, s[1].y, s[2].y, s[3].y, t)) * float(h));
    }
    const int from = int(ax.ToNormalised(s[0].x) * float(w)) + 6, to = int(ax.ToNormalised(s[3].x) * float(w)) - 6;
    int blue = 0;
    for (int x = from; x < to; ++x)
        for (int y = 0; y < h; ++y) {
            const uint8_t* p = picture.At(left + x, top + y);
            // The curve's pure blue over the grey grid; the handles' lighter
            // blue carries green.
            if (int(p[2]) - int(p[0]) <= 60 || std::abs(int(p[1]) - int(p[0])) > 8)
                continue;
            ++blue;
            float nearest = 1e9f;
            for (const auto& [cx, cy] : curve)
                nearest = std::min(nearest, std::max(std::fabs(float(x) - cx), std::fabs(float(y) - cy)));
            ASSERT_LE(nearest, 1.0f) << "pixel " << x << ", " << y;
        }
    EXPECT_GE(blue, (to - from) / 2);

    const fs::path saved = documents / "dragged.hscene";
    Act(runner, "save " + saved.string());
    const std::vector<std::string> names = theHold.StepNames();
    ASSERT_EQ(names.size(), steps + 1);
    EXPECT_EQ(names.back(), "Diagram: drag");
    ASSERT_TRUE(theHold.Undo());
    const std::vector<Point3> undone = Points(power);
    ASSERT_EQ(undone.size(), before.size());
    EXPECT_EQ(std::memcmp(undone.data(), before.data(), before.size() * sizeof(Point3)), 0);

    // The renderer's curve of the saved scene is the dragged one.
    Act(runner, "reset");
    Act(runner, "open " + saved.string());
    NodeParams params(core.GetINodeByName(L"Kindralis"));
    CDiagramControl loaded;
    params.LoadCurve(loaded, L"epower", L"earg", 0.0);
    loaded.Fit();
    for (float t = 0.05f; t < 1.0f; t += 0.1f) {
        const float x = Casteljau(s[0].x, s[1].x, s[2].x, s[3].x, t), y = Casteljau(s[0].y, s[1].y, s[2].y, s[3].y, t);
        EXPECT_NEAR(loaded.Evaluate(x), y, 1e-5f * std::max(1.0f, std::fabs(y))) << t;
    }
}

}  // namespace
