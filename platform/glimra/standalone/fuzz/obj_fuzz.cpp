// Any bytes as an OBJ file: the reader answers with triangles whose indexes
// name vertices, or with an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/ObjReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GlimraUtils::ObjMesh mesh;
    std::string error;
    if (!GlimraUtils::ReadObj(std::string_view(reinterpret_cast<const char*>(data), size), mesh, error))
        return 0;
    for (int32_t index : mesh.faces)
        if (index < 0 || size_t(index) >= mesh.vertices.size())
            std::abort();
    return 0;
}
