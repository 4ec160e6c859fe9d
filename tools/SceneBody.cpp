/*
 * Places a triangle body in the solver's grid and answers the solver's ray and cell queries for
 * it. Init builds the tree and the body's box and sets a first placement, so it must succeed
 * before the other calls. PlaceAt then moves the body by replacing the ray core's placement, which
 * later casts and grid boxes use; the triangles themselves stay in body coordinates. Hits and cell
 * samples both take their source values from the setup through FillSources.
 */
#include "tools/SceneBody.h"

#include <algorithm>
#include <cmath>

using GlimraUtils::Matrix;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
constexpr float kMoveTolerance = 0.001f;

// A turn by angle (radians) about a unit axis.
Matrix AxisAngle(const Vector& axis, double angle)
{
    // Rodrigues' formula; it holds only for an axis of length 1. A quarter turn about z has c = 0,
    // s = 1, k = 1, which sends x to (0, 1, 0).
    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
    const double x = axis.x, y = axis.y, z = axis.z;
    // Columns: where the unit axes go.
    return Matrix(Vector(float(c + x * x * k), float(y * x * k + z * s), float(z * x * k - y * s)),
                  Vector(float(x * y * k - z * s), float(c + y * y * k), float(z * y * k + x * s)),
                  Vector(float(x * z * k + y * s), float(y * z * k - x * s), float(c + z * z * k)));
}

// The product applies b first, then a: its columns are b's columns carried through a.
Matrix Times(const Matrix& a, const Matrix& b)
{
    return Matrix(a.Apply(b.axis[0]), a.Apply(b.axis[1]), a.Apply(b.axis[2]));
}

// The largest absolute difference among the nine matrix entries and the three offsets, so one
// tolerance serves for both.
float Difference(const Transform& a, const Transform& b)
{
    float d = 0.0f;
    for (int i = 0; i < 3; ++i)
        d = std::max({d, std::fabs(a.matrix.axis[i].x - b.matrix.axis[i].x),
                      std::fabs(a.matrix.axis[i].y - b.matrix.axis[i].y),
                      std::fabs(a.matrix.axis[i].z - b.matrix.axis[i].z)});
    return std::max({d, std::fabs(a.offset.x - b.offset.x), std::fabs(a.offset.y - b.offset.y),
                     std::fabs(a.offset.z - b.offset.z)});
}

}  // namespace

Transform SceneBody::Placement(const SceneBodySetup& setup, double t)
{
    const Vector& r = setup.rotation;
    // Turns about x first, then y, then z, all about the fixed axes.
    Matrix turn = Times(AxisAngle(Vector(0, 0, 1), r.z * kRadiansPerDegree),
                        Times(AxisAngle(Vector(0, 1, 0), r.y * kRadiansPerDegree),
                              AxisAngle(Vector(1, 0, 0), r.x * kRadiansPerDegree)));
    // The spin's direction is the axis and its length the rate in degrees per second: (0, 0, 90)
    // at t = 2 gives 180 degrees about z. A zero spin is skipped, as it has no axis and would
    // divide by zero.
    const float rate = setup.spin.Length();
    if (rate > 0.0f && t != 0.0)
        turn = Times(AxisAngle(setup.spin / rate, double(rate) * t * kRadiansPerDegree), turn);
    // Scaling the columns stretches the body along its own axes before it is turned.
    const Matrix scaled(turn.axis[0] * setup.scale.x, turn.axis[1] * setup.scale.y, turn.axis[2] * setup.scale.z);
    const Vector at(float(setup.position.x + setup.velocity.x * t), float(setup.position.y + setup.velocity.y * t),
                    float(setup.position.z + setup.velocity.z * t));
    return Transform(scaled, at);
}

bool SceneBody::Init(const SceneBodySetup& from, const std::string& bodyName, std::string& error)
{
    setup = from;
    name = bodyName;
    // The tree is built from the member copy, not from the caller's setup.
    if (setup.triangles.Count() == 0 || !tree.SetTriangles(setup.triangles)) {
        error = "the triangles of " + setup.path + " make no tree";
        return false;
    }
    bodyBox.Init();
    for (int i = 0; i < setup.triangles.Count(); ++i)
        for (const Vector& v : setup.triangles[i].v)
            bodyBox.IncludePoint(v);
    // Gives PlaceAt a placement to compare its first one with.
    if (!ray.SetPlacement(Placement(setup, 0.0))) {
        error = "the placement of " + setup.path + " cannot be inverted";
        return false;
    }
    return true;
}

bool SceneBody::PlaceAt(double t, const Vector& offset)
{
    Transform next = Placement(setup, t);
    next.offset += offset;
    // Must be worked out before SetPlacement overwrites the last placement. A change of offset
    // alone counts as a move too.
    const bool moved = Difference(next, ray.Placement()) > kMoveTolerance;
    // SetPlacement stands first so that it runs even when the move is too small to report.
    return ray.SetPlacement(next) && moved;
}

// Tests the box, not the triangles, so true may still mean no contact. With n.x = 10 the cells
// span -0.5 to 9.5, and a box that only touches a face is outside.
bool SceneBody::MeetsGrid(const IntPoint& n) const
{
    BBox box;
    ray.GridBox(bodyBox, box);
    // Cell centres lie at whole coordinates; a cell spans half a cell about it.
    return box.max.x > -0.5f && box.max.y > -0.5f && box.max.z > -0.5f && box.min.x < float(n.x) - 0.5f &&
           box.min.y < float(n.y) - 0.5f && box.min.z < float(n.z) - 0.5f;
}

void SceneBody::FillSources(SourceSample& out) const
{
    // No channels to emit: the mask is cleared and the other fields stay as the caller left them.
    if (setup.mask == 0) {
        out.mask = 0;
        return;
    }
    // Narrows the caller's mask to the channels this body has, while the loop below writes the
    // values of all the body's channels.
    out.mask &= setup.mask;
    for (int c = 0; c < 32; ++c)
        if ((setup.mask & (1u << c)) != 0)
            out.values[c] = setup.values[c];
    out.flags |= SourceSample::kValuesPresent;
    out.strength = setup.strength;
    out.variation = 0.0f;
    out.particleType = setup.particleType;
    out.particleValue = 0.0f;
    // Points into this body's name, so it is valid only as long as the body and its name are.
    out.particleSystemName = name.c_str();
}

// The unnamed distance argument is not used: hit.distance carries the limit in and the met
// distance out. On a miss hit is left as it was.
int SceneBody::Intersect(const float origin[3], const float direction[3], float, SourceSample& hit, int* counters)
{
    MeshRayCore::Hit met;
    // Counts casts, not hits; counters may be null.
    if (counters != nullptr)
        ++counters[0];
    if (!ray.Cast(tree, origin, direction, hit.distance, met))
        return 0;
    hit.distance = met.distance;
    ray.GridNormal(tree.FrontNormal(met.item), hit.normal);
    // Cleared first because FillSources returns early for a body without sources and would leave
    // an old flag standing.
    hit.flags &= ~SourceSample::kValuesPresent;
    FillSources(hit);
    return 1;
}

void SceneBody::Sample(const IntPoint&, SourceSample& out)
{
    // A cell has no surface point, hence no normal; the values are the same for any cell.
    out.normal[0] = out.normal[1] = out.normal[2] = 0.0f;
    FillSources(out);
}
