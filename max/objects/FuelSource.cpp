/*
 * Provides a helper object that lists scene nodes as sources and holds what they emit: discharge,
 * temperature, smoke, fuel, colour and particles. Two class descriptors create the same class, one
 * plain and one with liquid presets, and both kinds use the single parameter block built from
 * Rows. After construction the liquidmode parameter tells them apart, choosing both the panel and
 * the icon. The validator decides which nodes may enter the source list, and the icon mesh is
 * built when first needed.
 */
#include "max/objects/FuelSource.h"

#include <cmath>
#include <new>

#include "max/framework/IconMeshes.h"
#include "max/framework/ModuleHandle.h"
#include "max/objects/LiquidSourceIcon.h"
#include "max/objects/PFExpander.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

constexpr Class_ID kSimulatorClassID{0x36CE56E3, 0x293601BD};
// The particle-object interface a source's emitter may answer.
constexpr ULONG kParticleObjectInterface = 4304;

ParamDef Def(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, bool animatable = false)
{
    ParamDef def{id, name, type, std::move(value)};
    if (animatable)
        def.flags |= P_ANIMATABLE;
    return def;
}
ParamDef F(ParamID id, const wchar_t* name, float v, float lo, float hi, bool animatable = true)
{
    ParamDef def = Def(id, name, TYPE_FLOAT, PB2Value::Float(v), animatable);
    def.rangeMin = lo;
    def.rangeMax = hi;
    def.declaresRange = true;
    return def;
}
ParamDef B(ParamID id, const wchar_t* name, bool v) { return Def(id, name, TYPE_BOOL, PB2Value::Int(v ? 1 : 0)); }
ParamDef I(ParamID id, const wchar_t* name, int v) { return Def(id, name, TYPE_INT, PB2Value::Int(v)); }
ParamDef M(ParamID id, const wchar_t* name) { return Def(id, name, TYPE_TEXMAP, PB2Value()); }

using P = CFuelSource::Param;

// Objects in one source file are initialised from top to bottom, so both descriptors exist before
// the registration below and before the parameter block that points to the first.
CFuelSource::Descriptor descriptor;
CFuelSource::LQDescriptor liquidDescriptor;
// The comma expression makes both calls during static initialisation and then yields true; the
// variable exists only to trigger them.
const bool listed = (ReplaceClassDescriptor(1, &descriptor), ReplaceClassDescriptor(15, &liquidDescriptor), true);

std::vector<ParamDef> Rows()
{
    ParamDef list = Def(P::sources, L"sources", TYPE_INODE_TAB, PB2Value());
    list.flags |= P_VARIABLE_SIZE;
    // Only addresses are taken here, so it does not matter that the validator's instance is
    // defined further down.
    list.validator = &CFuelSource::Validator::instance;
    list.accessor = &PFExpander::mode1;
    ParamDef rgbRow = Def(P::rgb, L"rgb", TYPE_POINT3, PB2Value::Point(Point3(0, 1, 0)));
    ParamDef mtl = I(P::mtl_index, L"mtl_index", 0);
    mtl.rangeMin = 0;
    mtl.rangeMax = 65536;
    mtl.declaresRange = true;
    ParamDef timeBase = I(P::timebase, L"timebase", 1);
    timeBase.scriptDefault = PB2Value::Int(1);
    return {
        F(P::discharge, L"discharge", 10.0f, -2e9f, 2e9f),
        F(P::temperature, L"temperature", 2000.0f, 0.0f, 1e6f),
        F(P::smoke, L"smoke", 1.0f, -10000.0f, 10000.0f),
        rgbRow,
        F(P::fuel, L"fuel", 1.0f, 0.0f, 10000.0f),
        F(P::velmult, L"velmult", 1.0f, -1000.0f, 1000.0f),
        list,
        B(P::usedmap, L"usedmap", false),
        B(P::usetmap, L"usetmap", false),
        B(P::usesmap, L"usesmap", false),
        B(P::useuvwmap, L"useuvwmap", false),
        B(P::useflmap, L"useflmap", false),
        B(P::uset, L"uset", true),
        B(P::usesm, L"usesm", true),
        B(P::useuvw, L"useuvw", false),
        B(P::usefl, L"usefl", false),
        B(P::usevel, L"usevel", false),
        M(P::dmap, L"dmap"),
        M(P::tmap, L"tmap"),
        M(P::smap, L"smap"),
        M(P::uvwmap, L"uvwmap"),
        M(P::flmap, L"flmap"),
        timeBase,
        F(P::iconsize, L"iconsize", 1.0f, 0.0f, 2e7f, false),
        B(P::pick_kv, L"pick_kv", false),
        I(P::ifnotsolid, L"ifnotsolid", 1),
        I(P::prttype, L"prttype", 0x30000),
        mtl,
        B(P::partsize, L"partsize", false),
        B(P::useprt, L"useprt", false),
        F(P::particles, L"particles", 100.0f, 0.0f, 1e20f),
        B(P::useprtmap, L"useprtmap", false),
        M(P::prtmap, L"prtmap"),
        F(P::prtlife, L"prtlife", 10000.0f, 0.0f, 1e20f),
        F(P::prtlifevar, L"prtlifevar", 0.0f, 0.0f, 1e20f, false),
        B(P::prtexportid, L"prtexportid", false),
        B(P::prtexportage, L"prtexportage", false),
        B(P::liquidmode, L"liquidmode", false),
        F(P::noise, L"noise", 0.0f, 0.0f, 1000.0f),
        B(P::velmul, L"velmul", false),
    };
}

