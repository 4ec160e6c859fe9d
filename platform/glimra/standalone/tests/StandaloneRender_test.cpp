// The program's render mode, run as a child process as a user or a render
// farm runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/glimra/tests/OutputFileTestSupport.h"

namespace {

namespace fs = std::filesystem;

using glimratest::ReadFile;
using glimratest::ReadPng;
using glimratest::RgbImage;

// A folder of its own per test, with the scene file in it.
class StandaloneRender : public ::testing::Test {
protected:
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder. Removing the folder first clears what an earlier process with the same id may have
    // left behind.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("glimra_render_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Every call writes the same shot.scene, so a second call replaces the first scene. The stem
    // "shot" is what the image names start with. The temporary stream closes at the end of its
    // statement, so the text is on disk before a child can open it.
    fs::path Scene(const std::string& text)
    {
        const fs::path path = folder / "shot.scene";
        std::ofstream(path) << text;
        return path;
    }

    // Starts the program with the arguments after the program's own; its
    // standard error goes to the folder's "stderr".
    pid_t Start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {GLIMRA_STANDALONE, "--lib", GLIMRA_KINDRAL});
        // Position 3 is just after the program, --lib and its value, so a test's own arguments
        // come later. A case that passes --threads 0 therefore follows the --threads 2 given here,
        // and still expects its error.
        if (threadsOption)
            arguments.insert(arguments.begin() + 3, {"--threads", "2"});
        const std::string errors = (folder / "stderr").string();
        const pid_t pid = fork();
        if (pid == 0) {
            // O_TRUNC makes each start replace the previous run's messages, so Errors() tells only
            // of the latest child, unless a test moves the file away first.
            const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            // The pointers lead into the strings of arguments, which stay alive until execv
            // replaces the process. execv needs the null pointer at the end to know where the list
            // stops.
            std::vector<char*> argv;
            for (std::string& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream buffers
            // copied from the test process, which would otherwise run or be written a second time.
            // The parent sees 127, which no test here expects.
            _exit(127);
        }
        return pid;
    }

