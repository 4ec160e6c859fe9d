/*
 * Builds one mesh per time key over a single face list and picks the mesh for a requested time.
 * Each mesh refers to the source's faceList, so it must not outlive the source.
 */
#include "platform/glimra/standalone/TriangleMeshSource.h"

namespace GlimraUtils {

TriangleMeshSource::TriangleMeshSource(std::vector<int32_t> faces) : faceList(std::move(faces)) {}

void TriangleMeshSource::AddKey(double time, std::vector<Vector> vertices)
{
    keys.push_back(Key{time, std::make_unique<Mesh>(std::move(vertices), faceList)});
}

PluginInterface* TriangleMeshSource::getInterface(InterfaceId id)
{
    if (id == kStaticMeshSource)
        return &sourcePart;
    return PluginBase::getInterface(id);
}

StaticMesh* TriangleMeshSource::MeshAt(double time)
{
    if (keys.empty())
        return nullptr;
    size_t k = 0;
    // With keys at 0, 10 and 20, time 15 stops at k = 1, and time -5 stays at k = 0.
    while (k + 1 < keys.size() && keys[k + 1].time <= time)
        ++k;
    return keys[k].mesh.get();
}

Vector TriangleMeshSource::Mesh::normalAt(int32_t face, const float*)
{
    if (face < 0 || face >= faceCount())
        return Vector(0, 0, 1);
    const Vector& a = positions[size_t(indexes[size_t(face) * 3])];
    const Vector& b = positions[size_t(indexes[size_t(face) * 3 + 1])];
    const Vector& c = positions[size_t(indexes[size_t(face) * 3 + 2])];
    const Vector n = Cross(b - a, c - a);
    const float length = n.Length();
    // A face with no area has a zero cross product; the fixed normal avoids dividing by zero.
    return length > 0.0f ? n * (1.0f / length) : Vector(0, 0, 1);
}

}  // namespace GlimraUtils
