#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

struct InfoRun {
    int exitCode;
    std::string out;
};

InfoRun RunInfo(const std::string& arguments)
{
    std::string command = std::string(YLK_INFO_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    InfoRun run{-1, ""};
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.out.append(chunk, n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class YlkInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("ylk_info_test_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A 2x2x2 frame with smoke 0..7 and a constant temperature of 2.
    std::string WriteFrame(const std::string& name)
    {
        IntPoint size(2, 2, 2);
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, 1, ylktest::Compressed(std::vector<float>(8, 2.0f), size));
        ylktest::AppendRecord(blob, 2, ylktest::Compressed({0, 1, 2, 3, 4, 5, 6, 7}, size));
        IFluidCore::VisualData frame;
        frame.gridSize = size;
        frame.time = 960;
        frame.frameDuration = 0.04f;
        ylktest::SetBlob(frame, blob);
        std::string path = (folder / name).string();
        EXPECT_TRUE(frame.Write(path.c_str(), 0x6));
        return path;
    }

    std::filesystem::path folder;
};

TEST_F(YlkInfoTest, PrintsOneJsonLinePerFrame)
{
    std::string a = WriteFrame("a_1.ylk"), b = WriteFrame("a_2.ylk");
    InfoRun run = RunInfo(a + " " + b);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::string expected = "\"grid\":[2,2,2],\"mask\":6,\"time\":960,\"frame_duration\":0.0399999991,"
                           "\"channels\":[{\"id\":1,\"min\":2,\"max\":2,\"mean\":2,\"count\":8},"
                           "{\"id\":2,\"min\":0,\"max\":7,\"mean\":3.5,\"count\":8}],\"particle_groups\":[]}\n";
    EXPECT_EQ(run.out, "{\"file\":\"" + a + "\"," + expected + "{\"file\":\"" + b + "\"," + expected);
}

TEST_F(YlkInfoTest, FailsWithTheReasonForAFileThatDoesNotLoad)
{
    std::string broken = (folder / "broken_1.ylk").string();
    ylktest::WriteFileBytes(broken, {'Y', 'E', 'L', 'K', 1, 0});
    for (const std::string& path : {broken, (folder / "missing_1.ylk").string()}) {
        InfoRun run = RunInfo(WriteFrame("good_1.ylk") + " " + path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("ylk_info: " + path + ": cannot load"), std::string::npos) << run.out;
    }
}

}  // namespace
