#include "solver/stages/WavefrontSweep.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "solver/tests/StageTestGrid.h"

namespace {

using namespace stagetest;

// Marks each cell done and checks, in sweep order, the cells the pipeline
// promises are done before it: the previous cell of the row, the previous
// row and, in the previous slice, the rows y - 1 to y + 1. Only those are
// read, so a broken promise also shows as a data race.
struct OrderProbe {
    IntPoint size;
    bool forward;
    std::vector<int> visits, done, late;

    OrderProbe(const IntPoint& s, bool f)
        : size(s), forward(f), visits(size_t(s.x * s.y * s.z)), done(visits.size()), late(visits.size())
    {
    }

    void operator()(int cell)
    {
        const IntPoint p = CellFromIndex(cell, size);
        const int back = forward ? -1 : 1;
        const IntPoint upstream[] = {{p.x + back, p.y, p.z},     {p.x, p.y + back, p.z},
                                     {p.x, p.y - 1, p.z + back}, {p.x, p.y, p.z + back},
                                     {p.x, p.y + 1, p.z + back}};
        for (const IntPoint& u : upstream) {
            const bool inside = u.x >= 0 && u.y >= 0 && u.z >= 0 && u.x < size.x && u.y < size.y && u.z < size.z;
            if (inside && done[size_t(u.LinearIndex(size))] == 0)
                late[size_t(cell)] = 1;
        }
        ++visits[size_t(cell)];
        done[size_t(cell)] = 1;
    }
};

TEST(WavefrontSweep, VisitsEveryCellOnceAfterItsUpstreamCells)
{
    for (const IntPoint size :
         {IntPoint(5, 6, 7), IntPoint(3, 9, 2), IntPoint(1, 1, 12), IntPoint(4, 18, 11), IntPoint(2, 26, 50)}) {
        for (bool forward : {true, false}) {
            for (int threads : {1, 2, 4, 8}) {
                StageHost run;
                LayGrid(*run.solver, size);
                OrderProbe probe(size, forward);
                run.solver->body = [&](StageSolver& s, int t) { WavefrontSweep(s, t, forward, probe); };
                ASSERT_TRUE(run.Run(threads));
                for (size_t i = 0; i < probe.visits.size(); ++i) {
                    ASSERT_EQ(probe.visits[i], 1) << "cell " << i << ", " << threads << " threads";
                    ASSERT_EQ(probe.late[i], 0) << "cell " << i << ", " << threads << " threads";
                }
            }
        }
    }
}

// The thread on the first slice stalls long enough for the threads behind it
// to stop spinning and sleep on its counter; they must wake to its rows, or
// to the stop it raises, with nothing waiting on a clock.
struct StallingProbe {
    OrderProbe& probe;
    int stallCell;
    bool stopAfterStall;
    StageSolver& solver;

    void operator()(int cell)
    {
        if (cell == stallCell) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (stopAfterStall) {
                solver.RequestStop();
                return;
            }
        }
        probe(cell);
    }
};

TEST(WavefrontSweep, SleepingWaitersWakeToTheRowsOrTheStop)
{
    const IntPoint size(8, 8, 16);
    const int stallCell = IntPoint(0, 3, 0).LinearIndex(size);
    for (bool stop : {false, true}) {
        StageHost run;
        LayGrid(*run.solver, size);
        OrderProbe probe(size, true);
        StallingProbe stalling{probe, stallCell, stop, *run.solver};
        run.solver->body = [&](StageSolver& s, int t) { WavefrontSweep(s, t, true, stalling); };
        ASSERT_TRUE(run.Run(4)) << (stop ? "stopped" : "stalled") << " run";
        if (stop)
            continue;
        for (size_t i = 0; i < probe.visits.size(); ++i) {
            ASSERT_EQ(probe.visits[i], 1) << "cell " << i;
            ASSERT_EQ(probe.late[i], 0) << "cell " << i;
        }
    }
}

