/*
 * Bakes the user's curves and colour gradients into lookup tables of kTableSize entries for
 * emission, diffuse colour and opacity. A mapping method loads its controls from the parameters,
 * settles the range of channel values the table spans, and then evaluates the controls at the
 * table's positions. The range comes from the caller or, failing that, from the controls' own
 * domains. Table and range belong together: an entry means nothing without the range it was baked
 * for.
 */
#include "shading/KindralParams.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/FloatMath.h"
#include "ui/curves/DiagramControl.h"
#include "ui/curves/GradientControl.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;

namespace {

// Axis and curve flag words of the two curves; neither is logarithmic.
constexpr uint32_t kEmissionCurveFlags = 68;
constexpr uint32_t kTransparencyCurveFlags = 36;
// Transparencies are kept off 0 so that the table holds no infinity.
constexpr float kLeastTransparency = 0.000001f;

bool HasCurve(int arg)
{
    // These four have no curve parameters to load; the loaders then return and leave the control
    // as it was.
    return arg != kMapDisabled && arg != kMapTexture && arg != kMapRGBOrSimpleColor && arg != kMapDiffuseRGB;
}

// The channel letter that ends a curve parameter's name; arguments without
// one (7 to 9) give the name ending in the underscore.
std::wstring ChannelLetter(int arg)
{
    switch (arg) {
    case kMapTemperature:
        return L"t";
    case kMapSmoke:
        return L"s";
    case kMapSpeed:
        return L"v";
    case kMapFuel:
        return L"f";
    default:
        return L"";
    }
}

// The union of the curve's and the gradient's x domains.
KindralParams::Range UnionOfDomains(CDiagramControl& curve, GradientControl& gradient)
{
    // A gap between the two domains is included: a curve over 0 to 2 and a gradient over 5 to 6
    // give min 0 and width 6.
    float c0, c1, g0, g1;
    curve.GetRange(0, c0, c1);
    gradient.GetRange(0, g0, g1);
    const float lo = c0 > g0 ? g0 : c0;
    const float hi = g1 > c1 ? g1 : c1;
    return {lo, hi - lo};
}

// The curve's value, or 0 where it is not finite or negative.
float CurvePower(const CDiagramControl& curve, float x)
{
    const float p = curve.Evaluate(x);
    return std::isfinite(p) && p >= 0.0f ? p : 0.0f;
}

}  // namespace

// The trailing parentheses zero the tables, so they can be read before the first mapping call.
KindralParams::KindralParams()
    : opacityTable(new float[kTableSize]()),
      emissionTable(new Color[kTableSize]()),
      diffuseTable(new Color[kTableSize]())
{
}

KindralParams::~KindralParams() = default;

KindralParams::Range KindralParams::Widened(const Range& range)
{
    // The least width grows with min, because a tiny width added to a large float would be lost. A
    // zero width becomes 0.00001 at min 0 and 0.01 at min 1000. It also keeps divisions by the
    // width finite, as in FillPreviewChannel.
    const float least = std::max(std::fabs(range.min), 1.0f) * 1e-5f;
    if (std::fabs(range.width) < least)
        return {range.min, least};
    return range;
}

// The parameter named argName picks the channel, and with it the list of points: base "epower"
// with temperature reads "epower_t". The choice is read at time 0, the points at the given time.
void KindralParams::LoadCurve(CDiagramControl& curve, const wchar_t* base, const wchar_t* argName, double time)
{
    const int arg = GetParamInt(argName, 0.0, 0);
    if (!HasCurve(arg))
        return;
    const std::wstring name = std::wstring(base) + L"_" + ChannelLetter(arg);
    const int n = GetParamCount(name.c_str());
    if (n != curve.GetCount())
        curve.SetNumPoints(n);
    for (int i = 0; i < n; ++i) {
        Vector p;
        GetParamPoint3(p, name.c_str(), time, i);
        curve.SetPoint(i, p.x, p.y, false);
    }
    curve.ConvertPoints(0);
}

// Works like LoadCurve, but positions and colours come from two lists: base "ecolor" with smoke
// reads "ecolorx_s" and "ecolory_s".
void KindralParams::LoadGradient(GradientControl& gradient, const wchar_t* base, const wchar_t* argName, double time)
{
    const int arg = GetParamInt(argName, 0.0, 0);
    if (!HasCurve(arg))
        return;
    const std::wstring xName = std::wstring(base) + L"x_" + ChannelLetter(arg);
    const std::wstring yName = std::wstring(base) + L"y_" + ChannelLetter(arg);
    // The two lists may differ in length: only keys with both are taken.
    const int positionCount = std::max(GetParamCount(xName.c_str()), 0);
    // Clamped at 0 because a negative count cast to size_t would ask for an enormous vector.
    const int colourCount = std::max(GetParamCount(yName.c_str()), 0);
    const int n = std::min(positionCount, colourCount);
    std::vector<float> positions(static_cast<size_t>(n));
    std::vector<Color> colours(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        positions[size_t(i)] = GetParamFloat(xName.c_str(), time, i);
        Vector c;
        GetParamPoint3(c, yName.c_str(), time, i);
        colours[size_t(i)] = Color(c.x, c.y, c.z);
    }
    gradient.SetKeys(positions.data(), n, colours.data(), n);
}

