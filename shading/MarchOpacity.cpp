/*
 * Finds where along a ray the volume's transmittance falls to a threshold and shades that point as
 * an opaque hit. The march leaves checkpoints in the ray record, so a later search of the same ray
 * can start deeper in the smoke. The first search clears them, so it has to come before the
 * resumed ones.
 */
#include <algorithm>
#include <cmath>

#include "shading/Illuminator.h"
#include "shading/MarchStepCommon.h"
#include "shading/RayData.h"
#include "shading/VolumeShader.h"

using CGlimraBridge::RayData;
using GlimraUtils::Color;
using GlimraUtils::Vector;
using Illum = VolumeShader::Illuminator;
using namespace march;

namespace {

constexpr int kCheckpoints = 10;

// Where a resumed search starts: the deepest checkpoint whose level lies
// above the threshold's, with the transmittance of that level.
double ResumePosition(const RayData& rd, double next, float u, Color& T)
{
    double d = std::max(double(rd.memo[0]), next);
    T = White();
    // Level k and those below it are passed over, since they may lie under the threshold: u = 0.35
    // gives k = 3, so levels 9 to 4 are tried. A level not yet recorded holds 0 and fails the
    // comparison.
    const int k = int(10.0f * u);
    for (int i = kCheckpoints - 1; i > k; --i) {
        if (double(rd.memo[i]) > d) {
            d = rd.memo[i];
            const float level = 0.1f * float(i);
            T = Color(level, level, level);
        }
    }
    return d;
}

// Records where the transmittance m was seen: element 0 while the ray is
// still clear, element j at the first position seen near level j / 10.
void StoreCheckpoint(RayData& rd, float m, double t, float skipTransparency)
{
    if (m >= 1.0f - skipTransparency) {
        rd.memo[0] = std::max(rd.memo[0], float(t));
        return;
    }
    // Truncation leaves m at or just above level j: 0.505 is recorded for level 5, 0.52 is too far
    // from it.
    const int j = int(10.0f * m);
    if (j >= 1 && j <= 9 && rd.memo[j] == 0.0f && std::fabs(10.0f * m - float(j)) < 0.1f)
        rd.memo[j] = float(t);
}

}  // namespace

// Returns 1 with ray.tMin at the hit, or 0 with black colour and opacity when the ray ends first.
int VolumeShader::MarchOpacity(RayData& rd, Illum& illum, float time, int first)
{
    const float u = illum.threshold;
    float step = stepSize;
    if (first) {
        if (Has(jitterOn))
            step *= u;
        std::fill(rd.memo, rd.memo + kCheckpoints, 0.0f);
    }
    GlimraUtils::RSRay& ray = rd.ray;
    const double next = ray.tMin + double(step * rd.invDirLength);
    if (next > ray.tMax) {
        ray.tMin = next;
        rd.color = rd.opacity = Black();
        return 0;
    }
    Color T = White();
    ray.tMin = first ? next : ResumePosition(rd, next, u, T);

    const bool colorWanted = rd.Has(RayData::kColorWanted);
    const uint32_t sampleFlags =
        (colorWanted ? shadeChannels : 0) | (Has(transparencyFromMap) ? 0 : SampleFlags::Slot(kTransparencySlot));
    SampleRecord rec;
    Vector p;
    // The first sample covers only the distance stepped to it, which jitter may have shortened;
    // later ones cover a full step.
    float taken = step;
    for (;;) {
        p = ray.At(ray.tMin).ToFloat();
        Sample(p, rec, sampleFlags, nullptr, time, kDefaultSampler);
        const float s = taken * rd.stepScale;
        OpacityStep(rd.opacity, rec, s);
        if (s * skipTransparency < MaxOf3(rd.opacity) && softBorder > 0.5f) {
            // The power scales the optical depth by f: opacity 0.75 with f = 0.5 becomes 1 -
            // 0.25^0.5 = 0.5.
            const float f = SoftBorderFactor(p);
            if (f < 1.0f)
                rd.opacity = Color(1.0f - std::pow(1.0f - rd.opacity.r, f), 1.0f - std::pow(1.0f - rd.opacity.g, f),
                                   1.0f - std::pow(1.0f - rd.opacity.b, f));
        }
        T *= rd.opacity.WhiteComplement();
        // The most absorbed channel decides. With 0.7 left per step and u = 0.35, T runs 0.7,
        // 0.49, 0.343 and the third sample is the hit.
        const float m = MinOf3(T);
        StoreCheckpoint(rd, m, ray.tMin, skipTransparency);
        if (u >= m)
            break;
        taken = stepSize;
        ray.tMin += double(stepSize * rd.invDirLength);
        if (!(ray.tMin < ray.tMax)) {
            rd.color = rd.opacity = Black();
            return 0;
        }
    }

    rd.opacity = White();
    if (!colorWanted)
        return 1;
    const Color e = StepEmission(rec, p);
    rd.color = e;
    illum.SetShader(this);
    const uint32_t req = illum.requests;
    Color* el = illum.elements;
    if (req & Illum::ElementBit(Illum::kAccSelfIllumination))
        el[Illum::kAccSelfIllumination] = e;
    if (!Has(diffuseOn))
        return 1;
    Color c = ScatterColor(rec, p, false);
    if (noScatter != 0)
        c *= diffuseMultiplier;
    if (req & Illum::ElementBit(Illum::kAccDiffuseFilter))
        el[Illum::kAccDiffuseFilter] = c;
    if ((req & Illum::kLightingSuppressed) && !(rayOptions & 0x10))
        return 1;
    // SampleLightCache sets kDirectLightOnly while it fills cells, so requests carrying that bit
    // go to the lights directly.
    if (Has(lightCacheOn) && !(req & Illum::kDirectLightOnly)) {
        const Color light = SampleLightCache(p, illum);
        if (req & Illum::ElementBit(Illum::kAccRawDirectLighting))
            el[Illum::kAccRawDirectLighting] = rd.opacity * light;
        const Color lit = c * light;
        if (req & Illum::ElementBit(Illum::kAccDirectLighting))
            el[Illum::kAccDirectLighting] = lit;
        rd.color += lit;
        return 1;
    }
    Color out;
    illum.Illuminate(out, p, c, nullptr);
    rd.color += out;
    if (req & Illum::ElementBit(Illum::kAccDirectLighting))
        el[Illum::kAccDirectLighting] = out;
    // Illuminate was given c as its filter, so the raw light is recovered by dividing it out
    // again.
    if (req & Illum::ElementBit(Illum::kAccRawDirectLighting))
        el[Illum::kAccRawDirectLighting] = DivideOrZero(out, c) * rd.opacity;
    return 1;
}
