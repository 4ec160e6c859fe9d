#include "foundation/MTJobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "ThreadTestSupport.h"
#include "foundation/ProgressCallback.h"

namespace {

using Part = std::pair<int, int>;  // [first, end)

// A pool whose body does nothing: for the layout of jobs and parts.
struct IdlePool : MTJobs {
    using MTJobs::Run;
    void Run(Job&) override {}
};

std::vector<Part> PartsInChainOrder(const MTJobs& pool)
{
    std::vector<Part> parts;
    for (const MTJobs::Job* job = pool.chain; job != nullptr; job = job->next)
        parts.emplace_back(job->first, job->first + job->count);
    return parts;
}

std::vector<int> IndicesInChainOrder(const MTJobs& pool)
{
    std::vector<int> indices;
    for (const MTJobs::Job* job = pool.chain; job != nullptr; job = job->next)
        indices.push_back(job->index);
    return indices;
}

TEST(MTJobs, SplitHandsOutPartsInChainOrder)
{
    IdlePool pool;
    pool.Start(4);
    EXPECT_FLOAT_EQ(pool.Split(10), 2.5f);
    EXPECT_EQ(PartsInChainOrder(pool), (std::vector<Part>{{0, 2}, {2, 5}, {5, 7}, {7, 10}}));
    EXPECT_EQ(IndicesInChainOrder(pool), (std::vector<int>{3, 2, 1, 0}));
}

// Parts are contiguous and cover [0, total) exactly, empty ones included.
TEST(MTJobs, SplitCoversTheRangeExactly)
{
    struct Case {
        int total, jobs;
    };
    for (Case c : {Case{3, 8}, Case{0, 3}, Case{1000, 7}, Case{1, 1}, Case{16777217, 3}}) {
        IdlePool pool;
        pool.Start(c.jobs);
        pool.Split(c.total);
        int end = 0, empty = 0;
        for (Part part : PartsInChainOrder(pool)) {
            EXPECT_EQ(part.first, end) << c.total << " over " << c.jobs;
            EXPECT_GE(part.second, part.first);
            empty += part.second == part.first;
            end = part.second;
        }
        EXPECT_EQ(end, c.total);
        if (c.total == 3 && c.jobs == 8) {
            EXPECT_EQ(empty, 5);
        }
    }
}

TEST(MTJobs, StartOnceWithOneJobPerProcessor)
{
    IdlePool pool;
    pool.Start(-1);
    int n = pool.NumThreads();
    ASSERT_EQ(pool.threadCount, n);
    std::vector<int> expected;
    for (int i = n - 1; i >= 0; --i)
        expected.push_back(i);
    EXPECT_EQ(IndicesInChainOrder(pool), expected);

    MTJobs::Job* chain = pool.chain;
    pool.Start(2);
    EXPECT_EQ(pool.chain, chain);
    EXPECT_EQ(pool.threadCount, n);
}

TEST(MTJobs, PoolWithoutJobsSplitsAndRunsNothing)
{
    IdlePool pool;
    pool.Start(0);
    EXPECT_EQ(pool.chain, nullptr);
    EXPECT_EQ(pool.Split(10), 0.0f);
    pool.Run(0, nullptr);
}

// Sums values[first, first + count) per job; every pass adds pass * item.
struct SumPool : MTJobs {
    using MTJobs::Run;
    std::vector<int64_t> values;
    std::vector<int64_t> partial;  // one slot per job index

    void Run(Job& job) override
    {
        for (int i = job.first; i < job.first + job.count; ++i)
            partial[size_t(job.index)] += job.pass * values[size_t(i)];
    }
};

TEST(MTJobs, ParallelSumEqualsSerialSum)
{
    for (int total : {100003, 3, 0}) {
        SumPool pool;
        pool.Start(8);
        for (int i = 0; i < total; ++i)
            pool.values.push_back(int64_t(i) * i % 1009);
        int64_t serial = 0;
        for (int64_t v : pool.values)
            serial += v;
        pool.partial.assign(8, 0);
        pool.Split(total);
        pool.Run(1, nullptr);
        pool.Run(2, nullptr);
        int64_t parallel = 0;
        for (int64_t p : pool.partial)
            parallel += p;
        EXPECT_EQ(parallel, 3 * serial) << total << " items";
    }
}

// Answers every poll with "stop", and records the threads it was called on.
struct StopAsking : GlimraUtils::ProgressCallback {
    std::thread::id caller = std::this_thread::get_id();
    bool calledElsewhere = false;
    int polls = 0;

    void Note() { calledElsewhere |= std::this_thread::get_id() != caller; }
    void SetTotal(int) override { Note(); }
    void SetProgress(int) override { Note(); }
    void SetText(const char*) override { Note(); }
    int GetAbort() override
    {
        Note();
        ++polls;
        return 1;
    }
    bool WantsUpdates() override { return true; }
    void Update() override { Note(); }
};

bool WaitForAbort(const MTJobs::Job& job)
{
    return threadtest::WaitUntil([&] { return job.abort != 0; });
}

// Every body runs until it is told to stop.
struct UntilAborted : MTJobs {
    using MTJobs::Run;
    std::atomic<int> sawAbort{0};
    void Run(Job& job) override { sawAbort += WaitForAbort(job); }
};

TEST(MTJobs, AbortReachesEveryRunningJob)
{
    UntilAborted pool;
    pool.Start(4);
    StopAsking callback;
    pool.Run(0, &callback);
    EXPECT_EQ(pool.sawAbort, 4);
    EXPECT_GE(callback.polls, 4);
    EXPECT_FALSE(callback.calledElsewhere);
    for (const MTJobs::Job* job = pool.chain; job != nullptr; job = job->next)
        EXPECT_EQ(job->abort, 1);
}

// The first job of the chain waits until all others have finished, then
// until it is told to stop; the others were done before their turn.
struct OneLongJob : MTJobs {
    using MTJobs::Run;
    std::atomic<int> finished{0};
    void Run(Job& job) override
    {
        if (&job != chain) {
            ++finished;
            return;
        }
        threadtest::WaitUntil([&] { return finished == threadCount - 1; });
        WaitForAbort(job);
    }
};

TEST(MTJobs, AbortSparesJobsThatHadFinished)
{
    OneLongJob pool;
    pool.Start(4);
    StopAsking callback;
    pool.Run(0, &callback);
    EXPECT_EQ(pool.chain->abort, 1);
    for (const MTJobs::Job* job = pool.chain->next; job != nullptr; job = job->next)
        EXPECT_EQ(job->abort, 0) << "job " << job->index;
}

// Destroying a pool at once after its start, before the workers may have
// reached their first wait, must still stop and join every one of them.
TEST(MTJobs, DestroyedPoolLeavesNoThreads)
{
    int before = threadtest::BaselineThreadCount();
    for (int round = 0; round < 20; ++round) {
        SumPool pool;
        pool.Start(8);
        if (round % 2 == 1) {
            pool.partial.assign(8, 0);
            pool.Split(0);
            pool.Run(0, nullptr);
        }
    }
    {
        IdlePool neverStarted;
    }
    EXPECT_TRUE(threadtest::ThreadCountFallsTo(before));
}

}  // namespace
