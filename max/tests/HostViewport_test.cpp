// The shipped fire run through the host, then shown in a front viewport:
// the picture against the frame it shows.
#include <unistd.h>

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/VisualData.h"
#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/host/PluginLoader.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "shading/Blackbody.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr uint32_t kGreenPixel = 0xFF00FF00, kRedPixel = 0xFF0000FF;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cache frame n a run wrote somewhere under folder; empty when none.
fs::path FrameFile(const fs::path& folder, int n)
{
    fs::path found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().ends_with("_" + std::to_string(n) + ".ylk"))
            found = entry.path();
    return found;
}

using SceneEdits = std::vector<std::pair<std::string, std::string>>;

// The shipped fire scene with each first text replaced by its second; a
// text the scene lacks is a failure and leaves it as it is.
std::string EditedFireScene(const SceneEdits& edits)
{
    std::string scene = ReadFile(FIRE_SCENE);
    for (const auto& [from, to] : edits) {
        const size_t at = scene.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            scene.replace(at, from.size(), to);
    }
    return scene;
}

// The shipped preview colour of a cell, by the preview's rule with the
// shipped settings: temperature as the black body / 6000 over 1000 ..
// 10000, smoke from black to grey over 0.1 .. 1, fuel from black to
// (0, 0.5, 0.5) over 0.01 .. 1; the mean of those in range, at most 1.
bool ShippedColour(const IFluidCore::VisualData& frame, int cell, Point3& colour)
{
    Point3 sum;
    int count = 0;
    if (const float* t = frame.GetChannel(GridChannel::kTemperature); t && t[cell] >= 1000 && t[cell] <= 10000) {
        GlimraUtils::Color c;
        BlackbodyXYZ(t[cell], c);
        XYZToRGB(c, 0);
        sum = sum + Point3(c.r, c.g, c.b) * (1.0f / 6000);
        ++count;
    }
    if (const float* s = frame.GetChannel(GridChannel::kSmoke); s && s[cell] >= 0.1f && s[cell] <= 1) {
        const float u = (s[cell] - 0.1f) / 0.9f;
        sum = sum + Point3(0.5f, 0.5f, 0.5f) * u;
        ++count;
    }
    if (const float* f = frame.GetChannel(GridChannel::kFuel); f && f[cell] >= 0.01f && f[cell] <= 1) {
        const float u = (f[cell] - 0.01f) / 0.99f;
        sum = sum + Point3(0, 0.5f, 0.5f) * u;
        ++count;
    }
    if (count == 0)
        return false;
    colour = sum * (1.0f / count);
    colour = Point3(std::min(colour.x, 1.0f), std::min(colour.y, 1.0f), std::min(colour.z, 1.0f));
    return true;
}

class HostViewportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("host_viewport_test_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
        Interface& core = *GetCOREInterface();
        core.SetQuietMode(1);
        RegisterBuiltinClasses(core.GetClassDirectory());
        for (const char* path : {KINDRAL2_LIBRARY, KINDRAL_TOOLS_LIBRARY}) {
            std::string error;
            plugins.push_back(LoadedPlugin::Load(path, error));
            ASSERT_TRUE(plugins.back().IsLoaded()) << error;
            plugins.back().Register(core.GetClassDirectory());
        }
    }
    void TearDown() override
    {
        GetCOREInterface()->ResetScene();
        unsetenv("XDG_DOCUMENTS_DIR");
        fs::remove_all(folder);
    }

    fs::path folder;
    std::vector<LoadedPlugin> plugins;
};

