#include "platform/maxsdk/sdk/GraphicsWindow.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00;

// A front view: world x to the right, world z up, the eye looking along +y
// from y = -100; two units a pixel, world (0, *, 0) at the centre.
GraphicsWindow FrontView(int width = 64, int height = 48)
{
    GraphicsWindow window;
    window.SetViewport(width, height);
    Matrix3 axes;
    axes.SetRow(0, {1, 0, 0});
    axes.SetRow(1, {0, 0, -1});
    axes.SetRow(2, {0, 1, 0});
    axes.SetTrans({0, 0, -100});
    window.SetView(axes, false, 0, 2.0f);
    return window;
}

int CountPixels(const GraphicsWindow& window, uint32_t colour)
{
    int n = 0;
    for (uint32_t p : window.Pixels())
        n += p == colour;
    return n;
}

TEST(GraphicsWindow, OrthographicLinesLandOnTheirPixels)
{
    GraphicsWindow window = FrontView();
    window.setColor(1, 0, 0);
    Point3 line[2] = {{10, 0, -20}, {10, 0, 20}};  // column 32 + 5, rows 24 - 10 .. 24 + 10
    window.polyline(2, line);
    for (int y = 14; y < 34; ++y)
        EXPECT_EQ(window.Pixel(37, y), kRed) << y;
    EXPECT_EQ(CountPixels(window, kRed), 21);
    // an object transform moves what follows
    Matrix3 moved;
    moved.SetTrans({-20, 0, 0});
    window.setTransform(moved);
    window.setColor(0, 1, 0);
    window.segment(line, 1);
    EXPECT_EQ(window.Pixel(27, 24), kGreen);
    ASSERT_EQ(window.Polylines().size(), 2u);
    EXPECT_EQ(window.Polylines()[1].points[0].x, 10.0f);  // recorded in object space
}

TEST(GraphicsWindow, PerspectiveFollowsThePinhole)
{
    GraphicsWindow window;
    window.SetViewport(100, 80);
    window.SetView(Matrix3(), true, 1.5707964f, 1);  // 90 degrees across: x = depth at the edge
    Point3 screen;
    ASSERT_TRUE(window.ProjectWorld({5, 0, -10}, screen));
    EXPECT_NEAR(screen.x, 50 + 50 * 0.5f, 1e-3);
    EXPECT_NEAR(screen.y, 40, 1e-3);
    EXPECT_NEAR(screen.z, 10, 1e-5);
    ASSERT_TRUE(window.ProjectWorld({0, 4, -20}, screen));
    EXPECT_NEAR(screen.y, 40 - 50 * 0.2f, 1e-3);
    EXPECT_FALSE(window.ProjectWorld({0, 0, 10}, screen));  // behind the eye
    // a line through the eye's plane is clipped, not mirrored
    window.setColor(1, 0, 0);
    Point3 line[2] = {{0, -1, -10}, {0, -1, 10}};
    window.polyline(2, line);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 40; ++y)
            ASSERT_NE(window.Pixel(x, y), kRed) << x << " " << y;
    EXPECT_GT(CountPixels(window, kRed), 0);
    float projection[4][4];
    Matrix3 viewToWorld;
    int perspective = 0;
    float hither = 0, yon = 0;
    window.getCameraMatrix(projection, &viewToWorld, &perspective, &hither, &yon);
    EXPECT_EQ(perspective, 1);
    EXPECT_NEAR(projection[0][0], 1.0f, 1e-6);
    EXPECT_LT(hither, yon);
}

