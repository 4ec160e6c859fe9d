// scenes/fire.hscene is the default fire of scenes/fire.scene as a host
// scene: run in the host up to its Start, the simulator and the emitter hold
// the values the scene runner reads from the .scene file, and run to its end
// it writes the frames kindral_sim writes of the .scene file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "foundation/tests/CommandTestSupport.h"

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/host/PluginLoader.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "tools/SceneFile.h"
#include "tools/tests/HostWithPlugins.h"

namespace {

// The parameter of that name in any of the object's blocks, as a number.
bool ParamNumber(INode* node, const std::string& name, double& value)
{
    auto* object = dynamic_cast<SimpleObject2*>(node->GetObjectRef());
    const std::wstring wide(name.begin(), name.end());
    for (int b = 0; object && b < object->NumParamBlocks(); ++b) {
        IParamBlock2* block = object->GetParamBlock(b);
        const int index = block ? block->GetDesc()->NameToIndex(wide) : -1;
        if (index < 0)
            continue;
        const ParamDef& def = block->GetDesc()->ParamAt(index);
        const bool real = def.type == TYPE_FLOAT || def.type == TYPE_WORLD;
        value = real ? double(block->GetFloat(def.id, 0)) : double(block->GetInt(def.id, 0));
        return real || def.type == TYPE_INT || def.type == TYPE_BOOL;
    }
    return false;
}

class FireHostScene : public HostWithPlugins {
protected:
    FireHostScene() : HostWithPlugins("fire_hscene_test") {}
};

TEST_F(FireHostScene, HoldsTheValuesOfTheSceneFile)
{
    std::string text, error;
    ASSERT_TRUE(ReadActionFile(FIRE_HSCENE_PATH, text, error)) << error;
    // Everything before the Start: the run itself is the simulator's.
    const size_t start = text.find("\ncommand Kindralis Simulation 1035");
    ASSERT_NE(start, std::string::npos);
    Interface& core = *GetCOREInterface();
    {
        ActionRunner runner(core, std::cout);
        ASSERT_TRUE(runner.Run(text.substr(0, start + 1), FIRE_HSCENE_PATH, error)) << error;
    }
    Scene scene;
    ASSERT_TRUE(LoadScene(FIRE_SCENE_PATH, scene, error)) << error;
    INode* simulator = core.GetINodeByName(L"Kindralis");
    INode* emitter = core.GetINodeByName(L"Emitter");
    ASSERT_NE(simulator, nullptr);
    ASSERT_NE(emitter, nullptr);

    const auto expect = [](INode* node, const std::string& name, double wanted) {
        double value = 0.0;
        ASSERT_TRUE(ParamNumber(node, name, value)) << "no number named " << name;
        EXPECT_NEAR(value, wanted, 1e-6 * std::max(1.0, std::fabs(wanted))) << name;
    };
    // A scene unit is one cell.
    for (const auto& [name, value] : scene.settings.values)
        expect(simulator, name, name == "cellsz" ? 1.0 : value);
    EXPECT_NEAR(GetMasterScale(UNITS_METERS), scene.settings.Get("cellsz"), 1e-7);
    const SimulatorSettings& s = scene.settings;
    expect(simulator, "xc", s.gridSize.x);
    expect(simulator, "yc", s.gridSize.y);
    expect(simulator, "zc", s.gridSize.z);
    expect(simulator, "x_bound", s.boundary[0]);
    expect(simulator, "y_bound", s.boundary[1]);
    expect(simulator, "z_bound", s.boundary[2]);
    double first = 0.0, last = 0.0;
    ASSERT_TRUE(ParamNumber(simulator, "startframe", first) && ParamNumber(simulator, "stopframe", last));
    EXPECT_EQ(last - first + 1, scene.frames);
    expect(simulator, "storage_quality", scene.quality);
    EXPECT_EQ(double(Interface::GetTicksPerFrame()), 4800.0 / s.frameRate);

    expect(emitter, "use_center", scene.emitter.hasCenter ? 1 : 0);
    expect(emitter, "radius", scene.emitter.radius);
    expect(emitter, "temperature", scene.emitter.temperature);
    expect(emitter, "fuel", scene.emitter.fuel);
    expect(emitter, "smoke", scene.emitter.smoke);
    expect(emitter, "rate", scene.emitter.rate);
    core.ResetScene();
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The action file's scene, its run cut to its first frames, on threads
// threads, writing into folder.
std::string ShortRun(const std::string& text, int frames, int threads, const std::filesystem::path& folder)
{
    std::string cut = text;
    const std::string stop = "set Kindralis.stopframe 47";
    cut.replace(cut.find(stop), stop.size(),
                "set Kindralis.stopframe " + std::to_string(frames - 1) + "\nset Kindralis.maxthreads " +
                    std::to_string(threads) + "\nset Kindralis.simoutput \"" + (folder / "fire").string() + "\"");
    return cut;
}

// The same fire two ways, on one thread and on three: the host scene run in
// this process, and kindral_sim on the scene file.
TEST_F(FireHostScene, WritesTheFramesOfTheSceneFile)
{
    std::string text, error;
    ASSERT_TRUE(ReadActionFile(FIRE_HSCENE_PATH, text, error)) << error;
    ASSERT_NE(text.find("set Kindralis.stopframe 47"), std::string::npos);
    constexpr int kFrames = 4;
    for (int threads : {1, 3}) {
        const std::filesystem::path host = documents / ("host" + std::to_string(threads));
        const std::filesystem::path runner = documents / ("runner" + std::to_string(threads));
        {
            ActionRunner actions(*GetCOREInterface(), std::cout);
            ASSERT_TRUE(actions.Run(ShortRun(text, kFrames, threads, host), FIRE_HSCENE_PATH, error)) << error;
        }
        GetCOREInterface()->ResetScene();
        const commandtest::CommandRun run = commandtest::RunCommand(
            std::string(KINDRAL_SIM_PATH) + " --scene " + FIRE_SCENE_PATH + " --out " + runner.string() +
            " --frames " + std::to_string(kFrames) + " --threads " + std::to_string(threads) + " 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.out;
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::string name = "fire_" + std::to_string(frame) + ".ylk";
            const std::string bytes = ReadBytes(host / name);
            ASSERT_FALSE(bytes.empty()) << name;
            EXPECT_TRUE(bytes == ReadBytes(runner / name)) << name << " on " << threads << " threads";
        }
    }
}

// The text with every line that begins with prefix left out.
std::string WithoutLines(const std::string& text, const std::string& prefix)
{
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) != 0)
            kept += line + "\n";
    return kept;
}