// A Gauss-Seidel exchange in the reach the pipeline allows: the six faces
// and three edge diagonals across the slices, updated in place.
void Exchange(CFluidCore& core, int cell)
{
    auto pair = [&](int a, int b) {
        CELL& p = core.cells[a];
        CELL& q = core.cells[b];
        const float dx = (p.vx - q.vx) * 0.2f;
        const float dy = (p.vy - q.vy) * 0.15f;
        p.vx -= dx;
        q.vx += dx;
        p.vy -= dy;
        q.vy += dy;
    };
    for (int side = 0; side < 6; ++side)
        pair(cell, core.Neighbour(cell, side));
    pair(cell, core.Neighbour(core.Neighbour(cell, 1), 2));
    pair(cell, core.Neighbour(core.Neighbour(cell, 4), 5));
    pair(core.Neighbour(cell, 5), core.Neighbour(cell, 3));
}

struct SweepCase {
    IntPoint size;
    int wrapMask;
};

void Seed(CFluidCore& core, const SweepCase& c)
{
    core.params.wrapMask = c.wrapMask;
    LayGrid(core, c.size);
    for (int i = 0; i < int(core.CellCount()); ++i) {
        core.cells[i].vx = Pattern(i);
        core.cells[i].vy = Pattern(i, 1);
    }
}

constexpr int kSweeps = 4;

bool SweepAll(CFluidCore& core, int thread)
{
    for (int i = 0; i < kSweeps; ++i) {
        if (WavefrontSweep(core, thread, i % 2 == 0, [&](int cell) { Exchange(core, cell); }))
            return true;
    }
    return false;
}

TEST(WavefrontSweep, SameBitsForAnyThreadCountAlsoAcrossWrappingSeams)
{
    const SweepCase cases[] = {
        {{5, 6, 7}, 0},
        {{4, 5, 9}, 0x3f},  // every axis wraps
        {{6, 3, 2}, 0x12},  // y wraps; fewer slices than threads
        {{7, 8, 6}, 0x24},  // z wraps
        {{3, 18, 12}, 0x3f},  // tall enough for 8 slices in flight
        {{3, 26, 50}, 0x3f},  // deep and tall enough for claims of several slices
    };
    for (const SweepCase& c : cases) {
        CFluidCore alone(nullptr);
        Seed(alone, c);
        ASSERT_FALSE(SweepAll(alone, -1));
        for (int threads : {1, 2, 4, 8}) {
            StageHost run;
            Seed(*run.solver, c);
            run.solver->body = [](StageSolver& s, int t) { SweepAll(s, t); };
            ASSERT_TRUE(run.Run(threads));
            for (int i = 0; i < int(alone.CellCount()); ++i) {
                ASSERT_EQ(std::memcmp(&run.solver->cells[i].vx, &alone.cells[i].vx, 2 * sizeof(float)), 0)
                    << "cell " << i << ", " << threads << " threads, wrap " << c.wrapMask;
            }
        }
    }
}

// The claims cover the slices once, in order, none deeper than the depth;
// where there is room, the first and last depth - 1 claims grow from one
// slice and shrink back to one, and only the claims between are deep.
TEST(WavefrontSweep, ClaimsTileTheSlicesGrowingFromAndShrinkingToOneSlice)
{
    struct LayoutCase {
        int slices, depth;
        bool ramps;
    };
    const LayoutCase cases[] = {{128, 6, true}, {36, 6, true},  {35, 6, false}, {50, 3, true},
                                {7, 3, false},  {12, 1, false}, {1, 4, false},  {0, 3, false}};
    for (const LayoutCase& c : cases) {
        const wavefront::ClaimLayout layout(c.slices, c.depth);
        ASSERT_EQ(layout.First(0), 0) << c.slices << " slices";
        ASSERT_EQ(layout.First(layout.Count()), c.slices) << c.slices << " slices";
        const int ramp = c.ramps ? c.depth - 1 : 0;
        for (int k = 0; k < layout.Count(); ++k) {
            const int depth = layout.First(k + 1) - layout.First(k);
            EXPECT_GE(depth, 1) << "claim " << k << " of " << c.slices << " slices";
            EXPECT_LE(depth, c.depth) << "claim " << k << " of " << c.slices << " slices";
            if (k < ramp) {
                EXPECT_EQ(depth, k + 1) << "claim " << k << " of " << c.slices << " slices";
            }
            if (layout.Count() - 1 - k < ramp) {
                EXPECT_EQ(depth, layout.Count() - k) << "claim " << k << " of " << c.slices << " slices";
            }
        }
    }
}

