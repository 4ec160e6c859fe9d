// Particles move through the grid in cell coordinates: the integer part of a
// position is the cell, the fraction its place inside. These are the grid's
// side of that: finding a cell and interpolating the velocity at a point.
#include "solver/FluidCore.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"

// Null means outside the grid or no grid at all, so callers use this as the inside test as well as
// the lookup. Coordinates are not wrapped here, even on a periodic axis.
CFluidCore::CELL* CFluidCore::CellAt(int x, int y, int z)
{
    if (cells == nullptr || x < 0 || y < 0 || z < 0 || x >= gridSize.x || y >= gridSize.y || z >= gridSize.z)
        return nullptr;
    return cells + IntPoint(x, y, z).LinearIndex(gridSize);
}

// Trilinear blend of the eight cell velocities around the point, with cell values sitting at
// integer coordinates: x = 2.25 takes 0.75 of cell 2 and 0.25 of cell 3. A point outside the grid
// returns false with out left at zero.
bool CFluidCore::SampleVelocity(const GlimraUtils::Vector& point, GlimraUtils::Vector& out) const
{
    out = GlimraUtils::Vector(0.0f, 0.0f, 0.0f);
    const float p[3] = {point.x, point.y, point.z};
    const int extent[3] = {gridSize.x, gridSize.y, gridSize.z};
    int base[3];
    float f[3];
    for (int axis = 0; axis < 3; ++axis) {
        // The cell is the position truncated toward zero; comparing first
        // keeps a huge or non-finite position from reaching the conversion.
        if (cells == nullptr || !(p[axis] > -1.0f && p[axis] < float(extent[axis])))
            return false;
        base[axis] = int(p[axis]);
        // Just below the low face the point takes the border cell's value
        // rather than an extrapolation with a negative weight.
        f[axis] = p[axis] > 0.0f ? p[axis] - float(base[axis]) : 0.0f;
    }
    const int start = IntPoint(base[0], base[1], base[2]).LinearIndex(gridSize);
    // The corner number is a bit pattern, bit 0 for +x, bit 1 for +y and bit 2 for +z, and the
    // weight lookup below depends on it. Sides 0 to 2 are the low faces of x, y and z, sides 3 to
    // 5 the high ones.
    int corner[8];
    corner[0] = start;
    corner[1] = Neighbour(start, 3);
    corner[2] = Neighbour(start, 4);
    corner[3] = Neighbour(corner[1], 4);
    for (int k = 0; k < 4; ++k)
        corner[k + 4] = Neighbour(corner[k], 5);
    const float gx[2] = {1.0f - f[0], f[0]};
    const float gy[2] = {1.0f - f[1], f[1]};
    const float gz[2] = {1.0f - f[2], f[2]};
    for (int k = 0; k < 8; ++k) {
        const float w = gx[k & 1] * gy[(k >> 1) & 1] * gz[k >> 2];
        const CELL& c = cells[corner[k]];
        out.x += w * c.vx;
        out.y += w * c.vy;
        out.z += w * c.vz;
    }
    return true;
}

bool CFluidCore::SampleVelocity(const BaseParticle& particle, GlimraUtils::Vector& out) const
{
    return SampleVelocity(GlimraUtils::Vector(particle.position[0], particle.position[1], particle.position[2]), out);
}

namespace {

// The eight corners of a cell in the order base, +x, +y, +x+y, +z, +x+z,
// +y+z, +x+y+z, each found by the neighbour rule.
void Corners(const CFluidCore& core, int cell, int corner[8])
{
    corner[0] = cell;
    corner[1] = core.Neighbour(cell, 3);
    corner[2] = core.Neighbour(cell, 4);
    corner[3] = core.Neighbour(corner[1], 4);
    for (int k = 0; k < 4; ++k)
        corner[k + 4] = core.Neighbour(corner[k], 5);
}

// Infinity minus infinity and NaN minus NaN are both NaN, which equals nothing. This needs IEEE
// arithmetic: under a compiler option that assumes finite values the test would fold to true.
bool Finite(float v)
{
    return v - v == 0.0f;
}

}  // namespace

