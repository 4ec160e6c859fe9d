/*
 * Puts the render curves and their companion parameters back at fixed starting values for four
 * sources, in the order temperature, smoke, velocity, fuel. The emission, diffuse and transparency
 * resets each take one source index, or -1 for all four plus the other parameters listed for the
 * group. They write plain keys into the parameter block's tables. Emission power and transparency
 * then pass through ConvertCurveTable, which rewrites a table in place as Bezier triples, so the
 * keys must be complete before the conversion and hand-set handles must follow it.
 */
#include <algorithm>
#include <array>
#include <initializer_list>

#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "shading/DefaultEmissionKeys.h"
#include "ui/curves/Bezier.h"
#include "ui/curves/CSpline.h"

namespace {

// Per source: temperature, smoke, velocity, fuel.
constexpr ParamID kPower[4] = {rendpb::epower_t, rendpb::epower_s, rendpb::epower_v, rendpb::epower_f};
// Gradients use two parallel tables: entry j of the X table is the position of the colour at entry
// j of the Y table, so both must keep the same count. Power and transparency hold both coordinates
// in one Point3 table instead.
constexpr ParamID kEmissionX[4] = {rendpb::ecolorx_t, rendpb::ecolorx_s, rendpb::ecolorx_v, rendpb::ecolorx_f};
constexpr ParamID kEmissionY[4] = {rendpb::ecolory_t, rendpb::ecolory_s, rendpb::ecolory_v, rendpb::ecolory_f};
constexpr ParamID kDiffuseX[4] = {rendpb::dcolorx_t, rendpb::dcolorx_s, rendpb::dcolorx_v, rendpb::dcolorx_f};
constexpr ParamID kDiffuseY[4] = {rendpb::dcolory_t, rendpb::dcolory_s, rendpb::dcolory_v, rendpb::dcolory_f};
constexpr ParamID kTransparency[4] = {rendpb::transp_t, rendpb::transp_s, rendpb::transp_v, rendpb::transp_f};

// Each parameter back at its declared default, every table entry too,
// through the block's set handlers.
void ResetToDefaults(IParamBlock2& block, std::initializer_list<ParamID> ids)
{
    const ParamBlockDesc2& desc = *block.GetDesc();
    for (ParamID id : ids) {
        int index = desc.IDtoIndex(id);
        if (index < 0)
            continue;
        const ParamDef& def = desc.ParamAt(index);
        // A table keeps its length here, since just its present entries are overwritten; an empty
        // one stays empty.
        int n = IsTabType(def.type) ? block.Count(id) : 1;
        for (int j = 0; j < n; ++j) {
            switch (BaseType(def.type)) {
            case TYPE_FLOAT:
            case TYPE_WORLD: block.SetValue(id, 0, def.defaultValue.f, j); break;
            case TYPE_INT:
            case TYPE_BOOL: block.SetValue(id, 0, def.defaultValue.i, j); break;
            case TYPE_POINT3: block.SetValue(id, 0, def.defaultValue.p, j); break;
            case TYPE_STRING: block.SetValue(id, 0, def.defaultValue.s, j); break;
            case TYPE_TEXMAP: block.SetValue(id, 0, static_cast<Texmap*>(nullptr), j); break;
            default: break;
            }
        }
    }
}

}  // namespace

// Keys (x, y) become triples of in-handle, key and out-handle, the handles
// along the spline through the keys.
void CSimulator::ConvertCurveTable(ParamID id, int conversionFlags)
{
    IParamBlock2* rend = RendPB();
    if (!rend)
        return;
    int n = rend->Count(id);
    if (n <= 0)
        return;
    uint8_t splineFlags = (conversionFlags & 0x04) ? CSpline::kMonotone | CSpline::kClamp : 0;
    CSpline sx(splineFlags), sy(splineFlags);
    sx.Allocate(n);
    sy.Allocate(n);
    Bezier curve;
    curve.SetConstrained(true);
    curve.points.SetCount(3 * n);
    for (int i = 0; i < n; ++i) {
        Point3 key = rend->GetPoint3(id, 0, i);
        sx.SetValue(i, key.x);
        sy.SetValue(i, key.y);
        // All three points of a triple start on the key; the handles are moved off it below, once
        // both splines are built from the complete set of keys.
        for (int k = 0; k < 3; ++k) {
            curve.points[3 * i + k].x = key.x;
            curve.points[3 * i + k].y = key.y;
        }
    }
    sx.Build();
    sy.Build();
    for (int i = 0; i < n; ++i) {
        auto fi = static_cast<float>(i);
        float tx, ty;
        if (conversionFlags & 0x40) {
            tx = 0.5f * (sx.Eval(fi + 0.33f) - sx.Eval(fi - 0.33f));
            ty = 0.5f * (sy.Eval(fi + 0.33f) - sy.Eval(fi - 0.33f));
        } else {
            tx = 0.4f * sx.Derivative(fi);
            ty = 0.4f * sy.Derivative(fi);
        }
        Bezier::Point& in = curve.points[3 * i];
        Bezier::Point& out = curve.points[3 * i + 2];
        out.x += tx;
        out.y += ty;
        in.x -= tx;
        in.y -= ty;
        // The outermost handles are levelled with their end keys, so the curve's height does not
        // drift before the first key or after the last.
        if (conversionFlags & 0x20) {
            if (i == 0)
                in.y = curve.points[1].y;
            if (i == n - 1)
                out.y = curve.points[3 * i + 1].y;
        }
        // Clamping comes last so that it works on the final handles, after any levelling.
        curve.ClampTangent(3 * i + 2);
        curve.ClampTangent(3 * i);
    }
    // The table grows in place, for example from 2 keys to 6 entries. A second call on the same
    // table would take the handles for keys and triple it again.
    rend->SetCount(id, 3 * n);
    for (int i = 0; i < 3 * n; ++i)
        rend->SetValue(id, 0, Point3(curve.points[i].x, curve.points[i].y, 0), i);
}

