/*
 * Takes one step of a ray through the smoke grid and leaves its colour and opacity in the ray
 * record. MarchShade moves the ray on, samples the grid at the middle of the step, turns the
 * sample into opacity, then adds emission and, with diffuse on, scattered light. The march
 * position lives in ray.tMin, so each call continues where the last one stopped. The record's memo
 * carries the random stopping state between steps, so a call with `first` set has to come before
 * the others.
 */
#include <algorithm>
#include <cmath>

#include "foundation/FastExp.h"
#include "shading/Illuminator.h"
#include "shading/MappingTable.h"
#include "shading/MarchStepCommon.h"
#include "shading/QuadraticSampler.h"
#include "shading/RayData.h"
#include "shading/VolumeShader.h"

using GlimraUtils::AColor;

using CGlimraBridge::RayData;
using GlimraUtils::Color;
using GlimraUtils::Vector;
using Illum = VolumeShader::Illuminator;
using namespace march;

namespace {

// The point stored by the sample, which displacement and motion blur may have moved away from the
// point asked for.
Vector PointOf(const SampleRecord& rec)
{
    return Vector(rec.value[SampleRecord::kPoint], rec.value[SampleRecord::kPoint + 1],
                  rec.value[SampleRecord::kPoint + 2]);
}

// 1 - (1 - o)^f per channel: the opacity of a step thinned to a fraction f.
void FadeOpacity(Color& o, float f)
{
    // An opacity of 0.75 at f = 0.5 becomes 1 - 0.25^0.5 = 0.5; two such halves pass 0.5 * 0.5 =
    // 0.25, the same as the whole step.
    o = Color(1.0f - std::pow(1.0f - o.r, f), 1.0f - std::pow(1.0f - o.g, f), 1.0f - std::pow(1.0f - o.b, f));
}

// A NaN comes out as 0, since std::max keeps its first argument when the comparison fails.
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// How much of a step of length s, whose opacity is o, emission per unit
// length shows through the step's own absorption: (1 - e^(-ks)) / k with
// o = 1 - e^(-ks), per channel; s where the step absorbs nothing.
float SeenLength(float o, float s)
{
    // Written as a negated test so that a NaN opacity also takes the thin-smoke answer.
    if (!(o > 1e-6f))
        return s;
    if (!(o < 1.0f))
        return 0.0f;
    // With o = 0.5 and s = 1 this is 0.5 / 0.693 = 0.72: about 28 percent of the emission is lost
    // inside the step.
    return -o * s / std::log1p(-o);
}

Color SeenLength(const Color& o, float s) { return Color(SeenLength(o.r, s), SeenLength(o.g, s), SeenLength(o.b, s)); }

// Where a step of opacity o has its in-scattering centred, as a share of
// the step from its start: the mean depth of sigma e^(-sigma x) over the
// step, a half in thin smoke, nearer the start the denser the smoke.
float CentredShare(const Color& opacity)
{
    // One share serves all three channels, so their mean opacity decides it.
    const double o = (double(opacity.r) + opacity.g + opacity.b) / 3.0;
    if (!(o > 1e-6))
        return 0.5f;
    if (!(o < 1.0))
        return 0.0f;
    // For o = 0.5 this gives 1.443 - 1 = 0.443, a little before the middle. Near o = 0 two huge
    // terms cancel, hence the doubles and the cut-off above.
    return float(1.0 / -std::log1p(-o) - (1.0 - o) / o);
}

}  // namespace

int VolumeShader::TableIndex(float v) const { return MappingTableIndex(v); }

