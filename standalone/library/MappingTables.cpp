/*
 * Fills the lookup tables that map simulation values to emission, diffuse colour and the logarithm
 * of transparency. Each table is built on its own from the parameters at one time: a plain list
 * with at least one value is copied and padded, and otherwise a ramp is sampled at each entry's
 * position. Either way all kMappingTableSize entries get written, so the caller's arrays must have
 * that room.
 */
#include "standalone/library/MappingTables.h"

#include <algorithm>
#include <cmath>

#include "foundation/ProgressCallback.h"
#include "standalone/library/ParamRamp.h"

namespace Kindral {

using GlimraUtils::Color;
using GlimraUtils::ProgressCallback;
using GlimraUtils::SceneParameter;

namespace {

// The smallest transparency a table holds: its logarithm stays finite, so
// the march's exponent never meets minus infinity.
constexpr float kMinTransparency = 1e-30f;
// Applies to emission from a ramp only; a plain list is scaled by emult alone.
constexpr float kEmissionRampScale = 1.0f / 1500.0f;
constexpr float kNoAlphaEmission = 0.01f;

// The positions of a table's entries on a ramp. The setting is read once
// per table: a lookup by name for each of the table's entries was most of
// the tables' cost in a frame's set-up.
class RampPositions {
public:
    RampPositions(const ParameterStore& p, const KindralParams::Range& range)
        : normalized(p.Int("normalized_positions", 0) != 0),
          range(range)
    {
    }

