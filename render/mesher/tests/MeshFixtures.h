/*
 * Builds sample inputs for mesher tests and measures the meshes that come back. Shapes are
 * functions that are positive inside the liquid, sampled into a flat float array that a Mesher
 * turns into triangles. After the build, its vertex and triangle arrays are read back for
 * topology, area and volume. The surface class and the camera helper fill in the water settings,
 * which must be in place before the build starts.
 */
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "foundation/IntPoint.h"
#include "render/mesher/Mesher.h"

namespace meshtest {

using GlimraUtils::Vector;

// A scalar field sampled at the integer points of a grid, x fastest.
inline std::vector<float> SampleField(const IntPoint& size, const std::function<double(double, double, double)>& f)
{
    // The cast comes first, so the whole product is computed in size_t rather than int.
    std::vector<float> values(size_t(size.x) * size.y * size.z);
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                values[IntPoint(x, y, z).LinearIndex(size)] = float(f(x, y, z));
    return values;
}

const Vector kCentre(24.3f, 23.7f, 24.1f);
constexpr double kPi = 3.14159265358979323846;

// R - |p - c| on the 48^3 grid: positive inside the sphere.
inline std::vector<float> SphereField(double radius = 16.0, int n = 48)
{
    // The centre stays put when n changes. With the defaults the sphere spans 8.3 to 40.3 in x,
    // clear of the outer samples at 0 and 47, so its surface closes; a much smaller n would cut it
    // open.
    return SampleField(IntPoint(n, n, n), [radius](double x, double y, double z) {
        return radius - std::sqrt((x - kCentre.x) * (x - kCentre.x) + (y - kCentre.y) * (y - kCentre.y) +
                                  (z - kCentre.z) * (z - kCentre.z));
    });
}

// A torus about the z axis through the centre: r - distance to the core circle.
inline std::vector<float> TorusField(double major = 14.0, double minor = 6.0)
{
    return SampleField(IntPoint(48, 48, 48), [=](double x, double y, double z) {
        const double dx = x - kCentre.x, dy = y - kCentre.y, dz = z - kCentre.z;
        // Signed distance to the core circle within the plane. With the defaults, a point 20 from
        // the axis at dz = 0 has ring = 6 and value 0, so it lies on the surface.
        const double ring = std::sqrt(dx * dx + dy * dy) - major;
        return minor - std::sqrt(ring * ring + dz * dz);
    });
}

struct Topology {
    bool closed = true;       // every edge in exactly two triangles
    bool oriented = true;     // every directed edge appears once
    // 2 for a single sphere, 0 for a single torus; separate pieces add up.
    int eulerCharacteristic = 0;
    int boundaryEdges = 0;
};

inline Topology Examine(const Mesher& m)
{
    // Counts each edge by direction. Two neighbours with the same winding cross their shared edge
    // in opposite directions, so a count above 1 means a flipped or duplicated triangle.
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < m.triangles.Count(); ++t)
        for (int c = 0; c < 3; ++c)
            ++directed[{m.triangles[t].v[c], m.triangles[t].v[(c + 1) % 3]}];
    Topology topology;
    int edges = 0;
    for (const auto& [edge, count] : directed) {
        if (count != 1)
            topology.oriented = false;
        const auto opposite = directed.find({edge.second, edge.first});
        const int reverse = opposite == directed.end() ? 0 : opposite->second;
        if (reverse != 1) {
            topology.closed = false;
            ++topology.boundaryEdges;
        }
        // Counts a pair of directions once: with (3,7) and (7,3) both present only (3,7) counts,
        // while a lone (7,3) counts because it has no reverse.
        if (edge.first < edge.second || reverse == 0)
            ++edges;
    }
    // Vertices that no triangle names are left out, since each would raise the characteristic by
    // one.
    std::vector<bool> used(m.vertices.Count(), false);
    for (int t = 0; t < m.triangles.Count(); ++t)
        for (int v : m.triangles[t].v)
            used[v] = true;
    int usedVertices = 0;
    for (bool u : used)
        usedVertices += u;
    topology.eulerCharacteristic = usedVertices - edges + m.triangles.Count();
    return topology;
}

inline double Area(const Mesher& m)
{
    // Halving relies on FaceNormal returning the unnormalised cross product, whose length is twice
    // the triangle's area.
    double area = 0.0;
    for (int t = 0; t < m.triangles.Count(); ++t)
        area += 0.5 * m.FaceNormal(t).Length();
    return area;
}

// Positive when the triangles wind outwards.
inline double SignedVolume(const Mesher& m)
{
    // Sums signed tetrahedra from the origin to each triangle. The parts outside the body cancel
    // only on a closed mesh; on an open one the result depends on where the origin lies.
    double volume = 0.0;
    for (int t = 0; t < m.triangles.Count(); ++t) {
        const Vector& a = m.vertices[m.triangles[t].v[0]].position;
        const Vector& b = m.vertices[m.triangles[t].v[1]].position;
        const Vector& c = m.vertices[m.triangles[t].v[2]].position;
        volume += Dot(a, Cross(b, c)) / 6.0;
    }
    return volume;
}

// A surface object with a constant displacement.
class ConstantSurface : public Mesher::WATERSURFACE {
public:
    explicit ConstantSurface(Vector offset = Vector(0.0f, 0.0f, 0.0f)) : offset(offset) {}
    using Mesher::WATERSURFACE::Eval;
    // Declaring this override would hide other Eval overloads of the base, which the using line
    // keeps visible.
    Vector& Eval(Vector& out, const Vector&, int) const override
    {
        out = offset;
        return out;
    }
    Vector offset;
};

// Sets the surface's camera at eye, looking at target, z up.
inline void LookAt(Mesher::WATERSURFACE& surface, const Vector& eye, const Vector& target, int width = 320,
                   int height = 240, float fov = 1.0f)
{
    surface.cameraPosition = eye;
    surface.viewDirection = target - eye;
    // A view straight up or down makes this cross product zero, and the up vector with it, so eye
    // and target must differ in x or y.
    const Vector side = Cross(surface.viewDirection, Vector(0.0f, 0.0f, 1.0f));
    surface.upDirection = Cross(side, surface.viewDirection);
    surface.width = width;
    surface.height = height;
    surface.fieldOfView = fov;
}

}  // namespace meshtest
