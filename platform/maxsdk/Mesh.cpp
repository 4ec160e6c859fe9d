/*
 * Holds a mesh's vertices and faces, its texture maps by channel and its vertex normals. A map
 * channel has to be turned on with setMapSupport before its arrays can be sized or reached; until
 * then sizing does nothing and the accessors return null. Normals do not follow later edits:
 * buildNormals has to run again after vertices or faces change.
 */
#include "platform/maxsdk/sdk/Mesh.h"

void Mesh::setNumVerts(int n, bool keep)
{
    if (!keep)
        verts.clear();
    // A negative count is taken as zero. Without the clear above, elements that survive the resize
    // keep their old values.
    verts.resize(n > 0 ? n : 0);
}

void Mesh::setNumFaces(int n, bool keep)
{
    if (!keep)
        faces.clear();
    faces.resize(n > 0 ? n : 0);
}

void Mesh::setMapSupport(int channel, bool support)
{
    MeshMap* map = Map(channel);
    if (!map)
        return;
    if (channel >= static_cast<int>(mapSupported.size()))
        mapSupported.resize(channel + 1, false);
    mapSupported[channel] = support;
    // Turning a channel off discards its data, so turning it on again starts empty.
    if (!support)
        *map = MeshMap();
}

void Mesh::setNumMapFaces(int channel, int n, bool keep, int /*oldCount*/)
{
    if (MeshMap* map = SupportedMap(channel)) {
        if (!keep)
            map->tf.clear();
        map->tf.resize(n > 0 ? n : 0);
    }
}

void Mesh::setNumMapVerts(int channel, int n, bool keep)
{
    if (MeshMap* map = SupportedMap(channel)) {
        if (!keep)
            map->tv.clear();
        map->tv.resize(n > 0 ? n : 0);
    }
}

TVFace* Mesh::mapFaces(int channel)
{
    MeshMap* map = SupportedMap(channel);
    // Points into the vector, so resizing the map's faces can invalidate it.
    return map && !map->tf.empty() ? map->tf.data() : nullptr;
}

Point3* Mesh::mapVerts(int channel)
{
    MeshMap* map = SupportedMap(channel);
    return map && !map->tv.empty() ? map->tv.data() : nullptr;
}

MeshMap* Mesh::SupportedMap(int channel)
{
    if (channel < 0 || channel >= static_cast<int>(mapSupported.size()) || !mapSupported[channel])
        return nullptr;
    return &maps[channel];
}

void Mesh::buildNormals()
{
    normals.assign(verts.size(), Point3{0, 0, 0});
    const DWORD count = static_cast<DWORD>(verts.size());
    for (const Face& f : faces) {
        // A face with an index past the vertices is left out, as it would read and write outside
        // the arrays.
        if (f.v[0] >= count || f.v[1] >= count || f.v[2] >= count)
            continue;
        // The cross product's length is twice the triangle's area, so larger faces weigh more in
        // the sum.
        const Point3 n = (verts[f.v[1]] - verts[f.v[0]]) ^ (verts[f.v[2]] - verts[f.v[0]]);
        // Written as a negation so that NaN is skipped as well as zero area.
        if (!(n.Length() > 0))
            continue;
        for (DWORD v : f.v)
            normals[v] = normals[v] + n;
    }
    // Vertices without a usable face, or whose faces cancel out, keep a zero normal.
    for (Point3& n : normals)
        if (n.Length() > 0)
            n = Normalize(n);
}

void Mesh::setNormal(int vertex, const Point3& normal)
{
    if (vertex >= 0 && vertex < static_cast<int>(normals.size()))
        normals[vertex] = normal;
}

Point3 Mesh::getNormal(int vertex) const
{
    if (vertex < 0 || vertex >= static_cast<int>(normals.size()))
        return Point3{0, 0, 0};
    return normals[vertex];
}
