#include <gtest/gtest.h>

#include <cmath>

#include "platform/glimra/sdk/PinholeCamera.h"

namespace {

using namespace GlimraUtils;

void ExpectAnImage(const PinholeCamera& camera)
{
    Vector forward = camera.target - camera.position.ToFloat();
    forward = forward / forward.Length();
    const Vector centre = camera.DirectionThrough(32, 24, 64, 48);
    EXPECT_NEAR(centre.x * forward.x + centre.y * forward.y + centre.z * forward.z, 1.0f, 1e-5f);
    const Vector left = camera.DirectionThrough(0, 24, 64, 48), right = camera.DirectionThrough(64, 24, 64, 48);
    for (float v : {left.x, left.y, left.z, right.x, right.y, right.z})
        EXPECT_TRUE(std::isfinite(v));
    // The horizontal field of view spans the image's width.
    const float cosine = left.x * right.x + left.y * right.y + left.z * right.z;
    EXPECT_NEAR(std::acos(cosine) * 180.0 / 3.14159265358979, camera.horizontalFovDegrees, 1e-3);
}

// Straight along the up direction the image still has a right and an up.
TEST(PinholeCamera, LooksAlongTheUpDirection)
{
    for (const Vector up : {Vector(0, 1, 0), Vector(0, -3, 0)}) {
        PinholeCamera camera;
        camera.up = up;
        camera.position = DVector(0, 10, 0);
        camera.target = Vector(0, 0, 0);
        ExpectAnImage(camera);
    }
    PinholeCamera alongZ;
    alongZ.up = Vector(0, 0, 1);
    alongZ.position = DVector(0, 0, -5);
    ExpectAnImage(alongZ);
    PinholeCamera tilted;  // an ordinary view keeps its own up
    tilted.position = DVector(3, 4, -8);
    ExpectAnImage(tilted);
}

}  // namespace
