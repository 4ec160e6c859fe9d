/*
 * Renders small smoke volumes through the whole path, from camera rays through Shade to 8-bit
 * pixels, and checks the bytes. One test demands the same PNG from one thread and from eight,
 * which holds only if a pixel does not depend on the order in which the light cache is filled. The
 * other checks that a volume without density leaves no trace in colour or alpha.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shading/tests/SmokeVolume.h"
#include "shading/tests/TestRenderer.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;
using shadingtest::OrthoCamera;
using shadingtest::SmokeVolume;

namespace {

const IntPoint kGrid(32, 32, 32);

// A lit smoke ball whose core glows: density falls off from the centre,
// emission comes from the emission slot through a red-to-yellow table.
struct GlowingBall {
    GlowingBall() : v(kGrid, 0.0f, 0.3f)
    {
        for (int z = 0; z < kGrid.z; ++z)
            for (int y = 0; y < kGrid.y; ++y)
                for (int x = 0; x < kGrid.x; ++x) {
                    const float r = std::sqrt(float((x - 15) * (x - 15) + (y - 16) * (y - 16) + (z - 15) * (z - 15)));
                    // Density is 1 at the centre cell (15, 16, 15), 0.5 at a distance of 6 cells
                    // and 0 from 12 cells on, so the ball ends before it reaches the grid's faces.
                    v.At(x, y, z) = std::max(0.0f, 1.0f - r / 12.0f);
                    v.emission[x + size_t(kGrid.x) * (y + size_t(kGrid.y) * z)] = std::max(0.0f, 1.0f - r / 6.0f);
                }
        v.SetEmission(1.0f);
        // SetEmission has already sized the table and given the shader its address, so the entries
        // are overwritten in place. Entry 4000 becomes (1.0, 0.3, 0.1).
        for (int i = 0; i < 8000; ++i)
            v.emissionTable[size_t(i)] = Color(2.0f * i / 8000.0f, 1.2f * float(i * i) / 64e6f, 0.1f);
        v.shader.diffuseAverage = Color(0.6f, 0.6f, 0.7f);
        v.shader.flags |= VolumeShader::lightCacheOn;
        v.shader.stopTransparency = 0.01f;
    }
    // The shader inside points into this object's own arrays, so the ball must outlive every
    // render that uses it.
    SmokeVolume v;
};

}  // namespace

TEST(TestRendererTest, ImagesAreByteIdenticalForOneAndEightThreads)
{
    OrthoCamera cam;
    cam.width = 96;
    cam.height = 80;
    // The window and the depth range reach past the 32-cell grid on every side, so the image also
    // covers rays that miss the volume.
    cam.x0 = -2.0f;
    cam.x1 = 34.0f;
    cam.y0 = -2.0f;
    cam.y1 = 34.0f;
    cam.zNear = -4.0f;
    cam.zFar = 36.0f;
    GlowingBall one, eight;  // separate light caches, filled in different orders
    VolumeShader* list1[] = {&one.v.shader};
    VolumeShader* list8[] = {&eight.v.shader};
    const Color light(0.8f, 0.8f, 0.9f);
    const std::vector<uint8_t> a = shadingtest::EncodePng(shadingtest::RenderFrame(cam, list1, 1, light, 1));
    const std::vector<uint8_t> b = shadingtest::EncodePng(shadingtest::RenderFrame(cam, list8, 1, light, 8));
    ASSERT_FALSE(a.empty());
    // The memcmp below reads 8 bytes, so the length has to be checked first.
    ASSERT_GT(a.size(), 8u);
    EXPECT_EQ(std::memcmp(a.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(a, b);
    // Left in the test's working folder for a person to look at.
    EXPECT_TRUE(shadingtest::WriteFile("march_glowing_ball.png", a));
}

TEST(TestRendererTest, EmptyVolumeRendersBlackAndClear)
{
    SmokeVolume v(IntPoint(8, 8, 8), 0.0f, 0.5f);
    VolumeShader* list[] = {&v.shader};
    OrthoCamera cam;
    cam.width = 8;
    cam.height = 8;
    cam.x1 = cam.y1 = 8.0f;
    cam.zFar = 9.0f;
    // Three threads on 8 rows get bands of 3, 3 and 2 rows, which covers a height that does not
    // divide evenly.
    const shadingtest::Image image = shadingtest::RenderFrame(cam, list, 1, Color(1, 1, 1), 3);
    for (uint8_t byte : image.rgba)
        ASSERT_EQ(byte, 0);
}
