// A mesh object's data in a scene file: its vertices, its faces and its map
// channels, each a count and then the items, little-endian.

#include "platform/maxsdk/sdk/TriObject.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Writes the value's bytes as the machine holds them. A short write counts as a failure even when
// the call itself reports IO_OK.
template <class T>
bool Put(ISave* save, const T& value)
{
    ULONG written = 0;
    return save->Write(&value, sizeof value, &written) == IO_OK && written == sizeof value;
}

template <class T>
bool Get(ILoad* load, T& value)
{
    return load->Read(&value, sizeof value, nullptr) == IO_OK;
}

bool PutPoints(ISave* save, const std::vector<Point3>& points)
{
    // Once ok is false the && chain skips the remaining writes, so nothing follows a failed item.
    bool ok = Put(save, uint32_t(points.size()));
    for (const Point3& p : points)
        ok = ok && Put(save, p.x) && Put(save, p.y) && Put(save, p.z);
    return ok;
}

// A count the rest of the chunk can hold, items of itemBytes each.
bool GetCount(ILoad* load, size_t itemBytes, uint32_t& count)
{
    // The count is checked before a vector is sized by it, so a damaged file cannot ask for a huge
    // allocation. Dividing the length keeps the test free of overflow: with 60 bytes and 12 per
    // point, 5 passes and 6 fails.
    return Get(load, count) && count <= load->CurChunkLength() / itemBytes;
}

bool GetPoints(ILoad* load, std::vector<Point3>& points)
{
    uint32_t count = 0;
    if (!GetCount(load, 3 * sizeof(float), count))
        return false;
    points.resize(count);
    // Infinite or NaN coordinates fail the load here, so later code can count on finite vertices.
    for (Point3& p : points)
        if (!Get(load, p.x) || !Get(load, p.y) || !Get(load, p.z) || !std::isfinite(p.x) || !std::isfinite(p.y) ||
            !std::isfinite(p.z))
            return false;
    return true;
}

// Indices of three corners, each below limit.
bool GetCorners(ILoad* load, DWORD (&corners)[3], size_t limit)
{
    // With a limit of 0, an empty vertex list, any index is refused, so such a mesh can only have
    // zero faces.
    for (DWORD& corner : corners) {
        uint32_t index = 0;
        if (!Get(load, index) || index >= limit)
            return false;
        corner = index;
    }
    return true;
}

}  // namespace

// The order of the writes is the file format: Load must read the same fields in the same order.
// The casts to uint32_t fix each field at four bytes whatever the member's own type is.
IOResult TriObject::Save(ISave* save)
{
    bool ok = PutPoints(save, mesh.verts) && Put(save, uint32_t(mesh.faces.size()));
    for (const Face& face : mesh.faces)
        ok = ok && Put(save, uint32_t(face.v[0])) && Put(save, uint32_t(face.v[1])) && Put(save, uint32_t(face.v[2])) &&
             Put(save, uint32_t(face.smGroup)) && Put(save, uint32_t(face.flags));
    ok = ok && Put(save, uint32_t(mesh.maps.size()));
    for (const MeshMap& map : mesh.maps) {
        ok = ok && PutPoints(save, map.tv) && Put(save, uint32_t(map.tf.size()));
        for (const TVFace& face : map.tf)
            ok = ok && Put(save, uint32_t(face.t[0])) && Put(save, uint32_t(face.t[1])) && Put(save, uint32_t(face.t[2]));
    }
    return ok ? IO_OK : IO_ERROR;
}

// Reads into a local mesh and moves it into place at the end, so a failure part way leaves the
// object's old mesh untouched.
IOResult TriObject::Load(ILoad* load)
{
    Mesh read;
    uint32_t faces = 0, maps = 0;
    // A face takes 20 bytes: three corners, the smoothing group and the flags, four bytes each.
    // The vertices must come first, since the corners are checked against their number.
    if (!GetPoints(load, read.verts) || !GetCount(load, 5 * sizeof(uint32_t), faces))
        return IO_ERROR;
    read.faces.resize(faces);
    for (Face& face : read.faces) {
        uint32_t smGroup = 0, flags = 0;
        if (!GetCorners(load, face.v, read.verts.size()) || !Get(load, smGroup) || !Get(load, flags))
            return IO_ERROR;
        face.smGroup = smGroup;
        face.flags = flags;
    }
    // Channels vary in size, so their count is held to a fixed maximum instead of being measured
    // against the chunk.
    if (!Get(load, maps) || maps > uint32_t(Mesh::kMaxMapChannels))
        return IO_ERROR;
    read.maps.resize(maps);
    for (MeshMap& map : read.maps) {
        uint32_t count = 0;
        if (!GetPoints(load, map.tv) || !GetCount(load, 3 * sizeof(uint32_t), count))
            return IO_ERROR;
        map.tf.resize(count);
        // A map face indexes the channel's own tv points, not the mesh's vertices.
        for (TVFace& face : map.tf)
            if (!GetCorners(load, face.t, map.tv.size()))
                return IO_ERROR;
    }
    mesh = std::move(read);
    return IO_OK;
}
