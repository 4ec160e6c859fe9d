/*
 * Simulates liquid droplets. Advect flies them under gravity and drag, lets them trade momentum
 * with the cells and relaxes sticky contacts; Update births, splits, submerges and removes them.
 * The threads go through both together, with barriers between the phases: thread 0 prepares and
 * merges the shared lists, and new records wait in per-thread lists until AppendInThreadOrder adds
 * them. Births, splits and foam conversions seed their random streams from an index and the cycle,
 * not from the thread. Removal runs last, on thread 0, because it moves records and changes cells.
 */
#include "solver/particles/Splashes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/Random.h"
#include "solver/LiquidDensity.h"
#include "solver/particles/Foam.h"

using GlimraUtils::Vector;

namespace {

constexpr float kStickyOn = 0.001f;
constexpr float kSplitOn = 1e-6f;
constexpr float kEffectOn = 1e-6f;
constexpr float kBirthsOn = 1e-6f;
constexpr float kShearOn = 1e-6f;
constexpr float kShearBase = 10000.0f;
constexpr int kShearSource = 6;
// Room the lists of the index map start with.
constexpr int kMapListRoom = 100000;

float Length(const Vector& v) { return std::sqrt(Dot(v, v)); }

// Air drag toward the carrier velocity o of a splash moving at o + w: the
// smaller the droplet, the harder it is braked; one of size 0 simply rides
// the carrier.
Vector Drag(const Vector& o, const Vector& w, float h, float size)
{
    if (!(size > 0.0f))
        return o;
    // Dividing by a factor of at least 1 shrinks w without ever turning it round, however long the
    // step. Speed 1 with h = 0.01 and size 0.1 gives the factor 1.1.
    return o + w / (Length(w) * h / size + 1.0f);
}

// The frame fields hold the differences of T that Update writes in its first loop, so this is
// meaningful only after the barrier that follows that loop.
Vector Gradient(const CFluidCore::CELL& c) { return Vector(c.frameVx, c.frameVy, c.frameVz); }

}  // namespace

CFluidCore::Splashes::P CFluidCore::Splashes::Blank() const
{
    P p;
    std::memset(&p, 0, sizeof p);
    p.flags = kMoved;
    return p;
}

void CFluidCore::Splashes::Resize(int count)
{
    const P blank = Blank();
    particles.SetCount(count, &blank);
}

float CFluidCore::Splashes::DrawSize(uint32_t& random) const
{
    const SolverParams& s = core.params;
    return FoamBase::DrawSize(random, s.splashSize, s.splashSizeVariation, s.splashSizeDistribution,
                              s.splashShrinkFactor);
}

int CFluidCore::Splashes::AddParticle(const Vector& position, uint32_t* random, float)
{
    // Without a caller's stream the size is drawn from state 0 on each call.
    uint32_t fixed = 0;
    return AppendBorn(particles, Blank(), position, DrawSize(random != nullptr ? *random : fixed));
}

void CFluidCore::Splashes::ApplyDisplacement(int index, const float displacement[3])
{
    Move(Mapped(index), displacement);
}

void CFluidCore::Splashes::Move(int index, const float displacement[3])
{
    P& p = particles[index];
    if (!Finite(p.position)) {
        p.flags |= kDead;
        return;
    }
    Vector d = At(displacement);
    const float timeout = core.params.splashTimeout;
    // With a timeout of practically zero the trace may not enter from outside, so a splash that
    // starts outside the grid is rejected instead of being followed.
    const int r = core.TraceParticle(p, d, timeout < 1e-12f);
    if ((r & 0xff) != kTraceFree)
        p.flags |= kDead;
    else if (r == kTraceOutside && Now() - p.birthTime > timeout)
        p.flags |= kDead;
}

// --- Advect ---

