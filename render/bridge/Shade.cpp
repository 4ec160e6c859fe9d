#include "platform/glimra/GlimraContext.h"
#include "render/bridge/GlimraBridge.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;

namespace CGlimraBridge {

namespace {

// Nothing visible, fully transparent.
void ResetShadeResult(GlimraUtils::ShadeResult& r)
{
    r.color = Color(0, 0, 0);
    r.transparency = Color(1, 1, 1);
    r.alpha = Color(0, 0, 0);
    r.alphaTransparency = Color(1, 1, 1);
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
    const Color opacity = record.march.opacity;
    result.color = record.march.Has(RayData::kColorWanted) ? record.march.color : Color(0, 0, 0);
    record.illum.context = &context;
    record.illum.FlushChannels();
    result.alpha = opacity;
    result.transparency = result.alphaTransparency = opacity.WhiteComplement();
}

}  // namespace CGlimraBridge
