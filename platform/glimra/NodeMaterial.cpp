/*
 * Shades a hit either as a matt surface or as a dielectric, chosen by whether ior is positive. The
 * matt path adds direct light through a Lambert BRDF to the core's irradiance. The dielectric path
 * splits the light by Fresnel between a reflected and a refracted ray, which are traced in turn,
 * and adds a highlight for the lights on the outer side. Shadow rays leave both paths early, and
 * only the dielectric one gives them a transparency.
 */
#include <cmath>

#include "foundation/RSRay.h"
#include "platform/glimra/Dielectric.h"
#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/StaticGeometry.h"

namespace GlimraUtils {

namespace {

// Rays between dielectric surfaces end after this many bounces.
constexpr int32_t kMaxDielectricLevel = 8;
// Traced rays leave this far off the surface, on their own side.
constexpr double kSurfaceOffset = 1e-4;
// The sharpness of a smooth surface's highlight.
constexpr float kHighlightExponent = 400.0f;

// The lights' mirror reflection off a smooth surface, as a narrow
// normalised lobe around the mirror direction, weighed by Fresnel.
class HighlightBRDF final : public BRDFSampler {
public:
    HighlightBRDF(const Vector& toEye, float ior) : toEye(toEye), ior(ior) {}
    Color eval(const GlimraContext& context, const Vector& dirToLight) override
    {
        const Vector& n = context.shadingNormal;
        const float cosine = Dot(n, dirToLight);
        Vector h = dirToLight + toEye;
        const float length = h.Length();
        // A light behind the surface gives nothing, and one exactly opposite the eye leaves no
        // half vector to normalise.
        if (cosine <= 0.0f || !(length > 0.0f))
            return Color(0, 0, 0);
        h = h / length;
        // With h on the normal the lobe peaks at 408 / 25.13, about 16.2; with h 5 degrees away it
        // is down to about 3.5.
        const float lobe = (kHighlightExponent + 8.0f) / (8.0f * 3.14159265f) *
                           std::pow(std::fmax(0.0f, Dot(n, h)), kHighlightExponent);
        // The light is taken to arrive from outside, from index 1 into ior, so this BRDF fits only
        // hits that enter the material.
        const float f = FresnelReflectance(Dot(h, dirToLight), 1.0f, ior);
        return Color(1, 1, 1) * (f * lobe * cosine);
    }

private:
    // Must be a unit vector, or the half vector would lean towards the longer of the two
    // directions.
    Vector toEye;
    float ior;
};

Color TraceFrom(GlimraContext& context, const DVector& at, const Vector& normal, const Vector& dir)
{
    // The offset follows the side that dir points to, so one normal serves both reflected and
    // transmitted rays: a direction with a dot product of -0.9 starts 1e-4 behind the surface.
    const double side = Dot(dir, normal) >= 0.0f ? kSurfaceOffset : -kSurfaceOffset;
    const DVector from(at.x + normal.x * side, at.y + normal.y * side, at.z + normal.z * side);
    RSRay ray;
    ray.Init(from, dir, 0.0, 1e18);
    return context.traceRay(ray, 0.0, 1e18, nullptr);
}

// A vector without length becomes +Z instead of being divided by zero.
Vector Unit(const Vector& v)
{
    const float length = v.Length();
    return length > 0.0f ? v / length : Vector(0, 0, 1);
}

}  // namespace

void NodeMaterial::shade(GlimraContext& context)
{
    // Has to come first, since the early returns in both paths leave the cleared result standing.
    context.ClearShadeResult();
    if (ior > 0.0f)
        ShadeDielectric(context);
    else
        ShadeDiffuse(context);
}

void NodeMaterial::ShadeDiffuse(GlimraContext& context) const
{
    if (context.rayTypeBits & RayType::kShadow)
        return;
    LambertBRDF brdf(colour);
    context.shadeResult.color = context.evalLight(brdf);
    if (context.core)
        context.shadeResult.color += colour * context.core->getIrradiance(context);
}

void NodeMaterial::ShadeDielectric(GlimraContext& context) const
{
    const Vector d = Unit(context.rayDir);
    const bool entering = context.hit.backFace == 0;
    // n1 is the side the ray comes from: an ior of 1.5 gives n1 / n2 = 0.667 on the way in and 1.5
    // on the way out.
    const float n1 = entering ? 1.0f : ior, n2 = entering ? ior : 1.0f;
    Vector n = Unit(context.shadingNormal);
    // Turned against the ray, the normal makes -Dot(d, n) a cosine that is not negative, whichever
    // side was hit.
    if (Dot(d, n) > 0.0f)
        n = -n;
    const float reflected = FresnelReflectance(-Dot(d, n), n1, n2);
    // Handled before the level limit, so shadow rays get their transparency at any depth. They are
    // not bent: a reflected share of 0.04 lets 0.96 of colour through.
    if (context.rayTypeBits & RayType::kShadow) {
        context.shadeResult.transparency = colour * (1.0f - reflected);
        return;
    }
    // Each hit can trace two more rays, so the depth has to be bounded; from the limit on, the hit
    // keeps the cleared result.
    if (!context.core || context.rayLevel >= kMaxDielectricLevel)
        return;
    const DVector& at = context.shadingPoint;
    Color result = TraceFrom(context, at, n, Reflect(d, n)) * reflected;
    Vector through;
    // Nothing is transmitted when all light is reflected or Refract finds no direction. Only this
    // part is tinted by colour, the mirror part is not.
    if (reflected < 1.0f && Refract(d, n, n1 / n2, through))
        result += TraceFrom(context, at, n, Unit(through)) * colour * (1.0f - reflected);
    if (entering) {
        // HighlightBRDF reads the normal from the context, so the turned one is swapped in for
        // evalLight and the caller's is put back afterwards.
        const Vector saved = context.shadingNormal;
        context.shadingNormal = n;
        HighlightBRDF highlight(-d, ior);
        result += context.evalLight(highlight);
        context.shadingNormal = saved;
    }
    context.shadeResult.color = result;
}

}  // namespace GlimraUtils
