/*
 * Moves size-carrying particles through a time step as a series of sub-moves, each corrected so
 * that overlapping neighbours part and airborne ones draw together. RelaxContacts drives it on
 * every simulation thread: it builds a neighbour graph once from the starting positions, indexes
 * that graph from the named side too, then repeats PrepareDisplacements, Correct, Gather and
 * ApplyDisplacement. Barriers separate the phases, because each reads what other threads wrote in
 * the one before. Corrections are stored per graph entry and summed per particle in a fixed order,
 * which keeps floating-point results independent of the thread count. The remaining code serves
 * channel access, periodic wrapping, birth sizes and submersion.
 */
#include "solver/particles/FoamBase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/cache/ParticleChannel.h"
#include "solver/stages/StageHelpers.h"

namespace {

// A block is capped only when its entries pass both limits. For a full block of 4096 the second is
// the higher, 25 * 4096 = 102400; for a block under 4000 particles the first decides.
constexpr int kOverloadEntries = 100000;
constexpr int kOverloadPerParticle = 25;

// Relaxed order is enough here: only the final sum matters, and the barrier after the counting
// loop comes before anyone reads it.
void AtomicAdd(int32_t& word, int32_t n)
{
    std::atomic_ref<int32_t>(word).fetch_add(n, std::memory_order_relaxed);
}

}  // namespace

// Reads the particle's present position, so queries fit the tree only while the particles stand
// where they stood at Build. RelaxContacts does all its queries before the first sub-move.
GlimraUtils::Vector CFluidCore::FoamBase::Tree::GetItemPoint(int index) const
{
    const float* p = owner.GetParticle(index)->position;
    return GlimraUtils::Vector(p[0], p[1], p[2]);
}

// Decides whether particle j becomes an entry of the current one. d2 is the squared distance,
// hence the root before it is compared with the sum of the two sizes. Each accepted item is
// appended at the end of the shared list, so a particle's entries stay contiguous from its
// firstNeighbour on.
int CFluidCore::FoamBase::GraphBuilder::OnItem(int j, double d2, int)
{
    // Once the block is overloaded, a particle stops taking neighbours when it holds 26, the first
    // count above 25.
    if (limited && record->neighbourCount > kOverloadPerParticle)
        return 0;
    const P& s = system.Header(current);
    const P& o = system.Header(j);
    // Each pair once: held by the larger particle, or by the higher index
    // of an equal pair.
    if (o.size > s.size || j == current || (o.size == s.size && j > current))
        return 0;
    if (double(o.size + s.size) > std::sqrt(d2)) {
        entries.Append(j);
        ++record->neighbourCount;
    }
    return 0;
}

CFluidCore::FoamBase::FoamBase(CFluidCore& core) : ParticleSystem(core), tree(*this) {}

CFluidCore::FoamBase::~FoamBase() = default;

bool CFluidCore::FoamBase::GetChannel(int index, int channel, void* out)
{
    const P& p = Header(index);
    switch (channel) {
    case ParticleChannel::kPosition: {
        // The stored position belongs to the simulation time, which may lie before the frame
        // boundary. With 0.01 s to go and a velocity of 3 cells per second, the delivered position
        // is 0.03 cells further on; the particle itself is not changed.
        const float ahead = float(core.state.nextFrameTime - core.state.time);
        const float at[3] = {p.position[0] + p.velocity[0] * ahead, p.position[1] + p.velocity[1] * ahead,
                             p.position[2] + p.velocity[2] * ahead};
        std::memcpy(out, at, sizeof at);
        return true;
    }
    case ParticleChannel::kVelocity:
        // A refusal leaves out untouched, so a caller must look at the return value before using
        // the buffer.
        if (!Delivers(channel) && !BackupFrame())
            return false;
        std::memcpy(out, p.velocity, sizeof p.velocity);
        return true;
    case ParticleChannel::kSize:
        std::memcpy(out, &p.size, sizeof p.size);
        return true;
    default:
        return ParticleSystem::GetChannel(index, channel, out);
    }
}

