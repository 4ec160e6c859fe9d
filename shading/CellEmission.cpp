#include <algorithm>

#include "foundation/FastExp.h"
#include "foundation/KDTree.h"
#include "shading/VolumeShader.h"

using GlimraUtils::AColor;

using GlimraUtils::Color;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

constexpr float kThird = 0.33333f;

float Clamped01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Emission weighted by the cell's mean opacity, so thin smoke lights less
// than dense fire; cells under the skip transparency emit nothing.
Color VolumeShader::CellEmission(int cellIndex, const IntPoint& cell, const Transform& gizmoTM) const
{
    const Color black(0.0f, 0.0f, 0.0f);
    if (!Has(volumeReady))
        return black;
    const Vector p = cell.ToVector();
    if (gizmo && !gizmo->IsPointInside(gizmoTM.PointTransform(p), 0.0f))
        return black;
    const Vector origin(0.0f, 0.0f, 0.0f);
    float alpha = 1.0f;
    if (!Has(noAlphaEmission)) {
        const float* transparency = channels.slot[kTransparencySlot];
        const ChannelMapping& tm = channelMap[kTransparencySlot];
        const float t = transparency ? tm.Apply(transparency[cellIndex]) : 0.0f;
        Color o;
        if (Has(transparencyFromMap)) {
            const AColor m = SampleTexture(kTransparencyMap, origin, p);
            o = Color(Clamped01(m.r), Clamped01(m.g), Clamped01(m.b));
        } else {
            const float kept = FastExp(opacityTable ? opacityTable[TableIndex(t)] : t * smokeDensity);
            o = Color(1.0f - kept, 1.0f - kept, 1.0f - kept);
            if (Has(transparencyModulated)) {
                const AColor m = SampleTexture(kTransparencyMap, origin, p);
                o *= Color(m.r, m.g, m.b);
            }
        }
        alpha = (o.r + o.g + o.b) * kThird;
    }
    if (alpha <= skipTransparency)
        return black;
    Color c = black;
    if (Has(emissionOn)) {
        if (Has(emissionFromMap)) {
            const AColor m = SampleTexture(kEmissionMap, origin, p);
            c = Color(m.r, m.g, m.b);
        } else if (emissionTable) {
            const float* emission = channels.slot[kEmissionSlot];
            const ChannelMapping& em = channelMap[kEmissionSlot];
            const float e = emission ? em.Apply(emission[cellIndex]) : 0.0f;
            c = emissionTable[TableIndex(e)];
            if (Has(emissionModulated)) {
                const AColor m = SampleTexture(kEmissionMap, origin, p);
                c *= Color(m.r, m.g, m.b);
            }
        }
    }
    return c * alpha;
}
