#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The body lines set the body of the last "obstacle" or "source" line.
TEST(SceneFile, BodyLinesSetTheLastBody)
{
    Scene scene;
    std::string error;
    ASSERT_TRUE(LoadSceneText("obstacle = a.obj\nbody_scale = 2\nbody_voxels = 2\nsource = b.obj\n"
                              "body_position = 1 2 3\nsource_liquid = 0.5\nsource_velocity = 0 0 -4\n"
                              "source_strength = 3\nsource_particles = foam\n",
                              "t.scene", scene, error))
        << error;
    ASSERT_EQ(scene.bodies.size(), 2u);
    const SceneBodySetup& obstacle = scene.bodies[0];
    EXPECT_FALSE(obstacle.source);
    EXPECT_TRUE(obstacle.Solid());
    EXPECT_EQ(obstacle.line, 1);
    EXPECT_EQ(obstacle.scale.y, 2.0f);
    EXPECT_EQ(obstacle.voxelMode, 2);
    EXPECT_EQ(obstacle.mask, 0u);
    const SceneBodySetup& source = scene.bodies[1];
    EXPECT_TRUE(source.source);
    EXPECT_FALSE(source.Solid());
    EXPECT_EQ(source.file, "b.obj");
    EXPECT_EQ(source.position.z, 3.0f);
    EXPECT_EQ(source.mask, (1u << 1) | (1u << 4) | (1u << 5) | (1u << 6));
    EXPECT_EQ(source.values[1], 0.5f);
    EXPECT_EQ(source.values[6], -4.0f);
    EXPECT_EQ(source.strength, 3.0f);
    EXPECT_FALSE(source.percentage);
    EXPECT_EQ(source.particleType, 0x10000);

    // A source by default replaces toward its values at once.
    Scene plain;
    ASSERT_TRUE(LoadSceneText("source = b.obj\n", "t.scene", plain, error)) << error;
    EXPECT_TRUE(plain.bodies[0].percentage);
    EXPECT_EQ(plain.bodies[0].strength, 100.0f);
    EXPECT_EQ(plain.bodies[0].name, "");
}

TEST(SceneFile, BodyNamesArePrintableAndShort)
{
    Scene scene;
    std::string error;
    ASSERT_TRUE(LoadSceneText("source = b.obj\nbody_name = pillar 2\n", "t.scene", scene, error)) << error;
    EXPECT_EQ(scene.bodies[0].name, "pillar 2");
    for (const std::string& bad : {std::string("body_name = a\tb\n"), "body_name = " + std::string(201, 'x') + "\n"}) {
        Scene wrong;
        EXPECT_FALSE(LoadSceneText("source = b.obj\n" + bad, "t.scene", wrong, error)) << bad;
        EXPECT_NE(error.find("body_name"), std::string::npos) << error;
    }
}

// What a reader would take for set but is not is refused with its line: a
// source's value after an obstacle, a hexadecimal float. A name given again
// overrides, with a warning that names both lines.
TEST(SceneFile, LinesThatWouldPassWithoutAWordAreRefused)
{
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : {
             Case{"source = b.obj\nobstacle = a.obj\nsource_fuel = 1\n",
                  "t.scene:3: \"source_fuel\" sets a source, but the last body (line 2) is an obstacle"},
             Case{"vorticity = 0x1p-3\n", "t.scene:1: bad value \"0x1p-3\" for \"vorticity\""},
             Case{"grid = 0x10 16 16\n", "t.scene:1: bad value \"0x10 16 16\" for \"grid\""},
         }) {
        Scene scene;
        std::string error;
        EXPECT_FALSE(LoadSceneText(c.text, "t.scene", scene, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    Scene scene;
    std::string error;
    ASSERT_TRUE(LoadSceneText("grid = 16 16 16\nframes = 3\ngrid = 8 8 8\n", "t.scene", scene, error)) << error;
    EXPECT_EQ(scene.settings.gridSize.x, 8);
    EXPECT_EQ(scene.warnings,
              std::vector<std::string>{"t.scene:3: \"grid\" is given again (first on line 1); the last one counts"});
    // Bodies come many to a scene, each with its own lines.
    scene = Scene();
    EXPECT_TRUE(LoadSceneText("source = b.obj\nbody_scale = 2\nsource_fuel = 1\nsource = c.obj\nbody_scale = 3\n"
                              "source_fuel = 0.5\nliquid_box = 0 0 0 1 1 1\nliquid_box = 2 2 2 3 3 3\n",
                              "t.scene", scene, error))
        << error;
    EXPECT_TRUE(scene.warnings.empty());
}

}  // namespace
