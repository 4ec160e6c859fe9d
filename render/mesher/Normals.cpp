// Vertex normals: the area-weighted mesh normals, blended with the normals
// of the displaced surface where the mesh is coarse against the displacement.

#include <bit>
#include <cmath>
#include <cstdint>

#include "foundation/Log.h"
#include "foundation/PerfTimer.h"
#include "render/mesher/Mesher.h"
#include "render/mesher/VectorAxis.h"

using GlimraUtils::Vector;

namespace {

// Tested against the squared length of a cross product, which is twice the triangle's area, so a
// doubled area below 1e-10 counts as degenerate.
constexpr float kDegenerateArea = 1e-20f;
constexpr float kResolvedSlope = 0.0036f;

// Halving the exponent through the integer bits gives a first guess, and one Newton step brings it
// within about 0.2 percent. It needs a positive, finite x, which DisplacedNormal checks before the
// call.
float FastInverseSqrt(float x)
{
    const float y = std::bit_cast<float>(0x5f3759dfu - (std::bit_cast<uint32_t>(x) >> 1));
    return y * (1.5f - 0.5f * x * y * y);
}

}  // namespace

// The length is twice the triangle's area, so summing these vectors weights them by area.
Vector Mesher::FaceNormal(int triangle) const
{
    const TRG& t = triangles[triangle];
    const Vector& p0 = vertices[t.v[0]].position;
    return Cross(vertices[t.v[1]].position - p0, vertices[t.v[2]].position - p0);
}

void Mesher::ComputeNormals()
{
    PerfTimer timer;
    timer.Start();
    for (int v = 0; v < vertices.Count(); ++v)
        vertices[v].normal.MakeZero();
    // Counting down means that a removal can move only triangles already visited, so none is
    // skipped.
    for (int t = triangles.Count() - 1; t >= 0; --t) {
        const Vector n = FaceNormal(t);
        if (Dot(n, n) < kDegenerateArea) {
            triangles.Remove(t, 1, false);
            continue;
        }
        for (int corner : triangles[t].v)
            vertices[corner].normal += n;
    }
    Split(vertices.Count());
    Run(kNormalFinishing, nullptr);
    LogPrintf("#mesher: normals %f\n", timer.Lap());
}

void Mesher::NormalPass(const Job& job)
{
    const bool displaced = surface != nullptr && surface->displace != 0;
    // At a displacementScale of 0.06 this is 0.5 * 0.0036 / 0.0036 = 0.5, compared below with the
    // length of a sum of doubled face areas.
    const float threshold = 0.5f * displacementScale * displacementScale / kResolvedSlope;
    const int vertical = surface != nullptr ? surface->axis : 2;
    for (int v = job.first; v < job.first + job.count; ++v) {
        Vector n = vertices[v].normal;
        if (displaced) {
            const Vector& u = undisplaced[v];
            const Vector n0 = n;
            const float length = n.Length();
            // Without displacement (threshold 0) the mesh normal stands.
            if (threshold > 0.0f && length > threshold) {
                n /= length;
                const Vector g = DisplacedNormal(u, vertices[v].position - u, n);
                // n has unit length here, so at four times the threshold g weighs 2 against 1.
                n += g * std::sqrt(length / threshold);
            }
            // A face turned towards the camera never gets a normal pointing away.
            Vector toCamera = surface->cameraPosition - u;
            if (Dot(n0, toCamera) > 0.0f && NormaliseIfPossible(toCamera)) {
                // Mirrors n when it points away: -0.3 along the direction to the camera becomes
                // +0.3.
                const float along = Dot(toCamera, n);
                if (along < 0.0f)
                    n -= toCamera * (2.0f * along);
            }
        }
        if (!NormaliseIfPossible(n)) {
            n.MakeZero();
            n[vertical] = 1.0f;
        }
        vertices[v].normal = n;
    }
}

Vector Mesher::DisplacedNormal(const Vector& u, const Vector& d, const Vector& n) const
{
    if (displacementScale < 1e-6f)
        return n;
    Vector t1 = Cross(n, surface->viewDirection);
    Vector t0 = Cross(t1, n);
    // The share of u's length keeps the step above float rounding far from the origin.
    const float reach = displacementScale + u.Length() * 0.0001f;
    for (Vector* t : {&t0, &t1}) {
        // A normal along the view has no tangent frame: keep it.
        if (!NormaliseIfPossible(*t))
            return n;
        *t *= reach;
        Vector e;
        // d is the displacement at u itself, so t becomes the offset between two displaced points.
        surface->Eval(e, u + *t, 0);
        *t += e - d;
    }
    const Vector r = Cross(t0, t1);
    const float lengthSquared = Dot(r, r);
    // Written as a negation so that NaN falls back to n as well.
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared))
        return n;
    return r * FastInverseSqrt(lengthSquared);
}