    // The position of table entry i.
    float operator[](int i) const
    {
        // The divisor is the table size, not the size less one, so the last normalised position
        // stays just below 1.
        return normalized ? float(i) / float(kMappingTableSize) : KindralParams::TableValue(range, i);
    }

private:
    bool normalized;
    KindralParams::Range range;
};

// Joins the parameter names from their parts: base "ecolor" with values "_colors" reads
// ecolor_positions, ecolor_colors and ecolor_interpolations.
ParamRamp RampOf(const ParameterStore& p, ParamRamp::Kind kind, const char* base, const char* values, double t)
{
    const std::string name = base;
    ParamRamp ramp;
    ramp.Build(kind, p.Given((name + "_positions").c_str()), p.Given((name + values).c_str()),
               p.Given((name + "_interpolations").c_str()), t);
    return ramp;
}

// The entries a plain list fills; a warning when it holds more.
int ListEntries(const SceneParameter& list, const char* name, ProgressCallback* progress)
{
    const int n = list.count();
    if (n > kMappingTableSize && progress)
        progress->Message(0, ProgressCallback::kLevelError,
                          "[KindralSimPlugin] \"%s\" holds %d values; its table keeps the first %d.\n", name, n,
                          kMappingTableSize);
    return std::min(n, kMappingTableSize);
}

// Needs filled to be at least 1, since it reads the entry before it; callers ensure this by
// testing the list's count. A full table is left as it is.
template <typename T>
void PadWithLast(T* table, int filled)
{
    std::fill(table + filled, table + kMappingTableSize, table[filled - 1]);
}

// Multiplying the logarithm by k equals raising the transparency to the power k: 0.5 with k 2
// gives about -1.386, the logarithm of 0.25. A transparency of 0 becomes about -69.1 times k.
float LogTransparency(float v, float k)
{
    return std::log(std::max(v, kMinTransparency)) * k;
}

Color NonNegative(const GlimraUtils::AColor& c)
{
    return Color(std::max(c.r, 0.0f), std::max(c.g, 0.0f), std::max(c.b, 0.0f));
}

void FillEmission(const ParameterStore& p, double t, bool singleSample, Color* table, const KindralParams::Range& range,
                  ProgressCallback* progress)
{
    float emult = p.Float("emult", 0);
    // The reduction is skipped for a single sample and otherwise affects list and ramp alike.
    if (p.Int("no_alpha_e", 0) != 0 && !singleSample)
        emult *= kNoAlphaEmission;
    const SceneParameter* list = p.Given("ecolor");
    if (list && list->count() >= 1) {
        const int n = ListEntries(*list, "ecolor", progress);
        for (int i = 0; i < n; ++i)
            table[i] = list->getColor(i, t) * emult;
        PadWithLast(table, n);
        return;
    }
    emult *= kEmissionRampScale;
    const ParamRamp colour = RampOf(p, ParamRamp::Kind::kColor, "ecolor", "_colors", t);
    const ParamRamp luminance = RampOf(p, ParamRamp::Kind::kFloat, "elum", "_values", t);
    const RampPositions positions(p, range);
    for (int i = 0; i < kMappingTableSize; ++i) {
        const float x = positions[i];
        Color c = NonNegative(colour.EvalColor(x));
        const float l = std::max(luminance.EvalFloat(x), 0.0f);
        // The colour is rescaled until its mean equals the luminance, so the colour ramp sets only
        // the hue. With (0.9, 0.3, 0.3) the mean is 0.5; a luminance of 2 gives the factor 4 and
        // (3.6, 1.2, 1.2). Black has no mean to scale and stays black.
        const float mean = (c.r + c.g + c.b) * 0.33333334f;
        if (mean != 0.0f)
            c = c * (l / mean);
        table[i] = c * emult;
    }
}

// List colours are taken unchanged, negative components included, while ramp colours are cut off
// at zero.
void FillDiffuse(const ParameterStore& p, double t, Color* table, const KindralParams::Range& range,
                 ProgressCallback* progress)
{
    const SceneParameter* list = p.Given("dcolor");
    if (list && list->count() >= 1) {
        const int n = ListEntries(*list, "dcolor", progress);
        for (int i = 0; i < n; ++i)
            table[i] = list->getColor(i, t);
        PadWithLast(table, n);
        return;
    }
    const ParamRamp colour = RampOf(p, ParamRamp::Kind::kColor, "dcolor", "_colors", t);
    const RampPositions positions(p, range);
    for (int i = 0; i < kMappingTableSize; ++i)
        table[i] = NonNegative(colour.EvalColor(positions[i]));
}

// A non-zero transpmode means the input holds opacities, which are flipped before anything else is
// applied. The transp_power exponent shapes ramp values only.
void FillTransparency(const ParameterStore& p, double t, float* table, const KindralParams::Range& range,
                      ProgressCallback* progress)
{
    const bool opacity = p.Int("transpmode", 0) != 0;
    const float k = p.Float("tmult", 0);
    const SceneParameter* list = p.Given("transp");
    if (list && list->count() >= 1) {
        const int n = ListEntries(*list, "transp", progress);
        for (int i = 0; i < n; ++i) {
            const float v = list->getFloat(i, t);
            // The clamp follows the flip, so an opacity of 1.2 becomes -0.2 and then 0, which
            // LogTransparency raises to its floor.
            table[i] = LogTransparency(std::clamp(opacity ? 1.0f - v : v, 0.0f, 1.0f), k);
        }
        PadWithLast(table, n);
        return;
    }
    const ParamRamp ramp = RampOf(p, ParamRamp::Kind::kFloat, "transp", "_values", t);
    const float power = p.Float("transp_power", 0);
    const RampPositions positions(p, range);
    for (int i = 0; i < kMappingTableSize; ++i) {
        float v = std::max(ramp.EvalFloat(positions[i]), 0.0f);
        if (opacity)
            v = 1.0f - v;
        // The power acts on transparency, after the flip: an opacity of 0.75 leaves 0.25, and a
        // power of 2 makes it 0.0625.
        table[i] = LogTransparency(std::clamp(std::pow(v, power), 0.0f, 1.0f), k);
    }
}

}  // namespace

// The three fills share no results, so their order is free; singleSample matters to emission
// alone.
void FillMappingTables(const ParameterStore& params, double t, bool singleSample, const MappingTables& tables,
                       ProgressCallback* progress)
{
    FillEmission(params, t, singleSample, tables.emission, tables.emissionRange, progress);
    FillDiffuse(params, t, tables.diffuse, tables.diffuseRange, progress);
    FillTransparency(params, t, tables.transparency, tables.transparencyRange, progress);
}

}  // namespace Kindral
