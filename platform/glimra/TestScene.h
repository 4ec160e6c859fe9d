#pragma once

#include "platform/glimra/BuiltinSurface.h"
#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/Scene.h"

namespace GlimraUtils {

// The renderer's own proof scene: a diffuse sphere resting on a square
// plane, lit by one point light with shadows, seen from above and in front.
struct TestScene {
    TestScene();
    TestScene(const TestScene&) = delete;
    TestScene& operator=(const TestScene&) = delete;

    AnalyticSphere sphere{DVector(0, 1, 0), 1.0, Color(0.8f, 0.3f, 0.2f)};
    AnalyticPlane plane{0.0, 6.0, Color(0.75f, 0.75f, 0.75f)};
    PointLight light{DVector(3, 6, -2), Color(1, 1, 1), 50.0f};
    Scene scene;
};

}  // namespace GlimraUtils