void CFluidCore::Splashes::Advect(int thread)
{
    const SolverParams& s = core.params;
    // A call without a team passes a negative thread; it works on everything but still needs a
    // valid slot in the per-thread lists.
    const int t = std::max(thread, 0);
    const int threads = std::max(core.ThreadCount(), 1);
    if (thread <= 0) {
        // A run stopped inside a relaxation left its map behind.
        indexMap.SetCount(0);
        mapLists.resize(size_t(threads));
        byCellStart.assign(size_t(threads) + 1, 0);
    }
    const CellRange own = core.ThreadCells(thread);
    for (int i = own.first; i < own.first + own.count; ++i)
        core.cells[i].volume = 0.0f;
    if (core.BarrierAndTestStop())
        return;

    const float h = 0.000375f * s.airFriction * core.dt;
    const bool exchange = s.affectLiquid > kEffectOn && h != 0.0f;
    if (exchange) {
        // Splashes trade momentum with the cell they are in: the splashes of
        // one cell in index order on one thread, so that the cell ends as it
        // would on one thread whatever the count.
        if (thread <= 0)
            GroupByCell(threads);
        if (core.BarrierAndTestStop())
            return;
        for (int k = byCellStart[size_t(t)]; k < byCellStart[size_t(t) + 1]; ++k)
            Fly(byCell[size_t(k)].second);
    } else {
        const Range range = ThreadRange(thread, particles.Count());
        for (int i = range.first; i < range.first + range.count; ++i)
            Fly(i);
    }
    // Reset before the barrier, so that no thread can wait for its turn in BuildIndexMap on a
    // value left from the step before.
    if (thread <= 0)
        mergeTurn.store(0, std::memory_order_release);
    if (core.BarrierAndTestStop())
        return;

    if (!(s.splashStickiness > kStickyOn))
        return;
    // Stickiness 0.5 with dt = 0.04 gives 20 iterations.
    const int iterations = int(std::lround(s.splashStickiness * 1000.0f * core.dt));
    int total = particles.Count();
    Range range = ThreadRange(thread, total);
    if (s.splashSplitRate > kSplitOn) {
        BuildIndexMap(t, range.first, range.count);
        if (core.BarrierAndTestStop())
            return;
        // The count is final only past the barrier, when each thread has appended its part. From
        // here on the ranges count entries of the map, not particles.
        total = indexMap.Count();
        range = ThreadRange(thread, total);
        if (core.BarrierAndTestStop())
            return;
        // Nothing large enough to relax; the small ones moved already.
        if (total == 0)
            return;
    }
    RelaxContacts(thread, iterations, range.first, range.count, total);
    if (core.Stopped() || indexMap.Count() == 0)
        return;
    if (core.BarrierAndTestStop())
        return;
    // Cleared only past the barrier, because the test above reads the count on every thread.
    // Clearing it sooner could send some threads home while the others wait.
    if (thread <= 0)
        indexMap.SetCount(0);
    core.BarrierAndTestStop();
}

// Lists the splashes in flight as pairs of cell and index and cuts the sorted list into one
// stretch a thread, never inside a cell's group. Two threads on one cell would both write its
// velocity in Fly.
void CFluidCore::Splashes::GroupByCell(int threads)
{
    byCell.clear();
    for (int i = 0; i < particles.Count(); ++i) {
        const P& p = particles[i];
        if (!(p.submersion < 0.5f))
            continue;
        // Negative keys cannot meet a cell index: splash 4 gets -5.
        int key = -1 - i;  // without a cell a splash is a group of its own
        if (Finite(p.position)) {
            const IntPoint c = IntPoint::FromVectorRounded(At(p.position));
            if (const CELL* cell = core.CellAt(c.x, c.y, c.z))
                key = int(cell - core.cells);
        }
        byCell.emplace_back(key, i);
    }
    // Pairs sort by cell first and then by index, which gives the index order within a cell.
    std::sort(byCell.begin(), byCell.end());
    const int n = int(byCell.size());
    byCellStart.assign(size_t(threads) + 1, n);
    for (int k = 0; k < threads; ++k) {
        int first = ThreadRange(k, n).first;
        if (k == 0)
            first = 0;
        // Moves the cut to the end of a group. With keys 3 3 7 7 7 9 on two threads the cut at 3
        // moves to 5, so the first thread takes five splashes and the second one.
        while (first > 0 && first < n && byCell[size_t(first)].first == byCell[size_t(first) - 1].first)
            ++first;
        // Keeps the starts from running backward, so a thread whose share was swallowed by a large
        // group gets an empty stretch.
        byCellStart[size_t(k)] = std::max(first, k > 0 ? byCellStart[size_t(k) - 1] : 0);
    }
}

