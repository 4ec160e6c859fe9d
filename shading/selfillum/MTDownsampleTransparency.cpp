/*
 * Fills the reduced grid with the smoke's log transmittance, a band of z planes per job. Run scans
 * full cells in grid order, has CellLogTransmittance evaluate each from the volume channel or the
 * transparency map, and passes the opaque ones to SplatCell. SplatCell spreads a value over the
 * surrounding reduced cells but writes only those in the job's own band. Full planes near a band's
 * edge are therefore evaluated by two jobs, each keeping its own part.
 */
#include "shading/selfillum/MTDownsampleTransparency.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/FastExp.h"
#include "foundation/KDTree.h"
#include "shading/MappingTable.h"
#include "shading/VolumeShader.h"

using GlimraUtils::AColor;

namespace {

constexpr float kMinTransmittance = 0.000001f;

float LogTransmittance(float c) { return std::log(1.0f - std::clamp(c, kMinTransmittance, 1.0f)); }


}  // namespace

void MTDownsampleTransparency::Run(Job& job)
{
    if (threadCount < 1)
        return;
    const int planes = reducedSize.z;
    // Neighbouring bands share their bound, so they meet without gap or overlap: 10 planes on 4
    // threads give 0-2, 2-5, 5-7 and 7-10, ends excluded. The 64-bit product cannot overflow
    // before the division.
    const int firstPlane = int(int64_t(planes) * job.index / threadCount);
    const int endPlane = int(int64_t(planes) * (job.index + 1) / threadCount);
    if (firstPlane >= endPlane)
        return;
    const int nx = gridSize[0], ny = gridSize[1], nz = gridSize[2];
    int32_t done = 0;
    for (int z = 0; z < nz; ++z) {
        // A full plane splats into its reduced plane and the one above.
        const int plane = int(float(z) * invFactor);
        if (plane + 1 < firstPlane)
            continue;
        // The reduced plane never falls as z grows, so no later full plane can reach the band.
        if (plane >= endPlane)
            break;
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) {
                const IntPoint cell(x, y, z);
                const float w = CellLogTransmittance(x + nx * (y + ny * z), cell);
                // The threshold judges the full cell's own opacity; the weight comes in only
                // afterwards, or a large reduction would push every cell under it.
                if (1.0f - FastExp(w) > shader->skipTransparency)
                    SplatCell(w * weight, cell, firstPlane, endPlane);
                // An abort leaves the band partly summed.
                if (job.abort.load(std::memory_order_relaxed) != 0)
                    return;
                if (job.index == 0)
                    progress.store(++done, std::memory_order_relaxed);
            }
        }
    }
}

// ln of the cell's transmittance; 0 (clear) outside the gizmo.
float MTDownsampleTransparency::CellLogTransmittance(int cellIndex, const IntPoint& cell) const
{
    const VolumeShader& s = *shader;
    if (!s.Has(VolumeShader::volumeReady))
        return 0.0f;
    const GlimraUtils::Vector p = cell.ToVector();
    if (s.gizmo && !s.gizmo->IsPointInside(gizmoTM.PointTransform(p), 0.0f))
        return 0.0f;
    const float* channel = s.channels.slot[kTransparencySlot];
    const VolumeShader::ChannelMapping& map = s.channelMap[kTransparencySlot];
    // Without a channel d is 0, which the table still maps through its entry for 0, while the
    // product below gives a clear cell.
    const float d = channel ? map.Apply(channel[cellIndex]) : 0.0f;
    const GlimraUtils::Vector origin(0.0f, 0.0f, 0.0f);
    if (s.Has(VolumeShader::transparencyFromMap)) {
        const AColor c = s.SampleTexture(kTransparencyMap, origin, p);
        // The mean of the logs is the log of the channels' geometric mean. The map replaces the
        // density here; it does not scale it.
        return (LogTransmittance(c.r) + LogTransmittance(c.g) + LogTransmittance(c.b)) / 3.0f;
    }
    float w = s.opacityTable ? s.opacityTable[MappingTableIndex(d)] : d * s.smokeDensity;
    if (s.Has(VolumeShader::transparencyModulated)) {
        const AColor c = s.SampleTexture(kTransparencyMap, origin, p);
        // Scaling the logarithm raises the transmittance to a power: a map mean near 0.5 gives
        // about its square root.
        w *= (c.r + c.g + c.b) * 0.33333f;
    }
    return w;
}

// Adds w to the corners of the cell's reduced cell in the planes
// [firstPlane, endPlane); corners outside the reduced grid are dropped
// without renormalising the others.
void MTDownsampleTransparency::SplatCell(float w, const IntPoint& cell, int firstPlane, int endPlane)
{
    const float u[3] = {float(cell.x) * invFactor, float(cell.y) * invFactor, float(cell.z) * invFactor};
    const int base[3] = {int(u[0]), int(u[1]), int(u[2])};
    // The fraction splits the value between two corners per axis: x = 5 at invFactor 0.5 lies at
    // 2.5, so corners 2 and 3 take half each.
    const float frac[3] = {u[0] - float(base[0]), u[1] - float(base[1]), u[2] - float(base[2])};
    const int size[3] = {reducedSize.x, reducedSize.y, reducedSize.z};
    for (int j = 0; j < 8; ++j) {
        int corner[3];
        float share = 1.0f;
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const int bit = (j >> k) & 1;
            corner[k] = base[k] + bit;
            share *= bit ? frac[k] : 1.0f - frac[k];
            inside = inside && corner[k] >= 0 && corner[k] < size[k];
        }
        if (!inside || corner[2] < firstPlane || corner[2] >= endPlane)
            continue;
        target[int64_t(corner[0]) + int64_t(size[0]) * (corner[1] + int64_t(size[1]) * corner[2])] += w * share;
    }
}
