/*
 * Works out the Fresnel share and the reflected and refracted directions at a boundary, using
 * Snell's law to find where nothing passes.
 */
#include "platform/glimra/Dielectric.h"

#include <algorithm>
#include <cmath>

namespace GlimraUtils {

float FresnelReflectance(float cosI, float n1, float n2)
{
    const double ci = std::clamp(double(cosI), 0.0, 1.0);
    const double eta = double(n1) / double(n2);
    const double sinT2 = eta * eta * (1.0 - ci * ci);
    if (sinT2 >= 1.0)
        return 1.0f;
    const double ct = std::sqrt(1.0 - sinT2);
    // Amplitudes of the two polarisations, averaged as squares below: head on from 1.0 into 1.5
    // both are -0.2, which gives 0.04.
    const double s = (n1 * ci - n2 * ct) / (n1 * ci + n2 * ct);
    const double p = (n1 * ct - n2 * ci) / (n1 * ct + n2 * ci);
    return float(0.5 * (s * s + p * p));
}

Vector Reflect(const Vector& d, const Vector& n) { return d - n * (2.0f * Dot(d, n)); }

bool Refract(const Vector& d, const Vector& n, float eta, Vector& out)
{
    const double ci = -double(Dot(d, n));
    // The squared cosine on the far side; below zero no real direction exists.
    const double k = 1.0 - double(eta) * eta * (1.0 - ci * ci);
    if (k < 0.0)
        return false;
    const double a = eta, b = eta * ci - std::sqrt(k);
    out = Vector(float(a * d.x + b * n.x), float(a * d.y + b * n.y), float(a * d.z + b * n.z));
    return true;
}

}  // namespace GlimraUtils
