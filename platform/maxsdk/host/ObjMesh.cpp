/*
 * Converts between Wavefront OBJ text and the host's triangle meshes. Reading goes from file to
 * text to parsed lists and then into a new object that the caller receives; writing prints the
 * mesh directly.
 */
#include "platform/maxsdk/host/ObjMesh.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/ObjReader.h"
#include "foundation/ReadRegularFile.h"
#include "platform/maxsdk/sdk/TriObject.h"

namespace {

// A mesh is a page of geometry, not a scan: far larger is not one to import.
constexpr size_t kMaxObjBytes = size_t(256) << 20;

}  // namespace

TriObject* ReadObjMeshObject(const std::string& path, std::string& error)
{
    std::string text, reason;
    if (!ReadRegularFile(path, kMaxObjBytes, "OBJ file", text, error))
        return nullptr;
    GlimraUtils::ObjMesh obj;
    if (!GlimraUtils::ReadObj(text, obj, reason)) {
        error = path + ": " + reason;
        return nullptr;
    }
    // Created only after reading and parsing have succeeded, so no failure path has to free it.
    auto* object = new TriObject;
    Mesh& mesh = object->mesh;
    mesh.setNumVerts(int(obj.vertices.size()));
    for (size_t i = 0; i < obj.vertices.size(); ++i)
        mesh.verts[i] = Point3(obj.vertices[i].x, obj.vertices[i].y, obj.vertices[i].z);
    mesh.setNumFaces(int(obj.faces.size() / 3));
    // The index list is flat, three entries to a triangle: face 1 takes entries 3, 4 and 5.
    for (size_t f = 0; f < obj.faces.size() / 3; ++f)
        mesh.faces[f].setVerts(DWORD(obj.faces[3 * f]), DWORD(obj.faces[3 * f + 1]), DWORD(obj.faces[3 * f + 2]));
    return object;
}

bool WriteObjMesh(const Mesh& mesh, const std::string& path, std::string& error)
{
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // Nine significant digits are enough for a float to read back as the same value.
    for (const Point3& p : mesh.verts)
        std::fprintf(file, "v %.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z));
    // OBJ counts vertices from 1, the mesh from 0.
    for (const Face& f : mesh.faces)
        std::fprintf(file, "f %u %u %u\n", unsigned(f.v[0] + 1), unsigned(f.v[1] + 1), unsigned(f.v[2] + 1));
    const bool written = std::ferror(file) == 0;
    // fclose is tested first so that the file is closed even after a failed print; the rename runs
    // only when both went well.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
