#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/tests/FreshFolder.h"

namespace {

class LogTest : public ::testing::Test {
protected:
    // The debugger output is read here, as a debugger would.
    void SetUp() override
    {
        setenv("KINDRALIS_DEBUG_OUTPUT", "1", 1);
        dir = testsupport::FreshFolder("log_test");
        path = (dir / "kindral.log").string();
    }

    void TearDown() override
    {
        unsetenv("KINDRALIS_DEBUG_OUTPUT");
        SetLogFilePath("");
        std::filesystem::remove_all(dir);
    }

    // Read through a stream of its own, as another process would.
    static std::string ReadFile(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(LogTest, EachMessageIsInTheFileWhenTheCallReturns)
{
    SetLogFilePath(path);
    LogPrintf("first %d\n", 1);
    EXPECT_EQ(ReadFile(path), "first 1\n");
    LogPrintf("second %s\n", "line");
    EXPECT_EQ(ReadFile(path), "first 1\nsecond line\n");
}

TEST_F(LogTest, ThePathReadBackIsTheOneWrittenTo)
{
    SetLogFilePath(path);
    EXPECT_EQ(LogFilePath(), path);
    SetLogFilePath("");
    EXPECT_EQ(LogFilePath(), "");
}

TEST_F(LogTest, HashMessageGoesToFileWithoutHashAndToDebugOutputWithIt)
{
    SetLogFilePath(path);
    testing::internal::CaptureStderr();
    LogPrintf("#%d items\n", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "#3 items\n");
    EXPECT_EQ(ReadFile(path), "3 items\n");
}

TEST_F(LogTest, LongDebugCopyIsCutTo1023Characters)
{
    std::string longText(3000, 'x');
    testing::internal::CaptureStderr();
    LogPrintf("#%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "#" + std::string(1022, 'x'));
}

TEST_F(LogTest, WithoutPathOrWithUnwritablePathNothingIsWrittenAndNothingFails)
{
    LogPrintf("nowhere\n");
    SetLogFilePath((dir / "missing" / "kindral.log").string());
    LogPrintf("nowhere either\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The log cannot log its own failure: standard error gets the reason, once
// for a run of failed messages, also when nobody reads the debugger output.
TEST_F(LogTest, AFileThatCannotBeWrittenSaysWhyOnce)
{
    unsetenv("KINDRALIS_DEBUG_OUTPUT");
    const std::string missing = (dir / "missing" / "kindral.log").string();
    testing::internal::CaptureStderr();
    SetLogFilePath(missing);
    LogPrintf("one\n");
    LogPrintf("two\n");
    SetLogFilePath("/dev/full");
    LogPrintf("three\n");
    LogPrintf("four\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Log: cannot write " + missing + ": No such file or directory\n"
              "Log: cannot write /dev/full: No space left on device\n");
}

TEST_F(LogTest, NewPathTakesTheFollowingMessages)
{
    std::string other = (dir / "other.log").string();
    SetLogFilePath(path);
    LogPrintf("a\n");
    SetLogFilePath(other);
    LogPrintf("b\n");
    EXPECT_EQ(ReadFile(path), "a\n");
    EXPECT_EQ(ReadFile(other), "b\n");
}

// A plug-in attached again sets the same path; in between a user may have
// removed the log or another program replaced it. Removal then replacement
// and replacement then removal, in one process, as a host that attaches many
// times meets them.
TEST_F(LogTest, TheSamePathSetAgainWritesToTheFileNowAtThePath)
{
    const std::string other = (dir / "other.log").string();
    // Each changes the file at the path and returns what the file now holds.
    const auto removed = [this] {
        std::filesystem::remove(path);
        return std::string();
    };
    const auto replaced = [this, &other] {
        std::ofstream(other) << "other\n";
        std::filesystem::rename(other, path);
        return std::string("other\n");
    };
    const std::vector<std::pair<const char*, std::function<std::string()>>> changes = {
        {"removed", removed}, {"replaced", replaced}, {"removed again", removed}};
    SetLogFilePath(path);
    LogPrintf("first\n");
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const std::string kept = change();
        SetLogFilePath(path);
        LogPrintf("after\n");
        EXPECT_EQ(ReadFile(path), kept + "after\n");
    }
}

TEST_F(LogTest, TheSamePathSetAgainKeepsAppendingToTheSameFile)
{
    SetLogFilePath(path);
    LogPrintf("a\n");
    SetLogFilePath(path);
    LogPrintf("b\n");
    EXPECT_EQ(ReadFile(path), "a\nb\n");
}

TEST_F(LogTest, ConcurrentMessagesStayWholeLines)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const std::string padding(100, '.');
    SetLogFilePath(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kLines; ++i)
                LogPrintf("thread %d line %d %s\n", t, i, padding.c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::istringstream lines(ReadFile(path));
    std::vector<int> nextLine(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        char rest[128] = "";
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %127s", &t, &i, rest), 3) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, nextLine[t]++) << line;
        EXPECT_EQ(rest, padding) << line;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