// Updates the velocity of one splash and, unless the relaxation will do it, moves it. Velocities
// are in cells per unit of time, hence the division of gravity by the cell size. Splashes at least
// half submerged are left alone.
void CFluidCore::Splashes::Fly(int index)
{
    const SolverParams& s = core.params;
    P& p = particles[index];
    if (!(p.submersion < 0.5f))
        return;
    if (!Finite(p.position)) {
        p.flags |= kDead;
        return;
    }
    const float dt = core.dt;
    const float h = 0.000375f * s.airFriction * dt;
    Vector v = At(p.velocity);
    if (core.runFlags.Test(RunFlag::kGravity))
        v += Vector(s.gravity[0], s.gravity[1], s.gravity[2]) * (dt / s.cellSize);
    if (h != 0.0f) {
        const Vector here = At(p.position);
        const Vector container = core.featureFlags.Test(FeatureFlag::kContainerMotion)
                                     ? core.containerMotion.PointTransform(here)
                                     : Vector(0.0f, 0.0f, 0.0f);
        bool exchanged = false;
        Vector o(0.0f, 0.0f, 0.0f);
        if (s.affectLiquid > kEffectOn) {
            const IntPoint c = IntPoint::FromVectorRounded(here);
            if (CELL* cell = core.CellAt(c.x, c.y, c.z)) {
                // The cell and the splash share their momentum, the splash
                // weighing as much liquid as it holds.
                const float f = 4.0f * p.size * p.size * p.size * LiquidDensity(s) * s.affectLiquid;
                const Vector cv(cell->vx, cell->vy, cell->vz);
                // The common velocity after a full exchange, with f the splash's weight relative
                // to the cell's. A cell at 0 and a splash at 3 with f = 0.5 give 1.
                const Vector carrier = (cv + v * f) / (f + 1.0f);
                const Vector dragged = Drag(carrier, v - carrier, h, p.size);
                // What the splash gains the cell loses, weighted by f, so their joint momentum
                // stays the same.
                const Vector given = (dragged - v) * f;
                cell->vx -= given.x;
                cell->vy -= given.y;
                cell->vz -= given.z;
                v = dragged;
                exchanged = true;
            } else {
                o = container;
            }
        } else if (!core.SampleVelocity(p, o)) {
            o = container;
        }
        if (!exchanged)
            v = Drag(o, v - o, h, p.size);
    }
    Store(p.velocity, v);
    // With stickiness the relaxation moves the splashes, but with splitting
    // only those it covers; the small ones outside its map move here.
    const bool sticky = s.splashStickiness > kStickyOn;
    // The same limit as in BuildIndexMap. If the two differed, a splash could be moved both here
    // and by the relaxation, or by neither.
    const bool mapped = s.splashSplitRate > kSplitOn && p.size > 0.9f * s.splashSize;
    if (!sticky || (s.splashSplitRate > kSplitOn && !mapped)) {
        float d[3];
        Store(d, v * dt);
        Move(index, d);
    }
}

