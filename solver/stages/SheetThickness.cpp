// The sheet measure: how thin the liquid, or the air between liquid, is
// across each interface cell.
#include "solver/stages/SheetThickness.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int kMarchSteps = 10;
constexpr int kBisections = 4;
constexpr float kScale = 1.16f;

float SurfaceThreshold(const CFluidCore& core)
{
    return core.params.strongSurface != 0 ? 0.3f : 0.09f;
}

float Fraction(float liquid, int mode)
{
    return mode == SheetMode::kAir ? 1.0f - liquid : liquid;
}

// The fraction at p over its fluid corners; false outside the grid or with
// no fluid corner.
bool ProbeFraction(CFluidCore& core, const GlimraUtils::Vector& p, int mode, float& f)
{
    SourceSample sample{};
    sample.mask = 1u << 1;
    if (core.ProbePoint(p, sample, true) == 0)
        return false;
    f = Fraction(sample.values[1], mode);
    return true;
}

// Brings a coordinate of a wrapping axis back into [0, size].
float Wrap(float v, int size)
{
    // One shift is enough because callers move by at most one cell from a point already in range.
    if (v < 0.0f)
        return v + float(size);
    if (v > float(size))
        return v - float(size);
    return v;
}

bool Wraps(const CFluidCore& core, int axis)
{
    return (core.params.wrapMask & (1 << axis)) != 0;
}

// Raises a value to at least m; threads marking one cell at once keep the
// larger value whatever their order.
void RaiseTo(float& value, float m)
{
    std::atomic_ref<float> target(value);
    // A failed exchange reloads current, so the loop also ends once another thread has stored m or
    // more. Relaxed order suffices: the barrier before the scaling pass publishes the marks.
    float current = target.load(std::memory_order_relaxed);
    while (current < m && !target.compare_exchange_weak(current, m, std::memory_order_relaxed))
    {
    }
}

// Marks go here while the fractions are read from T, so one thread can measure cells around which
// another is marking.
float& Output(CFluidCore& core, float* out, int cell)
{
    return out != nullptr ? out[cell] : core.cells[cell].frameT;
}

void MarkSpan(CFluidCore& core, float* out, GlimraUtils::Vector p, const GlimraUtils::Vector& step, float length)
{
    const int extent[3] = {core.gridSize.x, core.gridSize.y, core.gridSize.z};
    // A span of 2.5 cells gives 0.75. Beyond ten cells m is negative, and since outputs start at
    // 0, RaiseTo then changes nothing.
    const float m = 1.0f - 0.1f * length;
    // Visits the start and then one point per cell of length: 2.5 takes three points, at 0, 1 and
    // 2.
    for (int j = 0; float(j) < length; ++j) {
        const float at[3] = {p.x, p.y, p.z};
        int base[3];
        for (int a = 0; a < 3; ++a)
            base[a] = int(at[a]);
        // Marks the eight cells around the point; bit a of corner picks the lower or upper cell on
        // axis a.
        for (int corner = 0; corner < 8; ++corner) {
            int c[3];
            bool inside = true;
            for (int a = 0; a < 3; ++a) {
                c[a] = base[a] + ((corner >> a) & 1);
                inside = inside && c[a] >= 0 && c[a] < extent[a];
            }
            if (inside)
                RaiseTo(Output(core, out, IntPoint(c[0], c[1], c[2]).LinearIndex(core.gridSize)), m);
        }
        p = p + step;
        float next[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            if (Wraps(core, a))
                next[a] = Wrap(next[a], extent[a]);
            else if (!(next[a] >= 0.0f && next[a] < float(extent[a])))
                return;
        }
        p = GlimraUtils::Vector(next[0], next[1], next[2]);
    }
}