// Carries the particle along the grid velocity for span, resampling before each move of at most
// half a cell. The place is kept as cell index, integer coordinates at[] and fraction l[], which
// must change together. False means a start outside the grid, eight solid corners, a non-finite
// velocity, a way out through a closed border or, with liquid, too little T at the last sample.
bool CFluidCore::AdvectParticle(BaseParticle& particle, float span)
{
    if (cells == nullptr)
        return false;
    const int extent[3] = {gridSize.x, gridSize.y, gridSize.z};
    int at[3];
    float l[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Compared as floats first: a NaN or huge position never reaches the
        // conversion.
        const float p = particle.position[axis];
        if (!(p >= 0.0f && p < float(extent[axis])))
            return false;
        at[axis] = int(std::floor(p));
        l[axis] = p - float(at[axis]);
    }
    int cell = IntPoint(at[0], at[1], at[2]).LinearIndex(gridSize);
    const bool liquid = params.liquidMode != 0;
    float s = 1.0f;
    bool ok = true;
    float remaining = span;
    for (;;) {
        int corner[8];
        Corners(*this, cell, corner);
        const float gx[2] = {1.0f - l[0], l[0]};
        const float gy[2] = {1.0f - l[1], l[1]};
        const float gz[2] = {1.0f - l[2], l[2]};
        GlimraUtils::Vector v(0.0f, 0.0f, 0.0f);
        GlimraUtils::Vector push(0.0f, 0.0f, 0.0f);
        int open = 0;
        s = 0.0f;
        for (int k = 0; k < 8; ++k) {
            const float w = gx[k & 1] * gy[(k >> 1) & 1] * gz[k >> 2];
            const CELL& c = cells[corner[k]];
            v += GlimraUtils::Vector(c.vx, c.vy, c.vz) * w;
            if (!c.IsSolid())
                ++open;
            if (liquid) {
                s += w * c.T;
                // Sums the T of the four upper corners on each axis relative to the particle's own
                // cell, so push points toward more liquid.
                const float rise = c.T - cells[cell].T;
                if ((k & 1) != 0)
                    push.x += rise;
                if ((k & 2) != 0)
                    push.y += rise;
                if ((k & 4) != 0)
                    push.z += rise;
            }
        }
        if (open == 0) {
            ok = false;
            break;
        }
        // Has to come before the division by span: remaining starts out as span, so a zero span
        // leaves here, with s already sampled for the test at the end.
        if (remaining < 1e-6f)
            break;
        // Draws a particle at the thin edge back into the liquid. Dividing by span makes the pull
        // a fixed distance for the whole call: s = 0.2 and push.x = 1 add 0.2 cells however long
        // the span is.
        if (liquid && s < 0.5f)
            v += push * ((1.0f - s) * 0.25f / span);
        GlimraUtils::Vector d = v * remaining;
        const float len = d.Length();
        // A non-finite velocity would never use the time up.
        if (!Finite(len)) {
            ok = false;
            break;
        }
        if (len < 1e-5f)
            break;
        bool last = true;
        // A move of 2 cells with remaining 1 is cut to 0.5 and leaves 0.75 for the next passes.
        // The half-cell limit also means that an axis crosses at most one face a pass, which the
        // single shift of at[] and l[] below relies on.
        if (len > 0.5f) {
            d *= 0.5f / len;
            remaining *= 1.0f - 0.5f / len;
            last = false;
        }
        l[0] += d.x;
        l[1] += d.y;
        l[2] += d.z;
        for (int axis = 0; axis < 3 && ok; ++axis) {
            // A grid one cell thick is flat on this axis, so the particle is held at coordinate 0.
            if (extent[axis] == 1) {
                l[axis] = 0.0f;
                continue;
            }
            const bool up = l[axis] > 1.0f;
            if (!up && l[axis] > 0.0f)
                continue;
            const int side = up ? axis + 3 : axis;
            const int next = Neighbour(cell, side);
            // A solid neighbour stops this axis at the face and leaves the other two free, so the
            // particle slides along the wall.
            if (cells[next].IsSolid()) {
                l[axis] = up ? 1.0f : 0.0f;
            } else if (next == cell) {
                // On the low face itself the particle is still inside.
                if (up || l[axis] < 0.0f)
                    ok = false;
            } else {
                // A border side that still leads to a different cell is periodic, so the
                // coordinate jumps to the far end. Leaving cell 63 of 64 upward with l = 1.2 gives
                // at = 0 and l = 0.2.
                const bool wraps = (cells[cell].neighbours & CELL::BorderBit(side)) != 0;
                at[axis] = wraps ? (up ? 0 : extent[axis] - 1) : at[axis] + (up ? 1 : -1);
                cell = next;
                l[axis] += up ? -1.0f : 1.0f;
            }
        }
        if (!ok || last)
            break;
    }
    // Written back after a failure inside the loop too, so a caller that ignores the result, as
    // GeomParticles::GetChannel does, still gets the last point reached.
    for (int axis = 0; axis < 3; ++axis)
        particle.position[axis] = l[axis] + float(at[axis]);
    // After a final move s is still the sample taken before it, not one at the stored position.
    if (liquid && s < 0.1f)
        return false;
    return ok;
}

