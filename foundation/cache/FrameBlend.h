#pragma once

// The mode word of IFluidCore::VisualData::Blend: the low byte picks how grid
// channels are blended, the bits above it how particles are.
namespace FrameBlend {

// Cell by cell between the two frames.
constexpr int kLinear = 0;
// Along the fluid's motion: each cell slides its sample point in the earlier
// frame towards where its content of the later frame came from.
constexpr int kAlongMotion = 1;

// Particles present in both frames, matched by id, move linearly.
constexpr int kParticlesById = 0 << 8;
// The earlier frame's young particles and the later frame's old ones.
constexpr int kParticlesByAge = 1 << 8;
constexpr int kNoParticles = 2 << 8;

}  // namespace FrameBlend
