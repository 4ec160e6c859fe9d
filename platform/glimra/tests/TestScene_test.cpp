/*
 * Renders the test scene to PNG files and checks the result against values worked out here.
 * RenderToPng makes each image; the shadow test reads one back, casts rays through pixel corners
 * with PlanePoint, asks Shadowed about each point and compares the decoded green channel with the
 * two expected radiances. The remaining tests cover thread counts, an abort before the first frame
 * and the core's per-thread data.
 */
#include "platform/glimra/TestScene.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/glimra/RenderProgress.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/tests/OutputFileTestSupport.h"

namespace GlimraUtils {
namespace {

constexpr int kSize = 128;

// Renders frame 0 with the given thread count and returns the file's path. The variable is set
// before the renderer is made and removed after ThreadCount is checked, so later tests do not
// inherit it. The process id keeps test processes running at once from overwriting each other's
// files.
std::string RenderToPng(const char* threadsEnv, const std::string& name)
{
    setenv("GLIMRA_NUM_THREADS", threadsEnv, 1);
    TestScene testScene;
    RenderSettings settings;
    settings.width = settings.height = kSize;
    settings.subdivs = 2;
    GlimraRenderer renderer(testScene.scene, settings);
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + '_' + name;
    bool saved = false;
    EXPECT_TRUE(renderer.Render(0, 0, nullptr, [&](int, const Image& image, const RenderChannels&) {
        saved = SavePng(image, path);
    }));
    EXPECT_EQ(renderer.ThreadCount(), std::atoi(threadsEnv));
    unsetenv("GLIMRA_NUM_THREADS");
    EXPECT_TRUE(saved);
    return path;
}

using glimratest::ReadFile;
using glimratest::ReadPng;
using glimratest::RgbImage;

// Inverts the sRGB curve so that bytes compare with linear radiance: byte 128 is 0.502 and becomes
// about 0.216, while bytes up to 10 take the straight part.
double SrgbToLinear(uint8_t byte)
{
    const double v = byte / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Whether the segment from p to the light passes through the sphere.
bool Shadowed(const TestScene& s, const DVector& p)
{
    const DVector d = s.light.position - p;
    const DVector oc = p - s.sphere.centre;
    const double a = d.x * d.x + d.y * d.y + d.z * d.z;
    const double b = oc.x * d.x + oc.y * d.y + oc.z * d.z;
    const double c = oc.x * oc.x + oc.y * oc.y + oc.z * oc.z - s.sphere.radius * s.sphere.radius;
    // The quadratic is a*t^2 + 2*b*t + c = 0, hence no factor 4 here. As d is not normalised, t
    // runs from 0 at p to 1 at the light, and a sphere beyond the light gives t > 1 and no shadow.
    const double disc = b * b - a * c;
    if (disc < 0)
        return false;
    const double t = (-b - std::sqrt(disc)) / a;
    return t > 0 && t < 1;
}

// Where the camera ray through image point (px, py) meets the plane, if it
// meets the plane before the sphere.
bool PlanePoint(const TestScene& s, double px, double py, DVector& p)
{
    const Vector dir = s.scene.camera.DirectionThrough(px, py, kSize, kSize);
    double t;
    if (!s.plane.Hit(s.scene.camera.position, dir, 0, 1e18, t))
        return false;
    double ts;
    // The plane's t is the far limit, so only a sphere hit in front of the plane counts. p stays
    // untouched when the answer is false.
    if (s.sphere.Hit(s.scene.camera.position, dir, 0, t, ts))
        return false;
    p = PointAlong(s.scene.camera.position, dir, t);
    return true;
}

TEST(TestScene, ImageBytesDoNotDependOnTheThreadCount)
{
    const std::string one = ReadFile(RenderToPng("1", "scene_1.png"));
    const std::string eight = ReadFile(RenderToPng("8", "scene_8.png"));
    // ReadFile gives an empty string on failure, and two empty strings would compare equal.
    ASSERT_GT(one.size(), 100u);
    EXPECT_EQ(one, eight);
}

TEST(TestScene, ShadowLiesWhereTheSphereProjectsFromTheLight)
{
    const RgbImage image = ReadPng(RenderToPng("8", "scene_shadow.png"));
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, kSize);
    ASSERT_EQ(image.height, kSize);
    TestScene s;
    int shadowPixels = 0, litPixels = 0, wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Judge only pixels whose whole footprint is on one side.
            int shadowedCorners = 0, planeCorners = 0;
            for (double cy : {0.0, 1.0})
                for (double cx : {0.0, 1.0}) {
                    DVector p;
                    if (PlanePoint(s, x + cx, y + cy, p)) {
                        ++planeCorners;
                        shadowedCorners += Shadowed(s, p) ? 1 : 0;
                    }
                }
            if (planeCorners != 4 || (shadowedCorners != 0 && shadowedCorners != 4))
                continue;
            // The plane's radiance with and without the light, at the
            // pixel's centre, against what was rendered (green channel).
            DVector centre;
            PlanePoint(s, x + 0.5, y + 0.5, centre);
            const DVector toLight = s.light.position - centre;
            const double d2 = toLight.x * toLight.x + toLight.y * toLight.y + toLight.z * toLight.z;
            // Lambert's direct light: intensity times the cosine to the +y normal, over pi and the
            // squared distance.
            const double direct = s.light.intensity * (toLight.y / std::sqrt(d2)) / (3.14159265358979 * d2);
            const double albedo = s.plane.albedo.g;
            const double shadowValue = albedo * s.scene.ambient.g;
            const double litValue = shadowValue + albedo * direct;
            // Where the light adds less than 0.01, the two values are too close to tell apart
            // reliably.
            if (litValue - shadowValue < 0.01)
                continue;
            const double rendered = SrgbToLinear(image.At(x, y)[1]);
            // With a shadow value of 0.05 and a lit one of 0.25, a rendered 0.06 counts as dark.
            const bool dark = std::fabs(rendered - shadowValue) < std::fabs(rendered - litValue);
            const bool expectShadow = shadowedCorners == 4;
            (expectShadow ? shadowPixels : litPixels) += 1;
            wrong += dark != expectShadow ? 1 : 0;
        }
    // Without these floors the test would pass even if every pixel had been skipped.
    EXPECT_GT(shadowPixels, 50);
    EXPECT_GT(litPixels, 1000);
    EXPECT_EQ(wrong, 0);
}

TEST(TestScene, AbortBeforeTheFrameHandsOverNothing)
{
    TestScene testScene;
    RenderSettings settings;
    settings.width = settings.height = 16;
    GlimraRenderer renderer(testScene.scene, settings);
    RenderProgress progress;
    progress.RequestAbort();
    int frames = 0;
    EXPECT_FALSE(renderer.Render(0, 3, &progress, [&](int, const Image&, const RenderChannels&) { ++frames; }));
    EXPECT_EQ(frames, 0);
}

TEST(GlimraCore, ThreadDataAreSizedAtRenderBeginAndBoundChecked)
{
    TestScene testScene;
    RenderSettings settings;
    RenderChannels channels;
    GlimraCore core(testScene.scene, settings, channels);
    // 100 is cut to kMaxThreads, whose last valid index is 63; the second BeginRender on the same
    // core shrinks the range to 0..2.
    core.BeginRender(100);
    EXPECT_EQ(core.getRenderThreadCount(), RenderSettings::kMaxThreads);
    EXPECT_NE(core.getThreadData(63), nullptr);
    EXPECT_EQ(core.getThreadData(64), nullptr);
    EXPECT_EQ(core.getThreadData(-1), nullptr);
    core.BeginRender(3);
    EXPECT_EQ(core.getThreadData(2)->threadIndex, 2);
    EXPECT_EQ(core.getThreadData(3), nullptr);
}

}  // namespace
}  // namespace GlimraUtils