void VolumeShader::OpacityStep(Color& out, const SampleRecord& rec, float s) const
{
    const Vector p = PointOf(rec);
    if (Has(transparencyFromMap)) {
        const AColor c = SampleTexture(kTransparencyMap, rec.GridColor(), p);
        // The map colour is the opacity of one unit of length, and s is the exponent that fits it
        // to the step: 0.75 over half a unit gives 0.5.
        out = Color(1.0f - std::pow(1.0f - Clamp01(c.r), s), 1.0f - std::pow(1.0f - Clamp01(c.g), s),
                    1.0f - std::pow(1.0f - Clamp01(c.b), s));
        return;
    }
    // The exponent per unit length is zero or negative for smoke that absorbs: smokeDensity is the
    // logarithm of a transparency. At smokeDensity -0.693, a slot value of 1 and s = 2, the
    // opacity is about 1 - 0.25 = 0.75.
    const float k = opacityTable ? opacityTable[TableIndex(rec.value[kTransparencySlot])]
                                 : rec.value[kTransparencySlot] * smokeDensity;
    const float o = 1.0f - FastExp(s * k);
    out = Color(o, o, o);
    // The map scales the finished opacity, not the density in the exponent, so its effect does not
    // compound with step length.
    if (Has(transparencyModulated))
        out *= ToColor(SampleTexture(kTransparencyMap, rec.GridColor(), p));
}

float VolumeShader::SoftBorderFactor(const Vector& p) const
{
    if (softBorder <= 0.5f)
        return 1.0f;
    // Distance to the nearest grid face, 0 outside the grid and capped at the border width. With a
    // border of 4 cells, a point 1 cell from its nearest face gets 1 / 4 = 0.25.
    const float d = std::max(0.0f, std::min({softBorder, p.x, float(gridSize.x - 1) - p.x, p.y,
                                             float(gridSize.y - 1) - p.y, p.z, float(gridSize.z - 1) - p.z}));
    return d < softBorder ? d / softBorder : 1.0f;
}

// Chooses the emission in order: the map alone, then the table, then the grid's own colour. The
// result is not yet weighted; MarchShade scales it by the visible length or by the opacity.
Color VolumeShader::StepEmission(const SampleRecord& rec, const Vector& p) const
{
    if (!Has(emissionOn))
        return Black();
    if (Has(emissionFromMap))
        return ToColor(SampleTexture(kEmissionMap, rec.GridColor(), p));
    Color e = emissionTable ? emissionTable[TableIndex(rec.value[kEmissionSlot])]
                            : Color(rec.value[kRedSlot], rec.value[kGreenSlot], rec.value[kBlueSlot]);
    if (Has(emissionModulated))
        e *= ToColor(SampleTexture(kEmissionMap, rec.GridColor(), p));
    return e;
}

// Falls back on diffuseAverage when there is neither a map nor a table. The grid colour is taken
// only if the caller allows it and the red slot was requested for shading, as the slots hold no
// sampled colour otherwise.
Color VolumeShader::ScatterColor(const SampleRecord& rec, const Vector& p, bool gridColorChoice) const
{
    if (Has(diffuseFromMap))
        return ToColor(SampleTexture(kDiffuseMap, rec.GridColor(), p));
    Color c = diffuseAverage;
    if (diffuseTable)
        c = diffuseTable[TableIndex(rec.value[kDiffuseSlot])];
    else if (gridColorChoice && (shadeChannels & SampleFlags::Slot(kRedSlot)))
        c = Color(rec.value[kRedSlot], rec.value[kGreenSlot], rec.value[kBlueSlot]);
    if (Has(diffuseModulated))
        c *= ToColor(SampleTexture(kDiffuseMap, rec.GridColor(), p));
    return c;
}

Color VolumeShader::SelfIllumination(const Vector& p) const
{
    if (!selfShadowAdditional || selfIllumMap.Count() == 0)
        return Black();
    // The map has its own, differently sized cells, so the point is rescaled before it is compared
    // with the map's size.
    const Vector q = p / selfIllumCell;
    const float c[3] = {q.x, q.y, q.z};
    for (int i = 0; i < 3; ++i) {
        // The first test also rejects NaN before the cast to int. The cast truncates towards zero,
        // so a coordinate of -0.5 counts as cell 0 and is still filtered.
        if (!(c[i] > -1.0f) || int(c[i]) >= selfIllumSize[i])
            return Black();
    }
    ColorChannelSet set;
    set.slot[0] = selfIllumMap.Data();
    Color out[1] = {Black()};
    // `out` has room for one colour, so slot 0 must stay the only slot requested.
    QuadraticColorSamplerFor(SampleFlags::WrapCombination(wrapBits))(
        *this, set, IntPoint(selfIllumSize[0], selfIllumSize[1], selfIllumSize[2]), q, out, SampleFlags::Slot(0));
    return out[0];
}

