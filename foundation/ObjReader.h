#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Vector.h"

namespace GlimraUtils {

// The triangles of a Wavefront OBJ text: "v x y z" vertices and "f" faces
// (indexes from 1, negative ones counted back from the last vertex, with
// or without texture and normal indexes); a polygon becomes a fan of
// triangles. Every other statement is skipped.
struct ObjMesh {
    std::vector<Vector> vertices;
    std::vector<int32_t> faces;  // three vertex indexes from 0 per triangle
};

// False with "line N: reason" for a malformed text, a coordinate beyond
// 1e12, or a mesh without faces or whose every face has zero area (faces
// of zero area beside others are kept). Any bytes are safe input.
bool ReadObj(std::string_view text, ObjMesh& mesh, std::string& error);

}  // namespace GlimraUtils
