// The grid follows its scene object: each new grid transform gives the
// container's motion as a velocity field over the grid, and the change of
// that field acts on the fluid every cycle, so the fluid answers the
// container's acceleration with inertia. A changed grid size from the scene
// is applied between steps.
#include <cmath>

#include "foundation/Log.h"
#include "solver/CellCursor.h"
#include "solver/FluidCore.h"

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

// Below this the rotation between two frames is taken as its small-angle
// estimate.
constexpr float kSmallRotation = 0.0001f;

// The rotation (axis times angle) that turns the old frame's axes into the
// new ones.
Vector RotationBetween(const Matrix& from, const Matrix& to)
{
    Vector w(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 3; ++k)
        w = w + Cross(from.axis[k], to.axis[k]) * (1.0f / Dot(to.axis[k], to.axis[k]));
    w = w * 0.5f;
    const float length = w.Length();
    if (length < kSmallRotation)
        return w;
    const Vector a = w * (1.0f / length);
    float sine = 0.0f, cosine = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const Vector o = from.axis[k] - a * Dot(a, from.axis[k]);
        const Vector n = to.axis[k] - a * Dot(a, to.axis[k]);
        sine += Dot(a, Cross(o, n));
        cosine += Dot(o, n);
    }
    return a * std::atan2(sine, cosine);
}

// The sum of the squares of the twelve entries.
float SumOfSquares(const Transform& t)
{
    return t.matrix.axis[0].LengthSquared() + t.matrix.axis[1].LengthSquared() + t.matrix.axis[2].LengthSquared() +
           t.offset.LengthSquared();
}

// (a - b) x f, entry by entry.
Transform ScaledDifference(const Transform& a, const Transform& b, float f)
{
    const Matrix m((a.matrix.axis[0] - b.matrix.axis[0]) * f, (a.matrix.axis[1] - b.matrix.axis[1]) * f,
                   (a.matrix.axis[2] - b.matrix.axis[2]) * f);
    return Transform(m, (a.offset - b.offset) * f);
}

bool AnyRowMoves(const Matrix& m)
{
    for (const Vector& row : m.axis) {
        if (row.Length() > 1e-20f)
            return true;
    }
    return false;
}

// The velocity field, in cells per second, that the move from the stored
// transform to m over elapsed seconds gives the fluid relative to the grid.
Transform MotionField(IFluidCore& core, const Transform& m, const Matrix& inverse, float elapsed)
{
    const Transform& old = core.gridTransform;
    const Vector omega = RotationBetween(old.matrix, m.matrix) * (1.0f / elapsed);
    Transform field;
    field.offset = inverse.Apply((m.offset - old.offset) * (-1.0f / elapsed));
    for (int k = 0; k < 3; ++k)
        field.matrix.axis[k] = inverse.Apply(Cross(omega, m.matrix.axis[k]) * -1.0f);
    // The grid's origin moved by the cells the last expansion added below it.
    if (core.runFlags.Test(RunFlag::kExpanded)) {
        const Vector shift(float(core.lastExpansion[0]), float(core.lastExpansion[1]), float(core.lastExpansion[2]));
        field.offset = field.offset - shift * (1.0f / elapsed);
    }
    return field;
}

}  // namespace

void CFluidCore::SetGridTransform(const Transform& m)
{
    Matrix inverse = m.matrix;
    if (!inverse.MakeInverse()) {
        // No motion can be derived from it; the previous transform stays.
        LogPrintf("grid transform ignored: its matrix has no inverse\n");
        return;
    }
    const float elapsed = float(state.time - state.lastTransformTime);
    if (featureFlags.Test(FeatureFlag::kTransformKnown) && std::fabs(elapsed) > 1e-12f) {
        const Transform field = MotionField(*this, m, inverse, elapsed);
        const bool moves = featureFlags.Test(FeatureFlag::kContainerMotion);
        if (moves && (AnyRowMoves(field.matrix) || field.offset.Length() > 1e-20f))
            runFlags.Set(RunFlag::kActive);
        if (moves)
            motionChange = ScaledDifference(field, containerMotion, params.inertiaMultiplier);
        else
            motionChange.MakeZero();
        containerMotion = field;
    }
    gridTransform = m;
    inverseGridTransform = Transform(inverse, inverse.Apply(m.offset) * -1.0f);
    featureFlags.Set(FeatureFlag::kTransformKnown);
    state.lastTransformTime = state.time;
}

