/*
 * Finds ray hits on a triangle mesh through a binary tree of boxes. The constructor numbers the
 * triangles, then Build reorders that list and fills nodes; neither changes afterwards. Hit
 * queries go through Nearest and HitFace, which yield a Found with distance, face and barycentric
 * weights, and the normal methods work from that. The two fill methods search again along a ray
 * whose distance is known, because the distance alone does not tell which triangle was hit.
 */
#include "platform/glimra/TriangleSurface.h"

#include <algorithm>
#include <cmath>

#include "platform/glimra/sdk/GlimraContext.h"

namespace GlimraUtils {

namespace {

constexpr int32_t kLeafSize = 4;
constexpr int kMaxDepth = 64;

void Grow(float box[6], const Vector& p)
{
    const float c[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
        box[a] = std::min(box[a], c[a]);
        box[a + 3] = std::max(box[a + 3], c[a]);
    }
}

void EmptyBox(float box[6])
{
    for (int a = 0; a < 3; ++a) {
        // Inverted bounds, so the first point given to Grow sets both ends.
        box[a] = 1e30f;
        box[a + 3] = -1e30f;
    }
}

// Whether the ray meets the box within (tmin, tmax).
bool CrossesBox(const DVector& origin, const double inverse[3], const float box[6], double tmin, double tmax)
{
    const double o[3] = {origin.x, origin.y, origin.z};
    for (int a = 0; a < 3; ++a) {
        // A zero direction component makes both values infinite: of opposite signs when the origin
        // lies between the planes, which leaves the interval alone, and of the same sign outside
        // them, which empties any finite interval.
        double lo = (box[a] - o[a]) * inverse[a];
        double hi = (box[a + 3] - o[a]) * inverse[a];
        if (lo > hi)
            std::swap(lo, hi);
        tmin = std::max(tmin, lo);
        // Widened by a hair so that rounding does not lose a box that is flat along this axis.
        tmax = std::min(tmax, hi * (1.0 + 1e-9));
        if (tmin > tmax)
            return false;
    }
    return true;
}

}  // namespace

TriangleSurface::TriangleSurface(std::vector<Vector> v, std::vector<Vector> n, std::vector<int32_t> f,
                                 const Color& albedo, const TraceTransform& placement)
    : BuiltinSurface(albedo), vertices(std::move(v)), normals(std::move(n)), faces(std::move(f)),
      hitObject(placement)
{
    // Normals that do not pair one to one with the vertices are dropped; an empty list means face
    // normals throughout.
    if (normals.size() != vertices.size())
        normals.clear();
    order.resize(faces.size() / 3);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int32_t(i);
    if (!order.empty())
        Build(0, int32_t(order.size()));
}

// Adds the node for count entries of order from first on, then its subtree, and returns the node's
// index. A parent is stored before its children and its left child directly after it, so only the
// right child's index needs keeping.
int32_t TriangleSurface::Build(int32_t first, int32_t count)
{
    // Kept as an index, since the recursive calls push nodes and may move the array under a
    // reference.
    const int32_t index = int32_t(nodes.size());
    nodes.push_back(Node{});
    float box[6], centres[6];
    EmptyBox(box);
    EmptyBox(centres);
    for (int32_t i = first; i < first + count; ++i) {
        const int32_t* tri = &faces[3 * size_t(order[i])];
        Vector centre(0, 0, 0);
        for (int c = 0; c < 3; ++c) {
            Grow(box, vertices[tri[c]]);
            centre += vertices[tri[c]];
        }
        Grow(centres, centre / 3.0f);
    }
    std::copy(box, box + 6, nodes[index].box);
    if (count <= kLeafSize) {
        nodes[index].first = first;
        nodes[index].count = count;
        return index;
    }
    // Splits along the axis where the triangle centres spread widest, not the boxes, so one long
    // triangle does not decide it.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (centres[a + 3] - centres[a] > centres[axis + 3] - centres[axis])
            axis = a;
    const auto key = [&](int32_t t) {
        const int32_t* tri = &faces[3 * size_t(t)];
        const Vector c = vertices[tri[0]] + vertices[tri[1]] + vertices[tri[2]];
        // Three times the centre, which sorts the same without the division.
        return c[axis];
    };
    // Splitting by count leaves neither side empty, even when all centres coincide: 5 triangles
    // become 2 and 3.
    const int32_t half = count / 2;
    // Ties broken by the triangle's number: the tree does not depend on the
    // sort's own order.
    std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                     [&](int32_t a, int32_t b) {
                         const float ka = key(a), kb = key(b);
                         return ka < kb || (ka == kb && a < b);
                     });
    Build(first, half);
    // The right child's index is known only once the whole left subtree has been stored.
    const int32_t right = Build(first + half, count - half);
    nodes[index].first = right;
    nodes[index].count = 0;
    return index;
}