void MarkCell(CFluidCore& core, float* out, int cell, int x, int y, int z, int mode, float th)
{
    const float f = Fraction(core.cells[cell].T, mode);
    // Only interface cells start a measurement: 0.09 to 0.91, or 0.3 to 0.7 with the strong
    // surface. The negated test also drops NaN.
    if (!(f >= th && f <= 1.0f - th))
        return;
    // At a closed border Neighbour returns the cell itself, so the difference becomes one-sided
    // there.
    const float g[3] = {
        core.cells[core.Neighbour(cell, 3)].T - core.cells[core.Neighbour(cell, 0)].T,
        core.cells[core.Neighbour(cell, 4)].T - core.cells[core.Neighbour(cell, 1)].T,
        core.cells[core.Neighbour(cell, 5)].T - core.cells[core.Neighbour(cell, 2)].T,
    };
    const float length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    const float largest = std::max({std::fabs(g[0]), std::fabs(g[1]), std::fabs(g[2])});
    // Fails when length is 0, also when tiny squares underflow, and on NaN, so the division below
    // always has a usable length.
    if (!(1e18f * length > largest))
        return;
    const GlimraUtils::Vector n(g[0] / length, g[1] / length, g[2] / length);
    GlimraUtils::Vector p1{float(x), float(y), float(z)};
    GlimraUtils::Vector p2 = p1;
    // Both surfaces are needed; a cell with a surface on one side only marks nothing.
    if (!MarchToSurface(core, n, p1, mode) || !MarchToSurface(core, n * -1.0f, p2, mode))
        return;
    const GlimraUtils::Vector d = p1 - p2;
    const float span = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // p1 was reached along n, so stepping along -n leads back through the cell towards p2.
    if (span > 0.0f)
        MarkSpan(core, out, p1, n * -1.0f, span);
}

}  // namespace

// On false p may already have moved, so callers must not use it then.
bool MarchToSurface(CFluidCore& core, const GlimraUtils::Vector& n, GlimraUtils::Vector& p, int mode)
{
    const float th = SurfaceThreshold(core);
    const int extent[3] = {core.gridSize.x, core.gridSize.y, core.gridSize.z};
    GlimraUtils::Vector q = p;
    bool found = false;
    for (int step = 0; step < kMarchSteps && !found; ++step) {
        // Keeps the last point not yet below the threshold, so that q and p bracket the surface
        // when the loop ends.
        q = p;
        p = p + n;
        float at[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a)
            if (Wraps(core, a))
                at[a] = Wrap(at[a], extent[a]);
        p = GlimraUtils::Vector(at[0], at[1], at[2]);
        float f;
        if (!ProbeFraction(core, p, mode, f))
            return false;
        found = f < th;
    }
    if (!found)
        return false;
    // Four halvings shrink a bracket of one cell to 1/16, and the final midpoint lies within 1/32
    // of the crossing.
    for (int i = 0; i < kBisections; ++i) {
        const GlimraUtils::Vector mid = (q + p) * 0.5f;
        float f;
        if (!ProbeFraction(core, mid, mode, f))
            return false;
        if (f > th)
            q = mid;
        else
            p = mid;
    }
    p = (q + p) * 0.5f;
    return true;
}

// Works in three passes, clear, mark and scale, parted by two barriers. All threads must pass the
// same out and mode; a stop at a barrier leaves the values unfinished.
void SheetThickness(CFluidCore& core, int thread, float* out, int mode)
{
    const bool threaded = thread >= 0;
    const CFluidCore::CellRange own = core.ThreadCells(thread);
    const int total = int(core.CellCount());
    if (out != nullptr) {
        // Thread 0 clears the whole array for all; frameT is cleared by each thread over its own
        // cells.
        if (thread <= 0)
            std::fill_n(out, total, 0.0f);
    } else {
        for (int i = own.first; i < own.first + own.count; ++i)
            core.cells[i].frameT = 0.0f;
    }
    // Without this barrier a late clear could wipe marks another thread has already made.
    if (threaded && core.BarrierAndTestStop())
        return;

    const float th = SurfaceThreshold(core);
    const int stride = threaded ? core.ThreadCount() : 1;
    const IntPoint size = core.gridSize;
    // Threads take cells in turn, so with four of them thread 1 visits 1, 5, 9 and so on. Spans
    // cross into other threads' cells, which is why marking goes through RaiseTo.
    for (int cell = threaded ? thread : 0; cell < total; cell += stride) {
        const int x = cell % size.x;
        const int y = (cell / size.x) % size.y;
        const int z = cell / (size.x * size.y);
        MarkCell(core, out, cell, x, y, z, mode, th);
    }
    // All marks must be in before scaling, or a late one would be compared with an already scaled
    // value.
    if (threaded && core.BarrierAndTestStop())
        return;

    // Each cell is scaled once, by its owner: mark 0.75 and fraction 0.6 give 0.75 x 0.6 x 1.16 =
    // 0.522.
    for (int i = own.first; i < own.first + own.count; ++i)
        Output(core, out, i) *= Fraction(core.cells[i].T, mode) * kScale;
}
