/*
 * Moves, ages, creates and removes foam particles, with the work split over the solver's threads.
 * Advect collects surface points into search trees, fills the sticky gradient and gives the
 * particles their velocities through Move; contacts are relaxed afterwards if foamCycles is above
 * zero, otherwise Move shifts the particle itself. Update then adds births and measures submersion
 * anew. Dying particles are only flagged on the way and taken out at the end of Update, so indices
 * hold until then. The cells' frame fields are scratch shared between threads, so barriers
 * separate writing them from reading them.
 */
#include "solver/particles/Foam.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/Random.h"
#include "foundation/cache/ParticleChannel.h"
#include "solver/stages/BoxBlur.h"
#include "solver/stages/SheetThickness.h"
#include "solver/stages/StageHelpers.h"

using GlimraUtils::Vector;

namespace {

// Move divides by foamPatternForces when a particle becomes active, so the pattern code must stay
// off for values at or near zero.
constexpr float kPatternOn = 1e-6f;
constexpr float kStickyOn = 1e-6f;
constexpr int kActiveNeighbours = 8;
constexpr int kWaitingNeighbours = 6;

float Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A configured axis of 0 to 2 wins; any other value picks the strongest gravity component. The
// search starts at z and needs a strictly larger value, so z wins ties and zero gravity: (0, -9.8,
// 0) gives 1, (3, 0, 3) gives 2.
int GravityAxis(const SolverParams& params)
{
    if (params.gravityAxis >= 0 && params.gravityAxis < 3)
        return params.gravityAxis;
    int axis = 2;
    for (int a = 0; a < 3; ++a)
        if (std::fabs(params.gravity[a]) > std::fabs(params.gravity[axis]))
            axis = a;
    return axis;
}

// Mixes a key built from an index or cell and the cycle into a random state. Unsigned arithmetic
// wraps, and the added 7 keeps a key of 0 from giving 0.
uint32_t Scramble(uint32_t k)
{
    return k ^ (k << 10) ^ ((k << 13) + 7u);
}

}  // namespace

void CFluidCore::Foam::PatternBand(int cells, float& depth, int& start)
{
    depth = float(cells) / 50.0f;
    start = int(std::lround(depth));
}

Vector CFluidCore::Foam::Up(const SolverParams& params)
{
    const double g[3] = {params.gravity[0], params.gravity[1], params.gravity[2]};
    const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    // Without gravity there is no up to take from it; the grid's +z stands in.
    if (!(length > 0.0) || !std::isfinite(length))
        return Vector(0.0f, 0.0f, 1.0f);
    return Vector(float(-g[0] / length), float(-g[1] / length), float(-g[2] / length));
}

// The pattern code tells states apart by value: below -90 a particle waits to be chosen, and above
// zero the value is the time it stays active.
CFluidCore::Foam::P CFluidCore::Foam::Blank() const
{
    P p;
    std::memset(&p, 0, sizeof p);
    p.flags = kMoved;
    p.patternState = kWaiting;
    return p;
}

void CFluidCore::Foam::Resize(int count)
{
    const P blank = Blank();
    particles.SetCount(count, &blank);
}

bool CFluidCore::Foam::GetChannel(int index, int channel, void* out)
{
    if (channel == ParticleChannel::kWetness || channel == ParticleChannel::kPatternState) {
        if (!BackupFrame())
            return false;
        const P& p = particles[index];
        const float v = channel == ParticleChannel::kWetness ? p.wetness : p.patternState;
        // The output is untyped memory, so the caller must provide room for one float.
        std::memcpy(out, &v, sizeof v);
        return true;
    }
    return FoamBase::GetChannel(index, channel, out);
}

void CFluidCore::Foam::SetChannel(int index, int channel, const void* value)
{
    if (value == nullptr)
        return;
    if (channel == ParticleChannel::kWetness)
        std::memcpy(&particles[index].wetness, value, sizeof(float));
    else if (channel == ParticleChannel::kPatternState)
        std::memcpy(&particles[index].patternState, value, sizeof(float));
    else
        FoamBase::SetChannel(index, channel, value);
}