// Solves origin + t * dir = a + u * e1 + v * e2 by Cramer's rule. The sign of det is not tested,
// so both sides of a triangle can be hit; found is written only on a hit.
bool TriangleSurface::HitFace(int32_t face, const DVector& origin, const Vector& dir, double tmin, double tmax,
                              Found& found) const
{
    const int32_t* tri = &faces[3 * size_t(face)];
    const Vector& a = vertices[tri[0]];
    const Vector& b = vertices[tri[1]];
    const Vector& c = vertices[tri[2]];
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double d[3] = {dir.x, dir.y, dir.z};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // The ray runs parallel to the triangle's plane, or the triangle has no area.
    if (std::fabs(det) < 1e-30)
        return false;
    const double inv = 1.0 / det;
    const double s[3] = {origin.x - a.x, origin.y - a.y, origin.z - a.z};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < 0.0 || u > 1.0)
        return false;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    // u = 0.7 and v = 0.5 pass one by one, but their sum of 1.2 lies beyond the edge opposite a.
    if (v < 0.0 || u + v > 1.0)
        return false;
    const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    // Both ends are excluded, and the negated form also turns away a NaN distance.
    if (!(t > tmin && t < tmax))
        return false;
    found = Found{t, face, u, v};
    return true;
}

bool TriangleSurface::Nearest(const DVector& origin, const Vector& dir, double tmin, double tmax, Found& found) const
{
    if (nodes.empty())
        return false;
    const double inverse[3] = {1.0 / double(dir.x), 1.0 / double(dir.y), 1.0 / double(dir.z)};
    // An inner node takes one entry off and puts two on, so the stack grows by one per level.
    // Halving an int32_t count gives about 30 levels, well within this size.
    int32_t stack[2 * kMaxDepth + 8];
    int top = 0;
    stack[top++] = 0;
    bool any = false;
    while (top > 0) {
        const Node& node = nodes[stack[--top]];
        if (!CrossesBox(origin, inverse, node.box, tmin, tmax))
            continue;
        if (node.count > 0) {
            for (int32_t i = node.first; i < node.first + node.count; ++i) {
                Found candidate;
                if (HitFace(order[i], origin, dir, tmin, tmax, candidate)) {
                    found = candidate;
                    // Later triangles must now be strictly nearer, and boxes that start beyond
                    // this hit are skipped.
                    tmax = candidate.t;
                    any = true;
                }
            }
            continue;
        }
        // Build stores the left child right after its parent, so its index follows from the node's
        // own position.
        const int32_t left = int32_t(&node - nodes.data()) + 1;
        if (top + 2 <= int(sizeof(stack) / sizeof(stack[0]))) {
            stack[top++] = node.first;
            stack[top++] = left;
        }
    }
    return any;
}

bool TriangleSurface::Hit(const DVector& origin, const Vector& dir, double tmin, double tmax, double& t) const
{
    Found found;
    if (!Nearest(origin, dir, tmin, tmax, found))
        return false;
    t = found.t;
    return true;
}

void TriangleSurface::getBox(float box[6])
{
    // A mesh without triangles reports a point at the world origin, not the inverted empty box.
    if (nodes.empty()) {
        for (int a = 0; a < 6; ++a)
            box[a] = 0.0f;
        return;
    }
    std::copy(nodes[0].box, nodes[0].box + 6, box);
}

// The two normals are turned separately, since near a silhouette the smooth one can face away from
// the ray while the face normal does not.
Vector TriangleSurface::ShadingNormal(const Found& found, const Vector& dir, Vector& geometric) const
{
    const Vector n = FrontNormal(found, geometric);
    if (Dot(geometric, dir) > 0.0f)
        geometric = -geometric;
    return Dot(n, dir) > 0.0f ? -n : n;
}

