#pragma once

#include <cstdint>

#include "foundation/IntPoint.h"
#include "solver/FluidCore.h"

// Small grid helpers shared by the stages. The members they go with
// (CFluidCore::Neighbour, ThreadCells, ThreadCount, BarrierAndTestStop) are
// declared with the solver.

// The index of the largest of three; on ties the lower index wins.
inline int LargestAxis(int a, int b, int c)
{
    int axis = 0;
    int largest = a;
    if (b > largest) {
        axis = 1;
        largest = b;
    }
    if (c > largest)
        axis = 2;
    return axis;
}

// Cells between neighbours along an axis, in x-fastest order.
inline int32_t AxisStride(const IntPoint& size, int axis)
{
    return axis == 0 ? 1 : axis == 1 ? size.x : size.x * size.y;
}

// The side across from side (-x <-> +x and so on).
inline int OppositeSide(int side)
{
    return side < 3 ? side + 3 : side - 3;
}

// Whether an axis wraps: either of its two sides is periodic.
inline bool AxisWraps(const CFluidCore& core, int axis)
{
    return (core.params.wrapMask & ((1 << axis) | (1 << (axis + 3)))) != 0;
}

// A liquid relaxed on its velocities (reflection types 0 and 1) keeps its
// pressure from step to step: the conservation stage starts each step from
// the last one's pressure instead of from nothing.
inline bool KeepsLiquidPressure(const CFluidCore& core)
{
    return core.params.liquidMode != 0 && (core.params.reflectionType == 0 || core.params.reflectionType == 1);
}

// The barrier between the parts of a stage: met with the other threads, or
// skipped by a caller that runs the whole stage alone (thread -1). Returns the
// stop flag.
inline bool StageBarrier(CFluidCore& core, int thread)
{
    return thread < 0 ? core.Stopped() : core.BarrierAndTestStop();
}