float CFluidCore::Foam::DrawSize(uint32_t& random) const
{
    const SolverParams& s = core.params;
    return FoamBase::DrawSize(random, s.foamSize, s.foamSizeVariation, s.foamSizeDistribution, s.foamShrinkFactor);
}

// Submersion starts at 1, so until it is measured the particle moves as if under the liquid and
// VelocityChanged does not kill it. Without a caller's stream the size is drawn from a fresh state
// of 0, so such calls repeat the same draw.
int CFluidCore::Foam::AddParticle(const Vector& position, uint32_t* random, float)
{
    uint32_t fixed = 0;
    P p = Blank();
    p.submersion = 1.0f;
    return AppendBorn(particles, p, position, DrawSize(random != nullptr ? *random : fixed));
}

void CFluidCore::Foam::ApplyDisplacement(int index, const float displacement[3])
{
    P& p = particles[index];
    p.flags &= ~kTouching;
    if (!Finite(p.position)) {
        p.flags |= kDead;
        return;
    }
    Vector d = At(displacement);
    const float outsideLife = core.params.foamOutsideLife;
    const int r = core.TraceParticle(p, d, outsideLife < 1e-12f);
    // The age counts from birth, not from leaving the grid: with a limit of 2, a particle aged 5
    // dies as soon as it is outside, while one aged 1 may stay for 1 more.
    if (r == kTraceRejected)
        p.flags |= kDead;
    else if (r == kTraceOutside && Now() - p.birthTime > outsideLife)
        p.flags |= kDead;
    else if (r == kTraceBesideSolid)
        p.flags |= kTouching;
}

void CFluidCore::Foam::AfterRelax(int index, const float velocity[3], const float[3])
{
    P& p = particles[index];
    double dot = 0.0;
    double speed2 = 0.0;
    // For a particle of speed 1, an unchanged velocity gives dot = 0.1 and takes about 0.05 off
    // the wetness, while a full stop gives -0.9 and adds about 0.45. The 0.001 in the divisor
    // keeps a resting particle from dividing by zero.
    for (int k = 0; k < 3; ++k) {
        dot += double(p.velocity[k]) * (double(velocity[k]) - 0.9 * double(p.velocity[k]));
        speed2 += double(p.velocity[k]) * p.velocity[k];
    }
    // Contacts that slowed it make it wetter; keeping its speed dries it.
    const double w = double(p.wetness) - 0.5 * dot / (speed2 + 0.001);
    // The cap of 0.9 leaves at least a tenth of the gravity and of the sticky push that Move
    // scales by 1 - wetness.
    p.wetness = float(std::clamp(w, 0.0, 0.9));
}

// Draws whether the particle dies in this step, with a chance of t / h: a step of 0.1 and a
// half-life of 2 give 5 percent. Active pattern particles and those at a submersion of 0.6 or more
// are spared.
void CFluidCore::Foam::VelocityChanged(int index)
{
    const P& p = particles[index];
    const SolverParams& s = core.params;
    if ((s.foamPatternForces > kPatternOn && p.patternState > 0.0f) || p.submersion >= 0.6f)
        return;
    float h = s.foamHalfLife;
    float t = core.dt;
    if (s.halfLifeVariation != 0 && s.foamSize > 0.0f) {
        const float d = p.size / s.foamSize;
        // Size alone cancels out of t / h, so it is contacts that prolong life: at the nominal
        // size with two contacts h grows by 4 and t by 2, which halves the chance of dying.
        h *= float(WorkRecord(index).contactCount) + d * d + 1.0f;
        t *= d * d + 1.0f;
    }
    // The key depends on the particle and the cycle, not on the thread, so the outcome is the same
    // for any split of the work.
    const uint32_t k = uint32_t(index) + uint32_t(core.state.cycle) * 1000000u;
    const double r = double(Scramble(k) * 1103515245u + 12345u) / 4294967295.0;
    if (double(t) > r * double(h))
        particles[index].flags |= kDead;
}

