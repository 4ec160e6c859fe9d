#pragma once

#include <string>
#include <vector>

#include "tools/SceneFile.h"

// One action of the host (a line of its action files) and the scene file's
// line it stands for: 0 for the run's own set-up.
struct HostAction {
    std::string text;
    int line = 0;
};

// The simulator's node in the host scene.
inline constexpr const char* kSimulatorNode = "Kindralis";

// The scene as the host builds it. The system unit is one cell ("cellsz"
// metres), as a scene gives its lengths in cells, and the simulator's grid
// reaches from the origin; the frame rate and animation range are the
// scene's. Then the simulator, its frames written as prefix_N.ylk with at
// most threads threads, and every parameter the scene sets; the emitter and
// the liquid boxes as helpers, the obstacles and sources as BodyActions
// makes them; last the command panel opened on the simulator. Pressing
// Start is the caller's. False with a one-line reason for a body the host
// cannot hold.
bool HostActions(const Scene& scene, const std::string& prefix, int threads, std::vector<HostAction>& actions,
                 std::string& error);

// The run's frames as the body lines move things through them: frames
// startFrame to stopFrame of the host, each lasting secondsPerFrame of the
// solver's time ("timescale" times the host's frame length).
struct HostFrames {
    int startFrame = 0;
    int stopFrame = 0;
    double secondsPerFrame = 1.0 / 30.0;
};

// The host actions that make one obstacle or source of a scene, a line
// each, in the scene's units (cells, the grid's low corner at the origin):
// - a mesh node of the body's OBJ file (its absolute path), named as the
//   runner names the body ("body_name", or "source of line 12"), so that its
//   particles keep their system's name;
// - its scale, rotation and position, keyed at every frame from the start
//   frame to the frame after the stop frame when it moves or spins (the host
//   reads the keys linearly between frames);
// - its node properties "KVQ_Solid" (always), and "KVQ_Voxels",
//   "KVQ_ClearInside", "KVQ_Attract" and "KVQ_VelMult" where the body sets
//   them;
// - for a body that emits, a fuel source "Source of NAME" listing the node:
//   "discharge" the runner's strength, "ifnotsolid" Brush for a percentage
//   and Inject for a rate, and the switch and value of each channel the body
//   emits ("uset" and "temperature" for liquid or temperature, "usesm",
//   "usefl", "useprt" with "particles" and "prttype").
// False with a one-line reason, and actions untouched, for what the host's
// sources cannot say ("source_velocity") and for a name or path holding a
// double quote, which an action line cannot carry.
bool BodyActions(const SceneBodySetup& body, const HostFrames& frames, std::string& actions, std::string& error);

// Whether name can stand in an action as a parameter of the simulator:
// letters, digits, '_' and inner blanks.
bool IsParameterName(const std::string& name);