// Finds the normal from three extra samples, each 0.01 cell further along one axis, whose opacity
// is compared with the opacity passed in.
Vector VolumeShader::VolumeNormal(const Vector& p, const Color& opacity, float s, float time) const
{
    double g[3];
    for (int axis = 0; axis < 3; ++axis) {
        Vector q = p;
        q[axis] += 0.01f;
        SampleRecord rec;
        Sample(q, rec, SampleFlags::Slot(kTransparencySlot), nullptr, time, samplerMode);
        Color o;
        OpacityStep(o, rec, s);
        // Opacity here minus opacity further on: positive where the smoke thins out along the
        // axis, so the normal points out of the smoke.
        g[axis] = double(opacity.Sum() - o.Sum()) / 3.0;
    }
    const Vector* m = gridTm[0].matrix.axis;
    double n[3];
    for (int i = 0; i < 3; ++i)
        n[i] = double(m[i].x) * g[0] + double(m[i].y) * g[1] + double(m[i].z) * g[2];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero gradient fails this test and stays a zero vector instead of becoming 0 / 0.
    if (1e18 * len > std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])}))
        for (double& v : n)
            v /= len;
    // In volumetric mode the normal is weighted by the step's mean opacity; in geometry mode it
    // keeps unit length.
    const float w = Has(volumetricMode) ? opacity.Sum() / 3.0f : 1.0f;
    return Vector(float(n[0]), float(n[1]), float(n[2])) * w;
}

// Steps 16 to 19 of a shaded step: the light scattered at p by colour c.
void VolumeShader::LightStep(RayData& rd, Illum& illum, const StepSpan& span, const Color& c, uint32_t req) const
{
    Color* el = illum.elements;
    // Bit 0x10 of rayOptions overrides the suppression.
    if ((req & Illum::kLightingSuppressed) && !(rayOptions & 0x10))
        return;
    const Vector& p = span.lit;
    if (Has(lightCacheOn) && !(req & Illum::kDirectLightOnly)) {
        const Color light = SampleLightCacheOverStep(span.entry, span.exit, rd.opacity, illum);
        if (req & Illum::ElementBit(Illum::kAccRawDirectLighting))
            el[Illum::kAccRawDirectLighting] = rd.opacity * light;
        if (req & Illum::ElementBit(Illum::kAccRawLighting))
            el[Illum::kAccRawLighting] = rd.opacity * light;
        // MarchShade has already multiplied c by the opacity, so it must not be applied again
        // here. The raw elements above leave out c and therefore need the opacity themselves.
        const Color lit = c * light;
        if (req & Illum::ElementBit(Illum::kAccDirectLighting))
            el[Illum::kAccDirectLighting] = lit;
        if (req & Illum::ElementBit(Illum::kAccLighting))
            el[Illum::kAccLighting] = lit;
        rd.color += lit;
        return;
    }
    // A primary ray in geometry mode only leaves its hit point in memo 4 to 6, clear of the
    // stopping state in 0 to 3.
    if (!Has(volumetricMode) && !(req & (Illum::kSecondaryRay | Illum::kCoarse))) {
        rd.memo[4] = p.x;  // the caller lights the point
        rd.memo[5] = p.y;
        rd.memo[6] = p.z;
        return;
    }
    Color out;
    illum.Illuminate(out, p, c, nullptr);
    rd.color += out;
    el[Illum::kAccRawGlobalIllumination] *= rd.opacity;
    if (req & Illum::ElementBit(Illum::kAccDirectLighting))
        el[Illum::kAccDirectLighting] = out - el[Illum::kAccGlobalIllumination];
    if (req & Illum::ElementBit(Illum::kAccLighting))
        el[Illum::kAccLighting] = out;
    if (req & (Illum::ElementBit(Illum::kAccRawDirectLighting) | Illum::ElementBit(Illum::kAccRawLighting))) {
        // Dividing by c removes the scatter colour together with the opacity inside it, so the
        // opacity is put back: out 0.2, c 0.4 and opacity 0.5 give 0.25.
        const Color raw = DivideOrZero(out, c) * rd.opacity;
        el[Illum::kAccRawLighting] = raw;
        // Relies on the raw global element having been scaled by the opacity above; both sides of
        // the subtraction must carry the same weight.
        el[Illum::kAccRawDirectLighting] = raw - el[Illum::kAccRawGlobalIllumination];
    }
}