    // The exit code, or -1 for a child that did not exit.
    static int Wait(pid_t pid)
    {
        int status = 0;
        // A child ended by a signal has no exit code and gives -1. A test that expects 130 thus
        // proves that the program handled the signal and exited by itself.
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    int Run(std::vector<std::string> arguments) { return Wait(Start(std::move(arguments))); }

    // Lists every entry of the folder, including .part files and subfolders, so a test that cares
    // must filter by name. A folder that does not exist gives an empty list. The sort is needed
    // because directory_iterator promises no order.
    std::vector<std::string> Images(const fs::path& where) const
    {
        std::vector<std::string> names;
        if (fs::exists(where))
            for (const auto& entry : fs::directory_iterator(where))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Errors() const { return ReadFile(folder / "stderr"); }

    fs::path folder;
    bool threadsOption = true;  // runs with --threads 2
};

// Frames 2 to 4 are three frames, and channel 101 adds a second image to each, which makes six
// files. The first frame is not 0, so a frame's number and its place in the sequence differ: frame
// 4 is reported as 3 of 3.
constexpr const char* kThreeFrames =
    "image 40 30\n"
    "camera 0 0 -5  0 0 0  45\n"
    "frames 2 4\n"
    "light 3 6 -2  1 1 1  50\n"
    "channels 101\n";

TEST_F(StandaloneRender, WritesAPngPerFrameAndPerChannel)
{
    const fs::path out = folder / "images";
    ASSERT_EQ(Run({"--render", Scene(kThreeFrames).string(), "--out", out.string()}), 0) << Errors();
    // In sorted order the plain images come before those of the channel, because '0' sorts before
    // 'c'.
    EXPECT_EQ(Images(out), (std::vector<std::string>{"shot.0002.png", "shot.0003.png", "shot.0004.png",
                                                     "shot.ch101.0002.png", "shot.ch101.0003.png",
                                                     "shot.ch101.0004.png"}));
    for (const std::string& name : Images(out)) {
        const RgbImage png = ReadPng(out / name);
        ASSERT_TRUE(png.ok) << name;
        EXPECT_EQ(png.width, 40) << name;
        EXPECT_EQ(png.height, 30) << name;
    }
    // Not a terminal: plain progress lines with the frame, percent and ETA.
    EXPECT_NE(Errors().find("frame 4 (3 of 3): 100%  ETA 0 s\n"), std::string::npos) << Errors();
}

TEST_F(StandaloneRender, CommandLineFramesOverrideTheScene)
{
    struct Case {
        std::vector<std::string> frames;
        std::vector<std::string> images;
    };
    // The last row passes no --frames, so the scene's own range from 2 to 4 must hold.
    const Case cases[] = {
        {{"--frames", "7", "8"}, {"shot.0007.png", "shot.0008.png"}},
        {{"--frames", "0", "0"}, {"shot.0000.png"}},
        {{}, {"shot.0002.png", "shot.0003.png", "shot.0004.png"}},
    };
    const std::string scene = Scene("image 8 8\nframes 2 4\n").string();
    for (const Case& c : cases) {
        // The row's index names the output folder, so images of one case cannot be counted in the
        // next.
        const fs::path out = folder / ("out" + std::to_string(&c - cases));
        std::vector<std::string> arguments = {"--render", scene, "--out", out.string()};
        arguments.insert(arguments.end(), c.frames.begin(), c.frames.end());
        ASSERT_EQ(Run(arguments), 0) << Errors();
        EXPECT_EQ(Images(out), c.images);
    }
}

TEST_F(StandaloneRender, BadInputIsOneLineAndNoImage)
{
    struct Case {
        std::string scene;
        std::vector<std::string> extra;
        std::string error;
    };
    const std::string mesh = "plugin TriangleMesh m\n";
    // The size in the last row can be checked by hand: 100000 x 100000 pixels at 16 bytes each are
    // 160000000000 bytes, and divided by 1048576 that is 152587.9, shown as 152588 MB.
    const Case cases[] = {
        {"image 8 8\nlight 1 2 3\n", {}, "shot.scene:2: expected a number"},
        {"channels 5 5\n", {}, "shot.scene:1: channel 5 listed twice"},
        {"camera 0 0 0  0 0 0  45\n", {}, "shot.scene:1: camera looks at its own position"},
        {mesh + " colour = 1\nend\n", {}, "shot.scene:2: unknown parameter \"colour\" of TriangleMesh \"m\""},
        {mesh + " faces = [0.5]\nend\n", {}, "shot.scene:2: wrong kind for parameter \"faces\""},
        {"image 8 8\n", {"--frames", "5", "2"}, "bad argument '--frames'"},
        {"image 8 8\n", {"--frames", "5"}, "bad argument '--frames'"},
        {"image 8 8\n", {"--threads", "0"}, "bad argument '--threads'"},
        {"image 8 8\n", {"--frames", "5", "2"}, "bad argument '--frames': the last frame 2 is before the first 5"},
        {"image 8 8\n", {"--frames", "5"}, "bad argument '--frames': needs two frame numbers"},
        {"image 8 8\n", {"--frames", "0", "1073741823"}, "bad argument '--frames': a range of at most 100000 frames"},
        {"image 8 8\n", {"--frame", "-5"}, "bad argument '--frame': frame -5 is not from 0 to 1073741823"},
        {"image 8 8\n", {"--frame", "3abc"}, "bad argument '--frame': frame \"3abc\" is not a whole number"},
        {"image 8 8\n", {"--threads", "0"}, "bad argument '--threads': 0 is not from 1 to 64"},
        {"image 8 8\n", {"--threads", "abc"}, "bad argument '--threads': \"abc\" is not a whole number"},
        {"frames -5 3\n", {}, "shot.scene:1: frame numbers start at 0"},
        {"plugin KindralisCache c\nend\nnode c transform(1 0 0 0 1 0 0 0 1 0 0 0) 1 1 1\n", {},
         "shot.scene:3: node \"c\" is not a geometry source"},
        {"node m transform(1 0 0 0 1 0 0 0 1 0 0 0) 1 1 1\n", {}, "shot.scene:1: node \"m\" names no instance"},
        {"node m transform(1 0 0) 1 1 1\n", {}, "shot.scene:1: expected a number"},
        {"image 100000 100000\n", {}, "the image of 100000 x 100000 pixels needs 152588 MB, "},
    };
    for (const Case& c : cases) {
        // All cases share one folder, since none of them may leave an image in it.
        const fs::path out = folder / "never";
        std::vector<std::string> arguments = {"--render", Scene(c.scene).string(), "--out", out.string()};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Run(arguments), 1) << c.scene;
        const std::string errors = Errors();
        EXPECT_NE(errors.find("glimra_standalone: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        // Exactly one newline means that the error is a single line, with no progress output or
        // second message around it.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_TRUE(Images(out).empty()) << c.scene;
    }
    EXPECT_EQ(Run({"--render", (folder / "missing.scene").string()}), 1);
    EXPECT_NE(Errors().find("cannot open the scene file: No such file or directory"), std::string::npos);
}

// What is not a scene file is refused at once with the reason, never read
// as an empty scene or waited on: a folder, devices, a FIFO without a writer,
// a file that does not read, one far too large.
TEST_F(StandaloneRender, ASceneThatIsNoFileIsRefusedWithItsReason)
{
    // Opening a FIFO for reading normally blocks until a writer comes. Wait has no time limit, so
    // a program that did so would hang this test rather than fail it.
    const fs::path fifo = folder / "fifo.scene", large = folder / "large.scene";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // 64 << 20 is 67108864, the limit named in the expected message, so the file is one byte too
    // large.
    std::ofstream(large) << std::string((64 << 20) + 1, '#');
    struct Case {
        std::string path;
        std::string error;
    };
    // /proc/self/mem passes as a regular file, but reading it from address 0 fails, so it reaches
    // the read error that the other rows do not.
    const Case cases[] = {
        {folder.string(), ": not a regular file"},
        {"/dev/null", ": not a regular file"},
        {"/dev/zero", ": not a regular file"},
        {fifo.string(), ": not a regular file"},
        {"/proc/self/mem", ": cannot read the scene file: Input/output error"},
        {large.string(), ": larger than 67108864 bytes: not a scene file"},
    };
    for (const Case& c : cases) {
        const fs::path out = folder / "never";
        EXPECT_EQ(Run({"--render", c.path, "--out", out.string()}), 1) << c.path;
        EXPECT_EQ(Errors(), "glimra_standalone: " + c.path + c.error + "\n");
        // The folder itself must be absent, which shows that the scene is refused before any
        // output folder is made.
        EXPECT_FALSE(fs::exists(out)) << c.path;
    }
    fs::remove(large);
}

// A second render into a folder another is writing into is refused at
// once; the first goes on, and every image it wrote decodes whole.
TEST_F(StandaloneRender, ASecondRenderIntoTheSameFolderIsRefused)
{
    const fs::path out = folder / "images";
    // A range of 100000 frames keeps the first render busy for as long as the test needs it.
    const std::string scene = Scene("image 200 150\nframes 0 99999\n").string();
    const pid_t first = Start({"--render", scene, "--out", out.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls until the first render has visibly begun writing. The count takes in any .part file
    // too, so two entries need not be two finished images.
    while (Images(out).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(Images(out).size(), 2u);
    const std::string firstErrors = (folder / "first_stderr").string();
    // The first child keeps writing through its open descriptor to the renamed file. Without the
    // rename, the second start would truncate that same file and the messages of both would mix.
    fs::rename(folder / "stderr", firstErrors);
    EXPECT_EQ(Run({"--render", scene, "--out", out.string(), "--frames", "0", "1"}), 1);
    EXPECT_EQ(Errors(), "glimra_standalone: cannot render into " + out.string() +
                            ": another glimra_standalone render is writing into it\n");
    // The first render must still be running when the second is refused, so it is stopped only
    // now. 130 is 128 + 2, the number of SIGINT.
    kill(first, SIGINT);
    EXPECT_EQ(Wait(first), 130);
    const std::vector<std::string> images = Images(out);
    ASSERT_GE(images.size(), 2u);
    for (const std::string& name : images) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        const RgbImage png = ReadPng(out / name);
        EXPECT_TRUE(png.ok && png.width == 200 && png.height == 150) << name;
    }
}

// A render killed at any moment leaves no damaged image under a final name:
// each is byte for byte the image a render left alone writes. The next
// render into the folder removes what the killed one left half written.
TEST_F(StandaloneRender, AKilledRenderLeavesWholeImagesAndTheNextRemovesItsLeftovers)
{
    const fs::path out = folder / "images";
    const fs::path clean = folder / "clean";
    const std::string scene = Scene("image 300 200\nframes 0 99999\n").string();
    // Counts the images compared over all rounds. A round killed before its first finished image
    // is skipped, and the check after the loop keeps the test from passing when every round was.
    size_t compared = 0;
    for (int delayMs : {0, 2, 5, 11, 23}) {  // after the first image, at moments that fall anywhere in a frame
        fs::remove_all(out);
        const pid_t child = Start({"--render", scene, "--out", out.string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Images(out).size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up. Wait returns -1 here
        // and is called to make sure that the child is gone before its folder is listed.
        kill(child, SIGKILL);
        Wait(child);
        std::vector<std::string> kept;
        for (const std::string& name : Images(out))
            if (name.find(".part") == std::string::npos)
                kept.push_back(name);
        if (kept.empty())
            continue;
        // Frames are written in order from 0, so three kept images are frames 0 to 2 and last is
        // 2. The comparison of the two name lists below fails if there is a gap.
        const std::string last = std::to_string(kept.size() - 1);
        fs::remove_all(clean);
        ASSERT_EQ(Run({"--render", scene, "--out", clean.string(), "--frames", "0", last}), 0) << Errors();
        ASSERT_EQ(Images(clean), kept) << delayMs;
        compared += kept.size();
        for (const std::string& name : kept) {
            EXPECT_TRUE(ReadPng(out / name).ok) << name;
            // Comparing inside EXPECT_TRUE makes a failure print the delay and the name instead of
            // the bytes of both images.
            EXPECT_TRUE(ReadFile(out / name) == ReadFile(clean / name)) << delayMs << ": " << name;
        }
    }
    EXPECT_GT(compared, 0u);
    fs::create_directories(out);
    // A planted leftover guarantees that there is something to remove, whichever moments the kills
    // above happened to hit.
    std::ofstream(out / ".glimra.AbC123.part") << "half an image";
    ASSERT_EQ(Run({"--render", scene, "--out", out.string(), "--frames", "0", "0"}), 0) << Errors();
    for (const std::string& name : Images(out)) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        EXPECT_TRUE(ReadPng(out / name).ok) << name;
    }
}

// Where an image cannot be written the system's reason is given, the images
// written are summed up, and the exit is 1. A long scene name still has
// room for its temporary files, and a nested folder is made.
TEST_F(StandaloneRender, WriteFailuresGiveTheSystemsReason)
{
    const std::string scene = Scene("image 16 12\nframes 0 2\n").string();
    const fs::path fileInTheWay = folder / "file";
    std::ofstream(fileInTheWay) << "x";
    EXPECT_EQ(Run({"--render", scene, "--out", fileInTheWay.string()}), 1);
    EXPECT_EQ(Errors(), "glimra_standalone: cannot create " + fileInTheWay.string() + ": Not a directory\n");

    const fs::path out = folder / "images";
    // A folder already holds the name of frame 1, so frame 0 succeeds, frame 1 fails, and the
    // checks below show that frame 2 is not attempted after it.
    fs::create_directories(out / "shot.0001.png");  // a folder under the second image's name
    EXPECT_EQ(Run({"--render", scene, "--out", out.string()}), 1);
    EXPECT_NE(Errors().find("glimra_standalone: could not write " + (out / "shot.0001.png").string() +
                            ": Is a directory\n"),
              std::string::npos)
        << Errors();
    EXPECT_TRUE(ReadPng(out / "shot.0000.png").ok);
    EXPECT_FALSE(fs::exists(out / "shot.0002.png"));
    for (const std::string& name : Images(out))
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;

    const fs::path nested = folder / "a" / "b" / "c";
    // File names are commonly limited to 255 bytes. The scene's name has 243 + 6 = 249 and the
    // image's 243 + 9 = 252, so a temporary name made by adding ".part" to the image's would be
    // 257 and fail.
    const fs::path longScene = folder / (std::string(243, 'n') + ".scene");
    fs::copy_file(scene, longScene);
    ASSERT_EQ(Run({"--render", longScene.string(), "--out", nested.string(), "--frame", "1"}), 0) << Errors();
    EXPECT_TRUE(ReadPng(nested / (std::string(243, 'n') + ".0001.png")).ok);
}

// GLIMRA_NUM_THREADS is taken when it is a thread count; anything else is
// said on one line, and the render goes on.
TEST_F(StandaloneRender, AThreadCountFromTheEnvironmentIsCheckedAndSaid)
{
    // Leaves out --threads, so that the environment variable is the only thread count the program
    // is given.
    threadsOption = false;
    const std::string scene = Scene("image 8 8\n").string();
    struct Case {
        const char* value;
        const char* warning;  // "" for none
    };
    // 10000 is a valid count that is merely above what a render uses, so its warning differs from
    // those for values that are refused.
    const Case cases[] = {
        {"2", ""},
        {"0", "GLIMRA_NUM_THREADS \"0\": 0 is not from 1 to 2147483647; one thread per processor is used"},
        {"-1", "GLIMRA_NUM_THREADS \"-1\": -1 is not from 1 to 2147483647; one thread per processor is used"},
        {"abc", "GLIMRA_NUM_THREADS \"abc\": \"abc\" is not a whole number; one thread per processor is used"},
        {"3abc", "GLIMRA_NUM_THREADS \"3abc\": \"3abc\" is not a whole number; one thread per processor is used"},
        {"10000", "GLIMRA_NUM_THREADS 10000: a render runs at most 64 threads"},
    };
    for (const Case& c : cases) {
        // The child inherits the variable through fork and execv. It is unset as soon as the child
        // has ended, before any check, so it does not reach later tests.
        setenv("GLIMRA_NUM_THREADS", c.value, 1);
        const int code = Run({"--render", scene, "--out", (folder / "out").string()});
        unsetenv("GLIMRA_NUM_THREADS");
        EXPECT_EQ(code, 0) << c.value << ": " << Errors();
        const std::string errors = Errors();
        const std::string warning = std::string("glimra_standalone: warning: ") + c.warning + "\n";
        if (*c.warning) {
            // rfind with position 0 matches only at the very start, so the warning must come
            // before any progress line.
            EXPECT_EQ(errors.rfind(warning, 0), 0u) << errors;
        } else {
            EXPECT_EQ(errors.find("warning"), std::string::npos) << errors;
        }
    }
}

// A long render stopped by a signal: the frames finished are kept whole,
// no partial file is left, and the exit code is 128 + the signal.
TEST_F(StandaloneRender, StopSignalKeepsEveryWrittenImage)
{
    struct Case {
        int signal;
        int exitCode;
    };
    // The numbers of SIGINT, SIGTERM and SIGHUP are 2, 15 and 1, which gives 130, 143 and 129.
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    const std::string scene = Scene("image 200 150\nframes 0 99999\n").string();
    for (const Case& c : cases) {
        const fs::path out = folder / ("out" + std::to_string(c.signal));
        const pid_t child = Start({"--render", scene, "--out", out.string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Images(out).size() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(Images(out).size(), 3u);
        kill(child, c.signal);
        EXPECT_EQ(Wait(child), c.exitCode) << Errors();
        const std::vector<std::string> images = Images(out);
        EXPECT_LT(images.size(), 99999u);
        // The names are sorted and padded to four digits, so up to frame 9999 the entry at index i
        // must be frame i: index 2 is shot.0002.png. A missing frame or a stray file shifts the
        // list and fails the comparison.
        for (size_t i = 0; i < images.size(); ++i) {
            char expected[32];
            std::snprintf(expected, sizeof(expected), "shot.%04zu.png", i);
            EXPECT_EQ(images[i], expected);  // whole frames, in order, no ".part"
            const RgbImage png = ReadPng(out / images[i]);
            EXPECT_TRUE(png.ok && png.width == 200 && png.height == 150) << images[i];
        }
        EXPECT_NE(Errors().find("the images written are kept"), std::string::npos) << Errors();
    }
}

}  // namespace