void CFluidCore::Splashes::BuildIndexMap(int thread, int first, int count)
{
    const float large = 0.9f * core.params.splashSize;
    std::vector<int>& mine = mapLists[size_t(thread)];
    mine.clear();
    mine.reserve(size_t(std::min(count, kMapListRoom)));
    for (int i = first; i < first + count; ++i)
        if (particles[i].size > large)
            mine.push_back(i);
    // In thread order, which is index order. A stopped run must not leave a
    // thread waiting for a turn that never comes.
    if (!AwaitTurn(mergeTurn, thread))
        return;
    for (int i : mine)
        indexMap.Append(i);
    // The release store publishes the appends together with the turn, so the next thread finds the
    // map complete up to its own part.
    mergeTurn.store(thread + 1, std::memory_order_release);
}

// --- Update ---

void CFluidCore::Splashes::Update(int thread)
{
    const SolverParams& s = core.params;
    const int threads = std::max(core.ThreadCount(), 1);
    if (thread <= 0) {
        indexMap.SetCount(0);
        // Sized before the first barrier; the other threads use their slots only after it.
        pending.resize(size_t(threads));
        liquidChanges.resize(size_t(threads));
    }
    const CellRange own = core.ThreadCells(thread);
    for (int i = own.first; i < own.first + own.count; ++i) {
        CELL& c = core.cells[i];
        float g[3];
        // Differences across two cells, not halved: T of 0.2 below and 0.8 above gives 0.6. frameT
        // is the squared length of the three.
        for (int a = 0; a < 3; ++a)
            g[a] = core.cells[core.Neighbour(i, a + 3)].T - core.cells[core.Neighbour(i, a)].T;
        c.frameVx = g[0];
        c.frameVy = g[1];
        c.frameVz = g[2];
        c.frameT = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
        c.volume = 0.0f;
    }
    if (core.BarrierAndTestStop())
        return;

    if (s.splashBirth > kBirthsOn) {
        Births(thread);
        if (core.BarrierAndTestStop())
            return;
        // The birth loop read the liquid as it was before it; each thread's
        // own cells take their losses now.
        for (const auto& [cell, liquid] : liquidChanges[size_t(std::max(thread, 0))])
            core.cells[cell].T = liquid;
        if (!AppendInThreadOrder(thread, pending))
            return;
    }
    if (s.splashSplitRate > 0.0f) {
        // The births were appended already, so splashes born in this step can split in it as well.
        Split(thread);
        if (core.BarrierAndTestStop())
            return;
        if (!AppendInThreadOrder(thread, pending))
            return;
    }
    Submerge(thread);
    if (core.BarrierAndTestStop())
        return;
    // Filling gaps and returning volume touch records and cells of every thread's share, so one
    // thread does it while the barrier below holds the rest.
    if (thread <= 0)
        RemoveDead();
    core.BarrierAndTestStop();
}

// Only thread 0 touches the array, and the barrier keeps the others from reading it while its
// storage may move. False means the run was stopped.
bool CFluidCore::Splashes::AppendInThreadOrder(int thread, std::vector<std::vector<P>>& lists)
{
    if (thread <= 0)
        AppendNumbered(lists, particles);
    return !core.BarrierAndTestStop();
}

void CFluidCore::Splashes::Births(int thread)
{
    const int t = std::max(thread, 0);
    std::vector<P>& out = pending[size_t(t)];
    std::vector<std::pair<int, float>>& changes = liquidChanges[size_t(t)];
    out.clear();
    changes.clear();
    // Cells on a border that does not wrap have no full neighbourhood.
    const uint16_t closedBorders = uint16_t(CELL::kBorderBits & ~uint32_t(core.params.wrapMask));
    const CellRange own = core.ThreadCells(thread);
    for (int i = own.first; i < own.first + own.count; ++i) {
        const CELL& c = core.cells[i];
        if (c.IsSolid() || (c.neighbours & closedBorders) != 0)
            continue;
        float liquid = c.T;
        BirthsOfCell(i, liquid, out);
        // Neighbouring cells still read this T, so the loss is only noted here and applied by
        // Update past the barrier.
        if (liquid != c.T)
            changes.emplace_back(i, liquid);
        if (core.Stopped())
            return;
    }
}

