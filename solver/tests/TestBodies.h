/*
 * Builds closed or flat triangle lists and wraps them in a body that answers ray casts, box
 * queries and cell samples from its public fields. The builders encode a face's direction purely
 * in vertex order, and the cast derives its normal from that same order, so the two must agree. A
 * cast is carried into body space, tested there, and its distance and normal are carried back to
 * the grid. Tests set the fields directly, then read back the counters and the recorded motion.
 */
#pragma once

// Scene bodies for the rigid-body tests: a triangle list cast against by brute
// force (every triangle, every ray), moved by a transform from body space to
// grid cells, with the settings the solver asks for held in fields.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "foundation/BBox.h"
#include "foundation/IntersectRayTriangle.h"
#include "foundation/RSRay.h"
#include "foundation/Transform.h"
#include "foundation/cache/IFluidCore.h"

namespace bodytest {

using GlimraUtils::Vector;

// Vertex order is significant: the face points along Cross(v[1] - v[0], v[2] - v[0]).
struct Tri {
    Vector v[3];
};

// A closed icosphere of outward faces around centre.
inline std::vector<Tri> Icosphere(const Vector& centre, float radius, int subdivisions = 3)
{
    // The golden ratio; the twelve corners built from it form a regular icosahedron once scaled to
    // unit length.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vector> v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                             {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                         {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                         {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                         {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (Vector& p : v)
        p /= p.Length();
    // Each pass splits a face into four, so the default three passes go from 20 to 80, 320 and
    // 1280 faces.
    for (int s = 0; s < subdivisions; ++s) {
        // Keyed by the sorted vertex pair, so the two faces sharing an edge get the same midpoint
        // and the surface stays closed. Edges change with each pass, hence a fresh map.
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            if (auto it = middle.find(key); it != middle.end())
                return it->second;
            Vector m = (v[size_t(a)] + v[size_t(b)]) * 0.5f;
            // Pushes the midpoint out onto the unit sphere; without it the subdivision would only
            // tile the flat icosahedron faces.
            m /= m.Length();
            v.push_back(m);
            return middle[key] = int(v.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& tri : f) {
            const int a = mid(tri[0], tri[1]), b = mid(tri[1], tri[2]), c = mid(tri[2], tri[0]);
            // All four pieces keep the parent's turning direction, so they still face outward.
            next.push_back({tri[0], a, c});
            next.push_back({tri[1], b, a});
            next.push_back({tri[2], c, b});
            next.push_back({a, b, c});
        }
        f = next;
    }
    std::vector<Tri> out;
    for (const auto& tri : f)
        out.push_back(Tri{{centre + v[size_t(tri[0])] * radius, centre + v[size_t(tri[1])] * radius,
                           centre + v[size_t(tri[2])] * radius}});
    return out;
}

// An axis-aligned rectangle across axis at coordinate c, spanning [lo, hi]
// on the other two axes, its front facing +axis when facingPlus.
inline std::vector<Tri> Quad(int axis, float c, float lo, float hi, bool facingPlus)
{
    // Taking the axes cyclically makes a cross b point along +axis: for axis 1, a is z and b is x,
    // and z cross x is y.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    auto point = [&](float u, float w) {
        float p[3];
        p[axis] = c;
        p[a] = u;
        p[b] = w;
        return Vector(p[0], p[1], p[2]);
    };
    // (a, b) counter-clockwise seen from +axis faces +axis.
    Tri t1{{point(lo, lo), point(hi, lo), point(hi, hi)}};
    Tri t2{{point(lo, lo), point(hi, hi), point(lo, hi)}};
    // Swapping two vertices reverses the cross product and with it the facing.
    if (!facingPlus) {
        std::swap(t1.v[1], t1.v[2]);
        std::swap(t2.v[1], t2.v[2]);
    }
    return {t1, t2};
}

// A closed box of outward faces.
inline std::vector<Tri> Box(const Vector& lo, const Vector& hi)
{
    std::vector<Tri> out;
    const float l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            const float c = side == 0 ? l[axis] : h[axis];
            auto point = [&](float u, float w) {
                float p[3];
                p[axis] = c;
                p[a] = u;
                p[b] = w;
                return Vector(p[0], p[1], p[2]);
            };
            Tri t1{{point(l[a], l[b]), point(h[a], l[b]), point(h[a], h[b])}};
            Tri t2{{point(l[a], l[b]), point(h[a], h[b]), point(l[a], h[b])}};
            // The low face must look towards -axis to be outward. This holds with lo below hi on
            // each axis.
            if (side == 0) {
                std::swap(t1.v[1], t1.v[2]);
                std::swap(t2.v[1], t2.v[2]);
            }
            out.push_back(t1);
            out.push_back(t2);
        }
    }
    return out;
}

class TriangleBody : public IFluidCore::IRigidBody {
public:
    explicit TriangleBody(std::vector<Tri> triangles) : tris(std::move(triangles)) {}

