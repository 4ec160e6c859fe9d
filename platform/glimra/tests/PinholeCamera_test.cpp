#include <gtest/gtest.h>

#include <cmath>

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/PinholeCamera.h"
#include "platform/glimra/sdk/Scene.h"

namespace {

using namespace GlimraUtils;

void ExpectAnImage(const PinholeCamera& camera)
{
    const Vector forward = camera.view;
    const Vector centre = camera.DirectionThrough(32, 24, 64, 48);
    EXPECT_NEAR(centre.x * forward.x + centre.y * forward.y + centre.z * forward.z, 1.0f, 1e-5f);
    const Vector left = camera.DirectionThrough(0, 24, 64, 48), right = camera.DirectionThrough(64, 24, 64, 48);
    for (float v : {left.x, left.y, left.z, right.x, right.y, right.z})
        EXPECT_TRUE(std::isfinite(v));
    // The horizontal field of view spans the image's width.
    const float cosine = left.x * right.x + left.y * right.y + left.z * right.z;
    EXPECT_NEAR(std::acos(cosine) * 180.0 / 3.14159265358979, camera.fieldOfView * 180.0 / 3.14159265358979, 1e-3);
}

// Straight along the up direction the image still has a right and an up.
TEST(PinholeCamera, LooksAlongTheUpDirection)
{
    for (const Vector up : {Vector(0, 1, 0), Vector(0, -3, 0)}) {
        PinholeCamera camera;
        camera.Aim(DVector(0, 10, 0), Vector(0, 0, 0), up, 45.0f);
        ExpectAnImage(camera);
    }
    PinholeCamera alongZ;
    alongZ.Aim(DVector(0, 0, -5), Vector(0, 0, 0), Vector(0, 0, 1), 45.0f);
    ExpectAnImage(alongZ);
    PinholeCamera tilted;  // an ordinary view keeps its own up
    tilted.Aim(DVector(3, 4, -8), Vector(0, 0, 0), Vector(0, 1, 0), 45.0f);
    ExpectAnImage(tilted);
}

// The shipped camera looks along +y with z up: a small ball at +x shows in
// the image's right half, one at -x in the left, one above in the upper.
TEST(PinholeCamera, ThePictureIsNotMirrored)
{
    struct Case {
        DVector centre;
        float x, y;  // where the ball's middle shows, in image fractions
    };
    for (const Case& k : {Case{DVector(2, 0, 0), 0.75f, 0.5f}, Case{DVector(-2, 0, 0), 0.25f, 0.5f},
                          Case{DVector(0, 0, 1.5), 0.5f, 0.25f}}) {
        SCOPED_TRACE(testing::Message() << k.centre.x << " " << k.centre.z);
        AnalyticSphere ball(k.centre, 0.5, Color(1, 1, 1));
        Scene scene;
        scene.camera.Aim(DVector(0, -10, 0), Vector(0, 0, 0), Vector(0, 0, 1), 45.0f);
        scene.ambient = Color(1, 1, 1);
        scene.primitives.push_back(&ball);
        RenderSettings settings;
        settings.width = 64;
        settings.height = 48;
        settings.threads = 1;
        GlimraRenderer renderer(scene, settings);
        double lit = 0, sumX = 0, sumY = 0;
        ASSERT_TRUE(renderer.Render(0, 0, nullptr, [&](int, const Image& image, const RenderChannels&) {
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    if (image.At(x, y).g > 0.5f) {
                        ++lit;
                        sumX += (x + 0.5) / image.width;
                        sumY += (y + 0.5) / image.height;
                    }
        }));
        ASSERT_GT(lit, 3);
        // 2 / 10 over tan(22.5 deg) of the half width: 0.24 of the width off the middle
        EXPECT_NEAR(sumX / lit, k.x, 0.03);
        EXPECT_NEAR(sumY / lit, k.y, 0.1);
    }
}

}  // namespace
