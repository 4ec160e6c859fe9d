/*
 * Checks the registry's table and the life of a pool with real worker threads: starting,
 * splitting, running a pass, stopping and restarting. SumPool adds up the item numbers it is
 * given, so the total shows whether the parts covered the range, while IdlePool only occupies
 * registry entries. The registry is shared by the whole process, so a test can depend on what
 * earlier ones leave in it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "standalone/jobs/JobPoolRegistry.h"
#include "standalone/jobs/MTJobs.h"

namespace {

using Standalone::JobPoolRegistry;
using Standalone::MTJobs;

// Sums its range and records which job indices ran with which items.
class SumPool final : public MTJobs {
public:
    using MTJobs::Run;
    // Workers call this concurrently: the part is summed locally and added to the atomic once,
    // while ran needs the lock.
    void Run(Job& job) override
    {
        int64_t local = 0;
        for (int i = job.first; i < job.first + job.count; ++i)
            local += i;
        sum += local;
        std::lock_guard guard(lock);
        ran.push_back({job.index, job.count});
    }

    std::atomic<int64_t> sum{0};
    std::mutex lock;
    std::vector<std::pair<int, int>> ran;
};

class IdlePool final : public MTJobs {
public:
    using MTJobs::Run;
    void Run(Job&) override {}
};

TEST(StandaloneJobPoolRegistry, GrowsByStepsAndFillsHoles)
{
    const int32_t before = JobPoolRegistry::Instance().Count();
    // Must run before StopAllThenAPassRestarts, whose static pool stays registered until the
    // process ends.
    ASSERT_EQ(before, 0);
    std::vector<std::unique_ptr<IdlePool>> pools;
    for (int i = 0; i < 150; ++i)
        pools.push_back(std::make_unique<IdlePool>());
    EXPECT_EQ(JobPoolRegistry::Instance().Count(), 150);
    // The first pool grows the table to 1 + 100 - 1 = 100 entries, the 101st to 101 + 100 - 1 =
    // 200.
    EXPECT_EQ(JobPoolRegistry::Instance().Capacity(), 200);
    EXPECT_EQ(JobPoolRegistry::Instance().At(0), pools[0].get());
    pools[0].reset();
    EXPECT_EQ(JobPoolRegistry::Instance().Count(), 149);
    EXPECT_EQ(JobPoolRegistry::Instance().At(0), pools[149].get());
    pools.clear();
    EXPECT_EQ(JobPoolRegistry::Instance().Count(), 0);
}

TEST(StandaloneMTJobs, SplitsRunsAndIndexesInChainOrder)
{
    SumPool pool;
    pool.Start(4);
    EXPECT_EQ(pool.threadCount, 4);
    pool.Start(8);  // started already: nothing changes
    EXPECT_EQ(pool.threadCount, 4);
    pool.Split(1000);
    pool.Run(0, nullptr);
    EXPECT_EQ(pool.sum, 999 * 1000 / 2);
    // Start pushes each job at the head of the chain, so index 0 belongs to the worker started
    // last.
    int index = 0;
    for (MTJobs::Job* job = pool.chain; job != nullptr; job = job->next)
        EXPECT_EQ(job->index, index++);
    EXPECT_EQ(index, 4);
}

TEST(StandaloneMTJobs, AJobWithoutItemsSkipsTheBody)
{
    SumPool pool;
    pool.Start(4);
    pool.Split(2);
    pool.Run(0, nullptr);
    // Items 0 and 1 give 0 + 1 = 1; jobs with a count of 0 signal done without calling the body,
    // so ran has two records.
    EXPECT_EQ(pool.sum, 1);
    for (const auto& [index, count] : pool.ran)
        EXPECT_GT(count, 0) << index;
    EXPECT_EQ(pool.ran.size(), 2u);
}

TEST(StandaloneMTJobs, NumThreadsFollowsTheEnvironment)
{
    const char* saved = std::getenv("GLIMRA_NUM_THREADS");
    // Copied, because setenv may invalidate the pointer getenv returned.
    const std::string keep = saved ? saved : "";
    setenv("GLIMRA_NUM_THREADS", "3", 1);
    {
        SumPool pool;
        pool.Start(-1);
        EXPECT_EQ(pool.threadCount, 3);
    }
    setenv("GLIMRA_NUM_THREADS", "0", 1);
    {
        SumPool pool;
        EXPECT_EQ(pool.NumThreads(), GetProcessorCount());
    }
    if (saved)
        setenv("GLIMRA_NUM_THREADS", keep.c_str(), 1);
    else
        unsetenv("GLIMRA_NUM_THREADS");
}

// A pool kept for the library's life starts again after every pool was
// stopped, on a new thread manager.
TEST(StandaloneMTJobs, StopAllThenAPassRestarts)
{
    static SumPool kept;
    kept.Start(2);
    GlimraUtils::WinThreadManager* first = kept.threads;
    ASSERT_NE(first, nullptr);
    JobPoolRegistry::Instance().StopAll();
    EXPECT_EQ(kept.threadCount, 0);
    EXPECT_EQ(kept.chain, nullptr);
    EXPECT_EQ(kept.threads, nullptr);
    kept.Start(2);
    ASSERT_NE(kept.threads, nullptr);
    kept.Split(10);
    kept.Run(0, nullptr);
    EXPECT_EQ(kept.sum, 45);
    kept.Stop(true);
    EXPECT_EQ(kept.threads, nullptr);
}

// Jobs destroyed at once, before their workers could have begun to wait:
// every worker still ends and the destruction returns.
TEST(StandaloneMTJobs, DestroyedAtOnceStillEnds)
{
    for (int i = 0; i < 20; ++i) {
        SumPool pool;
        pool.Start(4);
    }
    // The failure to catch is a hang in a destructor, so reaching this line is the whole test.
    SUCCEED();
}

TEST(StandaloneMTJobs, ZeroStartsNothing)
{
    SumPool pool;
    pool.Start(0);
    EXPECT_EQ(pool.threadCount, 0);
    // Start returns before it creates a thread manager, hence the null pointer.
    EXPECT_EQ(pool.threads, nullptr);
    EXPECT_EQ(pool.Split(10), 0.0f);
    pool.Run(0, nullptr);
    EXPECT_EQ(pool.sum, 0);
}

}  // namespace