TEST_F(HostViewportTest, TheFireAtFrame24AgainstItsPicture)
{
    std::string scene = ReadFile(FIRE_SCENE);
    const std::string stop = "set Kindralis.stopframe 47";
    ASSERT_NE(scene.find(stop), std::string::npos);
    scene.replace(scene.find(stop), stop.size(), "set Kindralis.stopframe 24");
    const fs::path picture = folder / "fire24.png";
    scene += "time 24\nselect Kindralis\nviewport 320 240 front\nsnapshot " + picture.string() + "\n";
    std::ostringstream out;
    std::string error;
    {
        ActionRunner runner(*GetCOREInterface(), out);
        ASSERT_TRUE(runner.Run(scene, FIRE_SCENE, error)) << error;
    }
    ASSERT_TRUE(fs::exists(picture));
    // "viewport 320 240 front: centre X Y Z, U units a pixel"
    const std::string told = out.str();
    const size_t at = told.find("centre ");
    ASSERT_NE(at, std::string::npos) << told;
    float cx = 0, cy = 0, cz = 0, unitsPerPixel = 0;
    ASSERT_EQ(std::sscanf(told.c_str() + at, "centre %f %f %f, %f", &cx, &cy, &cz, &unitsPerPixel), 4) << told;

    const fs::path frameFile = FrameFile(folder, 24);
    ASSERT_FALSE(frameFile.empty());
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(frameFile.c_str(), false));
    GraphicsWindow& window = *GetCOREInterface()->GetActiveViewExp().getGW();
    const auto& triangles = window.Triangles();
    size_t next = 0;
    const IntPoint n = frame.gridSize;
    for (int cell = 0; cell < n.x * n.y * n.z; ++cell) {
        Point3 colour;
        if (!ShippedColour(frame, cell, colour))
            continue;
        ASSERT_LT(next, triangles.size());
        for (const Point3& c : triangles[next].colours) {
            ASSERT_NEAR(c.x, colour.x, 1.0 / 255) << cell;
            ASSERT_NEAR(c.y, colour.y, 1.0 / 255) << cell;
            ASSERT_NEAR(c.z, colour.z, 1.0 / 255) << cell;
        }
        ++next;
    }
    EXPECT_EQ(next, triangles.size());
    EXPECT_GT(next, 1000u);  // the fire shows

    // the grid box, x 0 .. 100 and z 0 .. 150 in world, in green at its
    // projected corners
    for (float x : {0.0f, 100.0f})
        for (float z : {0.0f, 150.0f}) {
            const float sx = kWidth / 2.0f + (x - cx) / unitsPerPixel, sy = kHeight / 2.0f - (z - cz) / unitsPerPixel;
            bool green = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int px = int(std::floor(sx)) + dx, py = int(std::floor(sy)) + dy;
                    green = green ||
                            (px >= 0 && py >= 0 && px < kWidth && py < kHeight && window.Pixel(px, py) == kGreenPixel);
                }
            EXPECT_TRUE(green) << x << " " << z;
        }

    // a click on the box's bottom edge picks it, one 10 pixels beside it not
    auto pick = [&](float x, float z) {
        const std::string line = "pick " + std::to_string(int(kWidth / 2.0f + (x - cx) / unitsPerPixel)) + " " +
                                 std::to_string(int(kHeight / 2.0f - (z - cz) / unitsPerPixel)) + "\n";
        std::ostringstream said;
        ActionRunner runner(*GetCOREInterface(), said);
        EXPECT_TRUE(runner.Run(line, FIRE_SCENE, error)) << error;
        return said.str();
    };
    EXPECT_NE(pick(50, 0).find(": Kindralis"), std::string::npos);
    EXPECT_NE(pick(-10 * unitsPerPixel, 75).find(": none"), std::string::npos);

    // The pick tests the boxes' edges; without the grid shown the grid's
    // boxes shrink to the pivot, the middle of the grid's floor, which a
    // top view shows at the box's projected centre.
    std::ostringstream top;
    {
        ActionRunner runner(*GetCOREInterface(), top);
        ASSERT_TRUE(runner.Run("set Kindralis.showgrid false\nviewport 320 240 top\n", FIRE_SCENE, error)) << error;
    }
    ASSERT_EQ(std::sscanf(top.str().c_str() + top.str().find("centre "), "centre %f %f %f, %f", &cx, &cy, &cz,
                          &unitsPerPixel),
              4)
        << top.str();
    // top view: x to the right, y up
    std::swap(cy, cz);
    EXPECT_NE(pick(50, 50).find(": Kindralis"), std::string::npos);
    EXPECT_NE(pick(50, 100 + 10 * unitsPerPixel).find(": none"), std::string::npos);
}

