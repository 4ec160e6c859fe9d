#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "foundation/IntPoint.h"
#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "foundation/cache/IFluidCore.h"

// The simulator object's parameters as a run reads them: numbers and
// switches by their parameter names, vectors by theirs, and the few facts of
// the scene a run needs.
struct SimulatorSettings {
    std::map<std::string, double> values;
    std::map<std::string, GlimraUtils::Vector> vectors;

    // Metres per scene unit.
    float unitScaleMetres = 1.0f;
    float frameRate = 30.0f;
    // The scene's up axis in the simulator's object space.
    GlimraUtils::Vector sceneUp{0.0f, 0.0f, 1.0f};
    // The simulator's grid in cells, and its transform from grid cells to
    // object space.
    IntPoint gridSize{0, 0, 0};
    GlimraUtils::Transform gridTransform{1};
    // Boundary setting per axis: bit 0 a wall on the low side, bit 1 on the
    // high side, bit 2 wrap on both.
    int boundary[3] = {};
    uint32_t channelMask = 0;

    // The parameter's value, or fallback when the simulator has none.
    double Get(const std::string& name, double fallback = 0.0) const
    {
        auto it = values.find(name);
        return it != values.end() ? it->second : fallback;
    }
    bool On(const std::string& name) const { return Get(name) != 0.0; }
};

// The simulator's translation (TranslateSolverParams) over these settings:
// the solver's settings and flag bytes, and "SetSolverParams\n" logged. The
// first call of a run also sets what stays fixed for it (resimulation,
// preallocation, cell size, frame duration); later calls also send the
// channel mask, the grid transform and the walls.
enum class SolverParamsCall { kFirstOfRun, kDuringRun };
void SetSolverParams(const SimulatorSettings& simulator, IFluidCore& solver, SolverParamsCall call);

// Every parameter name a scene may set, from the runner's table of
// defaults: the numbers and switches of SimulatorSettings::values, and the
// vectors of SimulatorSettings::vectors.
const std::set<std::string>& SolverParamNames();
const std::set<std::string>& SolverVectorNames();
// The value SetSolverParams takes for a parameter the simulator does not
// set; 0 for a name it does not read.
double SolverParamDefault(const std::string& name);
