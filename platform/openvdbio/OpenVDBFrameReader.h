#pragma once

#include <string>

struct FrameImportData;

namespace openvdbio {

// Reads the grids of a .vdb file that the plug-in has channels for into
// data, resampled onto the cells of the first of them in this order:
//   "density" -> smoke (2), "temperature" -> temperature (1, as stored),
//   "fuel" -> fuel (10), "pressure" -> pressure (13),
//   "vel", "velocity" or "v" -> velocity (4 to 6, turned into cells per
//   second), "Cd" or "color" -> colour (7 to 9).
// Scalar grids of float or double and vector grids of float or double
// triples are read; other grids are left out. The frame spans the union of
// the active voxels; voxel ijk of the first grid is cell ijk minus the
// union's minimum, its value lying at that cell's coordinates.
//
// The plug-in turns the transform it gets a quarter about its first axis
// (new second axis = old third, new third = minus old second). That turn on
// its own would bring a Y-up world in upside down, so the transform handed
// over is world to cells after a half turn about x: together they map the
// plug-in's Z-up point (x, y, z) to the cell of world point (x, z, -y).
//
// False, with the reason in why, when the file holds no such grid or they
// cannot make a frame. Throws whatever OpenVDB throws on a file it cannot
// read, and std::bad_alloc. Arrays it put in data's map stay there, for the
// plug-in to free, whatever the outcome.
bool ReadFrame(const char* path, FrameImportData& data, std::string& why);

}  // namespace openvdbio