// Finds up to seven birth sources, then draws the births of each. A cell with all sides open can
// have one toward each neighbour less than half full; a cell with a closed side can have a single
// one, from shear against a wall. liquid is lowered by what the births take, and the number born
// is returned.
int CFluidCore::Splashes::BirthsOfCell(int i, float& liquid, std::vector<P>& out)
{
    const SolverParams& s = core.params;
    const CELL& c = core.cells[i];
    const float L = c.T;
    float strength[7] = {};
    float offset[7] = {};
    bool source[7] = {};

    if ((c.neighbours & CELL::kOpenBits) == CELL::kOpenBits) {
        if (L >= 0.5f) {
            for (int k = 0; k < 6; ++k) {
                const CELL& n = core.cells[core.Neighbour(i, k)];
                const float b = n.T;
                if (!(b < 0.5f) || !(n.frameT > 0.0f))
                    continue;
                const int a = k % 3;
                // Cosine between the neighbour's gradient and the direction back to this cell, so
                // a surface that faces away from the cell is passed over.
                const float cn = Gradient(n)[a] / std::sqrt(n.frameT) * (k >= 3 ? -1.0f : 1.0f);
                if (!(cn >= 0.0f))
                    continue;
                // How far toward the neighbour T falls to 0.5: with L = 0.9 and b = 0.1 it is 0.4
                // / 0.8 = 0.5 of a cell.
                const float d = (L - 0.5f) / (L - b);
                if (!(d >= 0.0f && d <= 1.0f))
                    continue;
                // Bending of the surface along the two other axes. On a crest T rises from the low
                // side and falls to the high side, so gl = 0.4 and gh = -0.2 add 0.3; a hollow
                // makes K negative.
                float K = 0.0f;
                for (int axis = 0; axis < 3; ++axis) {
                    if (axis == a)
                        continue;
                    const CELL& lo = core.cells[core.Neighbour(i, axis)];
                    const CELL& hi = core.cells[core.Neighbour(i, axis + 3)];
                    const float gl = Gradient(lo)[axis];
                    const float gh = Gradient(hi)[axis];
                    const float gc = Gradient(c)[axis];
                    // The central difference is used only if both neighbours have a steeper
                    // gradient than the cell; otherwise the steeper of the two sides alone counts.
                    if (lo.frameT > c.frameT && hi.frameT > c.frameT)
                        K += (gl - gh) * 0.5f;
                    else if (lo.frameT > hi.frameT)
                        K += gl - gc;
                    else
                        K += gc - gh;
                }
                source[k] = true;
                strength[k] = 0.5f * cn * K;
                offset[k] = d;
            }
        }
    } else if (shearBirthStrength > kShearOn && L > 0.1f && L < 0.9f && c.frameT > 0.0f) {
        const Vector n = Gradient(c) / std::sqrt(c.frameT);
        for (int side = 0; side < 6; ++side) {
            const int j = core.Neighbour(i, side);
            if (j == i || !core.cells[j].IsSolid())
                continue;
            const CELL& wall = core.cells[j];
            const Vector r(c.vx - wall.vx, c.vy - wall.vy, c.vz - wall.vz);
            // The part of the relative velocity that runs along the liquid surface. A G of 15000
            // gives strength 0.5, and one of 10000 or less gives no source.
            const Vector q = r - n * Dot(r, n);
            const float G = shearBirthStrength * 1000000.0f * Length(q) * s.cellSize * s.cellSize;
            if (G > kShearBase) {
                source[kShearSource] = true;
                strength[kShearSource] = (G - kShearBase) / kShearBase;
                offset[kShearSource] = -1.0f;
            }
            // The first solid side decides, even when its shear was too weak.
            break;
        }
    }

    const IntPoint size = core.gridSize;
    // Undoes the linear index, in which x runs fastest: in a grid of 10 by 10 by 10, cell 234 is
    // at (4, 3, 2).
    const Vector cellAt(float(i % size.x), float((i / size.x) % size.y), float(i / (size.x * size.y)));
    const Vector v(c.vx, c.vy, c.vz);
    const float dt = core.dt;
    const float threshold = s.splashBirthThreshold;
    // One stream per cell and step, whichever thread visits it.
    uint32_t state;
    SeedFromIndex(state, uint32_t(i) + uint32_t(core.state.cycle) * 2654435761u);
    int born = 0;
    for (int k = 0; k < 7; ++k) {
        if (!source[k])
            continue;
        Vector u = Gradient(c);
        if (k < kShearSource)
            u += Gradient(core.cells[core.Neighbour(i, k)]);
        const float ul = Length(u);
        if (!(ul > 0.0f))
            continue;
        u = u / ul;
        float st = strength[k];
        if (!(st > threshold))
            continue;
        // The threshold is tested on the full strength and taken off the capped one: 1.5 with
        // threshold 0.2 leaves 0.8.
        st = std::min(st, 1.0f) - threshold;
        const int count = PoissonRandom(state, st * s.splashBirth, Length(v * dt));
        for (int b = 0; b < count; ++b) {
            Vector p;
            RandomInUnitBall(state, p);
            // Flattens the random point onto the plane across u, so the births spread along the
            // surface. The offset then shifts them to where T crosses 0.5 or, for shear, a whole
            // cell toward less liquid.
            p = p - u * Dot(p, u);
            if (k < kShearSource)
                p[k % 3] += k < 3 ? -offset[k] : offset[k];
            else
                p += u * offset[k];
            const float r1 = float(RandomUniform(state));
            // A random part of the step's travel spreads the births along the path instead of
            // bunching them at the cell.
            const Vector position = cellAt + p + v * (r1 * dt);
            const float r2 = float(RandomUniform(state));
            P splash = Blank();
            Store(splash.position, position);
            WrapPeriodic(splash.position);
            splash.birthTime = Now();
            splash.size = DrawSize(state);
            Store(splash.velocity, v * (s.splashVelocityMultiplier * r2));
            out.push_back(splash);
            ++born;
            if (s.affectLiquid > 1e-12f) {
                // The same volume that ReturnVolume puts back: size 0.5 with affectLiquid 1 takes
                // 0.5.
                liquid -= 4.0f * splash.size * splash.size * splash.size * s.affectLiquid;
                if (liquid < 0.0f) {
                    liquid = 0.0f;
                    break;
                }
            }
        }
    }
    return born;
}

