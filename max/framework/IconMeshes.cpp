/*
 * Turns tables into small triangle meshes. One path decodes hexadecimal texts into vertices and
 * faces and hands the finished lists to SetIconMesh. The other appends rings and bands to lists
 * that the caller holds, so that several shapes can share them; for this the appending functions
 * number their faces from what the vertex list already contains.
 */
#include "max/framework/IconMeshes.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kRingPoints = 16;
// 33 pairs make 32 segments; with an angleScale of 1 the last pair falls on the first, which
// closes the band without shared vertices.
constexpr int kBandPairs = 33;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whole 12-byte records of text; false for a character that is no digit.
bool DecodeRecords(std::string_view text, std::vector<uint8_t>& bytes)
{
    // A text of 50 digits gives 48, two records; the two left over are still checked below, though
    // not decoded.
    size_t whole = text.size() / 24 * 24;
    for (size_t i = 0; i < text.size(); ++i)
        if (HexDigit(text[i]) < 0)
            return false;
    bytes.clear();
    for (size_t i = 0; i < whole; i += 2)
        bytes.push_back(static_cast<uint8_t>(HexDigit(text[i]) << 4 | HexDigit(text[i + 1])));
    return true;
}

template <class T>
T LittleEndian(const uint8_t* bytes)
{
    // Put together by shifts, the word does not depend on the host's byte order: 00 00 80 3F gives
    // 0x3F800000, whose bits are 1.0f.
    uint32_t word = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    T value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

void AppendFace(Tab<Face>& faces, DWORD a, DWORD b, DWORD c, DWORD smGroup)
{
    Face face;
    face.setVerts(a, b, c);
    face.smGroup = smGroup;
    face.flags = EDGE_ALL;
    faces.Append(1, &face);
}

}  // namespace

void SetIconMesh(Mesh& mesh, const Tab<Point3>& vertices, const Tab<Face>& faces)
{
    mesh.setNumVerts(vertices.Count());
    mesh.setNumFaces(faces.Count());
    for (int i = 0; i < vertices.Count(); ++i)
        mesh.verts[i] = vertices[i];
    for (int i = 0; i < faces.Count(); ++i)
        mesh.faces[i] = faces[i];
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}

bool LoadIconMesh(Mesh& mesh, std::string_view vertexText, std::string_view faceText, float scale)
{
    std::vector<uint8_t> vertexBytes, faceBytes;
    if (!DecodeRecords(vertexText, vertexBytes) || !DecodeRecords(faceText, faceBytes))
        return false;
    Tab<Point3> vertices;
    for (size_t at = 0; at < vertexBytes.size(); at += 12) {
        const uint8_t* b = &vertexBytes[at];
        Point3 p(LittleEndian<float>(b), LittleEndian<float>(b + 4), LittleEndian<float>(b + 8));
        p = p * scale;
        vertices.Append(1, &p);
    }
    Tab<Face> faces;
    for (size_t at = 0; at < faceBytes.size(); at += 12) {
        const uint8_t* b = &faceBytes[at];
        DWORD v[3] = {LittleEndian<uint32_t>(b), LittleEndian<uint32_t>(b + 4), LittleEndian<uint32_t>(b + 8)};
        // Checked against the vertices just decoded and before the mesh is touched, so a bad index
        // cannot reach it.
        for (DWORD index : v)
            if (index >= static_cast<DWORD>(vertices.Count()))
                return false;
        AppendFace(faces, v[0], v[1], v[2], 1);
    }
    SetIconMesh(mesh, vertices, faces);
    return true;
}

float BuildCircleIcon(const IconRing* rows, int rings, Tab<Point3>& vertices, Tab<Face>& faces, const Point3& start)
{
    // Cosine and negative sine of 22.5 degrees, a sixteenth of a turn, so the points go clockwise
    // seen from above.
    const float c = 0.9238795f, s = -0.38268346f;
    float r = start.x, z = start.z;
    DWORD g = 1;
    int first = vertices.Count(), last = first;
    for (int j = 0; j < rings; ++j) {
        int e = vertices.Count();
        Point3 p(r, 0, z);
        for (int k = 0; k < kRingPoints; ++k) {
            vertices.Append(1, &p);
            p = Point3(p.x * c - p.y * s, p.x * s + p.y * c, z);
        }
        if (j > 0) {
            for (int k = 0; k < kRingPoints; ++k) {
                int next = (k + 1) % kRingPoints;
                AppendFace(faces, e + k, e + next, e + k - kRingPoints, g);
                AppendFace(faces, e + k - kRingPoints, e + next, e + next - kRingPoints, g);
            }
        }
        // Set after ring j is done, so the band between ring j and ring j + 1 takes the group of
        // row j. The last row's height step still counts: it places the tip of the top cap.
        g = static_cast<DWORD>(std::lround(rows[j].smoothingGroup));
        r += rows[j].radiusStep;
        z += rows[j].heightStep;
        last = e;
    }
    // Without a ring there is nothing to cap.
    if (rings <= 0)
        return z;
    Point3 top(0, 0, z), bottom(0, 0, start.z);
    int t = vertices.Append(1, &top);
    int b = vertices.Append(1, &bottom);
    for (int k = 0; k < kRingPoints; ++k) {
        int next = (k + 1) % kRingPoints;
        AppendFace(faces, last + next, last + k, t, 2);
        AppendFace(faces, first + k, first + next, b, 2);
    }
    return z;
}

void AddIconRing(const Point3& centre, const Point3& radius, Point3& axis, float inward, float angleScale,
                 Tab<Point3>& vertices, Tab<Face>& faces)
{
    axis = Normalize(axis);
    // With the axis of unit length and radius at right angles to it, w is as long as radius and
    // the points lie on a circle.
    Point3 w = radius ^ axis;
    float step = 0.19634955f * angleScale;
    for (int i = 0; i < kBandPairs; ++i) {
        Point3 v = radius * std::cos(i * step) + w * std::sin(i * step);
        Point3 outer = centre + v, inner = centre + v - v * inward;
        int a = vertices.Append(1, &outer);
        vertices.Append(1, &inner);
        if (i < kBandPairs - 1) {
            AppendFace(faces, a, a + 1, a + 2, 0);
            AppendFace(faces, a + 1, a + 3, a + 2, 0);
        }
    }
}
