#include <gtest/gtest.h>

#include <string>

#include "tools/SceneFile.h"

namespace {

// A scene with nothing of the default in it, so that reading the file must
// set every value the default has.
Scene Blank()
{
    Scene scene;
    scene.settings.frameRate = 1.0f;
    scene.frames = 1;
    scene.quality = 1;
    scene.emitter = SphereEmitter{};
    scene.emitter.radius = 1.0f;
    scene.emitter.temperature = 1.0f;
    scene.emitter.fuel = -1.0f;
    scene.emitter.smoke = -1.0f;
    scene.emitter.rate = -1.0f;
    return scene;
}

// scenes/fire.scene is the built-in default written out: a newcomer who
// edits it starts from exactly what kindral_sim runs without --scene.
TEST(SceneFile, TheFireSceneFileIsTheBuiltInDefault)
{
    Scene read = Blank();
    std::string error;
    ASSERT_TRUE(LoadScene(FIRE_SCENE_PATH, read, error)) << error;
    const Scene builtIn = DefaultScene();
    EXPECT_EQ(read.name, builtIn.name);
    EXPECT_EQ(read.settings.values, builtIn.settings.values);
    EXPECT_EQ(read.settings.gridSize.x, builtIn.settings.gridSize.x);
    EXPECT_EQ(read.settings.gridSize.y, builtIn.settings.gridSize.y);
    EXPECT_EQ(read.settings.gridSize.z, builtIn.settings.gridSize.z);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(read.settings.boundary[axis], builtIn.settings.boundary[axis]) << axis;
    EXPECT_EQ(read.settings.frameRate, builtIn.settings.frameRate);
    EXPECT_EQ(read.frames, builtIn.frames);
    EXPECT_EQ(read.quality, builtIn.quality);
    EXPECT_EQ(read.emitter.hasCenter, builtIn.emitter.hasCenter);
    EXPECT_EQ(read.emitter.radius, builtIn.emitter.radius);
    EXPECT_EQ(read.emitter.temperature, builtIn.emitter.temperature);
    EXPECT_EQ(read.emitter.fuel, builtIn.emitter.fuel);
    EXPECT_EQ(read.emitter.smoke, builtIn.emitter.smoke);
    EXPECT_EQ(read.emitter.rate, builtIn.emitter.rate);
}

// Burning needs room for its smoke: the default emitter brings fuel alone,
// and its burning expands the gas.
TEST(SceneFile, TheDefaultFireCanBurn)
{
    const Scene scene = DefaultScene();
    EXPECT_LT(scene.emitter.fuel + scene.emitter.smoke, 1.0f);
    EXPECT_GT(scene.emitter.fuel, 0.0f);
    EXPECT_GT(scene.settings.Get("fl_propg"), 0.0);
    EXPECT_EQ(scene.settings.Get("advtype"), 3.0);
    EXPECT_EQ(scene.settings.Get("reflprec"), 8.0);
}

}  // namespace
