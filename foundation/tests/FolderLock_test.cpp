/*
 * Checks that one FolderLock at a time holds a folder, within a process, between processes and
 * among racing threads. The constructor tries to take the lock and does not wait; Reason() is
 * empty when it succeeded and otherwise tells why not, with the caller's text naming the holder.
 * Destroying the holder frees the folder, so each test keeps its locks alive for as long as they
 * should count.
 */
#include "foundation/FolderLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tests/FreshFolder.h"

namespace {

namespace fs = std::filesystem;

class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::FreshFolder("folder_lock_test");
        // Serves as a separate folder to lock and as a step in the path other/.., which leads back
        // to the first.
        fs::create_directories(folder / "other");
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

}  // namespace

// Two simulators of one host process writing one folder would interleave
// their frames as two processes would.
TEST_F(FolderLockTest, ASecondLockOfTheSameProcessIsRefused)
{
    const FolderLock first(folder.string(), "another simulation");
    ASSERT_EQ(first.Reason(), "");
    const FolderLock second(folder.string(), "another simulation");
    EXPECT_EQ(second.Reason(), "another simulation is writing into it");
    // The same folder by another name is the same folder.
    const FolderLock third((folder / "other" / "..").string(), "another run");
    EXPECT_EQ(third.Reason(), "another run is writing into it");
    const FolderLock elsewhere((folder / "other").string(), "another simulation");
    EXPECT_EQ(elsewhere.Reason(), "");
}

TEST_F(FolderLockTest, AReleasedFolderCanBeLockedAgain)
{
    // The optional lets the lock be released at a chosen point instead of at the end of the scope.
    std::optional<FolderLock> first;
    first.emplace(folder.string(), "another simulation");
    ASSERT_EQ(first->Reason(), "");
    first.reset();
    const FolderLock again(folder.string(), "another simulation");
    EXPECT_EQ(again.Reason(), "");
    // A refused lock takes nothing with it when it goes.
    {
        const FolderLock refused(folder.string(), "another simulation");
    }
    const FolderLock stillHeld(folder.string(), "another simulation");
    EXPECT_EQ(stillHeld.Reason(), "another simulation is writing into it");
}

TEST_F(FolderLockTest, AnotherProcessIsRefusedWhileTheLockIsHeld)
{
    const FolderLock held(folder.string(), "another simulation");
    ASSERT_EQ(held.Reason(), "");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const FolderLock other(folder.string(), "another simulation");
        // Leaves at once with the result as exit code; returning would let the child run on
        // through the parent's test program.
        _exit(other.Reason() == "another simulation is writing into it" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Simulators start from threads of their own: exactly one of them wins.
TEST_F(FolderLockTest, OfThreadsLockingAtOnceExactlyOneHoldsTheFolder)
{
    constexpr int kThreads = 8;
    // Sized before the threads start, so each one fills its own element and nothing is moved. The
    // locks outlive the threads: a winner that released early could let a second one in.
    std::vector<std::optional<FolderLock>> locks(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Holds the threads back until all are started, so that their attempts overlap.
            while (!go.load())
                std::this_thread::yield();
            locks[i].emplace(folder.string(), "another simulation");
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    int holders = 0;
    for (const std::optional<FolderLock>& lock : locks)
        holders += lock->Reason().empty() ? 1 : 0;
    EXPECT_EQ(holders, 1);
}

TEST_F(FolderLockTest, AMissingFolderGivesTheSystemsReason)
{
    const FolderLock lock((folder / "absent").string(), "another simulation");
    EXPECT_EQ(lock.Reason(), "No such file or directory");
}
