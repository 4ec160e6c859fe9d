/*
 * Finds the next visible foam surface along a ray. NextHit steps from one sphere crossing to the
 * next and lets the render mode decide which crossings count: InsideAnotherDroplet hides those
 * buried in another droplet, and NearestWall replaces a crossing by an earlier wall between two
 * cells. The ray's tMin and tMax serve as the shared cursor, and HitState carries the particle
 * indices from one call to the next.
 */
#include <cmath>

#include "render/foam/FoamCore.h"

using CGlimraBridge::RayData;
using GlimraUtils::Vector;

namespace foam {

namespace {

Vector ToVector(const GlimraUtils::DVector& v) { return v.ToFloat(); }

// The power function of a cell along the ray o + s d: a s² + 2 b s + c.
struct PowerAlongRay {
    double a, b, c;
};

// The function is weight * (distance² / radius² - 1): negative inside the sphere, zero on it. For
// a unit direction, a centre 5 ahead, radius² 4 and weight 1, it gives a = 0.25, b = -1.25, c =
// 5.25, with roots at s = 3 and 7. Note that b is half the linear coefficient.
PowerAlongRay PowerOf(const RayData& rd, const Vector& centre, float radiusSquared, float weight)
{
    const double k = double(weight) / double(radiusSquared);
    const double ox = rd.ray.origin.x - centre.x, oy = rd.ray.origin.y - centre.y, oz = rd.ray.origin.z - centre.z;
    const double dx = rd.ray.dir.x, dy = rd.ray.dir.y, dz = rd.ray.dir.z;
    return {(dx * dx + dy * dy + dz * dz) * k, (dx * ox + dy * oy + dz * oz) * k,
            double(weight) * ((ox * ox + oy * oy + oz * oz) / double(radiusSquared) - 1.0)};
}

}  // namespace

// Where the ray leaves cell for neighbour, and who the neighbour is.
struct FoamCore::Wall {
    double distance;
    int neighbour = -1;
};

int FoamCore::Traverse(RayData& rd, float time, int& code) const
{
    code = 0;
    return tree.Root().TraverseRay(tree, rd.ray, nullptr, time, &code);
}

int FoamCore::NextHit(RayData& rd, Vector& hit, Vector& normal, HitState& state, float time) const
{
    // The traversal leaves the hit distance in tMax, so the original end is kept to restore it.
    // The original start is kept as well, because a wall may lie before the sphere crossing that
    // tMin has already moved to.
    const double t1 = rd.ray.tMax;
    const double t0 = rd.ray.tMin;
    const int previous = state.candidate;
    int code = 0;
    int i = Traverse(rd, time, code);
    for (;;) {
        if (i < 0 || rd.ray.tMax > t1)
            return 0;
        const double distance = rd.ray.tMax;
        hit = ToVector(rd.ray.At(distance));
        rd.ray.tMin = distance;
        rd.ray.tMax = t1;
        normal = hit - tree.CentreAt(i, time);
        const bool entering = code == 1;
        if (settings.mode == RenderMode::Bubbles || state.inside < 0) {
            if (state.inside >= 0 || entering)
                state.candidate = i;
            else {
                state.candidate = -1;
                state.inside = i;
            }
            break;
        }
        state.candidate = -1;
        // Entering a further sphere while already inside one shows no surface, so the search goes
        // on from that crossing.
        if (entering) {
            i = Traverse(rd, time, code);
            continue;
        }
        const iKDTree::KDNode* leaf = tree.FindLeaf(hit);
        if (!leaf)
            return 0;
        if (settings.mode == RenderMode::Splashes) {
            if (InsideAnotherDroplet(*leaf, i, hit, time)) {
                i = Traverse(rd, time, code);
                continue;
            }
            state.inside = i;
            break;
        }
        const int cell = state.inside;
        Wall wall{distance};
        // The crossing distance is the upper limit: a wall counts only if the ray reaches it
        // first, and the hit then moves back to it.
        if (NearestWall(rd, *leaf, cell, previous, t0, time, wall)) {
            rd.ray.tMin = wall.distance;
            hit = ToVector(rd.ray.At(wall.distance));
            const PRT& m = particles[cell];
            const PRT& j = particles[wall.neighbour];
            // The gradient of the difference of the two power functions.
            normal = (hit - tree.CentreAt(cell, time)) * (m.weight / m.radiusSquared) -
                     (hit - tree.CentreAt(wall.neighbour, time)) * (j.weight / j.radiusSquared);
            state.candidate = wall.neighbour;
            break;
        }
        // Leaving some other sphere means nothing to this cell. Leaving its own sphere with no
        // wall before it is the way out of the foam, with candidate still -1.
        if (i != cell) {
            i = Traverse(rd, time, code);
            continue;
        }
        break;
    }
    normal = UnitByNewton(normal);
    return 1;
}

bool FoamCore::InsideAnotherDroplet(const iKDTree::KDNode& leaf, int exited, const Vector& p, float time) const
{
    for (int k = 0; k < leaf.count; ++k) {
        const int j = leaf.items[k];
        if (j != exited && (p - tree.CentreAt(j, time)).LengthSquared() < particles[j].radiusSquared)
            return true;
    }
    return false;
}

bool FoamCore::NearestWall(const RayData& rd, const iKDTree::KDNode& leaf, int cell, int previous, double t0,
                           float time, Wall& wall) const
{
    const PRT& m = particles[cell];
    const PowerAlongRay fm = PowerOf(rd, tree.CentreAt(cell, time), m.radiusSquared, m.weight);
    bool found = false;
    for (int k = 0; k < leaf.count; ++k) {
        const int j = leaf.items[k];
        if (j == cell)
            continue;
        const PRT& q = particles[j];
        const PowerAlongRay fj = PowerOf(rd, tree.CentreAt(j, time), q.radiusSquared, q.weight);
        double A = fm.a - fj.a, B = fm.b - fj.b, C = fm.c - fj.c;
        double s;
        if (std::fabs(A) > 1e-6) {
            // Changing all three signs keeps the roots and makes the one with minus the square
            // root the nearer.
            if (A < 0) {
                A = -A;
                B = -B;
                C = -C;
            }
            const double R = B * B - A * C;
            if (R < 0)
                continue;
            // The ray may have started on the wall with this particle, where rounding could find
            // the same root again, so only the far root is taken. A positive A * t0 + B means the
            // start is past the midpoint of the roots. For any other particle with roots 1 and 5
            // and t0 = 2, the near root fails and 5 is used.
            if (j == previous) {
                s = (std::sqrt(R) - B) / A;
                if (A * t0 + B > 0)
                    continue;
            } else {
                s = -(B + std::sqrt(R)) / A;
                if (s <= t0)
                    s = (std::sqrt(R) - B) / A;
            }
        } else {
            // With equal weight / radius² the wall is a plane and the equation linear: B = 2 and C
            // = -12 give s = 3. B = 0 means there is no single crossing.
            if (B == 0)
                continue;
            s = -C / (2 * B);
        }
        if (s <= t0 || !(s < wall.distance))
            continue;
        wall.distance = s;
        wall.neighbour = j;
        found = true;
    }
    return found;
}

// Picks the largest negated power function, the same measure NearestWall balances, so the starting
// cell agrees with the walls. With equal weights, d² / radius² of 1/4 beats 1/2 (0.75 against
// 0.5). A point exactly on a sphere scores 0 and is not taken.
int FoamCore::FindContainingParticle(const Vector& p) const
{
    const iKDTree::KDNode* leaf = tree.FindLeaf(p);
    if (!leaf)
        return -1;
    int best = -1;
    float bestValue = 0.0f;
    for (int k = 0; k < leaf->count; ++k) {
        const int i = leaf->items[k];
        const PRT& q = particles[i];
        const float d2 = (p - q.position).LengthSquared();
        if (d2 > q.radiusSquared)
            continue;
        const float value = (1.0f - d2 / q.radiusSquared) * q.weight;
        if (value > bestValue) {
            bestValue = value;
            best = i;
        }
    }
    return best;
}

}  // namespace foam
