/*
 * Clips the liquid surface found along a ray to a gizmo volume. ProcessGizmo tests the found point
 * against the gizmo and, when that point is cut away, looks for a gizmo face through the SideSel
 * filter; an outside ray may then search the grid again beyond that face. It ends with the liquid
 * surface, a gizmo face as the surface, or a miss (0). The distance goes back in
 * record.march.ray.tMax, and a face hit also sets normal and gizmoFace.
 */
#include <algorithm>
#include <cmath>

#include "foundation/KDTree.h"
#include "foundation/Log.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::DVector;
using GlimraUtils::RSRay;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

constexpr int kMaxRounds = 101;
constexpr double kFar = 1e18;

// Accepts only gizmo faces met from the wanted side, and never the face
// the search has just left.
class SideSel final : public iKDTree::TraverseControl {
public:
    explicit SideSel(int wanted) : wanted(wanted) {}
    // True makes the traversal pass the item over; at -1, excluded bars no face.
    int OnItem(int index, double, int code) override { return code != wanted || index == excluded; }

    int excluded = -1;
    int wanted;
};

Vector Unit(const Vector& v)
{
    const float len = v.Length();
    return len > 0.0f ? v / len : v;
}

}  // namespace

int Bridge::ProcessGizmo(RayRecord& record, const RSRay& ray, int surfaceFound, int insideFlag)
{
    const bool invert = Has(invertGizmo);
    RSRay& grid = record.march.ray;
    const int side = record.side;
    // 3 - side swaps codes 1 and 2: an outside ray (2) seeks faces coded 1, or 2 when the gizmo is
    // inverted.
    SideSel control(invert ? side : 3 - side);

    const GlimraUtils::Transform& toGizmo = gizmoTm[0];
    RSRay gizmoRay;
    gizmoRay.Init(DVector(toGizmo.PointTransform(ray.origin.ToFloat())), toGizmo.VectorTransform(ray.dir), 0.0, kFar);

    // The margin is in ray units: a dirLength of 2 gives 0.005.
    const double c = 0.01 / double(record.march.dirLength);
    const double m = std::min(ray.tMax, ray.hitDistance);
    const float time = record.rayTime;
    int hitItem = -1;
    double b = 0.0;
    for (int round = 0;; ++round) {
        if (round == kMaxRounds) {
            LogPrintf("Liquid gizmo infinite loop!!!\n");
            return 0;
        }
        if (surfaceFound) {
            const Vector p = gizmoRay.At(grid.tMax).ToFloat();
            const bool inside = gizmo->IsPointInside(p, time);
            if (inside != invert)
                return 1;
        }
        if (side == kOutsideLiquid) {
            gizmoRay.tMin = ray.tMin;
            gizmoRay.tMax = m + c;
        } else {
            // The window shifts back by c, so a face right at the start of an inside ray is still
            // met.
            gizmoRay.tMin = ray.tMin - c;
            gizmoRay.tMax = m - c;
        }
        if (!surfaceFound && insideFlag == 0)
            return 0;
        hitItem = gizmo->Root().TraverseRay(*gizmo, gizmoRay, &control, time, nullptr);
        if (hitItem < 0) {
            if (surfaceFound && side == kInsideLiquid) {
                grid.tMax = ray.tMin;
                return 1;
            }
            return 0;
        }
        b = std::min(gizmoRay.tMax, m);
        if (side == kInsideLiquid)
            break;
        SampleRecord sample;
        Sample(grid.At(b).ToFloat(), sample, SampleFlags::Slot(kSurfaceSlot), nullptr, time, samplerMode);
        // Liquid at the face means the gizmo cuts through the body, so the face itself becomes the
        // surface.
        if (sample.value[kSurfaceSlot] > surfaceLevel)
            break;
        // A face at the far end leaves no stretch to search.
        if (std::fabs(b - m) < c / 2)
            return 0;
        grid.tMin = b;
        grid.tMax = m;
        control.excluded = hitItem;
        surfaceFound = FindSurface(grid, &record.normal, record.searchStep, side, time, nullptr);
    }

    // The gizmo face is the surface: its normal, turned to the side sought.
    Vector n;
    gizmo->GetHitNormal(n, hitItem, gizmoRay);
    const Vector& d = gizmoRay.dir;
    const bool along = Dot(d, n) > 0.0f;
    if (along != (control.wanted == 2)) {
        const Vector u = Unit(d);
        n = Unit(Unit(n - u * Dot(n, u)) + u * 1e-5f);
    }
    record.gizmoFace = 1;
    record.normal = invert ? -n : n;

    double t;
    if (side == kOutsideLiquid) {
        // Stops short of the face: b = 4 and c = 0.005 give 3.99. Too close to the start, it
        // becomes tMin + c instead.
        t = b - 2 * c;
        if (!(t > ray.tMin))
            t = c + ray.tMin;
        if (c + ray.tMin > ray.tMax)
            t = (m + ray.tMin) / 2;
    } else {
        t = b + 2 * c;
        if (m <= t)
            t = m - c;
        // A range shorter than the margin has no room for it, so the midpoint is taken.
        if (m - c < ray.tMin)
            t = (m + ray.tMin) / 2;
    }
    grid.tMax = t;
    return 1;
}

}  // namespace CGlimraBridge
