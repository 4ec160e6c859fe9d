/*
 * Answers a volume shader's questions about light, random numbers, ray differentials and the
 * camera along one ray. Each of these methods looks at context first: if it is bound, the base
 * class answers, otherwise the host's shade context does. On the host path SetShader has to come
 * before Illuminate, which uses the shader's transform and the node and object stored in query_.
 * That one query is reused from light to light, with its point and normal overwritten.
 */
#include "render/host/AtmosphereIlluminator.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/LightObject.h"
#include "platform/maxsdk/sdk/RenderGlobalContext.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;

namespace {

Vector ToVector(const Point3& p)
{
    return Vector(p.x, p.y, p.z);
}

// u turned into the plane across the view v, of length angle.
Vector Across(const Vector& v, const Vector& u, float angle)
{
    // The double cross product keeps the part of u that is perpendicular to v: v = (0, 0, -1) and
    // u = (1, 0, 0.5) give (1, 0, 0). If u is parallel to v the result is zero and stays so, which
    // avoids a division by zero.
    Vector across = Cross(Cross(v, u), v);
    const float length = across.Length();
    return length > 0.0f ? across * (angle / length) : across;
}

uint32_t Mix(uint32_t h, float v)
{
    h ^= std::bit_cast<uint32_t>(v) + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

// The ray's own seed: its point and direction.
uint32_t SeedOf(ShadeContext& sc)
{
    const Point3 p = sc.P(), v = sc.V();
    uint32_t h = 0x811C9DC5u;
    for (float f : {p.x, p.y, p.z, v.x, v.y, v.z})
        h = Mix(h, f);
    // A xorshift generator that starts at zero stays at zero, so that seed is replaced.
    return h ? h : 1u;
}

}  // namespace

AtmosphereIlluminator::AtmosphereIlluminator(ShadeContext& sc, GlimraUtils::GlimraContext* bound)
    : sc_(sc),
      query_(sc),
      randomState_(SeedOf(sc))
{
    // A context of this type means that the ray belongs to a light query made for a volume.
    if (dynamic_cast<LightQueryContext*>(&sc))
        requests |= kOwnShader;
    if (bound) {
        context = bound;
        SetupFlags();
        return;
    }
    // Level 0 counts as a camera ray here; ShadeAtmosphereSegment takes the bit away again for
    // shadow queries.
    if (sc.rayLevel == 0)
        excludeMask |= kExcludeCamera;
}

float AtmosphereIlluminator::Random()
{
    if (context)
        return CGlimraBridge::Illuminator::Random();
    randomState_ ^= randomState_ << 13;
    randomState_ ^= randomState_ >> 17;
    randomState_ ^= randomState_ << 5;
    // The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and 1 is
    // never reached.
    return float(randomState_ >> 8) * (1.0f / 16777216.0f);
}

void AtmosphereIlluminator::SetShader(VolumeShader* s)
{
    if (context) {
        CGlimraBridge::Illuminator::SetShader(s);
        return;
    }
    shader = s;
    // A null shader clears both node and object, so the query keeps nothing of the previous
    // volume.
    query_.node = s ? static_cast<INode*>(s->GetOwner(0)) : nullptr;
    query_.object = query_.node ? query_.node->GetObjectRef() : nullptr;
}

void AtmosphereIlluminator::Illuminate(Color& out, const Vector& p, const Color& diffuse, Vector* dirOut)
{
    if (context)
        CGlimraBridge::Illuminator::Illuminate(out, p, diffuse, dirOut);
    else
        IlluminateFromHost(out, p, diffuse, dirOut);
}

// The host's lights of the ray, each asked at the point as at a surface
// that faces it.
void AtmosphereIlluminator::IlluminateFromHost(Color& out, const Vector& p, const Color& diffuse, Vector* dirOut)
{
    GlimraUtils::Transform toWorld;
    shader->GetTransform(0.0f, toWorld, 1);
    // The point goes from the shader's space to world space and then to the camera space in which
    // the host's lights work.
    const Vector w = toWorld.PointTransform(p);
    const Point3 at = sc_.PointFrom(Point3(w.x, w.y, w.z), REF_WORLD);
    query_.p = at;
    query_.nLights = sc_.nLights;
    Point3 towards;
    Color sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < sc_.nLights; ++i) {
        LightDesc* light = sc_.Light(i);
        if (!light || IsOwnLight(*shader, *light))
            continue;
        // The normal points straight at the light, so no light is lost to the angle of a surface.
        const Point3 d = Normalize(light->LightPosition() - at);
        query_.SetNormal(d);
        Color c;
        Point3 direction;
        float dot = 0.0f, diffuseCoef = 0.0f;
        if (!light->Illuminate(query_, d, c, direction, dot, diffuseCoef))
            continue;
        sum += c;
        // Weighted by brightness: lights whose channels add up to 3 and 1 pull the direction three
        // to one.
        towards = towards + d * (c.r + c.g + c.b);
    }
    if (dirOut)
        *dirOut = WorldDirection(towards);
    out = Color(sum.r * diffuse.r, sum.g * diffuse.g, sum.b * diffuse.b);
}