// A click on a button of the open Presets rollout, answered with path. The
// rollouts reuse control ids, so the click goes to that rollout by name.
void PressPresetButton(int control, const std::filesystem::path& path)
{
    for (IParamMap2* map : OpenParamMaps())
        if (map->title == L"Presets" && map->GetHWnd()) {
            FileDialogs::QueueAnswer(path.wstring());
            SendMessageW(map->GetHWnd(), WM_COMMAND, WPARAM(control), 0);
            return;
        }
    ADD_FAILURE() << "the Presets rollout is not open";
}

// The frames of the two runs are the same, and the copy's run stops where
// the original's does.
void ExpectSameFrames(const std::filesystem::path& original, const std::filesystem::path& copy, int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        const std::string name = "fire_" + std::to_string(frame) + ".ylk";
        const std::string bytes = ReadBytes(original / name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(bytes == ReadBytes(copy / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(copy / ("fire_" + std::to_string(frames) + ".ylk")))
        << "the stop frame came along";
}

// A preset of all three blocks carries the fire: a copy of the scene without
// the simulator's settings, where the preset is loaded and the values that
// stay with a scene are set, writes the same frames.
TEST_F(FireHostScene, APresetCarriesTheFireIntoASceneWithoutItsSettings)
{
    std::string text, error;
    ASSERT_TRUE(ReadActionFile(FIRE_HSCENE_PATH, text, error)) << error;
    constexpr int kFrames = 8, kThreads = 3;
    constexpr int kPresetSave = 1040, kPresetLoad = 1041;
    const std::filesystem::path preset = documents / "fire.ypr";
    const std::string original = ShortRun(text, kFrames, kThreads, documents / "original");
    const std::string copy = WithoutLines(text, "set Kindralis.");
    const std::string start = "command Kindralis Simulation 1035";
    const std::string kept = "set Kindralis.cellsz 1\nset Kindralis.xc 100\nset Kindralis.yc 100\n"
                             "set Kindralis.zc 150\nset Kindralis.maxthreads " + std::to_string(kThreads) +
                             "\nset Kindralis.simoutput \"" + (documents / "copy" / "fire").string() + "\"\n";
    {
        ActionRunner actions(*GetCOREInterface(), std::cout);
        ASSERT_TRUE(actions.Run(original.substr(0, original.find(start)), FIRE_HSCENE_PATH, error)) << error;
        PressPresetButton(kPresetSave, preset);
        ASSERT_TRUE(std::filesystem::exists(preset));
        ASSERT_TRUE(actions.Run(original.substr(original.find(start)), FIRE_HSCENE_PATH, error)) << error;
    }
    GetCOREInterface()->ResetScene();
    {
        ActionRunner actions(*GetCOREInterface(), std::cout);
        ASSERT_TRUE(actions.Run(copy.substr(0, copy.find(start)), FIRE_HSCENE_PATH, error)) << error;
        PressPresetButton(kPresetLoad, preset);
        ASSERT_TRUE(actions.Run(kept + copy.substr(copy.find(start)), FIRE_HSCENE_PATH, error)) << error;
    }
    GetCOREInterface()->ResetScene();
    ExpectSameFrames(documents / "original", documents / "copy", kFrames);
}

// A node renamed "kv@@export" writes the saved scene's export; after a
// reset, a box renamed "kv@@import" and answered with it brings the fire
// back, and its run writes the original's frames. The boxes lie far outside
// the grid, so both runs see the same scene.
TEST_F(FireHostScene, AnExportCarriesTheFireThroughAReset)
{
    std::string text, error;
    ASSERT_TRUE(ReadActionFile(FIRE_HSCENE_PATH, text, error)) << error;
    RegisterBuiltinClasses(GetCOREInterface()->GetClassDirectory());
    constexpr int kFrames = 8, kThreads = 3;
    const std::string original = ShortRun(text, kFrames, kThreads, documents / "original");
    const std::string start = "command Kindralis Simulation 1035";
    const std::string scene = (documents / "fire.scn").string();
    {
        ActionRunner actions(*GetCOREInterface(), std::cout);
        ASSERT_TRUE(actions.Run(original.substr(0, original.find(start)) + "save " + scene +
                                    "\ncreate Box Trigger\nmove Trigger 100000 100000 100000\n"
                                    "rename Trigger kv@@export\n" +
                                    original.substr(original.find(start)),
                                FIRE_HSCENE_PATH, error))
            << error;
    }
    ASSERT_TRUE(std::filesystem::exists(scene + ".xport"));
    {
        ActionRunner actions(*GetCOREInterface(), std::cout);
        ASSERT_TRUE(
            actions.Run("reset\nunits metres 0.1\ncreate Box Importer\nmove Importer 100000 100000 100000\n"
                        "answer file " +
                            scene +
                            ".xport\nrename Importer kv@@import\nexpect nodes 4\n"
                            "edit Kindralis\nset Kindralis.simoutput \"" +
                            (documents / "copy" / "fire").string() + "\"\n" + start + "\nwait\n",
                        FIRE_HSCENE_PATH, error))
            << error;
    }
    GetCOREInterface()->ResetScene();
    ExpectSameFrames(documents / "original", documents / "copy", kFrames);
}

TEST_F(FireHostScene, EveryLineSplitsIntoWords)
{
    std::string text, error;
    ASSERT_TRUE(ReadActionFile(FIRE_HSCENE_PATH, text, error)) << error;
    std::istringstream lines(text);
    std::vector<std::string> words;
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(SplitActionLine(line, words, error)) << line;
}

}  // namespace
