/*
 * Checks that an OwnCpu guard binds its thread to one processor claimed from a shared CpuClaims
 * table, and that the thread has its former affinity back once the guard is gone. TakeTogether
 * starts the threads, lets each record what it saw in its own Taken slot, and joins them before a
 * test reads the slots. Affinity and current processor are asked of the system, so Held() is
 * compared with how the thread was really bound. The last test drives the table alone.
 */
#include "solver/OwnCpu.h"

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

namespace {

cpu_set_t Affinity()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
    return set;
}

// The only processor of set, or -1 when it holds none or several.
int OnlyCpu(const cpu_set_t& set)
{
    if (CPU_COUNT(&set) != 1)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

struct Taken {
    bool held = false;
    int cpu = -1;  // the one processor the thread was bound to
    bool runsThere = false;
    bool restored = false;
};

// claimers threads, each allowed the processors of allowed, take one of
// their own from one table while all of them hold their guards.
std::vector<Taken> TakeTogether(int claimers, const cpu_set_t& allowed)
{
    CpuClaims claims;
    std::vector<Taken> taken(static_cast<size_t>(claimers));
    std::latch allHold(claimers);
    std::vector<std::thread> threads;
    for (int i = 0; i < claimers; ++i) {
        // i is copied because the loop changes it while the thread runs. The rest may be
        // references, since the threads are joined before those locals end.
        threads.emplace_back([&, i] {
            // Set before the guard is built, because this is the affinity that must be back after
            // the guard's scope.
            pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
            Taken& t = taken[size_t(i)];
            {
                const OwnCpu cpu(claims, true);
                t.held = cpu.Held();
                t.cpu = OnlyCpu(Affinity());
                t.runsThere = t.cpu >= 0 && sched_getcpu() == t.cpu;
                // No thread leaves the guard's scope until every thread has built its guard and
                // looked, so the results describe claims held at the same time.
                allHold.arrive_and_wait();
            }
            const cpu_set_t after = Affinity();
            t.restored = CPU_EQUAL(&after, &allowed);
        });
    }
    for (std::thread& t : threads)
        t.join();
    return taken;
}

TEST(OwnCpu, EachClaimerRunsOnAProcessorOfItsOwnAndGetsItsOwnBack)
{
    const cpu_set_t allowed = Affinity();
    // With no more claimers than allowed processors, each of them must get one.
    const int claimers = std::min(CPU_COUNT(&allowed), 4);
    const std::vector<Taken> taken = TakeTogether(claimers, allowed);
    std::set<int> cpus;
    for (const Taken& t : taken) {
        ASSERT_TRUE(t.held);
        EXPECT_TRUE(CPU_ISSET(t.cpu, &allowed)) << "cpu " << t.cpu;
        EXPECT_TRUE(t.runsThere) << "cpu " << t.cpu;
        EXPECT_TRUE(t.restored) << "cpu " << t.cpu;
        cpus.insert(t.cpu);
    }
    EXPECT_EQ(int(cpus.size()), claimers);
}

// Three claimers on two processors: one finds none free and is left as it
// was, bound to both.
TEST(OwnCpu, AClaimerWithoutAFreeProcessorStaysAsItWas)
{
    const cpu_set_t all = Affinity();
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "needs two processors";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    }
    const std::vector<Taken> taken = TakeTogether(3, two);
    int held = 0;
    for (const Taken& t : taken) {
        held += t.held ? 1 : 0;
        // The claimer that got nothing is still bound to both processors, for which OnlyCpu gives
        // -1.
        EXPECT_EQ(t.held, t.cpu >= 0);
        EXPECT_TRUE(t.restored);
    }
    EXPECT_EQ(held, 2);
}

TEST(OwnCpu, UnwantedLeavesTheThreadAlone)
{
    CpuClaims claims;
    const cpu_set_t before = Affinity();
    {
        const OwnCpu cpu(claims, false);
        EXPECT_FALSE(cpu.Held());
        const cpu_set_t during = Affinity();
        EXPECT_TRUE(CPU_EQUAL(&during, &before));
    }
    EXPECT_TRUE(claims.Claim(sched_getcpu()));  // nothing was claimed
}

TEST(CpuClaims, EachProcessorOnceUntilReset)
{
    CpuClaims claims;
    // Both ends of the range, and the neighbours 63 and 64, where a table of 64-bit words would
    // pass to its next word.
    for (int cpu : {0, 63, 64, CPU_SETSIZE - 1})
        EXPECT_TRUE(claims.Claim(cpu)) << cpu;
    for (int cpu : {0, 63, 64, CPU_SETSIZE - 1})
        EXPECT_FALSE(claims.Claim(cpu)) << cpu;
    EXPECT_FALSE(claims.Claim(-1));
    EXPECT_FALSE(claims.Claim(CPU_SETSIZE));
    claims.Reset();
    EXPECT_TRUE(claims.Claim(63));
}

}  // namespace
