#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/cache/VisualData.h"

// How the finished frames of a run are stored.
struct FrameStoreSettings {
    std::string prefix;       // the sequence's folder and file prefix
    int quality = 12;         // storage quality of the grid channels
    int32_t channelMask = 0;  // GridChannel bits stored besides those every frame has
    int ticksPerFrame = 0;    // host ticks per output frame
    // Object space to cells, for a solver whose grid transform is placed in
    // world space (a simulator node that moved); without it the solver's
    // own inverse grid transform, whose world is the object space.
    std::optional<GlimraUtils::Transform> objectToGrid;
};

// What StoreFinishedFrame did: filled is false when the solver stopped (or
// memory ran out) during the fill; path is empty unless the file was written,
// and error then holds the errno of the failed write.
struct StoredFrame {
    bool filled = false;
    std::string path;
    int error = 0;
};

// The solver's finished output frame as frame number frameNumber of the
// sequence: fills frame from the solver, sets its time and its grid
// transform (object space to cells), clears the wall-clock figures of its
// solver state so that a run's frames do not depend on timing, and writes
// prefix_N.ylk through SaveCacheFrame. Call it while the simulation threads
// wait for the frame hand-off.
StoredFrame StoreFinishedFrame(IFluidCore::VisualData& frame, IFluidCore& solver, int32_t frameNumber,
                               const FrameStoreSettings& settings);

// Zeroes the figures of a solver state that measure wall-clock time.
void ClearWallClockFigures(SolverState& state);
