// headless_host as the README runs it: the documents folder given, the
// frames of scenes/fire.hscene written there and told as they land, where
// they went said at the end, and the user's home left alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes. A file that can't be opened gives an empty string rather than an
// error, so a caller comparing frames has to rule out empty text first.
std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HeadlessHostDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at once out of each other's folders; the
        // removal below clears what an earlier process with the same id may have left.
        folder = fs::temp_directory_path() / ("headless_host_documents_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "home");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs command in the folder with an empty HOME and no documents setting.
    int Run(const std::string& command) const
    {
        // The cd comes first, so relative paths in command and the two output files all land in
        // the test folder. Each call overwrites stdout and stderr, so a test must read them before
        // its next Run.
        const std::string line = "cd '" + folder.string() + "' && HOME='" + (folder / "home").string() +
                                 "' XDG_DOCUMENTS_DIR= " + command + " </dev/null >stdout 2>stderr";
        const int status = std::system(line.c_str());
        // system() returns a wait status, not the exit code: an exit with 1 arrives as 256 on
        // Linux and is unpacked here. Anything but a normal exit gives -1, which no expected code
        // matches.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Plugins() const
    {
        return std::string(" --plugin ") + KINDRAL2_LIBRARY + " --plugin " + KINDRAL_TOOLS_LIBRARY + " ";
    }

    fs::path folder;
};

// The fire cut to its first frames, on two threads, as a scene file beside
// the run.
void WriteShortFire(const fs::path& path, int frames)
{
    std::string text = FileText(FIRE_HSCENE_PATH);
    const std::string stop = "set Kindralis.stopframe 47";
    ASSERT_NE(text.find(stop), std::string::npos);
    // Frames count from 0, so the stop frame is one less than the count: 3 frames stop at 2.
    text.replace(text.find(stop), stop.size(),
                 "set Kindralis.stopframe " + std::to_string(frames - 1) + "\nset Kindralis.maxthreads 2");
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // run opens it.
    std::ofstream(path) << text;
}

TEST_F(HeadlessHostDocuments, WritesOnlyUnderTheDocumentsFolderAndSaysWhere)
{
    constexpr int kFrames = 3;
    WriteShortFire(folder / "fire.hscene", kFrames);
    ASSERT_EQ(Run(std::string(HEADLESS_HOST_PATH) + Plugins() + "fire.hscene --documents D"), 0)
        << FileText(folder / "stderr");
    const std::string frames = "scenes/Untitled_Kindral2_frames/";
    const std::string progress = FileText(folder / "stderr");
    for (int frame = 0; frame < kFrames; ++frame)
        EXPECT_NE(progress.find("wrote " + frames + "ND1_Kindralis_" + std::to_string(frame) + ".ylk\n"),
                  std::string::npos)
            << progress;
    // frames ends in a slash, so parent_path() drops only that slash and keeps the folder's own
    // name.
    EXPECT_NE(FileText(folder / "stdout").find("headless_host: 3 files in " + (folder / "D" / frames).parent_path().string() + "\n"),
              std::string::npos)
        << FileText(folder / "stdout");
    EXPECT_TRUE(fs::is_empty(folder / "home"));
    std::set<std::string> top;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        top.insert(entry.path().filename().string());
    // An exact set, so a stray file fails too. It is taken before the next run adds its sim
    // folder.
    EXPECT_EQ(top, (std::set<std::string>{"D", "fire.hscene", "home", "stderr", "stdout"}));

    ASSERT_EQ(Run(std::string(KINDRAL_SIM_PATH) + " --scene " + FIRE_SCENE_PATH + " --out sim --frames " +
                  std::to_string(kFrames) + " --threads 2"),
              0)
        << FileText(folder / "stderr");
    for (int frame = 0; frame < kFrames; ++frame) {
        const std::string host = FileText(folder / "D" / frames / ("ND1_Kindralis_" + std::to_string(frame) + ".ylk"));
        ASSERT_FALSE(host.empty()) << frame;
        // Compared as a bool so that a mismatch doesn't print binary frames.
        EXPECT_TRUE(host == FileText(folder / "sim" / ("fire_" + std::to_string(frame) + ".ylk"))) << frame;
    }
}

// An action that cannot act names its line, with the remedy where one is
// known.
TEST_F(HeadlessHostDocuments, AClassNoPluginOffersIsAnErrorWithAHint)
{
    // Run without Plugins(), so the scene's first create fails. The 12 expected below is that
    // line's place in the scene file and moves if lines are added above it.
    ASSERT_EQ(Run(std::string(HEADLESS_HOST_PATH) + " --documents D " + FIRE_HSCENE_PATH), 1);
    const std::string error = FileText(folder / "stderr");
    EXPECT_NE(error.find("headless_host: " + std::string(FIRE_HSCENE_PATH) + ":12: unknown class KindralSimulator"
                         " (no loaded plug-in offers it: load the plug-in that does with --plugin LIB)"),
              std::string::npos)
        << error;
    std::ofstream(folder / "wrong.hscene") << "create KindralSimulator Kindralis\nedit Kindralis\ncommand Kindralis 1999\n";
    ASSERT_EQ(Run(std::string(HEADLESS_HOST_PATH) + Plugins() + "--documents D wrong.hscene"), 1);
    EXPECT_NE(FileText(folder / "stderr").find("wrong.hscene:3: no open rollout of Kindralis has the control 1999"),
              std::string::npos)
        << FileText(folder / "stderr");
    EXPECT_TRUE(fs::is_empty(folder / "home"));
}

}  // namespace