// Belongs to the first descriptor alone, which is why the constructor asks that one for the block
// even for a liquid source.
const ParamBlockDesc2 block(CFuelSource::kBlockId, L"fuel source desc", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI, 0,
                            {{0, 104}}, Rows());

}  // namespace

CFuelSource::Validator CFuelSource::Validator::instance;

CFuelSource::Descriptor::Descriptor()
    : ComponentDescriptor(Identity{true, L"KVQSource", L"KVQSource", HELPER_CLASS_ID, CFuelSource::kClassID}, nullptr)
{
}

// Exhausted memory gives null instead of an exception. The cast fixes which base the address
// stands for, since a void pointer loses that knowledge.
void* CFuelSource::Descriptor::Create(int) { return static_cast<Animatable*>(new (std::nothrow) CFuelSource(false)); }

CFuelSource::LQDescriptor::LQDescriptor()
    : ComponentDescriptor(Identity{true, L"KVQLiquid", L"KVQLiquid", HELPER_CLASS_ID, CFuelSource::kLiquidClassID},
                          nullptr)
{
}

void* CFuelSource::LQDescriptor::Create(int) { return static_cast<Animatable*>(new (std::nothrow) CFuelSource(true)); }

CFuelSource::CFuelSource(bool liquid)
{
    (void)listed;
    // This creates pblock2, so it has to come before the liquid presets are written.
    descriptor.MakeAutoParamBlocks(this);
    if (liquid) {
        // Replaces the default of 10. It is set here and not in SetLiquidMode, so calling that on
        // an existing source leaves its discharge alone.
        pblock2->SetValue(discharge, 0, 50.0f);
        SetLiquidMode();
    }
}

// Takes the temperature from the default 2000 down to 1 and switches smoke and fuel off, then
// marks the source as liquid for BeginEditParams and BuildMesh.
void CFuelSource::SetLiquidMode()
{
    pblock2->SetValue(temperature, 0, 1.0f);
    pblock2->SetValue(usesm, 0, 0);
    pblock2->SetValue(usefl, 0, 0);
    pblock2->SetValue(liquidmode, 0, 1);
}

ClassDesc2* CFuelSource::GetDescriptor() { return &descriptor; }

// Only changes to the parameter block are stamped, with the scene's current time. Messages from
// other references are accepted and ignored.
RefResult CFuelSource::NotifyRefChanged(const Interval&, ReferenceTarget* target, int message)
{
    if (message == REFMSG_CHANGE && target == pblock2)
        if (Interface* core = GetCOREInterface())
            changeStamp = core->GetTime();
    return REF_SUCCEED;
}

// A liquid source shows a single rollout of its own in place of the base class's panel; a source
// without a block also goes to the base class.
void CFuelSource::BeginEditParams(Interface* ip, ULONG flags, Animatable* previous)
{
    if (!pblock2 || !pblock2->GetInt(P::liquidmode, 0)) {
        CBaseComponent::BeginEditParams(ip, flags, previous);
        return;
    }
    SetCommandPanelMap(CreateCPParamMap2(0, pblock2, ip, GetModuleHandleOfPlugin(), kLiquidRollout, L"Liquid source",
                                         0, nullptr, nullptr, ROLLUP_CAT_STANDARD));
}

