#pragma once

#include "platform/maxsdk/sdk/Mesh.h"

// The host's primitive shapes as triangle meshes, centred on the origin in
// x and y, faces wound counter-clockwise seen from outside.

// A box of length (y), width (x) and height (z) standing on z = 0: 8
// vertices and 12 faces.
void BuildBoxMesh(Mesh& mesh, float length, float width, float height);
// A sphere around the origin: segments around (at least 4, made even) and
// half as many bands from pole to pole; 2 + (segments / 2 - 1) * segments
// vertices.
void BuildSphereMesh(Mesh& mesh, float radius, int segments);
// A plane in z = 0 split into segments x segments squares (at least 1).
void BuildPlaneMesh(Mesh& mesh, float length, float width, int segments);