void CFluidCore::FoamBase::SetChannel(int index, int channel, const void* value)
{
    if (value == nullptr)
        return;
    P& p = Header(index);
    if (channel == ParticleChannel::kVelocity)
        std::memcpy(p.velocity, value, sizeof p.velocity);
    else if (channel == ParticleChannel::kSize)
        std::memcpy(&p.size, value, sizeof p.size);
    else
        ParticleSystem::SetChannel(index, channel, value);
}

void CFluidCore::FoamBase::WrapPeriodic(float p[3]) const
{
    const int extent[3] = {core.gridSize.x, core.gridSize.y, core.gridSize.z};
    for (int axis = 0; axis < 3; ++axis) {
        // A position that is not finite is left as it is, since the floor below could not bring it
        // into the range.
        if (!AxisWraps(core, axis) || !std::isfinite(p[axis]))
            continue;
        const float n = float(extent[axis]);
        // Floor, unlike truncation, also handles negative positions and several periods at once:
        // with n = 64, -1.5 becomes -1.5 + 64 = 62.5, and 130 becomes 130 - 128 = 2.
        p[axis] -= n * std::floor(p[axis] / n);
        // A tiny negative one rounds up to n itself.
        if (p[axis] >= n)
            p[axis] = 0.0f;
    }
}

// Takes one draw from random for each setting above 0 and none for the others, so the settings
// also determine where the stream stands afterwards.
float CFluidCore::FoamBase::DrawSize(uint32_t& random, float base, float variation, float distribution,
                                     float shrink)
{
    float size = base;
    if (variation > 0.0f) {
        // The power bends a uniform draw: a distribution above 1 favours sizes near base, one
        // below 1 favours large ones. With variation 1, distribution 2 and a draw of 0.5, f is
        // 0.25 and the factor 0.75 + 2 * 0.25 = 1.25.
        const float f = std::pow(float(RandomUniform(random)), distribution);
        size *= (1.0f - f) + (variation + 1.0f) * f;
    }
    if (shrink > 0.0f)
        size *= shrink + (1.0f - shrink) * float(RandomUniform(random));
    return size;
}

// The flags are tested first, so a dead particle keeps its last submersion. A particle killed here
// also keeps its old value and is only marked; nothing is removed from the list.
bool CFluidCore::FoamBase::MeasureSubmersion(P& p, const GlimraUtils::Vector& up)
{
    if (p.flags & kDead)
        return false;
    // Compared before anything reads the grid at the position.
    if (!Finite(p.position)) {
        p.flags |= kDead;
        return false;
    }
    // Bit 1 of the mask requests the value that is read back from values[1]; the two indices must
    // stay in step.
    SourceSample probe{};
    probe.mask = 1u << 1;
    double m;
    if (core.ProbePoint(At(p.position), probe, true) != 0) {
        m = probe.values[1];
    } else if (core.params.fillLevel > 0.0f) {
        // The height is the position measured along up. With a fill level of 10, a height of 9.7
        // gives 0.3, a height of 5 is capped at 1, and a height of 12 gives -2, which the clamp
        // below turns into 0.
        const double height = double(p.position[0]) * up.x + double(p.position[1]) * up.y + double(p.position[2]) * up.z;
        m = std::min(1.0, double(core.params.fillLevel) - height);
    } else {
        m = 0.0;
    }
    p.submersion = float(std::max(0.0, m));
    return true;
}