void CFluidCore::Splashes::Split(int thread)
{
    const SolverParams& s = core.params;
    std::vector<P>& children = pending[size_t(std::max(thread, 0))];
    children.clear();
    const float X = std::min(1.0f, 0.01f * s.splashSplitRate);
    // Turns the share X into one per cell that compounds back to X over cellsPerUnit cells: X =
    // 0.19 over 2 cells gives 0.1, since 0.9 * 0.9 = 0.81.
    const float f = 1.0f - std::pow(1.0f - X, 1.0f / s.cellsPerUnit);
    const float dt = core.dt;
    const Range range = ThreadRange(thread, particles.Count());
    for (int i = range.first; i < range.first + range.count; ++i) {
        if (!(particles[i].size >= s.splashSize) || (particles[i].flags & kDead) || !Finite(particles[i].position))
            continue;
        // One stream per parent, whichever thread splits it.
        uint32_t state;
        SeedFromIndex(state, uint32_t(i) * 7919u + uint32_t(core.state.cycle) * 104729u + 0x5bd1e995u);
        const Vector pv = At(particles[i].velocity);
        const float parentSize = particles[i].size;
        float V = parentSize * parentSize * parentSize;
        // The volume to shed grows with the distance flown in this step, counted in cells.
        const float budget = V * f * Length(pv * dt);
        if (!std::isfinite(V) || !std::isfinite(budget))
            continue;
        float given = 0.0f;
        int made = 0;
        // Compared before a child is drawn, so the last child may overshoot the budget; the test
        // of c3 against V is the hard limit.
        while (given <= budget && made < kMaxChildren) {
            float c;
            // About one child in a thousand is drawn from a tenth up to the whole of the parent's
            // size. The rest lie between 0.01 and 0.51 of splashSize, most often near 0.26, as the
            // sum of two uniform numbers peaks in the middle.
            if (RandomUniform(state) < 0.001)
                c = (0.9f * float(RandomUniform(state)) + 0.1f) * parentSize;
            else
                c = ((float(RandomUniform(state)) + float(RandomUniform(state))) * 0.25f + 0.01f) * s.splashSize;
            // A child of size 0 gives nothing away: the loop would never end.
            if (!(c > 0.0f))
                break;
            const float c3 = c * c * c;
            if (c3 > V)
                break;
            V -= c3;
            given += c3;
            ++made;
            const float r3 = float(RandomUniform(state));
            Vector e;
            RandomInUnitBall(state, e);
            const float el = Length(e);
            e = el > 0.0f ? e / el : Vector(0.0f, 0.0f, 1.0f);
            P child = Blank();
            Store(child.position, At(particles[i].position) + pv * (r3 * dt));
            child.birthTime = Now();
            child.size = c;
            Store(child.velocity, pv + e * (0.15f * Length(pv)));
            // Kept in the thread's own list, because an append here could move the array under the
            // other threads.
            children.push_back(child);
        }
        // The parent keeps the volume left over: size 1 that lost a child of 0.5 has 0.875 and
        // shrinks to about 0.956.
        if (made > 0)
            particles[i].size = std::pow(std::max(V, 0.0f), 0.333333f);
        if (core.Stopped())
            return;
    }
}