namespace {

constexpr float kMaxTrace = 10000.0f;

// Inside by the truncation rule: -1 < p < n on every axis.
bool TruncatesInside(const GlimraUtils::Vector& p, const IntPoint& n)
{
    return p.x > -1.0f && p.y > -1.0f && p.z > -1.0f && p.x < float(n.x) && p.y < float(n.y) && p.z < float(n.z);
}

GlimraUtils::Vector Axis(int axis, float sign)
{
    return GlimraUtils::Vector(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
}

double DotInDouble(const GlimraUtils::Vector& a, const GlimraUtils::Vector& b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

}  // namespace

// Walks a given displacement, in cells, by steps of at most one cell and takes out the part that
// runs into solids. A rejected trace leaves the particle where it was; the other results store the
// point reached. When the start is outside and the path enters the grid, displacement is replaced
// by what is left of it from the entry point.
int CFluidCore::TraceParticle(BaseParticle& particle, GlimraUtils::Vector& displacement, bool noEntry)
{
    if (cells == nullptr)
        return kTraceRejected;
    GlimraUtils::Vector p(particle.position[0], particle.position[1], particle.position[2]);
    GlimraUtils::Vector d = displacement;
    const GlimraUtils::Vector target = p + d;
    if (!Finite(target.x) || !Finite(target.y) || !Finite(target.z))
        return kTraceRejected;
    const auto store = [&particle](const GlimraUtils::Vector& at) {
        particle.position[0] = at.x;
        particle.position[1] = at.y;
        particle.position[2] = at.z;
    };
    const auto reject = [&]() {
        LogPrintf("reject inf trace %f %f %f / %f %f %f\n", double(d.x), double(d.y), double(d.z), double(p.x),
                  double(p.y), double(p.z));
        return int(kTraceRejected);
    };
    if (!TruncatesInside(p, gridSize)) {
        if (noEntry)
            return kTraceRejected;
        if (!TruncatesInside(target, gridSize)) {
            store(target);
            return kTraceOutside;
        }
        // Enter along d: far enough that every axis reaches the grid.
        const int extent[3] = {gridSize.x, gridSize.y, gridSize.z};
        float fraction = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float from = p[axis];
            const float to = target[axis];
            const float dk = d[axis];
            // An axis that stays within one truncated coordinate needs no entry, and skipping it
            // also keeps a zero dk out of the division.
            if (std::trunc(double(from)) == std::trunc(double(to)))
                continue;
            // From -3 to 1 the fraction is 3 / 4, which puts p at 0; from 70 to 60 with extent 64
            // it is 0.65, which puts p at 63.5. An axis already inside can give a negative
            // fraction, which loses to the 0 that fraction starts with.
            const float f = from < to ? -from / dk : (float(extent[axis]) - 0.5f - from) / dk;
            fraction = std::max(fraction, f);
        }
        p += d * fraction;
        GlimraUtils::Vector way = target - p;
        float m = way.Length();
        // Walking a cell at a time would not end before the rejection below.
        if (m > kMaxTrace)
            return reject();
        const GlimraUtils::Vector u = m > 0.0f ? way / m : GlimraUtils::Vector(0.0f, 0.0f, 0.0f);
        // m falls by one each round even when u is zero, so the loop ends whether or not the grid
        // is reached.
        while (!TruncatesInside(p, gridSize)) {
            p += u;
            m -= 1.0f;
            if (m < 0.0f) {
                store(p);
                return kTraceOutside;
            }
        }
        d = target - p;
        displacement = d;
    }
    const float len = d.Length();
    if (len < 1e-12f) {
        store(p);
        return kTraceFree;
    }
    if (len > kMaxTrace)
        return reject();
    const GlimraUtils::Vector u = d / len;
    int result = kTraceFree;
    for (int i = 0; float(i) < len; ++i) {
        // The last step is only the rest: a length of 2.3 is walked as 1, 1 and 0.3.
        GlimraUtils::Vector s = float(i + 1) > len ? u * (len - float(i)) : u;
        const IntPoint here = IntPoint::FromVectorFloor(p);
        if (CellAt(here.x, here.y, here.z) != nullptr) {
            float n[3];
            if (SolidNormal(here.LinearIndex(gridSize), n)) {
                const GlimraUtils::Vector normal(n[0], n[1], n[2]);
                // A negative product means that the step runs against the normal; taking out just
                // that part keeps the sliding motion.
                const double along = DotInDouble(s, normal);
                if (along < 0.0)
                    s -= normal * float(along);
            }
        }
        GlimraUtils::Vector q = p + s;
        IntPoint qc = IntPoint::FromVectorFloor(q);
        // Each deflection changes q and may land it in another solid cell, so the number is
        // limited to three to get out of corners.
        for (int deflections = 0;; ) {
            const CELL* blocking = CellAt(qc.x, qc.y, qc.z);
            if (blocking == nullptr) {
                store(q);
                return kTraceOutside;
            }
            if (!blocking->IsSolid() || deflections == 3)
                break;
            GlimraUtils::Vector normal;
            bool found = false;
            IntPoint examined = qc;
            for (int attempt = 0; attempt < 2 && !found; ++attempt) {
                const CELL* c = CellAt(examined.x, examined.y, examined.z);
                if (c == nullptr)
                    break;
                // The largest offset from the cell centre picks the nearest face. In cell (5, 3,
                // 2) the point (5.1, 3.5, 2.6) has offset (-0.4, 0, 0.1), so the low x face is
                // tried.
                const GlimraUtils::Vector offset = q - examined.ToVector() - GlimraUtils::Vector(0.5f, 0.5f, 0.5f);
                int axis = 0;
                for (int k = 1; k < 3; ++k)
                    if (std::fabs(offset[k]) > std::fabs(offset[axis]))
                        axis = k;
                const bool high = offset[axis] > 0.0f;
                const int side = high ? axis + 3 : axis;
                if ((c->neighbours & CELL::OpenBit(side)) != 0) {
                    normal = Axis(axis, high ? 1.0f : -1.0f);
                    found = true;
                } else if (attempt == 0) {
                    // That face is shut by another solid cell, so the same question is put once to
                    // the cell behind it.
                    IntPoint across = examined;
                    across[axis] += high ? 1 : -1;
                    if (CellAt(across.x, across.y, across.z) == nullptr)
                        break;
                    examined = across;
                }
            }
            if (!found) {
                float n[3];
                if (CellAt(examined.x, examined.y, examined.z) != nullptr &&
                    SolidNormal(examined.LinearIndex(gridSize), n)) {
                    normal = GlimraUtils::Vector(n[0], n[1], n[2]);
                    found = true;
                }
            }
            if (!found)
                break;
            const double along = DotInDouble(s, normal);
            // Once the step no longer runs into the face, removing more would not change q, and
            // the loop would make no progress.
            if (!(along < 0.0))
                break;
            s -= normal * float(along);
            ++deflections;
            q = p + s;
            qc = IntPoint::FromVectorFloor(q);
        }
        const CELL* arrived = CellAt(qc.x, qc.y, qc.z);
        if (arrived == nullptr) {
            store(q);
            return kTraceOutside;
        }
        // Still solid after the deflections: the particle stays at p, the last point accepted.
        if (arrived->IsSolid()) {
            store(p);
            return kTraceBesideSolid;
        }
        p = q;
        // The result is not set back later, so contact with a solid anywhere on the way is
        // reported at the end.
        if ((arrived->neighbours & CELL::kOpenBits) != CELL::kOpenBits)
            result = kTraceBesideSolid;
    }
    store(p);
    return result;
}