// On a machine with fewer free cores than simulation threads the sweeps
// after the first count of them take on no more threads than that (at least
// one), and compute the same bits.
TEST(WavefrontSweep, TakesOnNoMoreThreadsThanFreeCores)
{
    const SweepCase c{{8, 24, 32}, 0x3f};
    CFluidCore alone(nullptr);
    Seed(alone, c);
    ASSERT_FALSE(SweepAll(alone, -1));
    const CFluidCore::FreeCoreQuery queries[] = {[](int) { return -3; }, [](int) { return 1; },
                                                 [](int) { return 3; }};
    const int expectedCrews[] = {1, 1, 3};
    for (int q = 0; q < 3; ++q) {
        StageHost run;
        Seed(*run.solver, c);
        run.solver->freeCores = queries[q];
        std::atomic<uint32_t> sweepers[kSweeps] = {};
        run.solver->body = [&](StageSolver& s, int t) {
            for (int i = 0; i < kSweeps; ++i) {
                const bool stopped = WavefrontSweep(s, t, i % 2 == 0, [&](int cell) {
                    sweepers[i].fetch_or(1u << t, std::memory_order_relaxed);
                    Exchange(s, cell);
                });
                if (stopped)
                    return;
            }
        };
        ASSERT_TRUE(run.Run(8));
        for (int i = 1; i < kSweeps; ++i)
            EXPECT_LE(std::popcount(sweepers[i].load()), expectedCrews[q]) << "sweep " << i << ", query " << q;
        for (int i = 0; i < int(alone.CellCount()); ++i) {
            ASSERT_EQ(std::memcmp(&run.solver->cells[i].vx, &alone.cells[i].vx, 2 * sizeof(float)), 0)
                << "cell " << i << ", query " << q;
        }
    }
}

cpu_set_t Affinity()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    return set;
}

// Once a count has found a free core for every thread, each thread of a
// crew of several is bound, while it sweeps, to one processor that no
// other one of them uses, so none waits behind another for its processor.
// Beside competitors of equal priority the threads stay as they are. After
// the sweeps each has the processors it had before.
TEST(WavefrontSweep, AnUncontestedCrewSweepsOnProcessorsOfItsOwnAndGivesThemBack)
{
    constexpr int kThreads = 4;
    const cpu_set_t allowed = Affinity();
    if (CPU_COUNT(&allowed) < kThreads)
        GTEST_SKIP() << "needs " << kThreads << " processors";
    const CFluidCore::FreeCoreQuery queries[] = {[](int threads) { return threads; },
                                                 [](int threads) { return threads - 1; }};
    for (int q = 0; q < 2; ++q) {
        const bool uncontested = q == 0;
        StageHost run;
        LayGrid(*run.solver, IntPoint(4, 26, 50));
        run.solver->freeCores = queries[q];
        std::atomic<int> cpuOf[kThreads];
        std::atomic<bool> bound[kThreads] = {}, unbound[kThreads] = {}, restored[kThreads] = {};
        for (std::atomic<int>& cpu : cpuOf)
            cpu.store(-1);
        run.solver->body = [&](StageSolver& s, int t) {
            const cpu_set_t before = Affinity();
            auto forward = [](int i) { return i % 2 == 0; };
            // The first stage counts the free cores.
            if (WavefrontSweeps(s, t, 2, forward, [](int) {}))
                return;
            WavefrontSweeps(s, t, 4, forward, [&](int) {
                const cpu_set_t during = Affinity();
                const int cpu = sched_getcpu();
                int first = -1;
                const bool same = cpuOf[t].compare_exchange_strong(first, cpu) || first == cpu;
                const bool one = same && CPU_COUNT(&during) == 1 && CPU_ISSET(cpu, &during);
                (one ? bound : unbound)[t].store(true);
                if (CPU_EQUAL(&during, &before))
                    unbound[t].store(true);
            });
            const cpu_set_t after = Affinity();
            restored[t].store(CPU_EQUAL(&after, &before));
        };
        ASSERT_TRUE(run.Run(kThreads));
        std::set<int> cpus;
        int sweepers = 0;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_TRUE(restored[t].load()) << "thread " << t << ", query " << q;
            if (cpuOf[t].load() < 0)
                continue;
            ++sweepers;
            EXPECT_EQ(bound[t].load(), uncontested) << "thread " << t << ", query " << q;
            EXPECT_EQ(unbound[t].load(), !uncontested) << "thread " << t << ", query " << q;
            cpus.insert(cpuOf[t].load());
        }
        EXPECT_EQ(sweepers, uncontested ? kThreads : kThreads - 1) << "query " << q;
        if (uncontested) {
            EXPECT_EQ(int(cpus.size()), kThreads);
        }
    }
}

