#include <cmath>

#include "foundation/Transform.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

constexpr float kVisible = 1e-6f;
// The channel-request bit that admits scattering at hits of rays whose
// light is suppressed.
constexpr uint8_t kScatterSuppressed = 0x10;
constexpr int32_t kContinuationFlags = 0x8000;

// Nothing visible, fully transparent.
void ResetShadeResult(GlimraUtils::ShadeResult& r)
{
    r.color = Color(0, 0, 0);
    r.transparency = Color(1, 1, 1);
    r.alpha = Color(0, 0, 0);
    r.alphaTransparency = Color(1, 1, 1);
}

Vector Unit(const Vector& v)
{
    const float len = v.Length();
    return len > 0.0f ? v / len : v;
}

}  // namespace

void Bridge::Shade(GlimraContext& context)
{
    GlimraUtils::ShadeResult& result = context.shadeResult;
    if (!IsShadeable(context)) {
        ResetShadeResult(result);
        return;
    }
    if (Has(solidMode)) {
        ShadeSurface(context);
        return;
    }
    RayRecord record;
    if (!FetchCachedRayData(context.hit.setIndex, context, record, context.cacheStamp))
        return;  // not a hit of this bridge in this frame: the result stays as it is
    const bool colorWanted = record.march.Has(RayData::kColorWanted);
    Color opacity = record.march.opacity;
    result.color = colorWanted ? record.march.color : Color(0, 0, 0);
    CGlimraBridge::Illuminator& illum = record.illum;
    illum.context = &context;
    if (colorWanted)
        ScatterAtHit(record, result.color, opacity);
    if (Has(heatHazeOn) && colorWanted) {
        result.color += HeatHazeContinuation(context, opacity);
        // What lies behind is traced already: the renderer must not go on.
        opacity = Color(1, 1, 1);
    } else {
        illum.FlushChannels();
    }
    result.alpha = opacity;
    result.transparency = result.alphaTransparency = opacity.WhiteComplement();
}

// The light the segment scatters at the point its march left, through the
// renderer's lights.
void Bridge::ScatterAtHit(RayRecord& record, Color& colour, const Color& opacity)
{
    using Bits = CGlimraBridge::Illuminator;
    Bits& illum = record.illum;
    const Color& lightSum = illum.elements[Bits::kAccDiffuseFilter];
    const bool admitted =
        !(illum.requests & Bits::kIndirectRay) || (lightQuery.channelRequests & kScatterSuppressed);
    if (!Has(diffuseOn) || !admitted || opacity.Average() < skipTransparency || Has(lightCacheOn) ||
        (illum.requests & (Bits::kSecondaryRay | Bits::kCoarse)) || !(lightSum.Sum() > kVisible))
        return;
    const float* m = record.march.memo;
    const Vector point(m[4], m[5], m[6]);
    Color lit;
    illum.Illuminate(lit, point, lightSum, nullptr);
    colour += lit;
    illum.elements[Bits::kAccRawGlobalIllumination] *= opacity;
    illum.ScatterChannels(lit);
}

// The colour behind the hit along the ray bent by the heat haze, seen
// through the segment.
Color Bridge::HeatHazeContinuation(GlimraContext& context, const Color& opacity)
{
    const float t = context.GetRayTime();
    GlimraUtils::Transform toWorld, toGrid;
    GetTransform(t, toWorld, 1);
    GetTransform(t, toGrid, 0);
    Vector u = Unit(toGrid.VectorTransform(context.rayDir));
    const Vector q = toGrid.PointTransform(context.hit.hitPoint.ToFloat());
    HeatHazeBend(q, u, stepSize, t);
    const Vector dir = Unit(toWorld.VectorTransform(u));
    const Color through = opacity.WhiteComplement();
    Color passed;
    const Color behind = context.traceDir(dir, passed, kContinuationFlags, 0.0, double(1e18f));
    return behind * through;
}

}  // namespace CGlimraBridge