void CSimulator::ResetEmission(int source)
{
    IParamBlock2* rend = RendPB();
    // Brings the shared kelvin keys into each source's own range: a key at 1500 lands at 1500 for
    // temperature, 0.5 for smoke and fuel, and 150 for velocity.
    const float scale[4] = {1.0f, 1.0f / 3000.0f, 0.1f, 1.0f / 3000.0f};
    const std::array<EmissionKey, 5> keys = DefaultEmissionKeys();
    for (int c = 0; c < 4; ++c) {
        // A source outside -1 to 3 matches no row and changes nothing.
        if (!rend || (source != -1 && source != c))
            continue;
        for (ParamID id : {kPower[c], kEmissionX[c], kEmissionY[c]})
            rend->SetCount(id, 0), rend->SetCount(id, int(keys.size()));
        int j = 0;
        for (const EmissionKey& key : keys) {
            rend->SetValue(kPower[c], 0, Point3(scale[c] * key.kelvin, key.power, 0), j);
            rend->SetValue(kEmissionX[c], 0, scale[c] * key.kelvin, j);
            rend->SetValue(kEmissionY[c], 0, Point3(key.colour.r, key.colour.g, key.colour.b), j);
            ++j;
        }
        // Just the power table is converted: its 5 keys become 15 entries, while the two colour
        // tables stay at 5.
        ConvertCurveTable(kPower[c], 0x44);
    }
    if (rend && source == -1)
        ResetToDefaults(*rend, {rendpb::earg, rendpb::lights, rendpb::lightsmult, rendpb::radmult, rendpb::gridreduct,
                                rendpb::selfshadow, rendpb::mod_e, rendpb::no_alpha_e, rendpb::persistlights,
                                rendpb::emult, rendpb::al_enable, rendpb::al_placing, rendpb::al_cutoff,
                                rendpb::subdivs, rendpb::csubdivs, rendpb::gisubdivs, rendpb::etxt});
}

void CSimulator::ResetDiffuse(int source)
{
    IParamBlock2* rend = RendPB();
    // Upper end of each source's gradient. With j running over 0 and 1, the temperature keys land
    // at 0 and 4000, both white.
    const float end[4] = {4000.0f, 1.0f, 400.0f, 1.0f};
    for (int c = 0; c < 4; ++c) {
        if (!rend || (source != -1 && source != c))
            continue;
        for (ParamID id : {kDiffuseX[c], kDiffuseY[c]})
            rend->SetCount(id, 0), rend->SetCount(id, 2);
        for (int j = 0; j < 2; ++j) {
            rend->SetValue(kDiffuseX[c], 0, j * end[c], j);
            rend->SetValue(kDiffuseY[c], 0, Point3(1, 1, 1), j);
        }
    }
    if (rend && source == -1)
        ResetToDefaults(*rend, {rendpb::simple_color, rendpb::darg, rendpb::pmbounces, rendpb::noscatter,
                                rendpb::lightcache, rendpb::mod_d, rendpb::dtxt, rendpb::subred, rendpb::difmul});
}

void CSimulator::ResetTransparency(int source)
{
    IParamBlock2* rend = RendPB();
    // The positions below are written in temperature units and scaled per source: 2000 becomes 600
    // for velocity and about 0.944 for smoke and fuel.
    const float scale[4] = {1.0f, 0.00047222222f, 0.3f, 0.00047222222f};
    for (int c = 0; c < 4; ++c) {
        if (!rend || (source != -1 && source != c))
            continue;
        float k = scale[c];
        ParamID id = kTransparency[c];
        rend->SetCount(id, 0);
        rend->SetCount(id, 2);
        rend->SetValue(id, 0, Point3(300 * k, 0, 0), 0);
        rend->SetValue(id, 0, Point3(2000 * k, 0.1f, 0), 1);
        ConvertCurveTable(id, 0x24);
        // After the conversion the six entries are in-handle, key, out-handle for each key.
        // Entries 2, 3 and 5 replace computed handles with fixed ones, while the keys at 1 and 4
        // and the first in-handle at 0 stay. Set before the conversion, these values would be read
        // as keys.
        rend->SetValue(id, 0, Point3(400 * k, 0.006f, 0), 2);
        rend->SetValue(id, 0, Point3(1800 * k, 0.1f, 0), 3);
        rend->SetValue(id, 0, Point3(2100 * k, 0.1f, 0), 5);
    }
    if (rend && source == -1)
        ResetToDefaults(*rend, {rendpb::transpmode, rendpb::smoketransp, rendpb::stoptransp, rendpb::skiptransp,
                                rendpb::targ, rendpb::mod_t, rendpb::ttxt});
}

void CSimulator::ResetRenderCurves()
{
    ResetEmission(-1);
    ResetDiffuse(-1);
    ResetTransparency(-1);
}