// With rangeOnly set, the range changes but the table keeps its old entries, so a full call must
// follow before the two are used together. The same holds for the diffuse and transparency
// mappings.
void KindralParams::GetEmissionMapping(double time, const Range* range, int rangeOnly)
{
    if (!emissionTable)
        emissionTable.reset(new Color[kTableSize]());
    CDiagramControl curve;
    curve.SetFlags(kEmissionCurveFlags);
    GradientControl gradient;
    LoadCurve(curve, L"epower", L"earg", time);
    LoadGradient(gradient, L"ecolor", L"earg", time);
    curve.Fit();
    gradient.Fit();
    emissionRange = Widened(range ? *range : UnionOfDomains(curve, gradient));
    if (rangeOnly)
        return;
    // The scale applies to the whole table, so a change of emult or of the core's time value needs
    // a new bake. With emult 2 and a time value of 0.5 it is 4, or 0.04 with no_alpha_e set.
    float scale = GetParamFloat(L"emult", time, 0) / GetCoreTimeValue(time);
    if (GetParamInt(L"no_alpha_e", 0.0, 0) != 0)
        scale *= 0.01f;
    for (int i = 0; i < kTableSize; ++i) {
        const float x = TableValue(emissionRange, i);
        Color& entry = emissionTable[size_t(i)];
        gradient.GetColor(x, entry);
        // The gradient gives hue and saturation at unit brightness, the curve the power.
        const float average = entry.Average();
        // Dividing by the average leaves the curve alone in charge of brightness: an entry
        // averaging 0.4 under a curve value of 3 is multiplied by 7.5 and then averages 3. A black
        // entry has no hue to scale and would divide by zero.
        if (average != 0.0f)
            entry *= CurvePower(curve, x) / average;
        entry *= scale;
    }
}

void KindralParams::GetDiffuseMapping(double time, const Range* range, int rangeOnly)
{
    if (!diffuseTable)
        diffuseTable.reset(new Color[kTableSize]());
    GradientControl gradient;
    LoadGradient(gradient, L"dcolor", L"darg", time);
    gradient.Fit();
    if (range) {
        diffuseRange = Widened(*range);
    } else {
        // Only the gradient defines the domain here, since diffuse colour has no power curve.
        float g0, g1;
        gradient.GetRange(0, g0, g1);
        diffuseRange = Widened({g0, g1 - g0});
    }
    if (rangeOnly)
        return;
    for (int i = 0; i < kTableSize; ++i)
        gradient.GetColor(TableValue(diffuseRange, i), diffuseTable[size_t(i)]);
}

void KindralParams::GetTransparencyMapping(double time, const Range* range, int rangeOnly)
{
    if (!opacityTable)
        opacityTable.reset(new float[kTableSize]());
    // With the mapping disabled, the caller's range is ignored too, and the table is left
    // untouched.
    if (GetParamInt(L"targ", 0.0, 0) == kMapDisabled) {
        transparencyRange = {0.0f, 1.0f};
        return;
    }
    const float cellSize = GetGridScale();
    CDiagramControl curve;
    curve.SetFlags(kTransparencyCurveFlags);
    LoadCurve(curve, L"transp", L"targ", time);
    curve.Fit();
    if (range) {
        transparencyRange = Widened(*range);
    } else {
        float c0, c1;
        curve.GetRange(0, c0, c1);
        transparencyRange = Widened({c0, c1 - c0});
    }
    if (rangeOnly)
        return;
    // Mode 1: the curve gives opacity rather than transparency.
    const bool curveIsOpacity = GetParamInt(L"transpmode", 0.0, 0) != 0;
    for (int i = 0; i < kTableSize; ++i) {
        float v = curve.Evaluate(TableValue(transparencyRange, i));
        // Zero means different things in the two modes: as a transparency it is lifted to
        // kLeastTransparency, nearly opaque, while as an opacity it turns into transparency 1,
        // fully clear.
        if (!std::isfinite(v))
            v = 0.0f;
        if (curveIsOpacity)
            v = 1.0f - v;
        // Must come after the opacity flip, so that an opacity of 1 or more also ends at the least
        // transparency instead of at log of 0 or below.
        v = std::clamp(v, kLeastTransparency, 1.0f);
        // Scaling the logarithm raises the transparency to a power: 0.5 at a cell size of 2 is
        // stored as the log of 0.25. Full transparency gives 0, and denser values are negative for
        // a positive cell size.
        opacityTable[size_t(i)] = LogFloat(v) * cellSize;
    }
}

// The reciprocal of the mean length of the grid's three axes: lengths 1, 2 and 3 give 3 / 6 = 0.5.
// Without a frame the scale is neutral.
float GridScaleOf(const IFluidCore::VisualData* frame)
{
    if (frame == nullptr)
        return 1.0f;
    const GlimraUtils::Matrix& m = frame->gridTransform.matrix;
    return 3.0f / (m.axis[0].Length() + m.axis[1].Length() + m.axis[2].Length());
}
