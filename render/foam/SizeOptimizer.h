#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/KDTree.h"
#include "foundation/MTJobs.h"
#include "foundation/iArray.h"
#include "render/foam/FoamRecords.h"
#include "render/foam/SpinLockable.h"

namespace GlimraUtils {
class ProgressCallback;
}

namespace foam {

// Removes the particles that lie inside a larger one and moves the radius
// of a crowded particle towards the mean distance of the planes in which
// its neighbours cut it. The result depends on the particles alone: first
// every swallowed particle is marked, then each survivor sums the discs it
// shares with the other survivors, in the order of their indices.
class SizeOptimizer : public MTJobs {
public:
    // threads: the workers of the pool, -1 for one per processor.
    explicit SizeOptimizer(int threads = -1) : threads(threads) {}

    // The pool of every foam shader, made on first use.
    static SizeOptimizer& Shared();

    // False, with every radius as it was and every flag 0, when progress
    // reported a cancel.
    bool Optimize(iArray<PRT>& particles, GlimraUtils::ProgressCallback* progress, SpinLockable& locker);

    using MTJobs::Run;
    void Run(Job& job) override;

private:
    enum Pass : int { kMarkSwallowed = 0, kSumDiscs = 1 };

    // Centres only: the neighbour search compares positions.
    class CentreTree : public iKDTree {
    public:
        GlimraUtils::Vector GetItemPoint(int index) const override { return (*items)[index].position; }
        void GetItemBox(int index, BBox& box) const override
        {
            const GlimraUtils::Vector p = (*items)[index].position;
            box = BBox(p, p);
        }
        const iArray<PRT>* items = nullptr;
    };

    bool RunPass(Pass pass, GlimraUtils::ProgressCallback* progress);
    void MarkSwallowed(int p, iArray<int>& neighbours);
    void SumDiscs(int p, iArray<int>& neighbours);
    // Reports every 1000 particles; true when the job is to stop.
    bool Progress(Job& job, int done);
    void Finish(iArray<PRT>& particles);

    int threads;
    iArray<PRT>* particles = nullptr;
    SpinLockable* locker = nullptr;
    CentreTree centres;
    float largestRadius = 0.0f;
    std::atomic<uint32_t> progressLock{0};
};

}  // namespace foam