TEST(WavefrontSweep, SeamCellsComeLast)
{
    CFluidCore alone(nullptr);
    const IntPoint size(3, 4, 5);
    alone.params.wrapMask = 0x24;  // z wraps
    LayGrid(alone, size);
    std::vector<int> order;
    ASSERT_FALSE(WavefrontSweep(alone, -1, true, [&](int cell) { order.push_back(cell); }));
    ASSERT_EQ(order.size(), size_t(alone.CellCount()));
    const int seamCells = 2 * size.x * size.y;
    for (size_t i = 0; i < order.size(); ++i) {
        const int z = CellFromIndex(order[i], size).z;
        const bool seam = z == 0 || z == size.z - 1;
        EXPECT_EQ(seam, i >= order.size() - size_t(seamCells)) << "visit " << i;
    }
}

TEST(WavefrontSweep, EveryThreadReturnsAtTheStopFlag)
{
    StageHost run;
    LayGrid(*run.solver, IntPoint(6, 6, 16));
    run.solver->body = [](StageSolver& s, int t) {
        for (int i = 0; i < 100; ++i) {
            const bool stopped = WavefrontSweep(s, t, true, [&](int cell) {
                if (i == 2 && cell == 300)
                    s.RequestStop();
            });
            if (stopped)
                return;
        }
    };
    EXPECT_TRUE(run.Run(4));
}

// A stop in the middle of a stage's sweeps reaches every thread: raised in a
// slice while the rest of the crew sweeps, or on a seam, which thread 0
// sweeps while the others wait for the next sweep.
TEST(WavefrontSweep, TheWholeCrewReturnsAtAStopBetweenSweeps)
{
    const IntPoint size(4, 26, 50);
    const int sweepCells = size.x * size.y * size.z;
    for (bool onSeam : {false, true}) {
        StageHost run;
        run.solver->params.wrapMask = 0x24;  // z wraps: slices 0 and nz - 1 are seams
        LayGrid(*run.solver, size);
        std::atomic<int> visits{0};
        run.solver->body = [&](StageSolver& s, int t) {
            WavefrontSweeps(s, t, 100, [](int i) { return i % 2 == 0; }, [&](int cell) {
                const int visit = visits.fetch_add(1, std::memory_order_relaxed);
                const bool seam = CellFromIndex(cell, size).z == 0;
                if (visit > 2 * sweepCells && seam == onSeam && !s.Stopped()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the others fall asleep
                    s.RequestStop();
                }
            });
        };
        EXPECT_TRUE(run.Run(3)) << (onSeam ? "on a seam" : "in a slice");
        EXPECT_LT(visits.load(), 4 * sweepCells) << (onSeam ? "on a seam" : "in a slice");
    }
}

}  // namespace
