/*
 * Turns three scene lists into either a list of keys or a normalised Bezier curve, and evaluates
 * the result at a position. Build empties both forms before it fills one, so a ramp can be built
 * again, and the evaluators choose their path by whether the curve has points. Key evaluation
 * finds the segment around x and handles a single component, so a colour takes four passes over
 * the keys.
 */
#include "standalone/library/ParamRamp.h"

#include <algorithm>
#include <cmath>

namespace Kindral {

using GlimraUtils::AColor;
using GlimraUtils::SceneParameter;

namespace {

constexpr float kSamePosition = 1e-6f;
constexpr float kPi = 3.1415927f;

int32_t CountOf(const SceneParameter* p) { return p ? p->count() : 0; }

float Component(const ParamRamp::Key& key, int component)
{
    switch (component) {
    case 0: return key.color.r;
    case 1: return key.color.g;
    case 2: return key.color.b;
    case 3: return key.color.a;
    default: return key.value;
    }
}

// The axis interval of curve points, widened when it is (nearly) a point:
// a range of zero would divide the normalisation by zero, whatever the sign
// of the values.
void AxisInterval(float lo, float hi, float& offset, float& range)
{
    if (hi - lo <= 1e-5f * std::fabs(hi)) {
        // The fixed 0.1 keeps the interval open even at 0. For lo = hi = 2 the ends become 1.898
        // and 2.102, a range of about 0.204.
        hi += std::fabs(hi) / 1000.0f + 0.1f;
        lo -= std::fabs(lo) / 1000.0f + 0.1f;
    }
    offset = lo;
    range = hi - lo;
    // Infinite or NaN extents fall back to offset 0 and range 1, which leaves the axis unscaled.
    // The negated comparison also catches a NaN range.
    if (!std::isfinite(offset) || !std::isfinite(range) || !(range > 0.0f)) {
        offset = 0.0f;
        range = 1.0f;
    }
}

}  // namespace

void ParamRamp::Build(Kind kind, const SceneParameter* positions, const SceneParameter* values,
                      const SceneParameter* interpolations, double time)
{
    keys.clear();
    curve.points.SetCount(0);
    const int32_t n = std::min({CountOf(positions), CountOf(values), CountOf(interpolations)});
    // Only the first code of a float ramp can select the curve. A curve code on a later key, or
    // anywhere in a colour ramp, stays on its key and is evaluated as linear.
    if (kind == Kind::kFloat && n >= 1) {
        const int32_t first = interpolations->getInt(0, time);
        if (first == kCurve || first == kCurveToo) {
            BuildCurve(*positions, *values, n, time);
            return;
        }
    }
    keys.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        Key& key = keys[size_t(i)];
        if (kind == Kind::kFloat)
            key.value = values->getFloat(i, time);
        else
            key.color = values->getAColor(i, time);
        key.position = positions->getFloat(i, time);
        key.interpolation = interpolations->getInt(i, time);
    }
    // Eval takes the first key at or past x, so the keys have to be in position order before any
    // evaluation.
    SortKeys();
}

void ParamRamp::BuildCurve(const SceneParameter& positions, const SceneParameter& values, int n, double time)
{
    curve.points.SetCount(n);
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (int i = 0; i < n; ++i) {
        Bezier::Point& p = curve.points[i];
        p.x = positions.getFloat(i, time);
        p.y = values.getFloat(i, time);
        lo[0] = std::min(lo[0], p.x);
        hi[0] = std::max(hi[0], p.x);
        lo[1] = std::min(lo[1], p.y);
        hi[1] = std::max(hi[1], p.y);
    }
    for (int axis = 0; axis < 2; ++axis)
        AxisInterval(lo[axis], hi[axis], curveOffset[axis], curveRange[axis]);
    // A second pass is needed because the extents are known only after every point is read. A
    // single point sits in the middle of its widened interval and so lands near 0.5 on both axes.
    for (int i = 0; i < n; ++i) {
        Bezier::Point& p = curve.points[i];
        p.x = (p.x - curveOffset[0]) / curveRange[0];
        p.y = (p.y - curveOffset[1]) / curveRange[1];
    }
}

