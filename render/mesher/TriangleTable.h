#pragma once

#include <cstdint>

// The marching-cubes triangle table: for each of the 256 cube indices (bit i
// set when corner i is inside), the triangles as triples of edge numbers,
// terminated by -1; at most five triangles a row. Corners 0..7 are (0,0,0),
// (1,0,0), (1,1,0), (0,1,0), (0,0,1), (1,0,1), (1,1,1), (0,1,1); edges 0..3
// run round the bottom face (0-1, 1-2, 3-2, 0-3), 4..7 round the top face the
// same way, and 8..11 join corner i to corner i + 4.
extern const int32_t kTriangleTable[256][16];