// A camera-space direction in world space, of unit length unless too
// short to normalise.
Vector AtmosphereIlluminator::WorldDirection(const Point3& camera)
{
    const Point3 v = sc_.VectorTo(camera, REF_WORLD);
    const float length = v.Length();
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    // The squares of a tiny vector can underflow and give length 0; it is then passed on unscaled
    // instead of being divided by zero.
    const Point3 u = length * 1e18f > largest && length > 0.0f ? v * (1.0f / length) : v;
    return Vector(u.x, u.y, u.z);
}

void AtmosphereIlluminator::GetRayDifferentials(Vector& dPdx, Vector& dPdy, Vector& dDdx, Vector& dDdy)
{
    if (context) {
        CGlimraBridge::Illuminator::GetRayDifferentials(dPdx, dPdy, dDdx, dDdy);
        return;
    }
    if (!differentialsMade_) {
        // Subtracting the transformed origin removes the camera's position and leaves its axes.
        const Point3 o = sc_.PointTo(Point3(0, 0, 0), REF_WORLD);
        const Vector x = ToVector(sc_.PointTo(Point3(1, 0, 0), REF_WORLD) - o);
        const Vector y = ToVector(sc_.PointTo(Point3(0, 1, 0), REF_WORLD) - o);
        const Vector v = ToVector(sc_.VectorTo(sc_.OrigView(), REF_WORLD));
        const float angle = sc_.RayConeAngle();
        differentials_[0] = differentials_[1] = Vector(0, 0, 0);
        differentials_[2] = Across(v, x, angle);
        differentials_[3] = Across(v, y, angle);
        differentialsMade_ = true;
    }
    dPdx = differentials_[0];
    dPdy = differentials_[1];
    dDdx = differentials_[2];
    dDdy = differentials_[3];
}

void AtmosphereIlluminator::GetCameraInfo(CGlimraBridge::CameraInfo& info)
{
    if (context) {
        CGlimraBridge::Illuminator::GetCameraInfo(info);
        return;
    }
    const RenderGlobalContext* render = sc_.globContext;
    // Without a render, info stays as the caller filled it.
    if (!render)
        return;
    const Matrix3& camToWorld = render->camToWorld;
    info.right = ToVector(camToWorld.GetRow(0));
    info.up = ToVector(camToWorld.GetRow(1));
    info.forward = ToVector(camToWorld.GetRow(2)) * -1.0f;
    info.position = ToVector(camToWorld.GetRow(3));
    // A field of view of 0.9 over 320 pixels gives 0.966 / 320 = 0.00302. A width of 0 counts as
    // 1.
    info.pixelAngle = 2.0f * std::tan(0.5f * render->fov) / float(std::max(render->devWidth, 1));
    info.distance = std::max(info.distance, 1e-6f);
    info.valid = 1;
}
