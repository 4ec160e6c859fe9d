#pragma once

#include <cstddef>
#include <vector>

#include "foundation/cache/KindralFrameData.h"
#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/maxsdk/sdk/ScriptValue.h"

// The simulator a script function works on, chosen by its first argument:
// a scene node selects object mode, the cache frame that node's simulator
// shows; anything else callback mode, the run whose script callback ran
// last.
struct ScriptTarget {
    CSimulator::NodeExtender* extender = nullptr;
    KindralFrameData* frame = nullptr;  // object mode
    IFluidCore* solver = nullptr;       // callback mode
    size_t first = 0;                   // the first argument past the node

    bool ObjectMode() const { return frame != nullptr; }
    // The grid size of the frame or of the running solver.
    IntPoint GridSize() const;
};

// A function's argument counts in callback mode; object mode takes the node
// as one argument more.
struct ScriptArgCounts {
    int least;
    int most;
};

// Checks the argument counts, then the addressed simulator: in object mode
// a simulator's node ("Not a Kindral object") showing a frame ("No
// simulation data"); in callback mode a callback that ran for a simulator
// whose run goes on ("Unavailable outside the callbacks").
ScriptTarget AddressedSimulator(const char* function, const std::vector<ValuePtr>& args, ScriptArgCounts counts);
// Throws the argument-count error unless least <= given <= most.
void CheckArgCounts(const char* function, int given, ScriptArgCounts counts);

// The reference system in which positions and vectors reach the functions.
enum ScriptReferenceSystem : int { kScriptObject = 0, kScriptWorld = 1, kScriptCore = 2 };
// A position, or a vector, read in the simulator's reference system, in
// grid cells: in callback mode by the running step's transforms, in object
// mode by those kept for the shown frame. "Invalid reference system" for
// a system other than the three.
Point3 ScriptPositionToGrid(const ScriptTarget& target, const Point3& p);
Point3 ScriptVectorToGrid(const ScriptTarget& target, const Point3& v);
