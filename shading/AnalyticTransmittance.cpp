/*
 * Converts optical depth to transmittance and back, separately for each colour channel, with two
 * formulas that are exact inverses wherever the transmittance is not cut to 0.
 */
#include <algorithm>
#include <cmath>

#include "shading/MarchStepCommon.h"
#include "shading/Shade.h"

using GlimraUtils::Color;

namespace {

constexpr float kNearlyConservative = 0.99f;  // above this albedo the diffusion limit holds

float TransmittanceOf(float tau, float omega, float c)
{
    // As omega nears 1 the general formula tends to 0 / 0, so its limit is used: tau = 3 and c = 1
    // give 0.25, which DepthOf turns back into 3.
    if (omega > kNearlyConservative)
        return c / (tau + 1.0f);
    const float x = tau * (1.0f - omega);
    // With omega = 0 this is plain exponential decay, c * exp(-tau).
    return x < 12.0f ? c * (1.0f - omega) / (std::exp(x) - omega) : 0.0f;
}

float DepthOf(float t0, float omega, float c)
{
    if (omega > kNearlyConservative)
        return c / t0 - 1.0f;
    return std::log((omega * t0 + c * (1.0f - omega)) / t0) / (1.0f - omega);
}

float Boost(float omega, int self) { return self ? 1.0f + omega : 1.0f; }

}  // namespace

Color AnalyticTransmittance(const Color& tau, const Color& omega, int self)
{
    if (march::MaxOf3(tau) < 1e-12f)
        return march::White();
    return Color(TransmittanceOf(tau.r, omega.r, Boost(omega.r, self)),
                 TransmittanceOf(tau.g, omega.g, Boost(omega.g, self)),
                 TransmittanceOf(tau.b, omega.b, Boost(omega.b, self)));
}

Color AnalyticDepth(float t0, const Color& omega, int self)
{
    if (t0 < 1e-12f)
        return Color(1e22f, 1e22f, 1e22f);
    return Color(DepthOf(t0, omega.r, Boost(omega.r, self)), DepthOf(t0, omega.g, Boost(omega.g, self)),
                 DepthOf(t0, omega.b, Boost(omega.b, self)));
}