// Selection sort: a later key takes the place only when it lies clearly
// before, so keys at one position keep the order they were given in.
void ParamRamp::SortKeys()
{
    for (size_t i = 0; i < keys.size(); ++i) {
        size_t smallest = i;
        for (size_t j = i + 1; j < keys.size(); ++j)
            if (keys[j].position < keys[smallest].position - kSamePosition)
                smallest = j;
        std::swap(keys[i], keys[smallest]);
    }
}

float ParamRamp::EvalCurve(float x) const
{
    // The curve works in normalised coordinates, so x is mapped in with the first axis and the
    // result mapped back out with the second.
    return curveRange[1] * curve.Eval((x - curveOffset[0]) / curveRange[0]) + curveOffset[1];
}

float ParamRamp::EvalFloat(float x) const
{
    if (IsCurve())
        return EvalCurve(x);
    return keys.empty() ? 0.0f : Eval(x, -1);
}

AColor ParamRamp::EvalColor(float x) const
{
    if (IsCurve()) {
        const float v = EvalCurve(x);
        return AColor(v, v, v, v);
    }
    if (keys.empty())
        return AColor(0.0f, 0.0f, 0.0f, 1.0f);
    return AColor(Eval(x, 0), Eval(x, 1), Eval(x, 2), Eval(x, 3));
}

// The key list must not be empty, since the first early return reads keys[0]; both callers check
// this beforehand.
float ParamRamp::Eval(float x, int component) const
{
    const size_t n = keys.size();
    size_t i = 0;
    // The segment found has x0 < x <= x1, so its length is above zero even when keys share a
    // position. With keys at 0, 1, 1 and 2, x = 1 stops at the first 1 and x = 1.5 starts from the
    // second, which makes a step. A NaN x passes every key and gets the last value.
    while (i < n && !(x <= keys[i].position))
        ++i;
    if (i == 0)
        return Component(keys[0], component);
    if (i == n)
        return Component(keys[n - 1], component);
    const Key& k0 = keys[i - 1];
    const Key& k1 = keys[i];
    const float v0 = Component(k0, component), v1 = Component(k1, component);
    const float x0 = k0.position, x1 = k1.position;
    const float length = x1 - x0;
    const float f = (x - x0) / length;
    switch (k0.interpolation) {
    case kNone: return v0;
    case kSmooth: {
        // The cosine weight is flat at both ends of the segment; f = 0.25 gives about 0.146.
        const float g = (1.0f - std::cos(kPi * f)) / 2.0f;
        return v1 * g + v0 * (1.0f - g);
    }
    case kSpline: {
        // Tangents from the neighbouring keys; at an end of the ramp the
        // missing neighbour is the key itself, at half weight.
        const size_t p = i > 1 ? i - 2 : i - 1;
        const float sp = i > 1 ? 1.0f : 0.5f;
        // This test and the one on keys[q] keep the tangent divisions below from dividing by zero.
        if (x1 == keys[p].position)
            return v0;
        const float m0 = (v1 - Component(keys[p], component)) * length / (x1 - keys[p].position) * sp;
        const size_t q = i + 1 < n ? i + 1 : i;
        const float sq = i + 1 < n ? 1.0f : 0.5f;
        if (keys[q].position == x0)
            return v1;
        const float m1 = (Component(keys[q], component) - v0) * length / (keys[q].position - x0) * sq;
        const float d = v1 - v0;
        // Cubic Hermite form: v0 at f = 0, v1 at f = 1, with slopes m0 and m1 per segment length.
        // For values 0, 1, 0 at positions 0, 1, 2, the first segment has m0 = 0.5 and m1 = 0, so f
        // = 0.5 gives 0.5625.
        return v0 + f * (m0 + f * (3.0f * d - 2.0f * m0 - m1 + f * (m0 + m1 - 2.0f * d)));
    }
    default: return v0 * (x1 - x) / length + v1 * f;
    }
}

}  // namespace Kindral
