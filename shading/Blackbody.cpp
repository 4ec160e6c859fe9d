#include "shading/Blackbody.h"

#include <cmath>
#include <mutex>

#include "foundation/FloatMath.h"
#include "foundation/Transform.h"

using GlimraUtils::Color;

namespace {

constexpr int kFirstKelvin = 500;
constexpr int kLastKelvin = 9999;

// One Gaussian lobe of a colour-matching fit, with separate widths below and
// above its centre; metres.
struct Lobe {
    float weight;
    float centre;
    float widthBelow;
    float widthAbove;

    float At(float lambda) const
    {
        const float d = lambda - centre;
        const float u = d / (d > 0.0f ? widthAbove : widthBelow);
        return weight * std::exp(-u * u);
    }
};

constexpr Lobe kZ = {1.8f, 4.48e-7f, 2.8e-8f, 3.7e-8f};
constexpr Lobe kY = {1.0f, 5.55e-7f, 5.4e-8f, 6.8e-8f};
constexpr Lobe kX = {1.07f, 6.0e-7f, 5.5e-8f, 4.5e-8f};
// The X function's secondary, blue lobe, near 442 nm.
constexpr Lobe kXSecond = {0.35f, 4.42e-7f, 2.2e-8f, 3.5e-8f};

// 2 h c^2 times the 10 nm step, so the sums approximate the integrals of the
// spectral radiance.
constexpr float kRadianceScale = 1.1916e-24f;

Color ComputeXYZ(float kelvin)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (float lambda = 4e-7f; double(lambda) < 7e-7; lambda += 1e-8f) {
        // h c / (lambda k T)
        const float exponent = 1.986e-25f / ((lambda * 1.38e-23f) * kelvin);
        const double l = lambda;
        const float planck = float((1.0 / (l * l * l * l * l)) / double(std::exp(exponent) - 1.0f));
        z += kZ.At(lambda) * planck;
        y += kY.At(lambda) * planck;
        x += kX.At(lambda) * planck;
        x += kXSecond.At(lambda) * planck;
    }
    return Color(x * kRadianceScale, y * kRadianceScale, z * kRadianceScale);
}

// Every whole kelvin, filled once for the whole process: readers on any
// thread see complete colours and never a half-written entry.
const Color* BlackbodyTable()
{
    static Color table[kLastKelvin + 1];
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (int k = kFirstKelvin; k <= kLastKelvin; ++k)
            table[k] = ComputeXYZ(float(k));
    });
    return table;
}

}  // namespace

Color& BlackbodyXYZ(float kelvin, Color& out)
{
    // The comparisons also turn away a NaN before any rounding.
    if (!(kelvin >= kFirstKelvin - 0.5f)) {
        out = Color(0.0f, 0.0f, 0.0f);
        return out;
    }
    const int k = kelvin >= kLastKelvin + 0.5f ? kLastKelvin : RoundToInt(kelvin);
    out = BlackbodyTable()[k];
    return out;
}

void XYZToRGB(Color& c, int rescale)
{
    // XYZ to linear sRGB (Rec. 709 primaries, D65 white), the space of the
    // images; columns: what X, Y and Z each add to (R, G, B).
    static const GlimraUtils::Matrix kToRGB(GlimraUtils::Vector(3.2404542f, -0.9692660f, 0.0556434f),
                                            GlimraUtils::Vector(-1.5371385f, 1.8760108f, -0.2040259f),
                                            GlimraUtils::Vector(-0.4985314f, 0.0415560f, 1.0572252f));
    const float y0 = c.g;
    const GlimraUtils::Vector rgb = kToRGB.Apply(GlimraUtils::Vector(c.r, c.g, c.b));
    c = Color(std::max(rgb.x, 0.0f), std::max(rgb.y, 0.0f), std::max(rgb.z, 0.0f));
    if (!rescale)
        return;
    const float average = c.Average();
    if (average != 0.0f)
        c *= (683.0f * y0) / average;
}
