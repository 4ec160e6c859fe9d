/*
 * Reads the requested channel slots at a point in cell coordinates, from the nearest cell or
 * blended from eight. The trilinear path works out corner indices and weights once in a
 * CornerBlend and applies them to each slot, switching to density-weighted corners for the colours
 * when the density is at hand. Slots that are not requested or have no data leave their value in
 * the record untouched.
 */
#include "shading/TrilinearSampler.h"

#include <cstddef>

namespace {

constexpr uint32_t kDensityBit = SampleFlags::Slot(kTransparencySlot);

// The eight corners of a trilinear lookup, x fastest, then y, then z, with
// their cell indices and weights; shared by every requested slot.
struct CornerBlend {
    ptrdiff_t index[8];
    float weight[8];

    CornerBlend(const LinearTaps& x, const LinearTaps& y, const LinearTaps& z, const IntPoint& n)
    {
        // The products are formed in ptrdiff_t, so large grids do not overflow a 32-bit int.
        const ptrdiff_t row = n.x, plane = ptrdiff_t(n.x) * n.y;
        const ptrdiff_t xs[2] = {x.lower, x.upper};
        const ptrdiff_t ys[2] = {y.lower * row, y.upper * row};
        const ptrdiff_t zs[2] = {z.lower * plane, z.upper * plane};
        const float wx[2] = {1.0f - x.fraction, x.fraction};
        const float wy[2] = {1.0f - y.fraction, y.fraction};
        const float wz[2] = {1.0f - z.fraction, z.fraction};
        // The bits of c choose the lower or upper tap per axis: c = 5 is upper x, lower y, upper
        // z. With fractions 0.25, 0.5 and 0.5 its weight is 0.25 * 0.5 * 0.5 = 0.0625, and the
        // eight weights add up to 1.
        for (int c = 0; c < 8; ++c) {
            const int i = c & 1, j = (c >> 1) & 1, k = c >> 2;
            index[c] = xs[i] + ys[j] + zs[k];
            weight[c] = wx[i] * wy[j] * wz[k];
        }
    }

    float Blend(const float* data) const
    {
        float sum = 0.0f;
        for (int c = 0; c < 8; ++c)
            sum += weight[c] * data[index[c]];
        return sum;
    }

    // The weights times the density at each corner, renormalised; all zero
    // where there is (next to) no density.
    CornerBlend WeightedBy(const float* density) const
    {
        CornerBlend weighted = *this;
        float total = 0.0f;
        for (int c = 0; c < 8; ++c) {
            weighted.weight[c] = weight[c] * density[index[c]];
            total += weighted.weight[c];
        }
        // Two corners of weight 0.5 with densities 3 and 1 give 1.5 and 0.5, a total of 2, and so
        // final weights of 0.75 and 0.25. The threshold keeps a vanishing total from being divided
        // by.
        const float scale = total > 1e-6f ? 1.0f / total : 0.0f;
        for (float& w : weighted.weight)
            w *= scale;
        return weighted;
    }
};

// Handles the slots from first up to but not including end.
void BlendSlots(const CornerBlend& blend, const ChannelSet& channels, SampleRecord& out, uint32_t flags, int first,
                int end)
{
    for (int k = first; k < end; ++k)
        if ((flags & SampleFlags::Slot(k)) && channels.slot[k])
            out.value[k] = blend.Blend(channels.slot[k]);
}

// Also guards WeightedBy, which reads the density plane without a null check of its own.
bool WeightsColorByDensity(const ChannelSet& channels, uint32_t flags)
{
    return (flags & kDensityBit) && channels.slot[kTransparencySlot] && (flags & SampleFlags::kColorSlots);
}

}  // namespace

void NearestSampler(const VolumeShader&, const ChannelSet& channels, const IntPoint& n, const GlimraUtils::Vector& p,
                    SampleRecord& out, uint32_t flags)
{
    // The x-fastest index: cell (3, 4, 5) of a 10 x 20 x 30 grid is 3 + 10 * (4 + 20 * 5) = 1043.
    const ptrdiff_t cell = NearestCell(p.x, n.x) +
                           ptrdiff_t(n.x) * (NearestCell(p.y, n.y) + ptrdiff_t(n.y) * NearestCell(p.z, n.z));
    for (int k = 0; k < kChannelSlots; ++k)
        if ((flags & SampleFlags::Slot(k)) && channels.slot[k])
            out.value[k] = channels.slot[k][cell];
}

template <class X, class Y, class Z>
void TrilinearSampler(const VolumeShader&, const ChannelSet& channels, const IntPoint& n, const GlimraUtils::Vector& p,
                      SampleRecord& out, uint32_t flags)
{
    const CornerBlend blend(X::Linear(p.x, n.x), Y::Linear(p.y, n.y), Z::Linear(p.z, n.z), n);
    // The density is among these slots and keeps the plain weights; weighting it by itself would
    // skew it towards dense corners.
    BlendSlots(blend, channels, out, flags, 0, kRedSlot);
    if (WeightsColorByDensity(channels, flags))
        BlendSlots(blend.WeightedBy(channels.slot[kTransparencySlot]), channels, out, flags, kRedSlot, kChannelSlots);
    else
        BlendSlots(blend, channels, out, flags, kRedSlot, kChannelSlots);
}

// The template body is visible only here and the header declares these eight as extern, so another
// combination of axis rules needs a line in both places or it will not link.
template void TrilinearSampler<Clamp, Clamp, Clamp>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                    const GlimraUtils::Vector&, SampleRecord&, uint32_t);
template void TrilinearSampler<Wrap, Clamp, Clamp>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                   const GlimraUtils::Vector&, SampleRecord&, uint32_t);
template void TrilinearSampler<Clamp, Wrap, Clamp>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                   const GlimraUtils::Vector&, SampleRecord&, uint32_t);
template void TrilinearSampler<Wrap, Wrap, Clamp>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                  const GlimraUtils::Vector&, SampleRecord&, uint32_t);
template void TrilinearSampler<Clamp, Clamp, Wrap>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                   const GlimraUtils::Vector&, SampleRecord&, uint32_t);
template void TrilinearSampler<Wrap, Clamp, Wrap>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                  const GlimraUtils::Vector&, SampleRecord&, uint32_t);
template void TrilinearSampler<Clamp, Wrap, Wrap>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                  const GlimraUtils::Vector&, SampleRecord&, uint32_t);
template void TrilinearSampler<Wrap, Wrap, Wrap>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                 const GlimraUtils::Vector&, SampleRecord&, uint32_t);
