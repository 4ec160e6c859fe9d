/*
 * Turns a set of ocean waves into map colours and makes the map known to the host through a
 * descriptor and a parameter table. Update prepares one time: the inverse placement, the
 * metres-per-unit scale and the waves, all kept in members. EvalColor then reads those members, so
 * it needs an earlier Update and shows that update's time. Separately, attaching the map to a
 * displacement modifier can lead to an offer to adjust that modifier.
 */
#include "max/objects/OceanTex.h"

#include <cmath>
#include <new>

#include "max/framework/Messages.h"
#include "max/objects/TextureParamRows.h"
#include "platform/maxsdk/sdk/DisplacementMod.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

using texture_rows::Ranged;
using texture_rows::Row;
using P = OceanTex::Param;

OceanTex::Descriptor descriptor;
// The comma expression registers the descriptor as a side effect of static initialisation. It
// stands after descriptor because objects in one source file are constructed in order of
// definition.
const bool listed = (ReplaceClassDescriptor(14, &descriptor), true);

std::vector<ParamDef> Rows()
{
    auto number = [](P id, const wchar_t* name, float value, float low, float high, int flags = P_ANIMATABLE) {
        return Ranged(Row(id, name, TYPE_FLOAT, PB2Value::Float(value), flags), low, high);
    };
    auto whole = [](P id, const wchar_t* name, int value, float low, float high) {
        return Ranged(Row(id, name, TYPE_INT, PB2Value::Int(value)), low, high);
    };
    ParamDef useWind = Row(P::usewind, L"usewind", TYPE_BOOL, PB2Value::Int(1));
    useWind.enables = {P::wind};
    return {
        Row(P::vectorMode, L"vector", TYPE_BOOL, PB2Value::Int(1)),
        whole(P::lod, L"lod", 10, 1, 1000),
        number(P::sharpness, L"sharpness", 0.9f, 0, 1),
        number(P::velmult, L"velmult", 1.0f, 0, 100000),
        number(P::velcoh, L"velcoh", 0.0f, 0, 1, 0),
        number(P::rgbmult, L"rgbmult", 1.0f, 0, 10000),
        number(P::rgboffset, L"rgboffset", 0.0f, -100000, 100000),
        whole(P::seed, L"seed", 345344, 1, 2147483647.0f),
        useWind,
        Ranged(Row(P::wind, L"wind", TYPE_WORLD, PB2Value::Float(3.0f), P_ANIMATABLE), 0, 10000),
        number(P::crest, L"crest", 0.0f, 0, 1),
    };
}

const ParamBlockDesc2 block(1, L"OceanTexDescriptor", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, {{0, 148, 101}},
                            Rows());

// A value the modifier shipped with, give or take what a spinner rounds.
bool AtDefault(IParamBlock2* block, ParamID id, float value)
{
    // A missing block counts as default, so a modifier lacking the parameter is not turned down
    // for it. For a default of 1.0, 1.0005 passes and 1.01 does not.
    return !block || std::fabs(block->GetFloat(id, 0) - value) <= 0.001f;
}

struct NamedParam {
    IParamBlock2* block = nullptr;
    ParamID id = -1;
};

NamedParam FindByName(Animatable& object, const wchar_t* name)
{
    for (int i = 0; i < object.NumParamBlocks(); ++i)
        if (IParamBlock2* candidate = object.GetParamBlock(i)) {
            // The name gives a position in the descriptor, which need not equal the parameter's
            // id, so the id is looked up from it.
            int index = candidate->GetDesc()->NameToIndex(name);
            if (index != -1)
                return {candidate, candidate->GetDesc()->ParamAt(index).id};
        }
    return {};
}

constexpr float kSecondsPerTick = 1.0f / float(TIME_TICKSPERSEC);

}  // namespace

OceanTex::Descriptor::Descriptor()
    : ComponentDescriptor(
          Identity{true, L"KindralisOceanTex", L"KindralisOceanTex", TEXMAP_CLASS_ID, OceanTex::kClassID}, nullptr)
{
}

void* OceanTex::Descriptor::Create(int loading)
{
    // The cast comes before the conversion to void*, which forgets the type: whoever casts back
    // must use Animatable. A failed allocation yields null.
    return static_cast<Animatable*>(new (std::nothrow) OceanTex(loading != 0));
}

OceanTex::OceanTex(bool loading) : BaseTexture(loading)
{
    (void)listed;
    descriptor.MakeAutoParamBlocks(this);
    if (!loading && xyzGen)
        xyzGen->SetCoordSystem(XYZ_WORLD);
}

ClassDesc2* OceanTex::GetDescriptor()
{
    return &descriptor;
}

