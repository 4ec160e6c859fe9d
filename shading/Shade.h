#pragma once

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "shading/Illuminator.h"
#include "shading/VolumeShader.h"

// Integrates the world-space segment start to end through every volume of
// the list at once, front to back. With `colour` (which then needs an
// illuminator) the colour behind the segment comes in and the composited
// colour goes out; alpha receives 1 - transmittance per channel. Returns 0
// when the segment meets no volume (alpha 0, colour untouched), the number
// of intervals for a colour query, 1 for a transmittance query, and -1 for
// a colour query without an illuminator (logged; nothing changed).
int Shade(const GlimraUtils::Vector& start, const GlimraUtils::Vector& end, GlimraUtils::Color* colour,
          GlimraUtils::Color& alpha, VolumeShader::Illuminator* illum, float time, VolumeShader* const* shaders,
          int count);

// The multiple-scattering transmittance of optical depth tau at albedo
// omega, per channel; self when the ray starts inside the scattering volume.
GlimraUtils::Color AnalyticTransmittance(const GlimraUtils::Color& tau, const GlimraUtils::Color& omega, int self);
// The optical depth at which AnalyticTransmittance falls to t0.
GlimraUtils::Color AnalyticDepth(float t0, const GlimraUtils::Color& omega, int self);