// Offers at most one additional contact, which holds a dry, moving particle back near a solid.
// Returns the number of entries written, so the arrays need room for one.
int CFluidCore::Foam::ExtraContacts(int index, float (*points)[3], float* weights, float* restFactors)
{
    const P& p = particles[index];
    const SolverParams& s = core.params;
    if (s.foamStickiness < 1e-6f || p.submersion > 0.001f || !Finite(p.position))
        return 0;
    const int base[3] = {int(std::floor(p.position[0])), int(std::floor(p.position[1])),
                         int(std::floor(p.position[2]))};
    const CELL* cell = core.CellAt(base[0], base[1], base[2]);
    if (cell == nullptr)
        return 0;
    const int index0 = int(cell - core.cells);
    float nearest = 2.1f;
    for (int side = 0; side < 6; ++side) {
        const int axis = side % 3;
        const bool high = side >= 3;
        const float f = p.position[axis] - float(base[axis]);
        float distance;
        // A closed side puts the wall at that face; behind an open side, a neighbour with any
        // closed side counts as a wall at its far face. With f = 0.3 the low side gives 0.3 in the
        // first case and 1.3 in the second, and 3 means no wall in reach.
        if ((cell->neighbours & CELL::OpenBit(side)) == 0) {
            distance = high ? 1.0f - f : f;
        } else {
            const CELL& across = core.cells[core.Neighbour(index0, side)];
            distance = (across.neighbours & CELL::kOpenBits) == CELL::kOpenBits ? 3.0f : (high ? 2.0f - f : f + 1.0f);
        }
        nearest = std::min(nearest, distance);
    }
    if (nearest > 2.0f)
        return 0;
    // Falls linearly to zero at two cells: stickiness 1, no submersion and a wall at 0.5 give b =
    // 0.75, so a weight factor of 75 and a rest factor of 1.25.
    const float b = 0.5f * s.foamStickiness * (1.0f - p.submersion) * (2.0f - nearest);
    const float speed2 = p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] + p.velocity[2] * p.velocity[2];
    if (b < 0.001f || speed2 < 1e-6f)
        return 0;
    // The contact point is where the particle would have been one step ago at its present
    // velocity.
    for (int k = 0; k < 3; ++k)
        points[0][k] = p.position[k] - p.velocity[k] * core.dt;
    weights[0] = 100.0f * std::min(b, 1.0f) * ContactWeight(p);
    restFactors[0] = 2.0f - std::min(b, 1.0f);
    return 1;
}

// Walks from start + 2 cells below the particle along the + direction of the axis until the level
// drops under 0.5. If that crossing is closer than depth, the particle is flagged and its position
// listed by pattern state. A column that does not begin in liquid above 0.9 is left alone.
void CFluidCore::Foam::FindSurface(int index, float depth, int start, int axis, std::vector<Vector>& waiting,
                                   std::vector<Vector>& active)
{
    P& p = particles[index];
    p.flags &= ~kNearSurface;
    if (!Finite(p.position))
        return;
    int c[3] = {int(std::lround(p.position[0])), int(std::lround(p.position[1])), int(std::lround(p.position[2]))};
    c[axis] -= start + 2;
    CELL* from = core.CellAt(c[0], c[1], c[2]);
    if (from == nullptr || !(from->T > 0.9f))
        return;
    int cell = int(from - core.cells);
    for (int k = 0; k < 2 * start + 4; ++k) {
        const int next = core.Neighbour(cell, axis + 3);
        // A neighbour equal to the cell itself means there is nothing further on, so the walk ends
        // without a surface.
        if (next == cell)
            return;
        const float lc = core.cells[cell].T;
        const float ln = core.cells[next].T;
        if (ln < 0.5f) {
            // lc is at least 0.5 here, since the walk would have ended a cell earlier otherwise,
            // so the divisor is positive. With start = 2, k = 4, lc = 0.8 and ln = 0.2, f is 0.5
            // and the surface lies h = 0.5 cells above the rounded position.
            const float f = (lc - 0.5f) / (lc - ln);
            const float h = float(k - (start + 2)) + f;
            if (std::fabs(h) < depth) {
                p.flags |= kNearSurface;
                if (p.patternState < -90.0f)
                    waiting.push_back(At(p.position));
                else if (p.patternState > 0.0f)
                    active.push_back(At(p.position));
            }
            return;
        }
        cell = next;
    }
}