    int Intersect(const float origin[3], const float direction[3], float, SourceSample& hit, int*) override
    {
        // A transform that can't be inverted counts as a miss and leaves hit and queries
        // untouched.
        GlimraUtils::Transform inverse = transform;
        if (!inverse.MakeInverse())
            return 0;
        const Vector o = inverse.PointTransform(Vector(origin[0], origin[1], origin[2]));
        const Vector d = inverse.VectorTransform(Vector(direction[0], direction[1], direction[2]));
        // Body length per unit of grid distance; direction must not be zero. With a body scaled up
        // by 2, a unit direction gives 0.5, so a start distance of 10 becomes 5, and a hit at 3 is
        // reported as 6.
        const float scale = d.Length();
        GlimraUtils::RSRay ray;
        // The start distance counts as searched: a hit exactly there is one.
        ray.Init(GlimraUtils::DVector(o.x, o.y, o.z), d / scale, double(hit.distance) * scale * (1 - 1e-7) - 1e-7,
                 1e18);
        // The last triangle accepted is the nearest, because the search relies on ray.tMax
        // shrinking with each hit.
        int best = -1;
        for (size_t i = 0; i < tris.size(); ++i)
            if (IntersectRayTriangle(tris[i].v[0], tris[i].v[1], tris[i].v[2], ray) != 0)
                best = int(i);
        ++queries;
        if (best < 0)
            return 0;
        const Tri& t = tris[size_t(best)];
        // Normals move with the inverse transpose.
        const Vector nb = Cross(t.v[1] - t.v[0], t.v[2] - t.v[0]);
        // Dotting with the inverse's axes applies its transpose. For a stretch by 2 along x, nb
        // (1, 1, 0) becomes (0.5, 1, 0) before normalising. The normal follows the winding and
        // isn't turned towards the ray.
        const GlimraUtils::Matrix& m = inverse.matrix;
        Vector n(Dot(m.axis[0], nb), Dot(m.axis[1], nb), Dot(m.axis[2], nb));
        n /= n.Length();
        hit.distance = float(ray.tMax / scale);
        hit.normal[0] = n.x;
        hit.normal[1] = n.y;
        hit.normal[2] = n.z;
        // Cleared first because hit may arrive with the flag set, and FillSource only ever sets
        // it.
        hit.flags &= ~SourceSample::kValuesPresent;
        FillSource(hit);
        return 1;
    }

    void GetBox(BBox& out) override
    {
        // Transforming each vertex, not a body-space box, keeps the bounds tight under rotation.
        out.Init();
        for (const Tri& t : tris)
            for (const Vector& p : t.v)
                out.IncludePoint(transform.PointTransform(p));
    }
    void GetTransform(GlimraUtils::Transform& out) override { out = transform; }
    // Only counts the call; the body isn't deleted, so its creator keeps ownership.
    void Release() override { ++released; }
    float GetVelocityMultiplier() override { return velocityMultiplier; }
    int GetFlags() override { return flags; }
    int ClearInside() override { return clearInside; }
    void Sample(const IntPoint&, SourceSample& out) override
    {
        // A cell sample has no surface, so its normal is zero; distance stays as passed in.
        out.normal[0] = out.normal[1] = out.normal[2] = 0.0f;
        FillSource(out);
    }
    int GetVoxelMode() override { return voxelMode; }
    void SetMotion(const float linear[3], const float angular[3], const float pivot[3]) override
    {
        for (int k = 0; k < 3; ++k) {
            motionLinear[k] = linear[k];
            motionAngular[k] = angular[k];
            motionPivot[k] = pivot[k];
        }
    }
    float GetAttraction() override { return attraction; }

    // With source values set, every hit and cell sample delivers them.
    void FillSource(SourceSample& out) const
    {
        if (sourceMask == 0)
            return;
        // Narrows the caller's mask, while the loop writes values for the whole source mask. With
        // 0b0011 passed in and a source mask of 0b0110, the mask becomes 0b0010 but values 1 and 2
        // are both written.
        out.mask &= sourceMask;
        for (int c = 0; c < 32; ++c)
            if ((sourceMask & (1u << c)) != 0)
                out.values[c] = source[c];
        out.flags |= SourceSample::kValuesPresent;
        out.strength = sourceStrength;
    }

    std::vector<Tri> tris;
    // Read afresh on each call, so a test can move the body between casts without rebuilding tris.
    GlimraUtils::Transform transform{1};
    float velocityMultiplier = 1.0f;
    int flags = 1;
    int clearInside = 0;
    int voxelMode = 1;
    float attraction = 0.0f;
    // One bit per entry of source; zero makes FillSource leave its argument alone.
    uint32_t sourceMask = 0;
    float source[32] = {};
    float sourceStrength = 0.0f;
    int released = 0;
    int queries = 0;
    float motionLinear[3] = {}, motionAngular[3] = {}, motionPivot[3] = {};
};

}  // namespace bodytest