Vector TriangleSurface::FrontNormal(const Found& found, Vector& geometric) const
{
    const int32_t* tri = &faces[3 * size_t(found.face)];
    const Vector& a = vertices[tri[0]];
    geometric = Cross(vertices[tri[1]] - a, vertices[tri[2]] - a);
    const float length = geometric.Length();
    // A triangle without area has no normal of its own, so a fixed unit vector stands in.
    geometric = length > 0.0f ? geometric / length : Vector(0, 0, 1);
    if (normals.empty())
        return geometric;
    // u weighs the second corner, v the third and the rest the first: u = 0.2 and v = 0.3 leave w
    // = 0.5.
    const float w = float(1.0 - found.u - found.v);
    Vector n = normals[tri[0]] * w + normals[tri[1]] * float(found.u) + normals[tri[2]] * float(found.v);
    const float nl = n.Length();
    // Opposed vertex normals can cancel to zero length, which cannot be normalised.
    if (!(nl > 0.0f))
        return geometric;
    return n / nl;
}

void TriangleSurface::fillHitRecord(const RSRay& ray, IntersectionData& record)
{
    // The base fills the record first; the lines below then replace what a mesh knows better.
    // Without a material, the base's choice of shadeable stays.
    BuiltinSurface::fillHitRecord(ray, record);
    record.shadeInstance = &hitObject;
    if (materialShade.material)
        record.shadeable = &materialShade;
    Found found;
    // HitFace excludes tmax itself, so the known distance is stretched slightly to find the same
    // hit again; the added constant covers distances near zero.
    if (!Nearest(ray.origin, ray.dir, ray.tMin, ray.hitDistance * (1.0 + 1e-9) + 1e-12, found))
        return;
    Vector geometric;
    record.surfaceNormal = ShadingNormal(found, ray.dir, geometric);
    record.normal = geometric;
    Vector face;
    // Judged by the unturned normal, because record.surfaceNormal has already been made to face
    // the ray.
    record.backFace = Dot(FrontNormal(found, face), ray.dir) > 0.0f ? 1 : 0;
}

void TriangleSurface::fillBunchHits(const RayBunch& rays, RayBunchHits& hits, const uint8_t* lanes, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int lane = lanes[k];
        const DVector origin = rays.Origin(lane);
        const Vector dir = rays.Dir(lane);
        hits.hitPoint[lane] = PointAlong(origin, dir, hits.distance[lane]).ToFloat();
        Found found;
        // These stay in place for a lane whose hit is not found again.
        Vector geometric(0, 0, 1), shading(0, 0, 1);
        if (Nearest(origin, dir, 0.0, hits.distance[lane] * (1.0 + 1e-9) + 1e-12, found))
            shading = ShadingNormal(found, dir, geometric);
        hits.normalA[lane] = geometric;
        hits.normalB[lane] = shading;
    }
}

TriangleSurface::HitObject::HitObject(const TraceTransform& placement)
    : worldToObject(placement.m), origin(placement.offs)
{
    // A flattened placement has no own space to go back to: the mapping is
    // then the world's, from the placement's origin.
    if (!worldToObject.MakeInverse())
        worldToObject = Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
}

PluginInterface* TriangleSurface::HitObject::getInterface(InterfaceId id)
{
    if (id == InterfaceIds::kMappedSurface)
        return &mapping;
    return PluginBase::getInterface(id);
}

// uvw = M^-1 (p - origin) = M^-1 (p - reference) + M^-1 (reference - origin):
// the offset in double, so a distant reference point keeps its precision.
Transform TriangleSurface::HitObject::Mapping::getLocalUVWTransform(const GlimraContext& context)
{
    const DVector d = context.referencePoint - owner.origin;
    const Matrix& m = owner.worldToObject;
    Vector offset;
    // The axes act as the matrix's columns. The sums are written out so that they run in double
    // and are rounded only once, at the cast.
    offset.x = float(m.axis[0].x * d.x + m.axis[1].x * d.y + m.axis[2].x * d.z);
    offset.y = float(m.axis[0].y * d.x + m.axis[1].y * d.y + m.axis[2].y * d.z);
    offset.z = float(m.axis[0].z * d.x + m.axis[1].z * d.y + m.axis[2].z * d.z);
    return Transform(m, offset);
}

}  // namespace GlimraUtils