void CFluidCore::Foam::MergePatternPoints(int thread, const std::vector<Vector>& waiting,
                                          const std::vector<Vector>& active)
{
    // The lists go in thread order, which is particle order, so that the
    // trees are the same on any thread count. A stopped run must not leave
    // a thread waiting for a turn that never comes.
    if (!AwaitTurn(mergeTurn, thread))
        return;
    for (const Vector& v : active)
        activeTree.points.Append(v);
    for (const Vector& v : waiting)
        waitingTree.points.Append(v);
    // Handing on the turn comes after the appends, and the release order keeps them from being
    // seen later than the new turn.
    mergeTurn.store(thread + 1, std::memory_order_release);
}

// Blurs a mask of the solid cells and stores its differences, which point towards the solids, in
// the frame velocity fields for Move. The differences are not halved, as Move uses only their
// direction.
void CFluidCore::Foam::StickyField(int thread)
{
    const CellRange own = core.ThreadCells(thread);
    for (int i = own.first; i < own.first + own.count; ++i)
        core.cells[i].frameT = core.cells[i].IsSolid() ? 1.0f : 0.0f;
    if (core.BarrierAndTestStop())
        return;
    BoxBlur(core, thread, 3);
    // The differences read blurred cells of other threads' ranges, so all threads must have
    // finished the blur.
    if (core.BarrierAndTestStop())
        return;
    for (int i = own.first; i < own.first + own.count; ++i) {
        float g[3];
        for (int a = 0; a < 3; ++a)
            g[a] = core.cells[core.Neighbour(i, a + 3)].frameT - core.cells[core.Neighbour(i, a)].frameT;
        core.cells[i].frameVx = g[0];
        core.cells[i].frameVy = g[1];
        core.cells[i].frameVz = g[2];
    }
}