void OceanTex::RefAdded(ReferenceMaker* maker)
{
    if (!maker || maker->ClassID() != GlimraDisplacementMod::kClassID)
        return;
    NamedParam high = FindByName(*maker, L"texmap_max");
    NamedParam low = FindByName(*maker, L"texmap_min");
    NamedParam vector = FindByName(*maker, L"vectorDisplacement");
    if (vector.block && vector.block->GetInt(vector.id, 0))
        return;
    if (!AtDefault(high.block, high.id, 1.0f) || !AtDefault(low.block, low.id, 0.0f))
        return;
    // In quiet mode the question answers itself with No: a batch render
    // never waits on it.
    if (ShowMessage(nullptr,
                    "KindralisOceanTex detects GlimraDisplacementMod owner, would you like to adjust it for you?",
                    MB_YESNO) != IDYES)
        return;
    if (high.block)
        high.block->SetValue(high.id, 0, 1000.0f);
    if (low.block)
        low.block->SetValue(low.id, 0, -1000.0f);
    if (vector.block)
        vector.block->SetValue(vector.id, 0, 1);
}

void OceanTex::Update(TimeValue t, Interval& valid)
{
    UpdatePlacement(t);
    // Set before BuildOcean, which multiplies the wind by it.
    masterScale = float(GetMasterScale(UNITS_METERS));
    BuildOcean(t);
    updateTime = t;
    valid = ValidityAt(t);
}

void OceanTex::UpdatePlacement(TimeValue t)
{
    // Reset first so that a map without a generator does not keep an earlier placement.
    placementInverse = Matrix3();
    if (!xyzGen)
        return;
    Interval ignored;
    xyzGen->Update(t, ignored);
    Matrix3 placement;
    // The offset is left out because the inverse is applied to displacement vectors, which a
    // translation must not move.
    placement.SetScale(Point3(xyzGen->GetScl(0, t), xyzGen->GetScl(1, t), xyzGen->GetScl(2, t)));
    placement.RotateX(xyzGen->GetAng(0, t));
    placement.RotateY(xyzGen->GetAng(1, t));
    placement.RotateZ(xyzGen->GetAng(2, t));
    placementInverse = Inverse(placement);
}

void OceanTex::BuildOcean(TimeValue t)
{
    useWind = pblock->GetInt(usewind, 0);
    ocean.vectorMode = pblock->GetInt(vectorMode, 0);
    ocean.sharpness = pblock->GetFloat(sharpness, t);
    ocean.cellScale = 1.5f - pblock->GetFloat(crest, t);
    // The small term keeps the logarithm finite at zero: velcoh 0 gives about 13.8, velcoh 1 about
    // 0.
    ocean.directionSpread = -std::log(pblock->GetFloat(velcoh, t) + 1e-6f);
    ocean.seed = pblock->GetInt(seed, 0);
    // The wind is converted from scene units to metres: 3 units at 0.0254 metres each become
    // 0.0762.
    ocean.wind[0] = useWind ? masterScale * pblock->GetFloat(wind, t) : 0.5f;
    ocean.wind[1] = 0.0f;
    const float timeFactor = pblock->GetFloat(velmult, 0);
    ocean.BuildWaves(pblock->GetInt(lod, 0), useWind ? timeFactor : timeFactor / 0.57f);
    if (useWind) {
        ocean.heightScale = pblock->GetFloat(rgbmult, 0);
        ocean.heightOffset = pblock->GetFloat(rgboffset, 0);
    } else {
        ocean.Normalize(pblock->GetFloat(rgbmult, 0), pblock->GetFloat(rgboffset, 0));
    }
}

AColor OceanTex::EvalColor(ShadeContext& context)
{
    Point3 p = ShadingCoordinates(context);
    // With wind on, the waves are built in metres, so the point goes in scaled to metres and the
    // result is divided back to scene units below.
    if (useWind)
        p = p * masterScale;
    GlimraUtils::Vector v;
    ocean.Eval(v, p.x, p.y, float(updateTime) * kSecondsPerTick);
    if (useWind)
        v = GlimraUtils::Vector(v.x / masterScale, v.y / masterScale, v.z / masterScale);
    if (!ocean.vectorMode)
        return AColor(v.x, v.y, v.z, 1.0f);
    const Point3 d = VectorTransform(placementInverse, Point3(v.x, v.y, v.z));
    // Red and green are remapped around 0.5, so -0.2 becomes 0.4 and 0.2 becomes 0.6. The height
    // passes through unchanged.
    return AColor(0.5f * d.x + 0.5f, 0.5f * d.y + 0.5f, d.z, 1.0f);
}