TEST(GraphicsWindow, TrianglesBlendVertexColoursAndKeepTheNearest)
{
    GraphicsWindow window = FrontView();
    Point3 far[3] = {{-40, 10, -30}, {40, 10, -30}, {0, 10, 30}};
    Point3 near[3] = {{-10, -10, -10}, {10, -10, -10}, {0, -10, 10}};
    Point3 rgb[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Point3 white[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    window.setRndLimits(GW_VERT_COLORS);
    window.startTriangles();
    window.triangle(near, white);
    window.triangle(far, rgb);  // drawn later, but behind
    window.endTriangles();
    EXPECT_EQ(window.Pixel(32, 24), 0xFFFFFFFFu);
    // the far triangle's centroid, outside the near one: the mean colour
    uint32_t centroid = window.Pixel(32, 29);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(centroid >> shift & 0xFF), 85, 6) << shift;
    EXPECT_EQ(window.TriangleBatches(), 1);
    EXPECT_EQ(window.LooseTriangles(), 0);
    ASSERT_EQ(window.Triangles().size(), 2u);
    EXPECT_EQ(window.Triangles()[1].colours[2].z, 1.0f);
    // without vertex colours a triangle takes the line colour
    window.setRndLimits(0);
    window.setColor(0, 1, 0);
    window.Clear();
    window.triangle(far, rgb);
    EXPECT_EQ(window.Pixel(32, 20), kGreen);
    EXPECT_EQ(window.LooseTriangles(), 1);
    EXPECT_EQ(window.LimitChanges(), 2);
}

// The limits stack: putting back the value below the last change undoes
// that change, the value held changes nothing, and an order other than
// the reverse stays stacked.
TEST(GraphicsWindow, LimitChangesStackAndComeBackInReverse)
{
    GraphicsWindow window = FrontView();
    using Stack = std::vector<uint32_t>;
    window.setRndLimits(0x20);
    window.setRndLimits(0x20 | GW_VERT_COLORS);
    window.setRndLimits(0x20 | GW_VERT_COLORS | GW_PICK);
    window.setRndLimits(0x20 | GW_VERT_COLORS | GW_PICK);
    EXPECT_EQ(window.LimitStack(), (Stack{0x20, 0x420, 0x1420}));
    window.setRndLimits(0x420);
    window.setRndLimits(0x20);
    EXPECT_EQ(window.LimitStack(), (Stack{0x20}));
    EXPECT_EQ(window.getRndLimits(), 0x20u);
    // put back out of order: 0x20 is not what lay below 0x1020
    window.setRndLimits(0x420);
    window.setRndLimits(0x1020);
    window.setRndLimits(0x20);
    EXPECT_EQ(window.LimitStack(), (Stack{0x20, 0x420, 0x1020, 0x20}));
    window.setRndLimits(0x1020);
    window.setRndLimits(0x420);
    window.setRndLimits(0x20);
    window.setRndLimits(0);
    EXPECT_TRUE(window.LimitStack().empty());
    EXPECT_EQ(window.LimitChanges(), 13);
}

TEST(GraphicsWindow, PickModeTestsTheRegionAndDrawsNothing)
{
    GraphicsWindow window = FrontView();
    Point3 line[2] = {{-20, 0, 0}, {20, 0, 0}};  // row 24, columns 22 .. 42
    Point3 face[3] = {{30, 0, 20}, {50, 0, 20}, {40, 0, 40}};
    struct Case {
        IPoint2 at;
        bool hits;
    };
    const Case cases[] = {{{30, 24}, true},  {{30, 28}, true}, {{30, 29}, false},
                          {{47, 24}, false}, {{53, 8}, true},  {{32, 40}, false}};
    for (const Case& c : cases) {
        HitRegion region;
        MakeHitRegion(region, POINT_RGN, 0, 4, &c.at);
        window.setRndLimits(GW_PICK);
        window.setHitRegion(&region);
        window.clearHitCode();
        window.segment(line, 1);
        window.triangle(face, nullptr);
        EXPECT_EQ(window.checkHitCode(), c.hits) << c.at.x << " " << c.at.y;
    }
    EXPECT_EQ(CountPixels(window, GraphicsWindow::kBackground), 64 * 48);
    EXPECT_TRUE(window.Polylines().empty());
    EXPECT_TRUE(window.Triangles().empty());
}

TEST(GraphicsWindow, WritesItsPixelsAsPng)
{
    GraphicsWindow window = FrontView(8, 6);
    std::string path = (std::filesystem::temp_directory_path() / "graphics_window_test.png").string();
    ASSERT_TRUE(window.WritePng(path));
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char head[8] = {};
    EXPECT_EQ(std::fread(head, 1, 8, file), 8u);
    std::fclose(file);
    EXPECT_EQ(head[1], 'P');
    std::filesystem::remove(path);
}

}  // namespace