// Runs on every thread at once, and each must pass the same barriers in the same order. Particles
// are split by index, while the trees and lists are reset and built by thread 0 alone.
void CFluidCore::Foam::Advect(int thread)
{
    const SolverParams& s = core.params;
    const int total = particles.Count();
    const Range range = ThreadRange(thread, total);
    const bool pattern = s.foamPatternForces > kPatternOn;

    if (pattern) {
        const int axis = GravityAxis(s);
        float depth;
        int start;
        PatternBand(core.gridSize[axis], depth, start);
        std::vector<Vector> waiting, active;
        for (int i = range.first; i < range.first + range.count; ++i)
            FindSurface(i, depth, start, axis, waiting, active);
        if (core.BarrierAndTestStop())
            return;
        // The lists are shared, so they are emptied between two barriers, before any thread
        // appends and with the turn set back to the first thread.
        if (thread == 0) {
            activeTree.points.SetCount(0);
            waitingTree.points.SetCount(0);
            mergeTurn.store(0, std::memory_order_release);
        }
        if (core.BarrierAndTestStop())
            return;
        MergePatternPoints(std::max(thread, 0), waiting, active);
        if (core.BarrierAndTestStop())
            return;
        if (thread == 0) {
            // An empty tree is not built; Move checks the point count before it searches.
            if (activeTree.points.Count() > 0)
                activeTree.Build(activeTree.points.Count(), false, false, true);
            if (waitingTree.points.Count() > 0)
                waitingTree.Build(waitingTree.points.Count(), false, false, true);
        }
        if (core.BarrierAndTestStop())
            return;
    }

    if (s.foamStickiness > kStickyOn || s.foamStickyDistance > kStickyOn) {
        StickyField(thread);
        // Move may read the gradient in any cell, not just in its own thread's range, so the whole
        // field must be ready.
        if (core.BarrierAndTestStop())
            return;
    }

    for (int i = range.first; i < range.first + range.count; ++i) {
        if (!(particles[i].size >= 0.0f))
            continue;
        uint32_t random;
        // Seeding by index and cycle gives a particle the same draws whichever thread moves it.
        SeedFromIndex(random, uint32_t(i) + uint32_t(core.state.cycle) * 235346546u);
        Move(i, random);
        // Leaves the loop rather than the method, so that this thread still arrives at the barrier
        // the others wait at.
        if (core.Stopped())
            break;
    }
    if (core.BarrierAndTestStop())
        return;
    // The trees may go only now, after the barrier, because Move searches them on all threads.
    if (pattern && thread == 0) {
        activeTree.Clear();
        waitingTree.Clear();
        activeTree.points.SetCount(0);
        waitingTree.points.SetCount(0);
    }
    // The number of passes scales with the step: 30 cycles at a dt of 0.1 give 3.
    if (s.foamCycles > 0)
        RelaxContacts(thread, int(std::lround(float(s.foamCycles) * core.dt)), range.first, range.count, total);
}

