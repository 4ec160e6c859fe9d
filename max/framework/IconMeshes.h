#pragma once

#include <string_view>

#include "platform/maxsdk/sdk/Mesh.h"

// The small meshes components show in the viewport, built from tables.

// The mesh gets exactly these vertices and faces; its caches go stale.
void SetIconMesh(Mesh& mesh, const Tab<Point3>& vertices, const Tab<Face>& faces);

// Decodes hexadecimal icon texts (upper-case digit pairs, high nibble first;
// 24 digits make one little-endian record of three floats or three vertex
// indices; trailing digits that make no record are ignored), scales the
// vertices, and sets the mesh. Faces get smoothing group 1 and all edges
// visible. False, leaving the mesh alone, when a text holds anything but
// those digits or a face names a vertex the text lacks.
bool LoadIconMesh(Mesh& mesh, std::string_view vertexText, std::string_view faceText, float scale);

// Rows of a ring table: radius increment, height increment, smoothing group
// of the band above the ring.
struct IconRing {
    float radiusStep, heightStep, smoothingGroup;
};

// Appends `rings` stacked 16-point rings, bands between them and a cap at
// each end, starting at radius start.x and height start.z; answers the
// height after the last row's increment.
float BuildCircleIcon(const IconRing* rows, int rings, Tab<Point3>& vertices, Tab<Face>& faces, const Point3& start);

// Appends a band of 33 vertex pairs around axis (normalised in place): outer
// points centre + v, inner ones centre + v * (1 - inward), v turning from
// radius through angleScale of a full turn.
void AddIconRing(const Point3& centre, const Point3& radius, Point3& axis, float inward, float angleScale,
                 Tab<Point3>& vertices, Tab<Face>& faces);