// Yields in a loop rather than blocking, and tests for a stop on each pass, so a thread is not
// stuck when the one before it quit without passing the turn on. The acquire load makes visible
// what was written before a release store of turn.
bool CFluidCore::FoamBase::AwaitTurn(const std::atomic<int32_t>& turn, int thread) const
{
    while (turn.load(std::memory_order_acquire) != thread) {
        if (core.Stopped())
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Overwrites the displacement instead of adding to it, which discards the previous iteration's
// corrections; Gather then adds the new ones on top. With dt = 0.04 and 4 iterations each sub-move
// covers 0.01 s.
float CFluidCore::FoamBase::PrepareDisplacements(int first, int count, int iterations)
{
    const float h = core.dt / float(std::max(iterations, 1));
    for (int i = first; i < first + count; ++i) {
        const P& p = Header(i);
        for (int k = 0; k < 3; ++k)
            work[i].displacement[k] = p.velocity[k] * h;
    }
    return h;
}

// All threads must call this together with the same iterations and total, and their ranges must
// cover [0, total) without overlap. Each thread writes particle state only in its own range;
// shared arrays are sized and freed by thread 0 alone. Every barrier doubles as a stop test, so a
// stopped run leaves early with the step incomplete.
void CFluidCore::FoamBase::RelaxContacts(int thread, int iterations, int first, int count, int total)
{
    const int n = std::max(iterations, 1);
    const int last = first + count;
    if (thread == 0) {
        work.SetCount(total);
        // Rounded up so that a partial last block gets a graph: 5000 particles need (5000 + 4095)
        // / 4096 = 2.
        graphs.resize(size_t((total + kGraphBlock - 1) / kGraphBlock));
        namedStart.assign(size_t(total) + 1, 0);
        namedCursor.assign(size_t(total), 0);
        tree.Build(total, false, false, true);
    }
    if (core.BarrierAndTestStop())
        return;
    for (int s = first; s < last; ++s) {
        P& p = Header(s);
        TMP& w = work[s];
        // Zeroes contactCount as well, which the counting loop only adds to. All records must be
        // cleared before any graph is built, because a block can reach into another thread's
        // range.
        std::memset(&w, 0, sizeof w);
        p.flags &= ~kMoved;
        std::memcpy(w.start, p.position, sizeof w.start);
    }
    if (core.BarrierAndTestStop())
        return;
    BuildGraph(first, count);
    if (core.BarrierAndTestStop())
        return;

    // Contact counts, and how many entries name each particle. Integer sums
    // come out the same in any order.
    for (int s = first; s < last; ++s) {
        const ThreadGraph& graph = graphs[size_t(s / kGraphBlock)];
        const TMP& w = work[s];
        // Atomic even for the thread's own particle, since other threads may be adding to the same
        // count for entries that name it.
        AtomicAdd(work[s].contactCount, w.neighbourCount);
        for (int k = w.firstNeighbour; k < w.firstNeighbour + w.neighbourCount; ++k) {
            const int j = graph.entries[k];
            if (j < 0)
                continue;
            AtomicAdd(work[j].contactCount, 1);
            AtomicAdd(namedCursor[size_t(j)], 1);
        }
    }
    if (core.BarrierAndTestStop())
        return;
    if (thread == 0) {
        // Turns the counts into slice starts: counts of 2, 0 and 3 give starts 0, 2, 2 and a final
        // 5, the length of named. The cursor array held the counts until now and from here on
        // holds each slice's next free slot.
        for (int j = 0; j < total; ++j) {
            namedStart[size_t(j) + 1] = namedStart[size_t(j)] + namedCursor[size_t(j)];
            namedCursor[size_t(j)] = namedStart[size_t(j)];
        }
        named.resize(size_t(namedStart[size_t(total)]));
    }
    if (core.BarrierAndTestStop())
        return;
    for (int s = first; s < last; ++s) {
        const ThreadGraph& graph = graphs[size_t(s / kGraphBlock)];
        const TMP& w = work[s];
        for (int k = w.firstNeighbour; k < w.firstNeighbour + w.neighbourCount; ++k) {
            const int j = graph.entries[k];
            if (j < 0)
                continue;
            // The atomic step hands each writer a slot of its own, so the write to named needs no
            // lock.
            const int at = std::atomic_ref<int32_t>(namedCursor[size_t(j)]).fetch_add(1, std::memory_order_relaxed);
            named[size_t(at)] = NamedBy{s, s / kGraphBlock, k};
        }
    }
    if (core.BarrierAndTestStop())
        return;
    // The threads filled the lists in their own order; the corrections are
    // added in the order of the naming particles.
    for (int s = first; s < last; ++s)
        std::sort(named.begin() + namedStart[size_t(s)], named.begin() + namedStart[size_t(s) + 1],
                  [](const NamedBy& a, const NamedBy& b) { return a.holder < b.holder; });

    for (int i = 0; i < n; ++i) {
        PrepareDisplacements(first, count, n);
        if (core.BarrierAndTestStop())
            return;
        // Correct reads positions of particles in other threads' ranges. No particle may move
        // until all threads are through it, and the barrier after the moves protects the next
        // round in the same way.
        Correct(first, count);
        if (core.BarrierAndTestStop())
            return;
        Gather(first, count);
        if (core.BarrierAndTestStop())
            return;
        const bool final = i == n - 1;
        for (int s = first; s < last; ++s) {
            if ((Header(s).flags & kDead) != 0)
                continue;
            ApplyDisplacement(s, work[s].displacement);
            if (!final)
                continue;
            P& p = Header(s);
            float velocity[3];
            // Taken from the whole path since the relaxation began, so contact pushes become part
            // of the velocity. A particle that moved 0.02 cells in a step of 0.04 s ends with 0.5
            // cells per second.
            for (int k = 0; k < 3; ++k)
                velocity[k] = (p.position[k] - work[s].start[k]) / core.dt;
            // Runs before the new velocity is stored: the hook receives it as an argument while
            // the particle still holds the old one. VelocityChanged follows the store and sees the
            // new one.
            AfterRelax(s, velocity, work[s].start);
            std::memcpy(p.velocity, velocity, sizeof velocity);
            VelocityChanged(s);
        }
        if (core.BarrierAndTestStop())
            return;
    }
    // Reached only after the last barrier, when no thread uses these arrays any more. WorkRecord
    // has no records to return from here on.
    if (thread == 0) {
        tree.Clear();
        work.Free();
        named.clear();
        named.shrink_to_fit();
        namedStart.clear();
        namedCursor.clear();
    }
}

void CFluidCore::FoamBase::BuildGraph(int first, int count)
{
    // The blocks that start in the thread's range are its own to build; the
    // overload rule counts per block, so that where it caps the graph does
    // not depend on how the particles are dealt to the threads.
    const int total = int(work.Count());
    bool logged = false;
    // Starts at the first block boundary at or after first. A range of 3000 to 6999 builds block
    // 1, which starts at 4096 and may run past the range; block 0 falls to the thread that owns
    // particle 0.
    for (int b = (first + kGraphBlock - 1) / kGraphBlock; b * kGraphBlock < first + count; ++b) {
        const int blockFirst = b * kGraphBlock;
        const int blockCount = std::min(kGraphBlock, total - blockFirst);
        if (!BuildBlockGraph(b, blockFirst, blockCount) && !logged) {
            LogPrintf("foam overloaded!!!\n");
            logged = true;
        }
        if (core.Stopped())
            return;
    }
}

// Fills the block's list particle by particle, then sizes the correction arrays to match it. The
// cap depends only on the entries gathered so far in this block, and once set it holds for the
// rest of the block.
bool CFluidCore::FoamBase::BuildBlockGraph(int block, int first, int count)
{
    ThreadGraph& graph = graphs[size_t(block)];
    graph.entries.Reset(6 * count);
    graph.extras.SetCount(0);
    GraphBuilder builder(*this, graph.entries, graph.extras);
    float points[kMaxExtraContacts][3];
    float weights[kMaxExtraContacts];
    float restFactors[kMaxExtraContacts];
    for (int s = first; s < first + count; ++s) {
        TMP& w = work[s];
        const P& p = Header(s);
        w.firstNeighbour = graph.entries.Count();
        w.neighbourCount = 0;
        builder.current = s;
        builder.record = &w;
        // The radius limits how far apart a pair can be and still be drawn together: the rest
        // distance is the holder's size, so the gap is at most a tenth of that when the graph is
        // built. For sizes 2 and 0.1 the sum test in OnItem is the tighter one, 2.1 against 2.2.
        tree.TraverseSphere(GlimraUtils::Vector(p.position[0], p.position[1], p.position[2]), 1.1f * p.size,
                            builder);
        const int extra = std::clamp(ExtraContacts(s, points, weights, restFactors), 0, kMaxExtraContacts);
        for (int k = 0; k < extra; ++k) {
            const float d[3] = {points[k][0] - p.position[0], points[k][1] - p.position[1],
                                points[k][2] - p.position[2]};
            ADDC contact;
            std::memcpy(contact.point, points[k], sizeof contact.point);
            contact.weight = weights[k];
            // The rest distance scales the present distance: at 0.5 cells from the point, a factor
            // of 1.2 asks for 0.6 and pushes the particle away, while a factor below 1 draws it
            // in.
            contact.rest = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * restFactors[k];
            const int index = graph.extras.Count();
            graph.extras.Append(contact);
            // The extra bit is the sign bit, so these entries are negative. That is how the loops
            // elsewhere tell them from particle indices.
            graph.entries.Append(int(kExtraEntry | uint32_t(index & kExtraIndexMask)));
            ++w.neighbourCount;
        }
        const int entries = graph.entries.Count();
        if (!builder.limited && entries > kOverloadEntries && entries > kOverloadPerParticle * count)
            builder.limited = true;
        if (core.Stopped())
            break;
    }
    const size_t n = size_t(graph.entries.Count());
    graph.holderShift.assign(3 * n, 0.0f);
    graph.namedShift.assign(3 * n, 0.0f);
    graph.applied.assign(n, 0);
    return !builder.limited;
}

// Computes both sides of each contact from the positions at the start of the iteration and stores
// them with the entry. It moves nothing, so the order in which contacts are handled has no effect
// on them.
void CFluidCore::FoamBase::Correct(int first, int count)
{
    for (int e = first; e < first + count; ++e) {
        ThreadGraph& graph = graphs[size_t(e / kGraphBlock)];
        const TMP& w = work[e];
        const P& pe = Header(e);
        // Cleared before the test for a dead holder, because Gather checks these marks for its
        // entries too and would otherwise apply the shifts of an earlier iteration again.
        for (int k = w.firstNeighbour; k < w.firstNeighbour + w.neighbourCount; ++k)
            graph.applied[size_t(k)] = 0;
        if ((pe.flags & kDead) != 0)
            continue;
        const float we = ContactWeight(pe);
        for (int k = w.firstNeighbour; k < w.firstNeighbour + w.neighbourCount; ++k) {
            const int entry = graph.entries[k];
            const bool particle = entry >= 0;
            const P* po = particle ? &Header(entry) : nullptr;
            float other[3];
            float wo;
            float rest;
            if (particle) {
                if ((po->flags & kDead) != 0)
                    continue;
                std::memcpy(other, po->position, sizeof other);
                wo = ContactWeight(*po);
                // The holder is the larger of the pair, so at rest the smaller one's centre lies
                // on the holder's rim rather than the two just touching.
                rest = pe.size;
            } else {
                const ADDC& contact = graph.extras[entry & kExtraIndexMask];
                std::memcpy(other, contact.point, sizeof other);
                wo = contact.weight;
                rest = contact.rest;
            }
            float delta[3] = {pe.position[0] - other[0], pe.position[1] - other[1], pe.position[2] - other[2]};
            const float m = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1] + delta[2] * delta[2]);
            // Two submerged particles that do not touch do not attract.
            if (particle && pe.submersion > 0.8f && po->submersion > 0.8f && m > rest)
                continue;
            float u[3];
            if (m < 1e-12f) {
                // Coincident: a direction fixed by the particle's index, so
                // that any thread count parts them alike.
                const float d[3] = {float(e % 8), float((e + 4) % 8), float(e % 2) - 0.5f};
                // The last component is always -0.5 or 0.5, so the length cannot be zero. Index 5
                // gives (5, 1, 0.5).
                const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (int a = 0; a < 3; ++a)
                    u[a] = d[a] / l;
            } else {
                for (int a = 0; a < 3; ++a)
                    u[a] = delta[a] / m;
            }
            // Weightless contacts (size 0) would give an infinite correction.
            const float sum = wo + we;
            // Written as a negated comparison so that a sum that is not a number is skipped as
            // well.
            if (!(sum > 0.0f))
                continue;
            const float q = 1.0f / sum;
            float g = m - rest;
            if (g > 0.0f) {
                if (particle) {
                    // The pull fades as the pair gets wetter: full strength when either is in air,
                    // half at a product of 0.25, none from 0.5 on. Contacts with fixed points skip
                    // this and pull at full strength.
                    const float a = pe.submersion * po->submersion;
                    if (a >= 0.5f)
                        continue;
                    g = (0.5f - a) * 2.0f * g;
                }
            } else {
                // Overlaps are corrected by almost twice their depth. At rest distance 1 and
                // distance 0.8, g goes from -0.2 to -0.38; with equal weights and a single contact
                // each, both sides move 0.19 apart.
                g = 1.9f * g;
            }
            // Each side moves by the other's share of the weight, so the heavier one moves less:
            // weights 3 and 1 give the holder 1/4 and the other 3/4. Dividing by the contact count
            // averages the corrections, so a crowded particle is not thrown by their sum. The
            // count is at least 1, as this very entry is in it.
            const float holderPart = wo * q / float(w.contactCount);
            float* holder = &graph.holderShift[3 * size_t(k)];
            for (int a = 0; a < 3; ++a)
                holder[a] = -u[a] * g * holderPart;
            if (particle) {
                const float namedPart = we * q / float(work[entry].contactCount);
                float* shift = &graph.namedShift[3 * size_t(k)];
                for (int a = 0; a < 3; ++a)
                    shift[a] = u[a] * g * namedPart;
            }
            graph.applied[size_t(k)] = 1;
        }
    }
}

