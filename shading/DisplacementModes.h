#pragma once

class VolumeShader;

// The values of "displ2d" (VolumeShader::displacement2D); any value other
// than the gradient and vector modes is surface driven.
enum DisplacementMode : int {
    kGradientDisplacement = 0,  // along the surface gradient at the cell
    kSurfaceDisplacement = 1,   // along the smoothed normal of the nearby surface
    kVectorDisplacement = 2     // by the map's RGB as a vector
};

// The four passes of the surface-driven mode for level 0, 1 or 2: fills the
// shader's displacementGrid (nearby surface points) and displacementDirGrid
// (unit normals, from above the surface level to below). 0 without surface
// data, without an inside cell, or when the user cancelled; the displacement
// arrays are then left as they were (no surface) or as far as computed.
int CalcSurfaceDisplacement(VolumeShader& shader, int level, int keepProgress);