void CFluidCore::Splashes::Submerge(int thread)
{
    const SolverParams& s = core.params;
    const Vector up = Foam::Up(s);
    const Range range = ThreadRange(thread, particles.Count());
    for (int i = range.first; i < range.first + range.count; ++i) {
        P& p = particles[i];
        // The age test spares splashes born in this step, whose birth time equals the current
        // time.
        if (MeasureSubmersion(p, up) && p.submersion > 0.5f && Now() - p.birthTime > 0.0f)
            p.flags |= kDead;
    }
}

void CFluidCore::Splashes::RemoveDead()
{
    const SolverParams& s = core.params;
    Foam* foam = nullptr;
    if (s.splashToFoam > 1e-12f) {
        IFluidCore::IParticleSystem* found = core.FindParticleSystem("Foam", false);
        // A system of another type may bear the name, so the type is checked before the cast.
        // Without foam the splashes are simply removed.
        if (found != nullptr && found->GetType() == kFoam)
            foam = static_cast<Foam*>(found);
    }
    // Counts the survivors too, so each splash turned to foam in this pass gets a seed of its own.
    int examined = 0;
    for (int k = particles.Count() - 1; k >= 0; --k, ++examined) {
        const P& p = particles[k];
        const bool finite = Finite(p.position);
        if ((p.flags & kDead) == 0 && finite)
            continue;
        // p refers to slot k, so its volume and foam have to be taken before the last record is
        // copied over it. A non-finite position has no cell to receive either.
        if (finite) {
            if (s.affectLiquid > kEffectOn)
                ReturnVolume(p);
            if (foam != nullptr && p.submersion > 0.5f && Now() - p.birthTime > s.foamOfSplashMinAge)
                ConvertToFoam(p, examined, *foam);
        }
        const int last = particles.Count() - 1;
        particles[k] = particles[last];
        particles.SetCount(last);
    }
}