void CFluidCore::ApplyContainerMotion(int thread)
{
    const uint8_t needed = FeatureFlag::kContainerMotion | FeatureFlag::kTransformKnown;
    if ((featureFlags.Load() & needed) != needed || cells == nullptr || CellCount() == 0)
        return;
    if (SumOfSquares(motionChange) < 1e-6f)
        return;
    // Solid border cells on open sides carry the change into the liquid that
    // flows in from outside.
    const uint32_t openSides = params.liquidMode != 0 && params.fillLevel > 0.0f
                                   ? ~(params.wallMask | uint32_t(params.wrapMask)) & CELL::kBorderBits
                                   : 0;
    const CellRange range = ThreadCells(thread);
    CellCursor at(range.first, gridSize);
    for (int c = range.first; c < range.first + range.count; ++c, at.Advance()) {
        if (Stopped())
            return;
        CELL& cell = cells[c];
        if (cell.IsSolid() && (cell.neighbours & openSides) == 0)
            continue;
        const Vector dv = motionChange.PointTransform(Vector(float(at.x), float(at.y), float(at.z)));
        cell.vx += dv.x;
        cell.vy += dv.y;
        cell.vz += dv.z;
    }
}

namespace {

// How a change d of an axis' base size splits over its two sides: halves,
// the odd cell on the low side of an even base and the high side of an odd
// one.
void SplitChange(int d, int base, int& low, int& high)
{
    low = high = d / 2;
    const int odd = d - 2 * (d / 2);
    if (base % 2 == 0)
        low += odd;
    else
        high += odd;
}

// A resumed adaptive grid finds its expansion from where the scene placed it.
void OffsetsFromPlacement(CFluidCore& core, const int size[3], const Transform& t)
{
    int32_t* offsets = core.expansionOffsets;
    offsets[0] = int32_t(t.offset.x - float(size[0] / 2));
    offsets[3] = core.gridSize.x - size[0] - offsets[0];
    offsets[1] = int32_t(t.offset.y - float(size[1] / 2));
    offsets[4] = core.gridSize.y - size[1] - offsets[1];
    offsets[2] = int32_t(t.offset.z);
    offsets[5] = core.gridSize.z - size[2] - offsets[2];
}

}  // namespace

void CFluidCore::UpdateGridSize(const int size[3], const Transform& t)
{
    if (size == nullptr || size[0] < 1 || size[1] < 1 || size[2] < 1) {
        LogPrintf("grid size update ignored: %d %d %d\n", size ? size[0] : 0, size ? size[1] : 0, size ? size[2] : 0);
        return;
    }
    const bool adaptive = params.adaptiveChannel != 0;
    const bool restored = modeFlags.Test(ModeFlag::kRestored);
    if (restored && adaptive)
        OffsetsFromPlacement(*this, size, t);
    if (restored || modeFlags.Test(ModeFlag::kResimulation))
        return;
    const int current[3] = {gridSize.x, gridSize.y, gridSize.z};
    int deltas[6] = {};
    for (int axis = 0; axis < 3; ++axis) {
        const int base = current[axis] - expansionOffsets[axis] - expansionOffsets[axis + 3];
        const int d = size[axis] - base;
        if (axis == 2)
            deltas[5] = d;
        else
            SplitChange(d, base, deltas[axis], deltas[axis + 3]);
    }
    bool changed = false;
    for (int d : deltas)
        changed |= d != 0;
    if (!changed)
        return;
    if (adaptive) {
        // The grid keeps its cells; only the size it may shrink back to moves.
        for (int side = 0; side < 6; ++side)
            expansionOffsets[side] -= deltas[side];
        return;
    }
    ExpandGrid(deltas);
    for (int32_t& offset : expansionOffsets)
        offset = 0;
}
