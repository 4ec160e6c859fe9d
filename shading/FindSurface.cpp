/*
 * Finds where a ray first crosses the surface level inside the shader's box, in a direction the
 * side mask accepts. FindSurface clips the ray to the box, walks it in fixed steps and compares
 * neighbouring samples. Once two of them bracket a crossing, RefineSurface narrows it down and
 * derives the normal from the field's gradient. The result travels in the ray itself, whose tMax
 * becomes the hit distance. Box faces count as surface where the field is above the level right at
 * the face.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/RSRay.h"
#include "shading/RayData.h"
#include "shading/VolumeShader.h"

using GlimraUtils::RSRay;
using GlimraUtils::Vector;

namespace {

// These are bits of sideMask; a mask of 3 accepts crossings both ways.
constexpr int kLeaving = 1;   // above to below
constexpr int kEntering = 2;  // below to above
constexpr int kRefineSamples = 20;
// A walk of more steps than this is cut short: a step tiny against the
// interval would otherwise sample for ever on a render thread.
constexpr int64_t kMaxSteps = int64_t(1) << 24;

// The normal of a box face on axis `axis`, of sign `sign`.
Vector FaceNormal(int axis, float sign)
{
    Vector n(0.0f, 0.0f, 0.0f);
    n[axis] = sign;
    return n;
}

// Turns a refined normal to the side the mask asks for.
void OrientNormal(Vector& n, const Vector& dir, int sideMask)
{
    const double k = double(n.x) * dir.x + double(n.y) * dir.y + double(n.z) * dir.z;
    if ((!(sideMask & kEntering) && k < 0.0) || (!(sideMask & kLeaving) && k > 0.0)) {
        const double len2 = double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z;
        // Mirrors the part of n along dir and keeps its length, also when dir is not a unit
        // vector. With dir (0, 0, 1) and only kLeaving asked for, (0, 0.6, -0.8) becomes (0, 0.6,
        // 0.8).
        n -= dir * float(2.0 * k / len2);
    }
}

}  // namespace

float VolumeShader::SurfaceValueAt(const RSRay& ray, double t, float time, DisplacementSample* d) const
{
    SampleRecord rec;
    Sample(ray.At(t).ToFloat(), rec, SampleFlags::Slot(kSurfaceSlot), d, time, samplerMode);
    return rec.value[kSurfaceSlot];
}

// Returns 1 on a hit and 0 otherwise. The ray is clipped to the box even without a hit, so a
// caller that needs the old interval must keep a copy. startState is written only once the ray is
// known to overlap the box; normal and startState may be null.
int VolumeShader::FindSurface(RSRay& ray, Vector* normal, float step, int sideMask, float time,
                              int* startState) const
{
    // Written as a negation so that a NaN step is refused too.
    if (!(step > 0.0f) || !std::isfinite(step))
        return 0;
    int entryAxis = -1, exitAxis = -1;
    for (int i = 0; i < 3; ++i) {
        const double inv = ray.invDir[i];
        const double nearPlane = (ray.sign[i] ? boxMax : boxMin)[i];
        const double farPlane = (ray.sign[i] ? boxMin : boxMax)[i];
        const double tNear = (nearPlane - ray.origin[i]) * inv;
        const double tFar = (farPlane - ray.origin[i]) * inv;
        // The axis is recorded only if the box plane really shortens the ray. A ray that begins
        // inside the box keeps entryAxis at -1 and so cannot hit an entry face. A NaN distance
        // fails the comparison and changes nothing.
        if (tNear > ray.tMin) {
            ray.tMin = tNear;
            entryAxis = i;
        }
        if (tFar < ray.tMax) {
            ray.tMax = tFar;
            exitAxis = i;
        }
    }
    if (!(ray.tMin < ray.tMax))
        return 0;

    const double start = ray.tMin;
    Vector p = ray.At(start).ToFloat();
    float c = SurfaceValueAt(ray, start, time, nullptr);
    // The test is strict: a value equal to the level counts as below, here and in the later
    // samples.
    bool above = c > surfaceLevel;
    if (startState)
        *startState = above;
    if (entryAxis >= 0 && above && (sideMask & kEntering)) {
        if (normal)
            *normal = FaceNormal(entryAxis, ray.dir[entryAxis] > 0.0f ? -1.0f : 1.0f);
        // The hit is the entry point itself, so the interval shrinks to zero length.
        ray.tMax = ray.tMin;
        return 1;
    }

    // Counts whole steps only. An interval of 1 with step 0.3 gives 3 steps, and the remaining 0.1
    // is tested after the loop.
    const int64_t n = std::min(int64_t((ray.tMax - ray.tMin) / double(step)), kMaxSteps);
    const Vector delta = ray.dir * step;
    for (int64_t i = 0; i < n; ++i) {
        p += delta;
        SampleRecord rec;
        Sample(p, rec, SampleFlags::Slot(kSurfaceSlot), nullptr, time, samplerMode);
        const float k = rec.value[kSurfaceSlot];
        const bool nowAbove = k > surfaceLevel;
        if (nowAbove != above) {
            if (sideMask & (nowAbove ? kEntering : kLeaving)) {
                // Sample i lies at the end of step i, so the crossing is between i and i + 1 steps
                // from the start. With start 2, step 0.5 and i = 3, the bracket is 3.5 to 4.
                ray.tMin = start + double(step) * double(i);
                ray.tMax = ray.tMin + double(step);
                RefineSurface(ray, c, k, normal, time);
                if (normal)
                    OrientNormal(*normal, ray.dir, sideMask);
                return 1;
            }
            // A crossing the mask refuses within the first step corrects the reported state, so a
            // start just short of a surface reports the side beyond it.
            if (i == 0 && startState)
                *startState = nowAbove;
        }
        above = nowAbove;
        c = k;
    }

    // Closes the gap between the last whole step and the end of the ray. If kMaxSteps cut the walk
    // short, this gap is all the rest, and only a net change of side across it is noticed.
    const float k = SurfaceValueAt(ray, ray.tMax, time, nullptr);
    const bool endAbove = k > surfaceLevel;
    if (endAbove != above && (sideMask & (endAbove ? kEntering : kLeaving))) {
        ray.tMin = start + double(step) * double(n);
        RefineSurface(ray, c, k, normal, time);
        if (normal)
            OrientNormal(*normal, ray.dir, sideMask);
        return 1;
    }
    // Still above where the box ends the ray: the exit face is the surface, at the clipped tMax.
    // Where the ray's own end came first, exitAxis is -1 and nothing is hit.
    if (exitAxis >= 0 && endAbove && (sideMask & kLeaving)) {
        if (normal)
            *normal = FaceNormal(exitAxis, ray.dir[exitAxis] > 0.0f ? 1.0f : -1.0f);
        return 1;
    }
    return 0;
}

// Expects a and b to be the field at tMin and tMax. Leaves tMin alone and moves tMax to the point
// found.
void VolumeShader::RefineSurface(RSRay& ray, float a, float b, Vector* normal, float time) const
{
    const float level = surfaceLevel;
    double t0 = ray.tMin, t1 = ray.tMax, t = t0;
    DisplacementSample displacement;
    bool sampled = false;
    if ((a < level) != (level < b)) {
        t = std::fabs(level - b) > std::fabs(level - a) ? t0 : t1;  // no crossing between: the nearer end
    } else if (a != b) {
        float v0 = a, v1 = b;
        const float tolerance = std::fabs(b - a) * 1e-6f;
        float o = (level - v0) / (v1 - v0);
        for (int k = 1;; ++k) {
            t = t0 + (t1 - t0) * double(o);
            const float v = SurfaceValueAt(ray, t, time, &displacement);
            sampled = true;
            if (tolerance > std::fabs(v - level))
                break;
            // Measures how far the sample strays from the straight line. With values 0 and 4 and
            // level 1, o is 0.25; a sample of 1.2 gives q = 0.05, below 0.3 * 0.25 = 0.075, so
            // interpolation goes on, while 1.4 gives 0.1 and the bracket is halved.
            const float q = std::fabs((v - v0) / (v1 - v0) - o);
            // Comparing with a < b keeps the level between v0 and v1 for rising and falling fields
            // alike.
            if ((level < v) == (a < b)) {
                v1 = v;
                t1 = t;
            } else {
                v0 = v;
                t0 = t;
            }
            // Equal end values would make the next interpolation divide by zero.
            if (k >= kRefineSamples || v1 == v0)
                break;
            // Regula falsi while the field tracks its line, else halve the bracket.
            o = 0.3f * std::min(o, 1.0f - o) > q ? (level - v0) / (v1 - v0) : 0.5f;
        }
    }
    if (normal) {
        Vector g;
        // The loop ends right after sampling at t, so the displacement belongs to that point and
        // can be reused. If an end was chosen without sampling, null lets SampleGradient fetch its
        // own.
        const DisplacementSample* d = (sampled && Has(displacementOn)) ? &displacement : nullptr;
        SampleGradient(g, ray.At(t).ToFloat(), d, kSurfaceSlot, time);
        const float len2 = g.x * g.x + g.y * g.y + g.z * g.z;
        if (len2 != 0.0f)
            *normal = g * (-1.0f / std::sqrt(len2));
        else
            *normal = b > a ? ray.dir : -ray.dir;
    }
    ray.tMax = t;
}