void CFluidCore::Splashes::ReturnVolume(const P& p)
{
    // Rounded to the nearest cell centre, across a periodic face to the
    // other side. Compared before the conversion: a splash outside the grid
    // otherwise has no cell to give its volume to.
    const IntPoint size = core.gridSize;
    const int extent[3] = {size.x, size.y, size.z};
    float q[3] = {p.position[0] + 0.5f, p.position[1] + 0.5f, p.position[2] + 0.5f};
    WrapPeriodic(q);
    int at[3];
    for (int a = 0; a < 3; ++a) {
        if (!(q[a] >= 0.0f && q[a] < float(extent[a])))
            return;
        at[a] = std::min(int(q[a]), extent[a] - 1);
    }
    CELL* cell = core.CellAt(at[0], at[1], at[2]);
    if (cell == nullptr)
        return;
    if (cell->IsSolid()) {
        // The open neighbour the splash came from: the one its velocity
        // points from most strongly into the cell.
        const int index = int(cell - core.cells);
        CELL* best = nullptr;
        float strongest = -INFINITY;
        for (int side = 0; side < 6; ++side) {
            const int j = core.Neighbour(index, side);
            if (j == index || core.cells[j].IsSolid())
                continue;
            const float toward = side < 3 ? p.velocity[side] : -p.velocity[side - 3];
            if (toward > strongest) {
                strongest = toward;
                best = &core.cells[j];
            }
        }
        if (best == nullptr)
            return;
        cell = best;
    }
    // One splash adds at most one full cell of liquid.
    const float f = std::min(1.0f, core.params.affectLiquid * 4.0f * p.size * p.size * p.size);
    // A splash of size 0 has nothing to give, and would make 0 / 0 of a dry
    // cell's velocity.
    if (!(f > 0.0f))
        return;
    const float L = cell->T;
    const float w = L + f;
    // Mean velocity weighted by liquid: a cell with T = 0.5 at rest that takes f = 0.5 at speed 2
    // ends at speed 1.
    if (w > 0.0f) {
        cell->vx = (cell->vx * L + p.velocity[0] * f) / w;
        cell->vy = (cell->vy * L + p.velocity[1] * f) / w;
        cell->vz = (cell->vz * L + p.velocity[2] * f) / w;
    }
    cell->T = L + f;
}

void CFluidCore::Splashes::ConvertToFoam(const P& p, int examined, Foam& foam)
{
    const SolverParams& s = core.params;
    uint32_t state;
    SeedFromIndex(state, uint32_t(examined) * 137u + uint32_t(core.state.cycle));
    const int m = PoissonRandom(state, s.splashToFoam, 1.0f);
    const Vector v = At(p.velocity);
    const Vector step = v * core.dt;
    const float reach = Length(step);
    for (int k = 0; k < m; ++k) {
        const float r = float(RandomUniform(state));
        Vector e;
        RandomInUnitBall(state, e);
        // The scatter narrows along the path, from the full reach at r = 0 to almost nothing near
        // 1. The 1.00001 keeps the root real when r rounds up to 1.
        const Vector at = At(p.position) + step * (s.foamOfSplashDepth * r) + e * (std::sqrt(1.00001f - r) * reach);
        float where[3];
        Store(where, at);
        if (!Finite(where))
            continue;
        const IntPoint c = IntPoint::FromVectorFloor(at);
        const CELL* cell = core.CellAt(c.x, c.y, c.z);
        // Only solid cells are refused; a point outside the grid has no cell and still becomes
        // foam.
        if (cell != nullptr && cell->IsSolid())
            continue;
        // The stream goes on into the foam's own draw, so the children of one splash do not repeat
        // each other.
        const int index = foam.AddParticle(at, &state, 0.0f);
        Foam::P& born = foam.Particle(index);
        Store(born.velocity, v);
        born.submersion = 1.0f;
    }
}
