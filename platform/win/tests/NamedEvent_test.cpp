/*
 * Tests events that one process waits for and another signals by name. The waiter creates the
 * event and removes it again when destroyed, so a signal reports success while a waiter exists and
 * failure before or after. The name also depends on the current root, which keeps simulated
 * machines apart.
 */
#include "platform/win/NamedEvent.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/tests/SimulatedMachine.h"

namespace win {
namespace {

class NamedEventTest : public SimulatedMachine {};

// The hand-off: the waiter makes both events, the child signals Start, then
// End once its work is done.
TEST_F(NamedEventTest, AWaiterSeesStartThenEndFromAChild)
{
    auto start = NamedEventWaiter::Create("GlimraUninstallerStart");
    auto end = NamedEventWaiter::Create("GlimraUninstallerEnd");
    ASSERT_TRUE(start && end);
    // Both waiters exist before the fork, because a signal sent ahead of its event would return
    // false and be lost.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool started = SignalNamedEvent("GlimraUninstallerStart");
        usleep(50000);
        bool ended = SignalNamedEvent("GlimraUninstallerEnd");
        // Leaving through _exit keeps the child out of TearDown, which would delete the root the
        // parent is still using.
        _exit(started && ended ? 0 : 1);
    }
    EXPECT_TRUE(start->Wait(10000));
    EXPECT_TRUE(end->Wait(10000));
    EXPECT_FALSE(end->Wait(0));  // each signal is seen once
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(NamedEventTest, ASignalWithoutAWaiterDoesNothingAndTimeoutsExpire)
{
    EXPECT_FALSE(SignalNamedEvent("GlimraUninstallerStart"));
    auto waiter = NamedEventWaiter::Create("GlimraUninstallerStart");
    ASSERT_TRUE(waiter);
    EXPECT_FALSE(waiter->Wait(30));
    EXPECT_FALSE(waiter->Wait(0));
    waiter.reset();  // the waiter removes its event
    EXPECT_FALSE(SignalNamedEvent("GlimraUninstallerStart"));
}

TEST_F(NamedEventTest, AStaleEventIsReplacedAndRootsAreApart)
{
    const std::string name = NamedEventName("GlimraUninstallerEnd");
    // With a count of 5 left over, Wait(0) would succeed at once if Create took this semaphore
    // over as it is.
    sem_t* stale = sem_open(name.c_str(), O_CREAT, 0600, 5);  // left behind by a crashed run
    ASSERT_NE(stale, SEM_FAILED);
    sem_close(stale);
    auto waiter = NamedEventWaiter::Create("GlimraUninstallerEnd");
    ASSERT_TRUE(waiter);
    EXPECT_FALSE(waiter->Wait(0));

    setenv("KVQ_SYSTEM_ROOT", (root / "other").c_str(), 1);
    EXPECT_NE(NamedEventName("GlimraUninstallerEnd"), name);
    EXPECT_FALSE(SignalNamedEvent("GlimraUninstallerEnd"));
    setenv("KVQ_SYSTEM_ROOT", root.c_str(), 1);
    EXPECT_TRUE(SignalNamedEvent("GlimraUninstallerEnd"));
    EXPECT_TRUE(waiter->Wait(1000));
}

}  // namespace
}  // namespace win
