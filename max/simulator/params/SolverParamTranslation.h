#pragma once

#include <cstdint>
#include <functional>

#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "foundation/cache/IFluidCore.h"

// Where the translation reads the simulator's settings, by their "Sim PB"
// names at a time in ticks: the block itself in the host, a scene file's
// record in the scene runner. The reader, not the translation, holds the
// defaults.
class SolverParamReader {
public:
    virtual ~SolverParamReader() = default;
    virtual float Float(const char* name, int32_t t) = 0;
    virtual int Int(const char* name, int32_t t) = 0;
    virtual GlimraUtils::Vector Point(const char* name, int32_t t) = 0;
    bool On(const char* name, int32_t t = 0) { return Int(name, t) != 0; }
};

// What the translation needs of the run besides the settings, and the run
// state it keeps.
struct SolverParamRun {
    int32_t t = 0;          // the solver's scene time
    int32_t frameTime = 0;  // the time scale is read at the output frame's time
    float masterScale = 1.0f;  // metres per system unit
    float frameRate = 30.0f;
    // Directions of the world into grid axes (gravity), and the transform
    // the solver takes as its grid's.
    GlimraUtils::Transform worldToGrid{1};
    GlimraUtils::Transform gridToWorld{1};
    GlimraUtils::Vector worldUp{0.0f, 0.0f, 1.0f};
    // Cells along z at time 0: the fill level's reference.
    int gridCellsZ = 0;
    uint32_t channelMask = 0;

    // Run state: the first call sets the resolution scale; every later call
    // compares the walls with the ones it handed over before.
    float resolutionScale = 1.0f;
    int previousWalls[3] = {0, 0, 0};

    // The expansion limits per side at t, as the simulator reads them;
    // unset: the six expansion parameters at t.
    std::function<void(int32_t t, int32_t limits[6])> expansionLimits;
    // The largest cell count among the resimulation input's frames that hold
    // velocity; 0 when there is none. Unset: no input is scanned.
    std::function<int64_t()> largestInputCells;
    // Available physical memory in bytes; unset: none is known.
    std::function<uint64_t()> availableMemory;
    // Shows a warning to the user.
    std::function<void(const char* text)> warn;
};

extern const char* const kLiquidGridResimulationWarning;

// Fills the solver's settings record and flag bytes from the reader. With
// first also what stays for the run (cell size, frame duration,
// preallocation and resimulation bits); without, the channel mask, grid
// transform and walls go to the solver as well.
void TranslateSolverParams(SolverParamReader& reader, SolverParamRun& run, IFluidCore& solver, bool first);

// The solver data-array mask the settings ask for (bit n = solver array n).
uint32_t SolverChannelMask(SolverParamReader& reader);