// A mesh that has vertices is kept, so iconsize and liquidmode take effect only when it is empty.
void CFuelSource::BuildMesh(TimeValue)
{
    if (mesh.getNumVerts() > 0 || !pblock2)
        return;
    const float s = pblock2->GetFloat(P::iconsize, 0);
    if (pblock2->GetInt(P::liquidmode, 0)) {
        LoadIconMesh(mesh, kLiquidIconVertices, kLiquidIconFaces, 0.05f * s);
        return;
    }
    // A torch: two stacked drums with lips, narrowed at the top, with a
    // thin wick beside the axis.
    const IconRing rows[16] = {
        {0, 0.045f * s, 1}, {-0.01f * s, 0, 1}, {0, 0.45f * s, 2},  {0.01f * s, 0, 1},
        {0, 0.045f * s, 1}, {-0.01f * s, 0, 1}, {0, 0.45f * s, 2},  {0.01f * s, 0, 1},
        {0, 0.045f * s, 1}, {-0.01f * s, 0, 1}, {0, 0.45f * s, 2},  {0.01f * s, 0, 1},
        {0, 0.045f * s, 1}, {-0.02f * s, 0, 1}, {0, -0.0225f * s, 1}, {0, 0, 0},
    };
    Tab<Point3> vertices;
    Tab<Face> faces;
    const float top = BuildCircleIcon(rows, 16, vertices, faces, Point3(0.49f * s, 0, 0));
    // Noted before the wick is added, because its faces count their vertices from here.
    const int base = vertices.Count();
    for (float z : {top, top + 0.01f * s})
        for (int k = 0; k < 16; ++k) {
            // A copy of one of the first 16 vertices, shrunk to a tenth and moved aside: with s =
            // 1, x = 0.49 becomes 0.049 + 0.35 = 0.399. Being a copy, it stays valid when Append
            // moves the table.
            Point3 p = vertices[k] * 0.1f;
            p.x += 0.35f * s;
            p.z = z;
            vertices.Append(1, &p);
        }
    for (int k = 0; k < 16; ++k) {
        // Each side of the wick is a quad of two triangles, a-b-c and a-c-d. The remainder closes
        // the ring: for k = 15, b is base + 0, c is base + 16 and d is base + 31.
        const DWORD a = DWORD(base + k), b = DWORD(base + (k + 1) % 16), c = b + 16, d = a + 16;
        Face lower, upper;
        lower.v[0] = a, lower.v[1] = b, lower.v[2] = c;
        upper.v[0] = a, upper.v[1] = c, upper.v[2] = d;
        for (Face* f : {&lower, &upper}) {
            f->smGroup = 1;
            f->flags = EDGE_ALL;
            faces.Append(1, f);
        }
    }
    SetIconMesh(mesh, vertices, faces);
}

void CFuelSource::GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box)
{
    CBaseComponent::GetLocalBoundBox(t, node, view, box);
    // Only the top moves: a box reaching up to z = 2 is reported up to 3.
    box.pmax.z *= 1.5f;
}

// An empty entry is allowed. A node must be a real scene node with an object, not another source
// of this class and not already in the list; after that, its kind of object decides.
bool CFuelSource::Validator::Validate(PB2Value& value, ReferenceMaker* owner, ParamID id, int)
{
    INode* node = value.n;
    if (!node)
        return true;
    if (node->SuperClassID() != BASENODE_CLASS_ID)
        return false;
    Object* object = node->GetObjectRef();
    if (!object || object->ClassID() == CFuelSource::kClassID)
        return false;
    // With an owner of another class, list is null: duplicates go unchecked and a simulator is
    // refused.
    auto* source = dynamic_cast<CFuelSource*>(owner);
    IParamBlock2* list = source ? source->GetParamBlock(0) : nullptr;
    if (list)
        for (int i = 0; i < list->Count(id); ++i)
            if (list->GetINode(id, 0, i) == node)
                return false;
    // A simulator is accepted only while pick_kv is on, and this answer is final: the mesh and
    // particle tests below are not tried.
    if (object->ClassID() == kSimulatorClassID)
        return list && list->GetInt(pick_kv) != 0;
    // Anything else must be convertible to a triangle mesh or answer the particle interface.
    return object->CanConvertToType(triObjectClassID) || object->GetInterface(kParticleObjectInterface);
}