// The distance of (x, y) from the segment a b.
float SegmentDistance(float x, float y, const Point3& a, const Point3& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const float u = length2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(x - a.x - u * dx, y - a.y - u * dy);
}

// A small fire run on a simulator moved and turned away from the origin:
// its frames hold the grid in the simulator's own space (the grid box's low
// corner to cell 0, one cell a unit), and the viewport draws the frame's red
// box where the node stands. The grid is widened after the run so that the
// frame's box shows beside the green one.
TEST_F(HostViewportTest, AMovedAndTurnedRunShowsItsFrameWhereTheNodeStands)
{
    std::string scene = EditedFireScene({
        {"set Kindralis.xc 100", "set Kindralis.xc 24"},
        {"set Kindralis.yc 100", "set Kindralis.yc 24"},
        {"set Kindralis.zc 150", "set Kindralis.zc 36"},
        {"move Kindralis 50 50 0", "move Kindralis 30 -20 5\nrotate Kindralis 20 0 35"},
        {"set Kindralis.stopframe 47", "set Kindralis.stopframe 2"},
        {"set Emitter.radius 8", "set Emitter.radius 4\nmove Emitter 30 -20 12"},
    });
    ASSERT_FALSE(HasFailure());
    const fs::path picture = folder / "moved.png";
    scene += "time 2\nselect Kindralis\nset Kindralis.xc 40\nset Kindralis.zc 50\nviewport 320 240 front\n";
    scene += "snapshot " + picture.string() + "\n";
    std::ostringstream out;
    std::string error;
    {
        ActionRunner runner(*GetCOREInterface(), out);
        ASSERT_TRUE(runner.Run(scene, FIRE_SCENE, error)) << error << out.str();
    }
    const fs::path frameFile = FrameFile(folder, 2);
    ASSERT_FALSE(frameFile.empty());
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(frameFile.c_str(), false));
    const GlimraUtils::Transform& stored = frame.gridTransform;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR(stored.matrix.axis[a][b], a == b ? 1.0f : 0.0f, 1e-6f) << a << " " << b;
    EXPECT_NEAR(stored.offset.x, 12.0f, 1e-5f);
    EXPECT_NEAR(stored.offset.y, 12.0f, 1e-5f);
    EXPECT_NEAR(stored.offset.z, 0.0f, 1e-5f);

    const std::string told = out.str();
    const size_t at = told.rfind("centre ");
    ASSERT_NE(at, std::string::npos) << told;
    float cx = 0, cy = 0, cz = 0, unitsPerPixel = 0;
    ASSERT_EQ(std::sscanf(told.c_str() + at, "centre %f %f %f, %f", &cx, &cy, &cz, &unitsPerPixel), 4) << told;
    INode* node = GetCOREInterface()->GetINodeByName(L"Kindralis");
    ASSERT_NE(node, nullptr);
    const Matrix3 objectToWorld = node->GetObjectTM(2 * Interface::GetTicksPerFrame());
    Point3 corners[8];
    for (int k = 0; k < 8; ++k) {
        const Point3 world =
            Point3(k & 1 ? 12.0f : -12.0f, k & 2 ? 12.0f : -12.0f, k & 4 ? 36.0f : 0.0f) * objectToWorld;
        corners[k] =
            Point3(kWidth / 2.0f + (world.x - cx) / unitsPerPixel, kHeight / 2.0f - (world.z - cz) / unitsPerPixel, 0);
    }
    // Every red pixel is on an edge of the box or on a tick, a cell long,
    // standing on one; the top corners, clear of the green box, are red.
    const GraphicsWindow& window = *GetCOREInterface()->GetActiveViewExp().getGW();
    const float reach = 1.5f + 1.0f / unitsPerPixel;
    int red = 0;
    bool cornerShown[8] = {};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (window.Pixel(x, y) != kRedPixel)
                continue;
            ++red;
            float nearest = 1e30f;
            for (int a = 0; a < 8; ++a) {
                cornerShown[a] = cornerShown[a] || std::hypot(x + 0.5f - corners[a].x, y + 0.5f - corners[a].y) < 1.5f;
                for (int bit : {1, 2, 4})
                    if (!(a & bit))
                        nearest = std::min(nearest, SegmentDistance(x + 0.5f, y + 0.5f, corners[a], corners[a | bit]));
            }
            EXPECT_LE(nearest, reach) << x << " " << y;
        }
    EXPECT_GT(red, 50);
    for (int k = 4; k < 8; ++k)
        EXPECT_TRUE(cornerShown[k]) << k;
}

