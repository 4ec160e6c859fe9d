/*
 * Smooths grid channels with a quadratic filter, for plain numbers and for colours. The cells and
 * weights along each axis are worked out once per call in TapGrid and reused for every requested
 * slot. Both samplers share the same Filter, which differs only in the cell type. The template
 * bodies live here, so the eight clamp and wrap combinations are instantiated here too.
 */
#include "shading/QuadraticSampler.h"

#include <cstddef>

namespace {

// The taps of the three axes as offsets into a cell array, computed once per
// call for every slot.
struct TapGrid {
    QuadraticTaps x, y, z;
    // Three entries are the most an axis can need; only the first `count` are filled and read.
    ptrdiff_t row[3];    // y taps times nx
    ptrdiff_t plane[3];  // z taps times nx * ny

    // The axis rules X, Y and Z decide which cells are used at the borders; everything after that
    // is the same for clamped and wrapped axes.
    template <class X, class Y, class Z>
    static TapGrid For(const GlimraUtils::Vector& p, const IntPoint& n)
    {
        TapGrid grid{X::Quadratic(p.x, n.x), Y::Quadratic(p.y, n.y), Z::Quadratic(p.z, n.z), {}, {}};
        // Widened before multiplying, so the plane size of a large grid does not overflow int.
        const ptrdiff_t rowSize = n.x, planeSize = ptrdiff_t(n.x) * n.y;
        // On a grid 10 wide and 20 high, y cell 3 gives offset 30 and z cell 2 gives 400; with x
        // cell 5 the cell read is 435.
        for (int j = 0; j < grid.y.count; ++j)
            grid.row[j] = grid.y.cell[j] * rowSize;
        for (int k = 0; k < grid.z.count; ++k)
            grid.plane[k] = grid.z.cell[k] * planeSize;
        return grid;
    }

    // Separable: rows along x, their sums along y, the plane sums along z.
    template <class Cell>
    Cell Filter(const Cell* data, const Cell& zero) const
    {
        // The caller supplies the zero, so one body serves both float and Color.
        Cell sum = zero;
        for (int k = 0; k < z.count; ++k) {
            Cell planeSum = zero;
            for (int j = 0; j < y.count; ++j) {
                const Cell* line = data + plane[k] + row[j];
                Cell rowSum = zero;
                for (int i = 0; i < x.count; ++i)
                    rowSum = rowSum + line[x.cell[i]] * x.weight[i];
                planeSum = planeSum + rowSum * y.weight[j];
            }
            sum = sum + planeSum * z.weight[k];
        }
        return sum;
    }
};

}  // namespace

template <class X, class Y, class Z>
void QuadraticSampler(const VolumeShader&, const ChannelSet& channels, const IntPoint& n, const GlimraUtils::Vector& p,
                      SampleRecord& out, uint32_t flags)
{
    const TapGrid taps = TapGrid::For<X, Y, Z>(p, n);
    // A slot that is not requested, or has no array, keeps whatever the record held before.
    for (int k = 0; k < kChannelSlots; ++k)
        if ((flags & SampleFlags::Slot(k)) && channels.slot[k])
            out.value[k] = taps.Filter(channels.slot[k], 0.0f);
}

template <class X, class Y, class Z>
void QuadraticColorSampler(const VolumeShader&, const ColorChannelSet& channels, const IntPoint& n,
                           const GlimraUtils::Vector& p, GlimraUtils::Color* out, uint32_t flags)
{
    const TapGrid taps = TapGrid::For<X, Y, Z>(p, n);
    // Skipped slots leave their entry of `out` untouched, so a caller with a short array is fine
    // as long as it requests only slots that fit.
    for (int k = 0; k < kChannelSlots; ++k)
        if ((flags & SampleFlags::Slot(k)) && channels.slot[k])
            out[k] = taps.Filter(channels.slot[k], GlimraUtils::Color(0.0f, 0.0f, 0.0f));
}

// The header declares these instances extern, so a combination left out here would fail at link
// time.
#define KINDRALIS_INSTANTIATE_QUADRATIC(X, Y, Z)                                                            \
    template void QuadraticSampler<X, Y, Z>(const VolumeShader&, const ChannelSet&, const IntPoint&,        \
                                            const GlimraUtils::Vector&, SampleRecord&, uint32_t);           \
    template void QuadraticColorSampler<X, Y, Z>(const VolumeShader&, const ColorChannelSet&, const IntPoint&, \
                                                 const GlimraUtils::Vector&, GlimraUtils::Color*, uint32_t);
KINDRALIS_INSTANTIATE_QUADRATIC(Clamp, Clamp, Clamp)
KINDRALIS_INSTANTIATE_QUADRATIC(Wrap, Clamp, Clamp)
KINDRALIS_INSTANTIATE_QUADRATIC(Clamp, Wrap, Clamp)
KINDRALIS_INSTANTIATE_QUADRATIC(Wrap, Wrap, Clamp)
KINDRALIS_INSTANTIATE_QUADRATIC(Clamp, Clamp, Wrap)
KINDRALIS_INSTANTIATE_QUADRATIC(Wrap, Clamp, Wrap)
KINDRALIS_INSTANTIATE_QUADRATIC(Clamp, Wrap, Wrap)
KINDRALIS_INSTANTIATE_QUADRATIC(Wrap, Wrap, Wrap)
#undef KINDRALIS_INSTANTIATE_QUADRATIC

ColorChannelSampler QuadraticColorSamplerFor(uint32_t wrapCombination)
{
    // The order must follow the wrap bits, with x changing fastest: index 5 = 1 + 4 is Wrap,
    // Clamp, Wrap.
    static constexpr ColorChannelSampler kMembers[8] = {
        QuadraticColorSampler<Clamp, Clamp, Clamp>, QuadraticColorSampler<Wrap, Clamp, Clamp>,
        QuadraticColorSampler<Clamp, Wrap, Clamp>,  QuadraticColorSampler<Wrap, Wrap, Clamp>,
        QuadraticColorSampler<Clamp, Clamp, Wrap>,  QuadraticColorSampler<Wrap, Clamp, Wrap>,
        QuadraticColorSampler<Clamp, Wrap, Wrap>,   QuadraticColorSampler<Wrap, Wrap, Wrap>};
    // The mask keeps stray higher bits from indexing past the table.
    return kMembers[wrapCombination & 7u];
}