// Moves tMin to the end of the next step and shortens `step` if the interval ends first. False
// means there is nothing to shade.
bool VolumeShader::AdvanceStep(RayData& rd, float& step) const
{
    GlimraUtils::RSRay& ray = rd.ray;
    // `step` is a length in cells while tMin counts in units of the direction vector.
    ray.tMin += double(step * rd.invDirLength);
    if (ray.tMin > ray.tMax) {
        // Geometry mode drops a step that overshoots, unless the interval ends where the ray
        // leaves the box.
        if (!Has(volumetricMode) && !rd.Has(RayData::kEndsAtExit)) {
            rd.color = rd.opacity = Black();
            return false;
        }
        // With dirLength 2, tMax 10 and a step of 1 from 9.75, tMin lands on 10.25; the overrun is
        // 0.25 * 2 = 0.5, leaving a step of 0.5.
        step = float(double(step) - (ray.tMin - ray.tMax) * double(rd.dirLength));
        ray.tMin = ray.tMax;
        rd.flags |= RayData::kEndReached;
        if (step < 1e-12f)
            return false;
    }
    return true;
}

// Returns 0 when the step adds nothing and 1 when its opacity, and colour if wanted, count. A
// return of 0 does not by itself mean the ray has ended.
int VolumeShader::MarchShade(RayData& rd, Illum* illum, float time, int first)
{
    const bool coarse = illum && (illum->requests & Illum::kCoarse);
    // Ending a ray at random stands in for the light of a coloured sample;
    // a transmittance query must get the smooth fraction that passes.
    const bool stochastic = coarse && Has(pmBounces) && rd.Has(RayData::kColorWanted);
    float step = stepSize;
    if (first && Has(jitterOn) && illum)
        step *= illum->Random();
    if (first && stochastic) {
        // Drawn on every first step, jitter or not: the memo must never be read unset.
        rd.memo[0] = illum->Random();
        rd.memo[1] = rd.memo[2] = rd.memo[3] = 1.0f;
    }
    GlimraUtils::RSRay& ray = rd.ray;
    if (!AdvanceStep(rd, step))
        return 0;
    const bool colorWanted = rd.Has(RayData::kColorWanted);
    uint32_t sampleFlags = colorWanted ? shadeChannels : 0;
    // Absorption does not depend on scattering being on.
    if (!Has(transparencyFromMap))
        sampleFlags |= SampleFlags::Slot(kTransparencySlot);
    // A step's smoke is sampled at its middle, so that a thin layer is seen
    // and lit where it lies, not half a step further on.
    double stepT = double(step) * rd.invDirLength;
    // AdvanceStep has already put tMin at the end of the step, so the middle lies half a step
    // back.
    Vector p = ray.At(ray.tMin - 0.5 * stepT).ToFloat();
    const int mode = coarse ? int(kBoxSampler) : samplerMode;
    // Clear air passes a transmittance ray untouched: its steps are skipped
    // unsampled, as the calls for them would skip them one by one.
    if (!colorWanted && ClearCellsApply(mode)) {
        const int passed = PassClearAir(rd, illum, first, step, stepT, p);
        if (passed >= 0)
            return passed;
    }
    SampleRecord rec;
    Sample(p, rec, sampleFlags, nullptr, time, mode);
    const float s = step * rd.stepScale;
    OpacityStep(rd.opacity, rec, s);

    bool emissionOnly = false;
    // skipTransparency is an opacity per unit length: at 0.01, a step of length 0.5 is dropped up
    // to an opacity of 0.005. Emission that does not depend on opacity still has to be looked at.
    if (s * skipTransparency >= MaxOf3(rd.opacity)) {
        rd.opacity = Black();
        if (colorWanted)
            rd.color = Black();
        if (!(Has(emissionOn) && Has(noAlphaEmission)))
            return 0;
        emissionOnly = true;
    }
    const float fade = SoftBorderFactor(p);
    if (fade < 1.0f && !emissionOnly)
        FadeOpacity(rd.opacity, fade);
    rd.opacity = Color(std::min(rd.opacity.r, 1.0f), std::min(rd.opacity.g, 1.0f), std::min(rd.opacity.b, 1.0f));

    // Kept aside because the random stop below overwrites rd.opacity, while the visible length and
    // the lit point need the true value.
    const Color stepOpacity = rd.opacity;
    float stopAlpha = 1.0f;
    if (stochastic) {
        if (Has(noAlphaEmission)) {
            // The small addition lets even a step without absorption stop the ray, so that its
            // emission can be seen at all.
            rd.opacity.r += 0.001f;
            stopAlpha = rd.opacity.r;
        }
        rd.memo[1] *= std::max(0.0f, 1.0f - rd.opacity.r);
        rd.memo[2] *= std::max(0.0f, 1.0f - rd.opacity.g);
        rd.memo[3] *= std::max(0.0f, 1.0f - rd.opacity.b);
        // The ray goes on while its drawn number is below the red transmittance so far. With 0.6
        // drawn and two steps of opacity 0.3, it passes at 0.7 and stops at 0.49.
        if (rd.memo[0] < rd.memo[1]) {
            rd.opacity = Black();
            if (colorWanted)
                rd.color = Black();
            return 0;
        }
        rd.opacity = White();  // the ray stops here
    }
    if (!colorWanted)
        return 1;

    Color e = (coarse && Has(additionalLightsOn)) ? Black() : StepEmission(rec, p);
    if (Has(noAlphaEmission)) {
        // This emission is not multiplied by the opacity, so the soft border has to be applied to
        // it directly.
        e *= fade;
        if (emissionOnly && skipTransparency > e.Sum())
            return 0;
        e *= SeenLength(stepOpacity, s);
        // Makes up for the rarity of the stop: emission seen with a chance of 0.001 is weighted by
        // 1000, which keeps the average right.
        if (stochastic)
            e *= 1.0f / stopAlpha;
    } else {
        e *= rd.opacity;
    }
    rd.color = e;
    if (!illum)
        return 1;

    illum->SetShader(this);
    const uint32_t req = illum->requests;
    if (req & Illum::ElementBit(Illum::kAccSelfIllumination))
        illum->elements[Illum::kAccSelfIllumination] = e;
    if (req & Illum::ElementBit(Illum::kAccNormal)) {
        const Vector n = volumeNormals ? VolumeNormal(p, rd.opacity, s, time) : Vector(0.0f, 0.0f, 0.0f);
        illum->elements[Illum::kAccNormal] = Color(n.x, n.y, n.z);
    }
    if (!Has(diffuseOn))
        return 1;
    Color c = ScatterColor(rec, p, true);
    // After a random stop the opacity is white, so the one surviving step scatters at full weight.
    c *= rd.opacity;
    if (noScatter != 0)
        c *= diffuseMultiplier;
    if (req & Illum::ElementBit(Illum::kAccDiffuseFilter))
        illum->elements[Illum::kAccDiffuseFilter] = c;
    StepSpan span;
    span.entry = ray.At(ray.tMin - stepT).ToFloat();
    span.exit = ray.At(ray.tMin).ToFloat();
    // The lit point is measured back from the end of the step: a share of 0.443 puts it 0.557 of
    // the step before tMin.
    span.lit = ray.At(ray.tMin - (1.0 - double(CentredShare(stepOpacity))) * stepT).ToFloat();
    rd.color += SelfIllumination(span.lit) * c;
    LightStep(rd, *illum, span, c, req);
    return 1;
}
