/*
 * Runs the log path function through one sequence on a real temporary file, where each step relies
 * on the text the step before left there, and checks the memory figures of the running machine.
 */
#include "platform/simhost/SimHost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Log.h"

namespace {

std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(SetLogPath, ResetStartsANewLogAndKeepsTheOldOneOtherwise)
{
    // The process id in the name keeps test runs at the same time from writing to one file.
    std::filesystem::path log = std::filesystem::temp_directory_path() / ("simhost_" + std::to_string(getpid()) + ".log");
    std::ofstream(log) << "previous session\n";

    EXPECT_EQ(SetLogPath(log.c_str(), false), log.string());
    LogPrintf("kept\n");
    EXPECT_EQ(ReadFile(log), "previous session\nkept\n");

    SetLogPath(log.c_str(), true);
    EXPECT_EQ(ReadFile(log), "");
    LogPrintf("fresh\n");
    EXPECT_EQ(ReadFile(log), "fresh\n");

    // Reset is set, but with no path there is no file to empty: the old log must keep its text and
    // gain no line.
    EXPECT_EQ(SetLogPath(nullptr, true), "");
    LogPrintf("nowhere\n");
    EXPECT_EQ(ReadFile(log), "fresh\n");
    std::filesystem::remove(log);
}

TEST(GetMemoryStatus, FiguresAreWholeSixteenMegabyteSteps)
{
    uint64_t total = 0, available = 0;
    uint64_t result = GetMemoryStatus(nullptr, &total, &available);
    constexpr uint64_t kStep = 16ull << 20;
    EXPECT_EQ(result, available);
    EXPECT_GT(total, 0u);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);
    EXPECT_EQ(total % kStep, 0u);
    EXPECT_EQ(available % kStep, 0u);
    EXPECT_GT(GetMemoryStatus(nullptr, nullptr, nullptr), 0u);
}
