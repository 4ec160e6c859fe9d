/*
 * Sets up a fixed scene whose lists point at the struct's own members, so the struct must outlive
 * their use.
 */
#include "platform/glimra/TestScene.h"

namespace GlimraUtils {

TestScene::TestScene()
{
    scene.camera.Aim(DVector(0, 4, -8), Vector(0, 0.5f, 0), Vector(0, 1, 0), 50.0f);
    scene.primitives = {&sphere, &plane};
    scene.lights = {&light};
    scene.ambient = Color(0.05f, 0.05f, 0.05f);
    scene.background = Color(0.1f, 0.12f, 0.15f);
}

}  // namespace GlimraUtils
