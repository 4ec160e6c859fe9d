#include "solver/stages/WavefrontSweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>

#include "foundation/Log.h"
#include "solver/CpuRelax.h"
#include "solver/FreeCores.h"

namespace wavefront {

namespace {

// How long a waiter spins before it sleeps (dozens of rows): by then the
// thread it waits for has most likely lost its core, and this core may be
// the one it needs. Timed, because a pause takes from tens to hundreds of
// nanoseconds here. The clock is read every few pauses.
constexpr int64_t kSpinNs = 50'000;
// A waiter on a processor of its own takes it from no thread of the crew,
// while a sleep and a wake-up there cost tens of microseconds beside
// low-priority work and up to milliseconds on an idle processor of a
// virtual machine. So it spins for longer than a scheduler tick (4 ms at
// 250 Hz), the most a thread of the crew waits to have its processor back
// from lower-priority work.
constexpr int64_t kOwnCpuSpinNs = 5'000'000;
constexpr int kPausesPerClockRead = 8;
// How often thread 0 counts the free cores again: a count costs
// microseconds (a few milliseconds when a busy machine's threads are read
// one by one), and the load of a machine changes over seconds.
constexpr int64_t kCrewCountIntervalNs = 50'000'000;
// The sweeps wait for thread 0 while it counts: a costly count comes at
// most this many of its own durations apart.
constexpr int64_t kCountCostFactor = 50;

}  // namespace

// Slices sized to nz with every counter at -2, no sleepers and none claimed.
bool ResetSlices(CFluidCore& core)
{
    const int nz = core.gridSize.z;
    if (core.sliceCount != nz || !core.slices) {
        core.slices.reset(new (std::nothrow) CFluidCore::SliceSignal[size_t(nz > 0 ? nz : 0)]);
        core.sliceCount = core.slices ? nz : 0;
        if (!core.slices && nz > 0) {
            LogPrintf("wavefront sweep: no memory for %d slice counters\n", nz);
            core.RequestStop();
            return false;
        }
    }
    core.sliceClaims.Reset();
    for (int z = 0; z < nz; ++z) {
        core.slices[z].rowsDone.store(-kRowLead, std::memory_order_relaxed);
        core.slices[z].sleepers.store(0, std::memory_order_relaxed);
    }
    return true;
}

namespace {

// Six slices to a claim share a sixth as many rows with other threads as
// one does, and wait a sixth as often (the claims at a sweep's ends are
// shorter; see ClaimLayout); fewer when the grid has too few slices or rows
// to keep every thread of the crew busy. A thread alone sweeps one slice at
// a time, the order its caches follow best.
int SlicesPerClaimFor(const CFluidCore& core, int crew)
{
    constexpr int kMostSlicesPerClaim = 6;
    if (crew <= 1)
        return 1;
    const int bySlices = core.gridSize.z / (2 * crew), byRows = core.gridSize.y / (kRowLead * crew);
    return std::clamp(std::min(bySlices, byRows), 1, kMostSlicesPerClaim);
}

// Threads that can sweep at the same time with claims of depth slices: a
// claim starts about depth * depth rows after the one before it.
int ClaimsInFlight(const CFluidCore& core, int depth)
{
    const int claims = (core.gridSize.z + depth - 1) / depth;
    return std::max(1, std::min(claims, (core.gridSize.y + kRowLead * depth - 1) / (kRowLead * depth)));
}

int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Thread 0 right after the opening barrier, when every simulation thread is
// running: the crew for the sweeps to come, at most every interval. A crew
// too large for the free cores is many times slower than one too small, so
// it shrinks at once and grows by one thread per count.
void CountCrew(CFluidCore& core)
{
    CFluidCore::SweepCrew& crew = core.sweepCrew;
    const int64_t now = SteadyNanoseconds();
    if (crew.next > 0 && now < crew.nextCountNs)
        return;
    const int threads = core.ThreadCount();
    const int found = core.freeCores(threads);
    const int free = std::clamp(found, 1, threads);
    crew.next = crew.next > 0 ? std::min(free, crew.next + 1) : free;
    // A count at the floor of two says nothing of competitors.
    crew.uncontested = found >= threads && found > 2;
    const int64_t counted = SteadyNanoseconds();
    crew.nextCountNs = counted + std::max(kCrewCountIntervalNs, kCountCostFactor * (counted - now));
}

// Pauses until done() holds or spinNs have passed; whether it holds.
template <typename Done>
bool SpinUntil(int64_t spinNs, Done done)
{
    const int64_t end = SteadyNanoseconds() + spinNs;
    for (int spins = 1; !done(); ++spins) {
        CpuRelax();
        if (spins % kPausesPerClockRead == 0 && SteadyNanoseconds() >= end)
            return done();
    }
    return true;
}

}  // namespace

bool Begin(CFluidCore& core, Member& member)
{
    const int thread = member.thread;
    if (thread <= 0) {
        core.sweepCrew.arrivals = core.crewArrivals.Load();
        core.sweepCrew.ownCpus = core.sweepCrew.uncontested;
        core.sweepCrew.cpus.Reset();
        const int counted = core.sweepCrew.next > 0 ? core.sweepCrew.next : core.ThreadCount();
        const int depth = SlicesPerClaimFor(core, counted);
        core.sweepCrew.slicesPerClaim = depth;
        core.sweepCrew.threads = std::min(counted, ClaimsInFlight(core, depth));
    }
    if (StageBarrier(core, thread))
        return true;
    member.crewArrivals = core.sweepCrew.arrivals;
    if (thread == 0)
        CountCrew(core);
    return false;
}

// A crew of one, or a lone caller, needs no meeting. The crew's last
// threads usually arrive within microseconds, so a waiter spins as long as
// on a slice before it sleeps.
bool CrewBarrier(CFluidCore& core, Member& member)
{
    const int crew = core.sweepCrew.threads;
    if (member.thread < 0 || crew <= 1)
        return core.Stopped();
    member.crewArrivals += uint32_t(crew);
    core.crewArrivals.Increment();
    const uint32_t all = member.crewArrivals;
    auto met = [&](uint32_t seen) { return int32_t(seen - all) >= 0 || core.Stopped(); };
    if (!SpinUntil(member.spinNs, [&] { return met(core.crewArrivals.Load()); }))
        core.crewArrivals.WaitUntil(met);
    return core.Stopped();
}

void LeaveCrew(CFluidCore& core) { core.crewArrivals.Increment(); }

int SlicesPerClaim(const CFluidCore& core) { return core.sweepCrew.slicesPerClaim; }

// Without room for both ramps and a deep claim between them, every claim
// is depth slices deep.
ClaimLayout::ClaimLayout(int slices, int depth)
    : slices_(std::max(slices, 0)),
      ramp_(std::max(depth - 1, 0)),
      rampSlices_(ramp_ * (ramp_ + 1) / 2)
{
    if (slices_ < 2 * rampSlices_ + depth)
        ramp_ = rampSlices_ = 0;
    const int middle = slices_ - 2 * rampSlices_;
    middleClaims_ = (middle + depth - 1) / std::max(depth, 1);
}

int ClaimLayout::First(int c) const
{
    if (c <= ramp_)
        return c * (c + 1) / 2;
    const int middle = c - ramp_;
    if (middle <= middleClaims_)
        return rampSlices_ + int(int64_t(middle) * (slices_ - 2 * rampSlices_) / middleClaims_);
    const int after = Count() - c;
    return slices_ - after * (after + 1) / 2;
}

bool TakesPart(const CFluidCore& core, int thread)
{
    return thread < core.sweepCrew.threads;
}

// Beside competitors of equal priority a thread is better left to the
// kernel, which moves them or it apart, and a spinning waiter only burns
// the share of its processor that the thread it waits for needs.
bool KeepsOwnCpu(const CFluidCore& core, int thread)
{
    return thread >= 0 && core.sweepCrew.threads > 1 && core.sweepCrew.ownCpus;
}

void SetSpin(Member& member, bool ownCpu)
{
    member.spinNs = ownCpu ? kOwnCpuSpinNs : kSpinNs;
}

// A sleeper counts itself before it looks at the counter for the last time,
// and the publisher stores the counter before it looks for sleepers; both
// sequentially consistent, so either the sleeper sees the new count or the
// publisher sees the sleeper and wakes it.
bool WaitForRows(CFluidCore& core, const Member& member, int slice, int rows)
{
    CFluidCore::SliceSignal& signal = core.slices[slice];
    int32_t seen = signal.rowsDone.load(std::memory_order_acquire);
    if (seen < rows)
        SpinUntil(member.spinNs, [&] { return (seen = signal.rowsDone.load(std::memory_order_acquire)) >= rows; });
    while (seen < rows && !core.Stopped()) {
        signal.sleepers.fetch_add(1);
        signal.rowsDone.wait(seen);
        signal.sleepers.fetch_sub(1, std::memory_order_relaxed);
        seen = signal.rowsDone.load(std::memory_order_acquire);
    }
    return core.Stopped();
}

namespace {

void Publish(CFluidCore::SliceSignal& signal, int32_t rowsDone)
{
    signal.rowsDone.store(rowsDone);
    if (signal.sleepers.load() > 0)
        signal.rowsDone.notify_all();
}

}  // namespace

void FinishRow(CFluidCore& core, int slice, int row)
{
    Publish(core.slices[slice], row + 1 - kRowLead);
}

void FinishSlice(CFluidCore& core, int slice)
{
    Publish(core.slices[slice], core.gridSize.y);
}

bool OnSeam(const CFluidCore& core, int y, int z)
{
    const IntPoint& n = core.gridSize;
    const bool ySeam = n.y > 1 && AxisWraps(core, 1) && (y == 0 || y == n.y - 1);
    const bool zSeam = n.z > 1 && AxisWraps(core, 2) && (z == 0 || z == n.z - 1);
    return ySeam || zSeam;
}

bool HasSeams(const CFluidCore& core)
{
    return (core.gridSize.y > 1 && AxisWraps(core, 1)) || (core.gridSize.z > 1 && AxisWraps(core, 2));
}

}  // namespace wavefront

int CFluidCore::SystemFreeCores(int simulationThreads)
{
    return FreeCores(simulationThreads, "/proc");
}
