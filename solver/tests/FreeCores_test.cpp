#include "solver/FreeCores.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

FreeCoreTracker::Sample At(double seconds, double load, std::map<int64_t, uint64_t> busy = {}, int processors = 8)
{
    FreeCoreTracker::Sample sample;
    sample.seconds = seconds;
    sample.processors = processors;
    sample.loadAverage = load;
    sample.threadBusy = std::move(busy);
    return sample;
}

constexpr uint64_t kSecond = 1000000000;

TEST(FreeCoreTracker, OthersLoadLeavesTheRestFree)
{
    struct Case {
        double load;
        int processors, expected;
    } const cases[] = {{0.0, 8, 8}, {3.0, 8, 5}, {2.4, 8, 6}, {2.6, 8, 5}, {7.9, 8, 1}, {12.0, 8, 1}, {0.0, 1, 1},
                       {1.0, 0, 1}};
    for (const Case& c : cases) {
        FreeCoreTracker tracker;
        EXPECT_EQ(tracker.Update(At(10.0, c.load, {}, c.processors)), c.expected)
            << "load " << c.load << " on " << c.processors;
    }
}

// The own share follows the kernel's 1-minute average: after one minute of
// four busy threads it is 4 (1 - 1/e), after ten it is all but 4.
TEST(FreeCoreTracker, OwnShareDecaysLikeTheLoadAverage)
{
    FreeCoreTracker tracker;
    std::map<int64_t, uint64_t> busy = {{101, 0}, {102, 0}, {103, 0}, {104, 0}};
    tracker.Update(At(0.0, 0.0, busy));
    for (auto& [tid, total] : busy)
        total += 60 * kSecond;
    tracker.Update(At(60.0, 6.0, busy));
    EXPECT_NEAR(tracker.OwnLoad(), 4.0 * (1.0 - std::exp(-1.0)), 1e-9);

    for (int step = 1; step <= 108; ++step) {
        for (auto& [tid, total] : busy)
            total += 5 * kSecond;
        tracker.Update(At(60.0 + 5.0 * step, 6.0, busy));
    }
    EXPECT_NEAR(tracker.OwnLoad(), 4.0, 1e-3);
    // A load of 6 of which 4 is this process's own leaves 6 of 8 free.
    EXPECT_EQ(tracker.Update(At(600.0, 6.0, busy)), 6);
}

// A thread that began since the last sample counts its whole time; one that
// ended counts nothing; a clock that has not moved changes nothing.
TEST(FreeCoreTracker, ThreadsComeAndGo)
{
    FreeCoreTracker tracker;
    tracker.Update(At(0.0, 0.0, {{1, 5 * kSecond}, {2, 7 * kSecond}}));
    tracker.Update(At(1.0, 0.0, {{1, 6 * kSecond}, {3, kSecond / 2}}));
    const double keep = std::exp(-1.0 / 60.0);
    EXPECT_NEAR(tracker.OwnLoad(), 1.5 * (1.0 - keep), 1e-12);
    const double before = tracker.OwnLoad();
    tracker.Update(At(1.0, 0.0, {{1, 60 * kSecond}}));
    EXPECT_EQ(tracker.OwnLoad(), before);
}

TEST(FreeCoreTracker, MachineSampleCountsThisThread)
{
    const std::string own = "/proc/self/task/" + std::to_string(gettid()) + "/schedstat";
    if (!std::filesystem::exists(own))
        GTEST_SKIP() << "no scheduler statistics on this kernel";
    const FreeCoreTracker::Sample sample = SampleMachine();
    EXPECT_GE(sample.processors, 1);
    EXPECT_GE(sample.loadAverage, 0.0);
    ASSERT_EQ(sample.threadBusy.count(gettid()), 1u);
    EXPECT_GT(sample.threadBusy.at(gettid()), 0u);
    const int free = SystemFreeCores();
    EXPECT_GE(free, 1);
    EXPECT_LE(free, sample.processors);
}

}  // namespace
