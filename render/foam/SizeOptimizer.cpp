/*
 * Drops particles that a larger one swallows and pulls the radii of crowded ones towards their
 * neighbours' cutting planes. Optimize builds a tree over the centres, seeds the scratch fields
 * and runs two passes over the job pool: the first only writes flags, the second reads them and
 * writes each particle's own sums. Radii and the array itself change only in Finish, after both
 * passes, so workers see fixed geometry and a cancel has no radius to restore.
 */
#include "render/foam/SizeOptimizer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/ProgressCallback.h"

using GlimraUtils::Vector;

namespace foam {

namespace {

// Overlap alone is not enough: two unit spheres 1.5 apart intersect, yet lie beyond 1.2 and do not
// count each other.
constexpr float kNeighbourReach = 1.2f;  // of the handling particle's radius
constexpr int kProgressEvery = 1000;

// Which of two overlapping particles handles their pair: the larger, and
// between equal ones the one with the lower index.
bool Handles(const PRT& p, int pi, const PRT& q, int qi)
{
    // For two different indices just one order returns true, so equal particles at one place
    // cannot swallow each other: the lower index stays.
    return q.radius < p.radius || (q.radius == p.radius && pi < qi);
}

// The disc in which handler h and other o cut each other: its squared
// radius and the distance of its plane from either centre.
struct Disc {
    float area;
    float fromHandler;
    float fromOther;
};

bool CuttingDisc(const PRT& h, const PRT& o, Disc& out)
{
    // Spheres apart or one inside the other share no disc. As h is the larger, d = 0 also ends
    // here, before the division by d.
    const float d = (h.position - o.position).Length();
    if (d > h.radius + o.radius || h.radius >= o.radius + d)
        return false;
    // With radii 2 and 1 at distance 2, x = 0.875, so the plane is 1.75 from h, the squared disc
    // radius is 0.9375 and the plane is 0.25 from o.
    const float x = (o.radiusSquared - h.radiusSquared - d * d) / (-2.0f * h.radius * d);
    const float hp = x * h.radius;
    const float a2 = h.radiusSquared - hp * hp;
    const float rest = o.radiusSquared - a2;
    out = {a2, hp, rest > 0.0f ? std::sqrt(rest) : 0.0f};
    return true;
}

// Workers may mark the same particle at once, so the plain flag is reached atomically.
std::atomic_ref<int32_t> FlagOf(PRT& p) { return std::atomic_ref<int32_t>(p.flag); }

}  // namespace

SizeOptimizer& SizeOptimizer::Shared()
{
    static SizeOptimizer pool;
    return pool;
}

bool SizeOptimizer::Optimize(iArray<PRT>& items, GlimraUtils::ProgressCallback* progress, SpinLockable& lockOwner)
{
    // One pool, one caller at a time.
    static std::mutex calls;
    std::lock_guard<std::mutex> guard(calls);
    const int n = items.Count();
    if (n == 0)
        return true;
    particles = &items;
    locker = &lockOwner;
    centres.items = &items;
    centres.Build(n, false, false, true);
    largestRadius = 0.0f;
    for (int i = 0; i < n; ++i) {
        PRT& p = items[i];
        // The particle counts as a first disc of its own, at distance radius; y / x is then a
        // weighted mean distance.
        p.scratchA = Vector(p.radiusSquared, p.radiusSquared * p.radius, p.scratchA.z);
        p.scratchB = Vector(0, 0, 0);
        p.flag = kParticleFree;
        largestRadius = std::max(largestRadius, p.radius);
    }
    if (progress)
        progress->SetTotal(2 * n);
    Start(threads);
    Split(n);
    // A cancelled first pass skips the second, whose sums need every mark in place.
    const bool done = RunPass(kMarkSwallowed, progress) && RunPass(kSumDiscs, progress);
    if (done)
        Finish(items);
    else
        for (int i = 0; i < n; ++i)
            items[i].flag = kParticleFree;
    centres.Clear();
    particles = nullptr;
    return done;
}

bool SizeOptimizer::RunPass(Pass pass, GlimraUtils::ProgressCallback* progress)
{
    MTJobs::Run(pass, progress);
    return !(progress && progress->GetAbort() != 0);
}

void SizeOptimizer::Run(Job& job)
{
    // One list per job, so workers never share it.
    iArray<int> neighbours(64, 4);
    for (int k = 0; k < job.count; ++k) {
        const int p = job.first + k;
        if (job.pass == kMarkSwallowed)
            MarkSwallowed(p, neighbours);
        else
            SumDiscs(p, neighbours);
        if (Progress(job, k))
            return;
    }
}

// Marks are only ever set, so the marks do not depend on the order.
void SizeOptimizer::MarkSwallowed(int pi, iArray<int>& neighbours)
{
    iArray<PRT>& items = *particles;
    const PRT& p = items[pi];
    centres.CollectSphere(p.position, kNeighbourReach * p.radius, neighbours);
    for (int k = 0; k < neighbours.Count(); ++k) {
        const int qi = neighbours[k];
        PRT& q = items[qi];
        if (qi == pi || !Handles(p, pi, q, qi))
            continue;
        const float d = (p.position - q.position).Length();
        // The marker may itself be swallowed; that does no harm, since whatever contains p
        // contains q too.
        if (p.radius >= q.radius + d)
            FlagOf(q).store(kParticleSwallowed, std::memory_order_relaxed);
    }
}

// Each survivor sums its own discs: those it handles and those a larger
// neighbour handles, found within the reach of the largest radius.
void SizeOptimizer::SumDiscs(int pi, iArray<int>& neighbours)
{
    iArray<PRT>& items = *particles;
    PRT& p = items[pi];
    if (FlagOf(p).load(std::memory_order_relaxed) != kParticleFree)
        return;
    // A larger neighbour's reach can exceed p's own: radius 0.1 reaches 0.12, but a unit sphere
    // 1.05 away still handles the pair.
    centres.CollectSphere(p.position, kNeighbourReach * std::max(p.radius, largestRadius), neighbours);
    // Float sums depend on their order, so the tree's order must not show in the result.
    std::sort(&neighbours[0], &neighbours[0] + neighbours.Count());
    float area = p.scratchA.x;
    float moment = p.scratchA.y;
    for (int k = 0; k < neighbours.Count(); ++k) {
        const int qi = neighbours[k];
        const PRT& q = items[qi];
        if (qi == pi || std::atomic_ref<const int32_t>(q.flag).load(std::memory_order_relaxed) != kParticleFree)
            continue;
        const bool handler = Handles(p, pi, q, qi);
        const PRT& h = handler ? p : q;
        const PRT& o = handler ? q : p;
        const float reach = kNeighbourReach * h.radius;
        if ((p.position - q.position).LengthSquared() >= reach * reach)
            continue;
        Disc disc;
        if (!CuttingDisc(h, o, disc))
            continue;
        area += disc.area;
        moment += disc.area * (handler ? disc.fromHandler : disc.fromOther);
    }
    p.scratchA.x = area;
    p.scratchA.y = moment;
}

bool SizeOptimizer::Progress(Job& job, int done)
{
    // A job of 2500 particles reports at k = 1000 and 2000, and notices an abort only there.
    if (done == 0 || done % kProgressEvery != 0)
        return false;
    locker->SpinLock(&progressLock);
    progress.fetch_add(kProgressEvery, std::memory_order_relaxed);
    SpinLockable::ReleaseSpinLock(&progressLock);
    return job.abort.load() != 0;
}

void SizeOptimizer::Finish(iArray<PRT>& items)
{
    // Going backwards keeps the indices still to be visited valid after a removal.
    for (int i = items.Count() - 1; i >= 0; --i) {
        PRT& p = items[i];
        if (p.flag == kParticleSwallowed) {
            items.Remove(i, 1, false);
            continue;
        }
        const float s = p.scratchA.x;
        const float limit = 9.0f * p.radiusSquared;
        if (s > limit) {
            // With radius 1 the limit is 9; a sum of 13.5 gives w = 0.5, and a mean distance of
            // 0.6 moves the radius to 0.8. From 18 on the mean replaces the radius.
            const float w = std::min(1.0f, (s - limit) / limit);
            const float r = p.radius + w * (p.scratchA.y / s - p.radius);
            p.radius = r;
            p.radiusSquared = r * r;
        }
        p.flag = kParticleFree;
    }
}

}  // namespace foam
