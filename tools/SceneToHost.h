#pragma once

#include <string>

#include "foundation/IntPoint.h"
#include "tools/SceneFile.h"

// The host's simulator as the runner's body lines place things in it: its
// node at the origin, unturned, in a scene whose system unit is the metre;
// its grid of cells cellSize metres each with the low corner where the
// simulator object puts it (centred on x and y, from 0 up on z); and the
// frames of the run with the solver's time each one lasts.
struct HostGrid {
    IntPoint cells{1, 1, 1};  // "xc", "yc", "zc"
    float cellSize = 1.0f;    // "cellsz", metres
    int startFrame = 0;       // "startframe"
    int stopFrame = 0;        // "stopframe"
    // Solver seconds per host frame: "timescale" times the host's frame
    // length in seconds.
    double secondsPerFrame = 1.0 / 30.0;
};

// The host actions that make one obstacle or source of a scene, a line
// each:
// - a mesh node of the body's OBJ file (its absolute path), named as the
//   runner names the body ("body_name", or "source of line 12"), so that its
//   particles keep their system's name;
// - its scale, rotation and position: the runner's placement in cells
//   carried into metres, keyed at every frame from the start frame to the
//   frame after the stop frame when it moves or spins (the host reads the
//   keys linearly between frames);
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
bool BodyActions(const SceneBodySetup& body, const HostGrid& grid, std::string& actions, std::string& error);
