#include "platform/glimra/TestScene.h"

namespace GlimraUtils {

TestScene::TestScene()
{
    scene.camera.position = DVector(0, 4, -8);
    scene.camera.target = Vector(0, 0.5f, 0);
    scene.camera.up = Vector(0, 1, 0);
    scene.camera.horizontalFovDegrees = 50.0f;
    scene.primitives = {&sphere, &plane};
    scene.lights = {&light};
    scene.ambient = Color(0.05f, 0.05f, 0.05f);
    scene.background = Color(0.1f, 0.12f, 0.15f);
}

}  // namespace GlimraUtils
