/*
 * Builds box, sphere and plane meshes. Each builder sizes the arrays, writes the vertices, adds
 * the faces through AddFace and then invalidates the mesh's caches. AddFace advances a running
 * index without checking it, so the face count set beforehand has to match the faces added.
 * Triangles run counter-clockwise seen from outside, or from above for the plane.
 */
#include "platform/maxsdk/sdk/MeshShapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

void AddFace(Mesh& mesh, int& f, DWORD a, DWORD b, DWORD c)
{
    mesh.faces[f].setVerts(a, b, c);
    mesh.faces[f].flags = EDGE_ALL;
    mesh.faces[f].smGroup = 1;
    ++f;
}

}  // namespace

void BuildBoxMesh(Mesh& mesh, float length, float width, float height)
{
    mesh.setNumVerts(8);
    mesh.setNumFaces(12);
    float x = width / 2, y = length / 2;
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is (x, -y,
    // height). The box is centred in x and y with its base at z = 0.
    for (int i = 0; i < 8; ++i)
        mesh.verts[i] = {(i & 1) ? x : -x, (i & 2) ? y : -y, (i & 4) ? height : 0.0f};
    // Two triangles per side, each side's corners counter-clockwise from outside.
    const DWORD quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    int f = 0;
    for (const auto& q : quads) {
        AddFace(mesh, f, q[0], q[1], q[2]);
        AddFace(mesh, f, q[2], q[3], q[0]);
    }
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}

void BuildSphereMesh(Mesh& mesh, float radius, int segments)
{
    // Odd counts are rounded up and the least is 4, which leaves at least one ring between the
    // poles. For 5 segments there are 6 around, 3 bands and 2 rings.
    int around = std::max(4, segments + (segments & 1));
    int bands = around / 2;
    int rings = bands - 1;
    mesh.setNumVerts(2 + rings * around);
    // Two pole fans of around triangles each, plus two triangles per quad between neighbouring
    // rings: 24 for 6 around and 3 bands.
    mesh.setNumFaces(2 * around * (bands - 1));
    mesh.verts[0] = {0, 0, radius};
    for (int r = 0; r < rings; ++r) {
        // r + 1 skips the pole, which has a single vertex of its own.
        double polar = std::numbers::pi * (r + 1) / bands;
        for (int a = 0; a < around; ++a) {
            double azimuth = 2 * std::numbers::pi * a / around;
            mesh.verts[1 + r * around + a] = {float(radius * std::sin(polar) * std::cos(azimuth)),
                                              float(radius * std::sin(polar) * std::sin(azimuth)),
                                              float(radius * std::cos(polar))};
        }
    }
    auto bottom = static_cast<DWORD>(1 + rings * around);
    mesh.verts[bottom] = {0, 0, -radius};
    // The modulo closes each ring: the last column's neighbour is column 0, so no vertices are
    // doubled at a seam.
    auto at = [&](int r, int a) { return static_cast<DWORD>(1 + r * around + (a % around)); };
    int f = 0;
    for (int a = 0; a < around; ++a) {
        AddFace(mesh, f, 0, at(0, a), at(0, a + 1));
        for (int r = 0; r + 1 < rings; ++r) {
            AddFace(mesh, f, at(r, a), at(r + 1, a), at(r + 1, a + 1));
            AddFace(mesh, f, at(r + 1, a + 1), at(r, a + 1), at(r, a));
        }
        AddFace(mesh, f, at(rings - 1, a + 1), at(rings - 1, a), bottom);
    }
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}

void BuildPlaneMesh(Mesh& mesh, float length, float width, int segments)
{
    int n = std::max(1, segments);
    mesh.setNumVerts((n + 1) * (n + 1));
    mesh.setNumFaces(2 * n * n);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh.verts[j * (n + 1) + i] = {width * (float(i) / n - 0.5f), length * (float(j) / n - 0.5f), 0};
    int f = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The cell's corner with the lowest x and y; the next row starts n + 1 later. With n =
            // 2, cell i = 1, j = 0 has the corners 1, 2, 5 and 4.
            auto v = static_cast<DWORD>(j * (n + 1) + i);
            AddFace(mesh, f, v, v + 1, v + n + 2);
            AddFace(mesh, f, v + n + 2, v + n + 1, v);
        }
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}