// Writes only the displacement and flags of the thread's own particles and just reads the shifts,
// so it needs no locks.
void CFluidCore::FoamBase::Gather(int first, int count)
{
    // Each particle's corrections in one fixed order, whatever the threads'
    // timing: its own entries in list order, then those naming it by the
    // naming particle's index.
    for (int x = first; x < first + count; ++x) {
        const ThreadGraph& own = graphs[size_t(x / kGraphBlock)];
        TMP& w = work[x];
        bool moved = false;
        for (int k = w.firstNeighbour; k < w.firstNeighbour + w.neighbourCount; ++k) {
            if (own.applied[size_t(k)] == 0)
                continue;
            for (int a = 0; a < 3; ++a)
                w.displacement[a] += own.holderShift[3 * size_t(k) + size_t(a)];
            moved = true;
        }
        for (int r = namedStart[size_t(x)]; r < namedStart[size_t(x) + 1]; ++r) {
            const NamedBy& by = named[size_t(r)];
            const ThreadGraph& graph = graphs[size_t(by.block)];
            if (graph.applied[size_t(by.entry)] == 0)
                continue;
            for (int a = 0; a < 3; ++a)
                w.displacement[a] += graph.namedShift[3 * size_t(by.entry) + size_t(a)];
            moved = true;
        }
        // The flag builds up over the iterations, since it is cleared only once at the start of
        // the relaxation.
        if (moved)
            Header(x).flags |= kMoved;
    }
}
