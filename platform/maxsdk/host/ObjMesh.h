#pragma once

#include <string>

class TriObject;

// A mesh object of the triangles of a Wavefront OBJ file, in the file's
// order, every face faceted (smoothing group 0) with material id 0: how the
// host imports a mesh. Null with a one-line reason for a file that is not a
// regular file of at most 256 MiB, or a malformed text (a vertex that is not
// a finite point, or no faces, among them).
TriObject* ReadObjMeshObject(const std::string& path, std::string& error);

class Mesh;

// Writes the mesh's vertices and triangles as a Wavefront OBJ file: beside
// path first, then renamed over it, so a failed write leaves path as it
// was. False with a one-line reason.
bool WriteObjMesh(const Mesh& mesh, const std::string& path, std::string& error);