// Sets a particle's velocity from the liquid's velocity u, gravity, drag, the pattern push and the
// pull towards solids. With foamCycles above zero the position stays untouched here; otherwise the
// particle is also moved and may be drawn to die.
void CFluidCore::Foam::Move(int index, uint32_t& random)
{
    const SolverParams& s = core.params;
    P& p = particles[index];
    // Nothing may read the grid at a position that is not a number; the
    // particle goes at the end of the step.
    if (!Finite(p.position)) {
        p.flags |= kDead;
        return;
    }
    const float dt = core.dt;
    const float m = std::clamp(p.submersion, 0.0f, 1.0f);
    const bool gravityOn = core.runFlags.Test(RunFlag::kGravity);
    const bool relaxed = s.foamCycles > 0;
    const bool pattern = s.foamPatternForces > kPatternOn;

    const Vector g = Vector(s.gravity[0], s.gravity[1], s.gravity[2]) * (dt / s.cellSize);
    const float gLength = Length(g);
    const Vector rise = Up(s) * s.foamRiseRate;
    // Chosen so that drag balances gravity at the rise rate: with a rate of 4 and gLength 1, kRise
    // is 0.05, and a speed of 4 plus 1 becomes 5 / 1.25 = 4 again. The fall factor below is
    // simpler and settles somewhat under its rate.
    const float kRise = s.foamRiseRate > 1e-6f ? gLength / ((s.foamRiseRate + gLength) * s.foamRiseRate) : 0.0f;
    const float kFall = s.foamFallRate > 1e-6f ? gLength / (s.foamFallRate * s.foamFallRate) : 0.0f;
    const float push = 2.0f * dt * s.foamStickyDistance * s.cellsPerUnit;

    Vector u;
    if (!core.SampleVelocity(p, u))
        u = core.featureFlags.Test(FeatureFlag::kContainerMotion) ? core.containerMotion.PointTransform(At(p.position))
                                                                   : Vector(0.0f, 0.0f, 0.0f);

    if (pattern && (p.flags & kNearSurface)) {
        const Vector here = At(p.position);
        iKDTree::NearestItem found[kActiveNeighbours];
        if (p.patternState < 0.0f && activeTree.points.Count() > 0) {
            const int n = activeTree.FindNearest(here, found, kActiveNeighbours, s.foamPatternSize, nullptr);
            Vector away(0.0f, 0.0f, 0.0f);
            for (int k = 0; k < n; ++k) {
                // Leaves out points at practically the same place, whose direction would be a
                // division by zero.
                if (!(found[k].distanceSquared > 1e-6f))
                    continue;
                const Vector d = here - activeTree.points[found[k].index];
                away += d / Length(d);
            }
            u += away * (0.1f * s.foamPatternSize * s.foamPatternForces);
        }
        if (p.patternState < -90.0f) {
            int e = 0;
            float sum = 0.0f;
            if (waitingTree.points.Count() > 0) {
                e = waitingTree.FindNearest(here, found, kWaitingNeighbours, FLT_MAX, nullptr);
                for (int k = 0; k < e; ++k)
                    sum += found[k].distanceSquared;
            }
            // Crowded particles join less often: six neighbours at distance 3 give 9 * 36 / 54 =
            // 6, a pattern size of 2 makes that 24, and up to there joining is certain. At 48 the
            // chance is one half.
            const float density = s.foamPatternSize * s.foamPatternSize * (sum > 0.0f ? 9.0f * float(e * e) / sum : 0.0f);
            const float r = float(RandomUniform(random));
            p.patternState = 24.0f > r * density ? 1.0f / s.foamPatternForces : kNotJoining;
        } else if (p.patternState > 0.0f) {
            // The count starts at 1 / foamPatternForces and ends at or just below zero, far above
            // -90, so the particle does not go back to waiting.
            p.patternState -= dt;
        }
    }

    Vector v = At(p.velocity);
    // Mostly dry particles away from the surface fly with gravity and drag; the others follow the
    // liquid. The gravity factor reaches zero at m = 0.5, where the rise in the other branch also
    // starts from zero.
    if (m < 0.5f && (p.flags & kNearSurface) == 0) {
        if (gravityOn)
            v += g * ((1.0f - 2.0f * m) * (relaxed ? 1.0f - p.wetness : 1.0f));
        const Vector w = v - u;
        const float dry = (1.0f - m) * (1.0f - m);
        const float k = kFall * dry + (1.0f - dry) * kRise;
        v = u + w / (Length(w) * k + 1.0f);
    } else {
        v = u;
        if (gravityOn) {
            // At m = 0.75 this is half of the rise rate. A particle near the surface may come here
            // with m below 0.5, and then f is negative and draws it down.
            float f = 2.0f * (m - 0.5f);
            if (p.size < s.foamSize)
                f *= p.size / s.foamSize;
            v += rise * f;
        }
    }

    if (s.foamStickyDistance > kStickyOn && p.submersion > 0.1f && Finite(p.position)) {
        const CELL* c = core.CellAt(int(p.position[0]), int(p.position[1]), int(p.position[2]));
        if (c != nullptr) {
            const Vector grad(c->frameVx, c->frameVy, c->frameVz);
            const float l = Length(grad);
            if (l > 0.0f)
                v += grad * ((1.0f - p.wetness) * push / l);
        }
    }
    Store(p.velocity, v);

    if (relaxed) {
        p.flags &= ~kTouching;
        if (Finite(p.position)) {
            const CELL* c = core.CellAt(int(std::floor(p.position[0])), int(std::floor(p.position[1])),
                                        int(std::floor(p.position[2])));
            // Any closed side of the cell counts as touching, whatever the distance to it.
            if (c != nullptr && (c->neighbours & CELL::kOpenBits) != CELL::kOpenBits)
                p.flags |= kTouching;
        }
        return;
    }
    const Vector start = At(p.position);
    float d[3];
    Store(d, v * dt);
    ApplyDisplacement(index, d);
    // Taken from the distance really covered, so that a move cut short by an obstacle also shows
    // in the velocity.
    Store(p.velocity, (At(p.position) - start) / dt);
    const float r = float(RandomUniform(random));
    if (m < 0.6f && dt > r * s.foamHalfLife)
        p.flags |= kDead;
}

