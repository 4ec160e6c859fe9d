/*
 * Checks the folder path that GetCachePath builds for a simulator's frames, using a host scene
 * held in memory. The fixture sets up one scene with one simulator, and the tests change the scene
 * path, a string setting or a switch before asking again. Output and Input differ only in the
 * third argument, so an input path can be compared directly with the output path it follows.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/cache/CachePath.h"
#include "platform/hostscene/MemoryHostScene.h"

namespace {

class CachePathTest : public ::testing::Test {
protected:
    // scene is declared before sim, so it is already built when AddSimulator runs here.
    CachePathTest() : sim(scene.AddSimulator(7, "Sim01"))
    {
        scene.standardFolders[1] = "C:\\Users\\me\\scenes";
        scene.scenePath = "D:\\p\\fire.max";
    }

    std::string Output(bool resim = false) { return GetCachePath(scene, sim, false, resim); }
    std::string Input(bool resim = false) { return GetCachePath(scene, sim, true, resim); }

    MemoryHostScene scene;
    MemoryHostSimulator& sim;
};

TEST_F(CachePathTest, ImplicitOutputBesideTheScene)
{
    EXPECT_EQ(Output(), "D:/p/fire.max_Kindral2_frames/ND7_Sim01");
    EXPECT_EQ(Output(true), "D:/p/fire.max_Kindral2_frames/ND7_Sim01_resim");
    EXPECT_EQ(GetCachePath(scene, sim, false, false, "/q/smoke.max"), "/q/smoke.max_Kindral2_frames/ND7_Sim01");
    // With no scene path the folder comes from standardFolders[1] and the name becomes Untitled.
    scene.scenePath.reset();
    EXPECT_EQ(Output(), "C:/Users/me/scenes/Untitled_Kindral2_frames/ND7_Sim01");
}

// A scene named without a folder keeps its frames in the current folder,
// never at the top of the file system; one at the top keeps them there.
TEST_F(CachePathTest, ABareSceneNameIsInTheCurrentFolder)
{
    EXPECT_EQ(GetCachePath(scene, sim, false, false, "r1.scene"), "./r1.scene_Kindral2_frames/ND7_Sim01");
    scene.scenePath = "in.scene";
    EXPECT_EQ(Output(), "./in.scene_Kindral2_frames/ND7_Sim01");
    EXPECT_EQ(GetCachePath(scene, sim, false, false, "/r1.scene"), "/r1.scene_Kindral2_frames/ND7_Sim01");
}

TEST_F(CachePathTest, InputFollowsTheOutput)
{
    EXPECT_EQ(Input(), Output());
    sim.switches["resim_resimulate_grid"] = true;
    EXPECT_EQ(Input(), Output(true));
    // a resimulation reads the plain output
    EXPECT_EQ(Input(true), Output());
    sim.strings["rendinput"] = "  $(resimoutput)";
    sim.switches["resim_resimulate_grid"] = false;
    EXPECT_EQ(Input(), Output(true));
}

TEST_F(CachePathTest, InputOfAnotherSimulator)
{
    MemoryHostSimulator& other = scene.AddSimulator(9, "Sim02");
    other.strings["simoutput"] = "E:\\cache\\$(nodename)\\frames";
    scene.AddNode(11, "Box01");
    sim.strings["rendinput"] = "$(simoutput) Sim02";
    EXPECT_EQ(Input(), "E:/cache/Sim02/frames");
    // Box01 is a plain node, Nobody does not exist and the last setting has only blanks for a
    // name. None leads to a simulator, so the input falls back to the simulator's own output.
    for (const char* setting : {"$(simoutput) Box01", "$(simoutput) Nobody", "$(simoutput)   "}) {
        sim.strings["rendinput"] = setting;
        EXPECT_EQ(Input(), Output()) << setting;
    }
}

TEST_F(CachePathTest, NamesStayInsideTheirFolder)
{
    // Each dot and separator in the leading "../..\" becomes one underscore, which makes six, and
    // the slash in etc/x becomes another.
    MemoryHostSimulator& evil = scene.AddSimulator(3, "../..\\etc/x");
    EXPECT_EQ(GetCachePath(scene, evil, false, false),
              "D:/p/fire.max_Kindral2_frames/ND3_" + std::string(6, '_') + "etc_x");
    // a value that holds a macro's text stays as it is
    MemoryHostSimulator& literal = scene.AddSimulator(4, "$(dir)");
    EXPECT_EQ(GetCachePath(scene, literal, false, false), "D:/p/fire.max_Kindral2_frames/ND4_$(dir)");
    sim.strings["simoutput"] = " \t/out/$(scene)/$(handle)_$(nodename)";
    EXPECT_EQ(Output(), "/out/fire.max/7_Sim01");
    // Without a node the path is empty, even though simoutput is still set.
    sim.node = nullptr;
    EXPECT_EQ(Output(), "");
}

}  // namespace