// An RGBA PNG as libpng reads it; empty when it cannot.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
};
RgbaImage ReadRgba(const fs::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    RgbaImage out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGBA;
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
        out.bytes.clear();
        return out;
    }
    out.width = int(image.width);
    out.height = int(image.height);
    return out;
}

// A small fire run with the GPU preview open and gpu_save on: each cache
// frame gets its preview picture beside it, of the panel's fitted size,
// and the fire shows in the last.
TEST_F(HostViewportTest, ARunWithTheGpuPreviewSavesAPictureBesideEachFrame)
{
    std::string scene = EditedFireScene({
        {"set Kindralis.xc 100", "set Kindralis.xc 24"},
        {"set Kindralis.yc 100", "set Kindralis.yc 24"},
        {"set Kindralis.zc 150", "set Kindralis.zc 36"},
        {"move Kindralis 50 50 0", "move Kindralis 12 12 0"},
        {"set Kindralis.stopframe 47", "set Kindralis.stopframe 3"},
        {"set Emitter.radius 8", "set Emitter.radius 4"},
        {"edit Kindralis",
         "select Kindralis\nviewport 160 120 front\npreview open 200 120\n"
         "set Kindralis.gpu_save true\nedit Kindralis"},
    });
    ASSERT_FALSE(HasFailure());
    const fs::path snapshot = folder / "preview.png";
    scene += "preview snapshot " + snapshot.string() + "\n";
    std::ostringstream out;
    std::string error;
    {
        ActionRunner runner(*GetCOREInterface(), out);
        ASSERT_TRUE(runner.Run(scene, FIRE_SCENE, error)) << error << out.str();
    }
    GetCOREInterface()->CloseViewWindow();
    int pictures = 0;
    RgbaImage last;
    for (int frame = 0; frame <= 3; ++frame) {
        const fs::path cache = FrameFile(folder, frame);
        ASSERT_FALSE(cache.empty()) << frame;
        const RgbaImage image = ReadRgba(fs::path(cache).replace_extension(".png"));
        ASSERT_FALSE(image.bytes.empty()) << frame;
        // the view's 4:3 within the 200 x 120 panel
        EXPECT_EQ(image.width, 160) << frame;
        EXPECT_EQ(image.height, 120) << frame;
        ++pictures;
        last = image;
    }
    EXPECT_EQ(pictures, 4);
    int glowing = 0;
    for (size_t i = 0; i < last.bytes.size(); i += 4)
        glowing += last.bytes[i] + last.bytes[i + 1] + last.bytes[i + 2] > 0 ? 1 : 0;
    EXPECT_GT(glowing, 20) << "the flame glows in the last picture";
    EXPECT_FALSE(ReadRgba(snapshot).bytes.empty());
}

}  // namespace
