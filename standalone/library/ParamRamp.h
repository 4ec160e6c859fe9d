#pragma once

#include <cstdint>
#include <vector>

#include "foundation/AColor.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "ui/curves/Bezier.h"

namespace Kindral {

// A ramp the scene gives as three lists: key positions, key values (floats
// or colours) and per key the interpolation of the segment it starts. A
// float ramp whose first code is a curve code is a Bezier curve through the
// (position, value) points instead, normalised to [0, 1] on both axes.
class ParamRamp {
public:
    enum class Kind { kFloat = 0, kColor = 1 };

    // Interpolation of the segment that starts at a key.
    enum Interpolation : int32_t {
        kNone = 0,    // the key's value holds to the next key
        kLinear = 1,  // also every code not listed here
        kSmooth = 2,
        kSpline = 3,
        kCurve = 4,   // on the first key of a float ramp: the whole ramp is a curve
        kCurveToo = 5,
    };

    struct Key {
        float position = 0.0f;
        float value = 0.0f;
        GlimraUtils::AColor color;
        int32_t interpolation = kNone;
    };

    // Reads the ramp at a time; any of the three lists may be missing,
    // and the shortest decides the key count.
    void Build(Kind kind, const GlimraUtils::SceneParameter* positions, const GlimraUtils::SceneParameter* values,
               const GlimraUtils::SceneParameter* interpolations, double time);

    // 0 for a ramp without keys.
    float EvalFloat(float x) const;
    // Black with alpha 1 for a ramp without keys; a curve gives its value
    // in all four components.
    GlimraUtils::AColor EvalColor(float x) const;

    // Sorts by position; keys within 1e-6 of each other keep their order.
    void SortKeys();

    const std::vector<Key>& Keys() const { return keys; }
    bool IsCurve() const { return curve.Count() > 0; }

private:
    void BuildCurve(const GlimraUtils::SceneParameter& positions, const GlimraUtils::SceneParameter& values, int n,
                    double time);
    // One component of the keys' values at x: -1 the float value, 0 to 3
    // the colour's red, green, blue and alpha.
    float Eval(float x, int component) const;
    float EvalCurve(float x) const;

    std::vector<Key> keys;
    Bezier curve;
    float curveOffset[2] = {0.0f, 0.0f};
    float curveRange[2] = {1.0f, 1.0f};
};

}  // namespace Kindral
