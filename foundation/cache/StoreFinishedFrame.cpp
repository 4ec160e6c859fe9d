/*
 * Fills a frame from the solver, stamps it with time and transform, zeroes its timing figures and
 * saves it; a failed fill returns before any of that.
 */
#include "foundation/cache/StoreFinishedFrame.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "foundation/cache/CacheFileNames.h"
#include "foundation/cache/SaveCacheFrame.h"

StoredFrame StoreFinishedFrame(IFluidCore::VisualData& frame, IFluidCore& solver, int32_t frameNumber,
                               const FrameStoreSettings& settings)
{
    StoredFrame stored;
    stored.filled = frame.Fill(&solver, settings.quality, settings.channelMask, -1, 0.0f);
    if (!stored.filled)
        return stored;
    // In host ticks: frame 10 at 160 ticks per frame gets time 1600.
    frame.time = frameNumber * settings.ticksPerFrame;
    frame.gridTransform = settings.objectToGrid.value_or(solver.inverseGridTransform);
    ClearWallClockFigures(frame.parameterBlock);
    // Zero means success; otherwise errno is read at once, before another library call can change
    // it.
    if (SaveCacheFrame(frame, settings.prefix.c_str(), settings.channelMask, settings.ticksPerFrame) != 0)
        stored.path = SequenceFrameName(WithForwardSlashes(settings.prefix.c_str()), frameNumber, "ylk");
    else
        stored.error = errno;
    return stored;
}

void ClearWallClockFigures(SolverState& state)
{
    // The cycle count, stepsPerFrame and simulation times stay, since a resumed run continues from
    // them.
    state.speed = 0.0f;
    std::fill(std::begin(state.phaseTotal), std::end(state.phaseTotal), 0.0);
    std::fill(std::begin(state.phaseLast), std::end(state.phaseLast), 0.0);
    state.phaseTotalSum = 0.0;
    state.lastPhaseClock = 0.0;
    state.lastFrameClock = 0.0;
    state.lastFrameDuration = 0.0;
}