void CFluidCore::Foam::Births(int thread)
{
    const SolverParams& s = core.params;
    if (thread <= 0 && births.empty())
        births.resize(1);
    std::vector<P>& mine = births[size_t(thread < 0 ? 0 : thread)];
    // Emptied before the early return below, so that births of the last step are not appended
    // again when foamBirth is off.
    mine.clear();
    if (!(s.foamBirth > 1e-6f))
        return;
    const CellRange own = core.ThreadCells(thread);
    const IntPoint size = core.gridSize;
    for (int i = own.first; i < own.first + own.count; ++i) {
        const CELL& c = core.cells[i];
        if (!c.IsSolid() && c.T > 0.001f && c.T < 0.9f) {
            // A threshold of 49.5 takes off 0.5, so a frameT of 0.8 leaves e = 0.3; from 99 on
            // nothing is born.
            const float e = std::min(1.0f, c.frameT) - s.foamBirthThreshold / 99.0f;
            if (e > 0.0f) {
                const int x = i % size.x;
                const int y = (i / size.x) % size.y;
                const int z = i / (size.x * size.y);
                // The stream depends on the cell and the cycle alone, so births do not change with
                // the thread count.
                const uint32_t k = uint32_t(x + 123) * uint32_t(y + 537) * uint32_t(z + 331) + uint32_t(core.state.cycle);
                uint32_t state = Scramble(k);
                const int n = PoissonRandom(state, s.foamBirth * 1000.0f * e, core.dt);
                for (int b = 0; b < n; ++b) {
                    const float r1 = float(RandomUniform(state));
                    const float r2 = float(RandomUniform(state));
                    const float r3 = float(RandomUniform(state));
                    P p = Blank();
                    Store(p.position, Vector(float(x) + r1, float(y) + r2, float(z) + r3));
                    p.birthTime = Now();
                    p.submersion = 1.0f;
                    p.size = DrawSize(state);
                    mine.push_back(p);
                }
            }
        }
        if (core.Stopped())
            return;
    }
}

// Runs on every thread. Births reads the frameT field after the SheetThickness pass, so the
// barrier between them must stay.
void CFluidCore::Foam::Update(int thread)
{
    const SolverParams& s = core.params;
    SheetThickness(core, thread, nullptr, SheetMode::kAir);
    if (core.BarrierAndTestStop())
        return;
    // One thread sizes the outer list while the others wait, because growing it could move the
    // lists they write into.
    if (thread <= 0)
        births.resize(size_t(std::max(core.ThreadCount(), 1)));
    if (core.BarrierAndTestStop())
        return;
    Births(thread);
    if (core.BarrierAndTestStop())
        return;
    // Each thread's births in thread order, which is cell order.
    if (thread <= 0)
        AppendNumbered(births, particles);
    if (core.BarrierAndTestStop())
        return;

    const Vector up = Up(s);
    // Split only after the births are appended, so that new particles are measured too.
    const Range range = ThreadRange(thread, particles.Count());
    for (int i = range.first; i < range.first + range.count; ++i)
        MeasureSubmersion(particles[i], up);
    // The barrier must be tested first: if the other threads left on their number alone, the first
    // would wait for them.
    if (core.BarrierAndTestStop() || thread > 0)
        return;
    // Going down from the end, the last particle has already been checked when it fills a gap.
    // With 1 and 4 of five dead, 4 is dropped and 3 moves into slot 1. The order of the particles
    // is not kept.
    for (int k = particles.Count() - 1; k >= 0; --k) {
        if ((particles[k].flags & kDead) == 0 && Finite(particles[k].position))
            continue;
        const int last = particles.Count() - 1;
        particles[k] = particles[last];
        particles.SetCount(last);
    }
}
