#pragma once

#include "shading/AxisRules.h"
#include "shading/ChannelSampler.h"

// Box sampling: the value of the nearest cell (halves rounded away from zero,
// clamped to the grid) for every wrap combination.
void NearestSampler(const VolumeShader& shader, const ChannelSet& channels, const IntPoint& gridSize,
                    const GlimraUtils::Vector& p, SampleRecord& out, uint32_t flags);

// Trilinear sampling over the eight cells around p, X, Y and Z each Clamp or
// Wrap. Slots 0 to 3 blend with the plain weights. When the transparency slot
// (the density) is requested and present and a colour slot is requested,
// slots 4 to 7 blend with the weights times the density at each corner,
// renormalised: a corner's colour counts in proportion to its density, and an
// empty neighbourhood gives 0.
template <class X, class Y, class Z>
void TrilinearSampler(const VolumeShader& shader, const ChannelSet& channels, const IntPoint& gridSize,
                      const GlimraUtils::Vector& p, SampleRecord& out, uint32_t flags);

extern template void TrilinearSampler<Clamp, Clamp, Clamp>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                           const GlimraUtils::Vector&, SampleRecord&, uint32_t);
extern template void TrilinearSampler<Wrap, Clamp, Clamp>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                          const GlimraUtils::Vector&, SampleRecord&, uint32_t);
extern template void TrilinearSampler<Clamp, Wrap, Clamp>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                          const GlimraUtils::Vector&, SampleRecord&, uint32_t);
extern template void TrilinearSampler<Wrap, Wrap, Clamp>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                         const GlimraUtils::Vector&, SampleRecord&, uint32_t);
extern template void TrilinearSampler<Clamp, Clamp, Wrap>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                          const GlimraUtils::Vector&, SampleRecord&, uint32_t);
extern template void TrilinearSampler<Wrap, Clamp, Wrap>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                         const GlimraUtils::Vector&, SampleRecord&, uint32_t);
extern template void TrilinearSampler<Clamp, Wrap, Wrap>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                         const GlimraUtils::Vector&, SampleRecord&, uint32_t);
extern template void TrilinearSampler<Wrap, Wrap, Wrap>(const VolumeShader&, const ChannelSet&, const IntPoint&,
                                                        const GlimraUtils::Vector&, SampleRecord&, uint32_t);
