#pragma once

#include "foundation/Color.h"
#include "shading/AxisRules.h"
#include "shading/ChannelSampler.h"

// Eight borrowed colour grids (one colour per cell) or null.
struct ColorChannelSet {
    const GlimraUtils::Color* slot[kChannelSlots] = {};
};

// The colour counterpart of ChannelSampler: writes triple k of `out` for
// every requested, present slot k; the caller provides room for the slots it
// requests.
using ColorChannelSampler = void (*)(const VolumeShader& shader, const ColorChannelSet& channels,
                                     const IntPoint& gridSize, const GlimraUtils::Vector& p, GlimraUtils::Color* out,
                                     uint32_t flags);

// The uniform quadratic B-spline over the 3 x 3 x 3 cells around p (fewer
// near a clamped border), X, Y and Z each Clamp or Wrap. Each slot is
// filtered on its own; the shader argument is not read.
template <class X, class Y, class Z>
void QuadraticSampler(const VolumeShader& shader, const ChannelSet& channels, const IntPoint& gridSize,
                      const GlimraUtils::Vector& p, SampleRecord& out, uint32_t flags);

template <class X, class Y, class Z>
void QuadraticColorSampler(const VolumeShader& shader, const ColorChannelSet& channels, const IntPoint& gridSize,
                           const GlimraUtils::Vector& p, GlimraUtils::Color* out, uint32_t flags);

// The colour member for a wrap combination (bit 0 x, bit 1 y, bit 2 z).
ColorChannelSampler QuadraticColorSamplerFor(uint32_t wrapCombination);

#define KINDRALIS_DECLARE_QUADRATIC(X, Y, Z)                                                                     \
    extern template void QuadraticSampler<X, Y, Z>(const VolumeShader&, const ChannelSet&, const IntPoint&,      \
                                                   const GlimraUtils::Vector&, SampleRecord&, uint32_t);         \
    extern template void QuadraticColorSampler<X, Y, Z>(const VolumeShader&, const ColorChannelSet&,             \
                                                        const IntPoint&, const GlimraUtils::Vector&,             \
                                                        GlimraUtils::Color*, uint32_t);
KINDRALIS_DECLARE_QUADRATIC(Clamp, Clamp, Clamp)
KINDRALIS_DECLARE_QUADRATIC(Wrap, Clamp, Clamp)
KINDRALIS_DECLARE_QUADRATIC(Clamp, Wrap, Clamp)
KINDRALIS_DECLARE_QUADRATIC(Wrap, Wrap, Clamp)
KINDRALIS_DECLARE_QUADRATIC(Clamp, Clamp, Wrap)
KINDRALIS_DECLARE_QUADRATIC(Wrap, Clamp, Wrap)
KINDRALIS_DECLARE_QUADRATIC(Clamp, Wrap, Wrap)
KINDRALIS_DECLARE_QUADRATIC(Wrap, Wrap, Wrap)
#undef KINDRALIS_DECLARE_QUADRATIC
