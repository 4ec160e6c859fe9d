/*
 * Two routes are used. RunCommand starts the built program as a separate process and judges its
 * text and exit code, for the listings and the broken scenes. ProbeScene instead loads the scene
 * and the library into the test process, runs the renderer's events and collects messages and
 * answers in one string. ProbeTest supplies the scene files and cache frames for both, which have
 * to be written before either route is taken.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/MessageOnlyProgress.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "foundation/tests/CommandTestSupport.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/standalone/LoadedScene.h"
#include "standalone/library/KindralSimInterface.h"

// The stand-alone renderer's program with the library: its listing against
// the tables as transcribed and its answers to broken scenes; and a probe of
// a cached sequence through the renderer's life cycle, without pixels.

namespace {

namespace fs = std::filesystem;

// The build directory is fixed at compile time, and the program and both libraries are looked up
// in it. kProgram is built from kBuild, so it has to stay below it: globals of one file are
// initialised in order of definition.
const std::string kBuild = GLIMRA_BUILD_DIR;
const std::string kProgram = kBuild + "/glimra_standalone";
const char kImporterMessage[] = "Kindralis: Cannot load all 3rd party volume libraries!";
// The line after it for each importer that is not there.
const char kMissingImporter[] = "Kindralis: no ";

// The command's standard output, or with errors its standard error.
commandtest::CommandRun RunCommand(const std::string& arguments, bool errors = false)
{
    // The order of the redirections matters: standard error is first pointed at the captured
    // stream, then standard output is dropped. The other way round, both would be lost.
    return commandtest::RunCommand(kProgram + " " + arguments + (errors ? " 2>&1 1>/dev/null" : " 2>/dev/null"));
}

// Which importers are reported depends on the machine, so these lines are taken out before the
// comparison with a golden file. Every kept line ends in a newline, even if the last one had none.
std::string WithoutImporterMessage(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line != kImporterMessage && !line.starts_with(kMissingImporter))
            out += line + "\n";
    return out;
}

// The source tree comes from the environment, or is the current directory when the variable is
// unset. A file that cannot be opened gives an empty string, so the caller's comparison fails
// instead of this function.
std::string Golden(const std::string& name)
{
    const char* source = std::getenv("KINDRALIS_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/standalone/library/tests/golden/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The listing's blocks by plug-in name.
std::map<std::string, std::string> Blocks(const std::string& listing)
{
    std::map<std::string, std::string> blocks;
    std::istringstream in(listing);
    std::string line, current;
    while (std::getline(in, line)) {
        // A block starts at a line that begins with "Kindralis" and also contains " parameters)";
        // its key is the text up to the first space. The importer messages share the beginning but
        // not the second part, so they open no block, and lines ahead of the first header are
        // dropped.
        if (line.rfind("Kindralis", 0) == 0 && line.find(" parameters)") != std::string::npos)
            current = line.substr(0, line.find(' '));
        if (!current.empty())
            blocks[current] += line + "\n";
    }
    return blocks;
}

TEST(GlimraStandalone, ListingMatchesTheTranscribedTables)
{
    const commandtest::CommandRun sdk3 = RunCommand("--list " + kBuild + "/libglimra_kindral.so");
    ASSERT_EQ(sdk3.exitCode, 0);
    EXPECT_EQ(WithoutImporterMessage(sdk3.out), Golden("list_sdk3.txt"));
    const commandtest::CommandRun sdk2 = RunCommand("--list " + kBuild + "/libglimra_kindral_sdk2.so");
    ASSERT_EQ(sdk2.exitCode, 0);
    EXPECT_EQ(WithoutImporterMessage(sdk2.out), Golden("list_sdk2.txt"));
    // the two builds differ in the two colour texture tables alone
    const auto a = Blocks(sdk3.out), b = Blocks(sdk2.out);
    ASSERT_EQ(a.size(), 10u);
    // b.at throws when the second listing lacks a plug-in, so a missing block fails the test as
    // well.
    for (const auto& [name, block] : a) {
        if (name == "KindralisTex" || name == "KindralisOceanTex")
            EXPECT_NE(block, b.at(name)) << name;
        else
            EXPECT_EQ(block, b.at(name)) << name;
    }
}

TEST(GlimraStandalone, ListingRefusesWhatIsNoLibrary)
{
    EXPECT_NE(RunCommand("--list /nonexistent/libnothing.so", true).exitCode, 0);
    EXPECT_NE(RunCommand("--list", true).exitCode, 0);
}

// The plug-ins' messages, kept as the program would print them.
class MessageText final : public GlimraUtils::MessageOnlyProgress {
public:
    // The format attribute counts the implicit this as argument 1, which makes fmt the 4th and the
    // variable arguments start at the 5th.
    void Message(int, int, const char* fmt, ...) override __attribute__((format(printf, 4, 5)))
    {
        // vsnprintf cuts a message after 1023 characters and still terminates it.
        char line[1024];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(line, sizeof(line), fmt, args);
        va_end(args);
        text += line;
    }
    std::string text;
};

// Stands in for the library's clients: at each frame of the render, every
// simulation provider is asked for the frame of the render time, as the
// plug-ins that draw it would; the answers follow the messages.
commandtest::CommandRun ProbeScene(const std::string& scene, int first = 0, int last = -1)
{
    GlimraUtils::LoadedScene loaded;
    commandtest::CommandRun run;
    // A scene that fails to load ends here with exit code 1 and the loader's error as the output,
    // before a renderer exists.
    if (std::string error = GlimraUtils::LoadScene(scene, kBuild + "/libglimra_kindral.so", loaded); !error.empty()) {
        run.exitCode = 1;
        run.out = error;
        return run;
    }
    MessageText messages;
    GlimraUtils::GlimraRenderer renderer(loaded.scene, GlimraUtils::SettingsOf(loaded.description, 0));
    // The default arguments 0 and -1 form an empty range, which selects the scene's own frames;
    // ProbeScene(scene, 5, 5) runs frame 5 alone.
    const bool given = first <= last;
    renderer.RunEvents(given ? first : loaded.description.firstFrame, given ? last : loaded.description.lastFrame,
                       &messages, [&](int frame) {
                           for (const GlimraUtils::BuiltScene::Instance& instance : loaded.built.instances) {
                               // Instances that offer no simulation interface give null and are
                               // passed over, so they leave no probe line.
                               Kindral::KindralSimInterface* provider = Kindral::SimInterfaceOf(instance.object);
                               if (provider == nullptr)
                                   continue;
                               const KindralFrameData* data = provider->loadFrameAtTime(renderer.FrameTime());
                               std::string answer = "no frame";
                               if (data != nullptr) {
                                   IntPoint size;
                                   data->GetGridSize(size);
                                   answer = "grid " + std::to_string(size.x) + "x" + std::to_string(size.y) + "x" +
                                            std::to_string(size.z);
                               }
                               // Answers are appended to the same string the plug-ins' messages go
                               // to, which keeps both in the order they arose.
                               messages.text += "probe: frame " + std::to_string(frame) + ": " + instance.name +
                                                ": " + answer + "\n";
                           }
                       });
    run.exitCode = 0;
    run.out = messages.text;
    return run;
}

class ProbeTest : public ylktest::CacheFileTest {
protected:
    std::string WriteScene(const std::string& text, const std::string& name = "scene.txt")
    {
        const std::string path = Path(name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps line ends and odd bytes as given, and an
        // earlier file of the same name is replaced.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The program's answer on its standard error to a scene it cannot render.
    commandtest::CommandRun RenderErrors(const std::string& scene)
    {
        return RunCommand("--render " + scene + " --lib " + kBuild + "/libglimra_kindral.so --out " + Path("images"),
                          true);
    }
    void WriteSequence()
    {
        const IntPoint size(4, 3, 2);
        // Eight frames at times 0 to 7000, 1000 apart, the same step as the TPF in the scene that
        // reads them. Each holds 4 * 3 * 2 = 24 smoke values.
        for (int n = 0; n < 8; ++n) {
            IFluidCore::VisualData frame;
            frame.gridSize = size;
            frame.time = n * 1000;
            frame.gridTransform.MakeIdentity();
            std::vector<int32_t> blob;
            ylktest::AppendRecord(blob, GridChannel::kSmoke, ylktest::Compressed(std::vector<float>(24, 1.0f), size));
            ylktest::SetBlob(frame, blob);
            // A failing ASSERT leaves only this helper; the calling test carries on and fails
            // later at its own checks.
            ASSERT_TRUE(SaveCacheFrame(frame, Path("seq").c_str(), int32_t(GridChannel::Bit(2)), 1000));
        }
    }
};

TEST_F(ProbeTest, LoadsTheCacheFrameOfEachFrame)
{
    WriteSequence();
    const std::string scene = WriteScene("frames 4 6\nplugin KindralisCache cache\n  cache_path = \"" + Path("seq") +
                                         "\"\n  TPF = 1000\nend\nplugin KindralisSim sim\n  cache = &cache\nend\n");
    const commandtest::CommandRun run = ProbeScene(scene, 5, 5);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("[KindralCachePlugin] Frame data successfully loaded from " + Path("seq") + ".\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("probe: frame 5: cache: grid 4x3x2\n"), std::string::npos) << run.out;
    // The scene spans 4 to 6, so a mention of frame 4 would mean the explicit range 5 to 5 was
    // ignored.
    EXPECT_EQ(run.out.find("frame 4"), std::string::npos);
    const commandtest::CommandRun all = ProbeScene(scene);
    ASSERT_EQ(all.exitCode, 0);
    for (int f = 4; f <= 6; ++f)
        EXPECT_NE(all.out.find("probe: frame " + std::to_string(f) + ": cache: grid 4x3x2\n"), std::string::npos);
}

TEST_F(ProbeTest, AMissingCacheIsReportedAndTheRenderGoesOn)
{
    const std::string scene =
        WriteScene("frames 0 1\nplugin KindralisCache cache\n  cache_path = \"" + Path("none") + "\"\nend\n");
    const commandtest::CommandRun run = ProbeScene(scene);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("[KindralCachePlugin] Frame data can't be loaded from " + Path("none") + ".\n"),
              std::string::npos);
    // Frame 1 is the last of the scene, so its answer shows that the failed load at frame 0 did
    // not end the run.
    EXPECT_NE(run.out.find("probe: frame 1: cache: no frame\n"), std::string::npos);
}

// Each broken scene: one line naming the file, the line and the culprit,
// and a non-zero exit.
TEST_F(ProbeTest, BrokenScenesGiveOneLine)
{
    struct Case {
        std::string text;
        int line;
        std::string says;
    };
    std::string garbage = "plugin KindralisCache c\n";
    for (int i = 0; i < 256; ++i)
        garbage += char((i * 73 + 11) & 0xff);
    std::string thirtyThree;
    // One value more than the 32 a list may hold.
    for (int i = 0; i < 33; ++i)
        thirtyThree += "1 ";
    const Case cases[] = {
        {"plugin KindralisNothing n\nend\n", 1, "unknown plug-in type \"KindralisNothing\""},
        {"plugin KindralisCache c\n  TPF = 10\n  cache_size = 1\nend\n", 3,
         "unknown parameter \"cache_size\" of KindralisCache \"c\""},
        {"plugin KindralisCache c\n  TPF = \"ten\"\nend\n", 2,
         "wrong kind for parameter \"TPF\" of KindralisCache \"c\": it takes an int"},
        {"plugin KindralisCache c\n  TPF = 2.5\nend\n", 2, "wrong kind for parameter \"TPF\""},
        {"plugin KindralisCache c\n  cell_size = []\nend\n", 2, "takes at least one value"},
        {"plugin KindralisCache c\n  smooth_threshold = [" + thirtyThree + "]\nend\n", 2, "takes at most 32 values"},
        {"plugin KindralisSim s\n  cache = &nowhere\nend\n", 2, "refers to no instance \"nowhere\""},
        {"plugin KindralisSim s\n  cache = &s\nend\n", 2, "parameter \"cache\" of KindralisSim \"s\" refers to itself"},
        {"plugin KindralisSim a\n  cache = &b\nend\nplugin KindralisSim b\n  cache = &a\nend\n", 2,
         "parameter \"cache\" of KindralisSim \"a\" makes a cycle: a -> b -> a"},
        {"plugin KindralisCache k\nend\nplugin KindralisSim a\n  cache = &k\nend\nplugin KindralisSim b\n"
         "  cache = &c\nend\nplugin KindralisSim c\n  cache = &b\nend\n", 7,
         "parameter \"cache\" of KindralisSim \"b\" makes a cycle: b -> c -> b"},
        {"plugin KindralisTex t\nend\nplugin KindralisSim s\n  cache = &t\nend\n", 4,
         "\"t\" does not offer interface 2011030201"},
        {"plugin KindralisTexAlpha a\n  out_color = (1 1 1)\nend\n", 2, "it takes no value (it is an output)"},
        {"plugin KindralisCache c\n  TPF = 1000\n", 1, "plug-in block \"c\" has no end"},
        {garbage, 2, "unexpected byte"},
    };
    for (const Case& c : cases) {
        const std::string scene = WriteScene(c.text);
        const commandtest::CommandRun run = RenderErrors(scene);
        EXPECT_EQ(run.exitCode, 1) << c.text;
        const std::string prefix = "glimra_standalone: " + scene + ":" + std::to_string(c.line) + ": ";
        // rfind with position 0 only matches at the very start, so nothing may be printed ahead of
        // the prefix.
        EXPECT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
    const commandtest::CommandRun unreadable = RenderErrors(Path("absent.txt"));
    EXPECT_EQ(unreadable.exitCode, 1);
    // The file was never read, so the message carries no line number.
    EXPECT_EQ(unreadable.out,
              "glimra_standalone: " + Path("absent.txt") + ": cannot open the scene file: No such file or directory\n");
}

}  // namespace
