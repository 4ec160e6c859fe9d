/*
 * Supplies meshes with known shapes for tests, and a scene object to hold one. The sphere and box
 * builders return plain meshes by value; a test stores one in the object, which converts it to a
 * triangle object on request and counts how often it did.
 */
#pragma once

#include <cmath>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "platform/maxsdk/sdk/TriObject.h"

// A geometric object that is one fixed mesh, as a scene holds a mesh
// object; ConvertToType hands out copies as the host does.
class MeshObject : public Object {
public:
    Class_ID ClassID() override { return Class_ID(0x7E57AB01, 0); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    int CanConvertToType(Class_ID id) override { return id == triObjectClassID || id == ClassID(); }
    Object* ConvertToType(TimeValue, Class_ID id) override
    {
        // Asking for its own type returns the object itself, uncounted. A triangle object is a
        // fresh copy for the caller to release, so callers must compare the result with the
        // original before deleting it. Other types give null.
        if (id == ClassID())
            return this;
        if (!(id == triObjectClassID))
            return nullptr;
        auto* tri = new TriObject;
        tri->mesh.verts = mesh.verts;
        tri->mesh.faces = mesh.faces;
        ++conversions;
        return tri;
    }
    Mesh mesh;
    int conversions = 0;
};

// A sphere of radius r: an icosahedron split into four triangles per face
// `levels` times (20 * 4^levels faces), its vertices pushed onto the
// sphere, faces wound outwards.
inline Mesh Icosphere(float r, int levels)
{
    const float g = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Point3> v = {{-1, g, 0}, {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                             {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    std::vector<std::array<DWORD, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                           {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                           {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                           {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Each level adds one vertex per edge: 12 vertices and 20 faces become 42 and 80 after one
    // level. New points stay on the flat faces until the end, when all are pushed out together.
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<DWORD, DWORD>, DWORD> mid;
        auto middle = [&](DWORD a, DWORD b) {
            // Sorting the pair makes an edge the same from either side, so its two triangles share
            // one midpoint and the surface stays closed. The key holds references to a and b,
            // which live until the lambda returns.
            auto key = std::minmax(a, b);
            auto found = mid.find(key);
            if (found != mid.end())
                return found->second;
            v.push_back((v[a] + v[b]) * 0.5f);
            return mid[key] = DWORD(v.size() - 1);
        };
        std::vector<std::array<DWORD, 3>> next;
        for (auto& t : f) {
            DWORD a = middle(t[0], t[1]), b = middle(t[1], t[2]), c = middle(t[2], t[0]);
            // Three corner triangles and the middle one, each keeping the winding of its parent.
            next.push_back({t[0], a, c});
            next.push_back({t[1], b, a});
            next.push_back({t[2], c, b});
            next.push_back({a, b, c});
        }
        f = next;
    }
    Mesh mesh;
    for (Point3& p : v)
        mesh.verts.push_back(Normalize(p) * r);
    for (auto& t : f) {
        Face face;
        Point3 n = (mesh.verts[t[1]] - mesh.verts[t[0]]) ^ (mesh.verts[t[2]] - mesh.verts[t[0]]);
        // The sphere is centred on the origin, so a normal pointing against its vertex faces
        // inwards, and swapping two corners turns it round.
        if (n % mesh.verts[t[0]] < 0)
            face.setVerts(t[0], t[2], t[1]);
        else
            face.setVerts(t[0], t[1], t[2]);
        // One common smoothing group lets normals blend across all edges.
        face.smGroup = 1;
        mesh.faces.push_back(face);
    }
    return mesh;
}

// An axis-aligned box from lo to hi, twelve faces wound outwards.
inline Mesh BoxMesh(const Point3& lo, const Point3& hi)
{
    Mesh mesh;
    // Bits 0, 1 and 2 of the index choose hi for x, y and z, so corner 5 is (hi.x, lo.y, hi.z).
    for (int i = 0; i < 8; ++i)
        mesh.verts.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    // The winding is outward only if lo is below hi on every axis; swapping one axis turns the box
    // inside out.
    const DWORD quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (auto& q : quads) {
        Face a, b;
        a.setVerts(q[0], q[1], q[2]);
        b.setVerts(q[0], q[2], q[3]);
        mesh.faces.push_back(a);
        mesh.faces.push_back(b);
    }
    return mesh;
}
