#include "max/objects/Foam.h"

#include <new>
#include <string>

#include "foundation/Utf.h"
#include "max/framework/IconMeshes.h"
#include "max/framework/Messages.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/SceneEffect.h"
#include "max/framework/TextureSampler.h"
#include "max/objects/MeshTree.h"
#include "max/objects/PFExpander.h"
#include "max/objects/ParticleSystemValidator.h"
#include "max/objects/TextureParamRows.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"
#include "platform/win/dialogs/MessageBox.h"
#include "ui/framework/KindralProgressWnd.h"

namespace {

using texture_rows::Ranged;
using texture_rows::Row;
using P = Foam::Param;

Foam::Descriptor descriptor;
const bool listed = (ReplaceClassDescriptor(10, &descriptor), true);

constexpr char kCausticsProperties[2][32] = {"Glimra_Caustics_Generate", "Glimra_Caustics_Receive"};

ParamDef List(ParamID id, const wchar_t* name, int value, int items)
{
    ParamDef def = Row(id, name, TYPE_INT, PB2Value::Int(value));
    for (int i = 0; i < items; ++i)
        def.values.push_back(i);
    return def;
}

ParamDef Flag(ParamID id, const wchar_t* name, int value) { return Row(id, name, TYPE_BOOL, PB2Value::Int(value)); }

ParamDef Animated(ParamID id, const wchar_t* name, ParamType2 type, float value, float low, float high)
{
    return Ranged(Row(id, name, type, PB2Value::Float(value), P_ANIMATABLE), low, high);
}

ParamDef NodePick(ParamID id, const wchar_t* name, PBValidator* validator)
{
    ParamDef def = Row(id, name, TYPE_INODE, PB2Value());
    def.validator = validator;
    return def;
}

std::vector<ParamDef> Rows()
{
    ParamDef system = NodePick(P::system, L"system", &ParticleSystemValidator::instance);
    system.accessor = &CBaseComponent::nrc;
    ParamDef mode = List(P::mode, L"mode", 3, 5);
    mode.accessor = &CBaseComponent::nrc;
    return {
        system,
        Ranged(Row(P::bounces, L"bounces", TYPE_INT, PB2Value::Int(1)), 0, 100),
        Row(P::iconsize, L"iconsize", TYPE_FLOAT, PB2Value::Float(0.0f)),
        Row(P::color, L"color", TYPE_POINT3, PB2Value::Point(Point3(0.8f, 0.8f, 0.8f))),
        Ranged(Row(P::minw, L"minw", TYPE_FLOAT, PB2Value::Float(0.01f)), 0, 1),
        Ranged(Row(P::ri, L"ri", TYPE_FLOAT, PB2Value::Float(2.0f)), 0, 100),
        List(P::scattering, L"scattering", 2, 4),
        mode,
        Animated(P::difmul, L"difmul", TYPE_FLOAT, 1.0f, 0, 4),
        Animated(P::hlwidth, L"hlwidth", TYPE_FLOAT, 0.5f, 0, 1),
        Animated(P::pvar, L"pvar", TYPE_FLOAT, 5.0f, 0, 100),
        Animated(P::hlmult, L"hlmult", TYPE_FLOAT, 1.0f, 0, 1),
        Animated(P::szmul, L"szmul", TYPE_FLOAT, 1.0f, 0, 10000),
        Flag(P::optimize, L"optimize", 1),
        List(P::subgroup, L"subgroup", 0, 5),
        List(P::moblur, L"moblur", 0, 3),
        Flag(P::nolqshadows, L"nolqshadows", 0),
        Flag(P::fogenable, L"fogenable", 0),
        Animated(P::szlimit, L"szlimit", TYPE_WORLD, 1.0f, 0, 100000),
        Animated(P::fogres, L"fogres", TYPE_WORLD, 1.0f, 0, 100000),
        Flag(P::usereflmap, L"usereflmap", 0),
        Row(P::reflmap, L"reflmap", TYPE_TEXMAP, PB2Value()),
        Flag(P::szmul_pa, L"szmul_pa", 0),
        Flag(P::useenvmap, L"useenvmap", 0),
        Row(P::envmap, L"envmap", TYPE_TEXMAP, PB2Value()),
        Flag(P::usegizmo, L"usegizmo", 0),
        NodePick(P::gizmo, L"gizmo", &MeshTree::Validator::instance),
        Flag(P::useliquid, L"useliquid", 0),
        NodePick(P::liquid, L"liquid", nullptr),
        Animated(P::szvar, L"szvar", TYPE_FLOAT, 0.0f, -1, 10000),
        Animated(P::szdist, L"szdist", TYPE_FLOAT, 1.0f, 0, 1000000),
        Flag(P::invgizmo, L"invgizmo", 0),
        Flag(P::useglass, L"useglass", 0),
        NodePick(P::glass, L"glass", &MeshTree::Validator::instance),
        Animated(P::fogmult, L"fogmult", TYPE_FLOAT, 1.0f, 0, 10000),
        Animated(P::mbstep, L"mbstep", TYPE_WORLD, 1.0f, 0.00001f, 100000),
        Ranged(Row(P::mblimit, L"mblimit", TYPE_INT, PB2Value::Int(100)), 1, 1000000),
        Animated(P::velmult, L"velmult", TYPE_FLOAT, 1.0f, 0, 1000000),
        Flag(P::ignoresize, L"ignoresize", 0),
        Flag(P::lightcache, L"lightcache", 1),
        Flag(P::geommode, L"geommode", 0),
        Flag(P::lockcontent, L"lockcontent", 0),
    };
}

const ParamBlockDesc2 block(4660, L"foam desc", 0, &descriptor, P_AUTO_CONSTRUCT, Foam::kBlockRef, {}, Rows());

}  // namespace

Foam::Descriptor::Descriptor()
    : ComponentDescriptor(Identity{true, L"KVQFoam", L"KVQFoam", GEOMOBJECT_CLASS_ID, Foam::kClassID}, nullptr)
{
}

void* Foam::Descriptor::Create(int) { return static_cast<Animatable*>(new (std::nothrow) Foam); }

Foam::Foam()
{
    (void)listed;
    FindSceneEffect(true);
    descriptor.MakeAutoParamBlocks(this);
}

Foam::~Foam()
{
    // The pool's workers read this object: they end before its members go.
    EndJobs();
}

ClassDesc2* Foam::GetDescriptor() { return &descriptor; }

int Foam::IsRenderable() { return pblock2 && pblock2->GetInt(P::geommode, 0) ? 1 : 0; }

void Foam::BuildMesh(TimeValue)
{
    if (mesh.getNumVerts() > 0)
        return;
    const float s = pblock2->GetFloat(P::iconsize, 0);
    const struct {
        Point3 radius;
        Point3 axis;
        float turn;
    } strips[] = {{Point3(s / 2, 0, 0), Point3(0, 0, 1), 1.0f},
                  {Point3(0, s / 2, 0), Point3(-1, 0, 0), 0.5f},
                  {Point3(s / 2, 0, 0), Point3(0, 1, 0), 0.5f}};
    Tab<Point3> vertices;
    Tab<Face> faces;
    for (const auto& strip : strips) {
        Point3 axis = strip.axis;
        AddIconRing(Point3(0, 0, 0), strip.radius, axis, 0.1f, strip.turn, vertices, faces);
    }
    SetIconMesh(mesh, vertices, faces);
}

ReferenceTarget* Foam::GetReference(int i)
{
    switch (i) {
    case kBlockRef:
        return pblock2;
    case kGizmoRef:
        return gizmoTree_;
    case kGlassRef:
        return glassTree_;
    default:
        return nullptr;
    }
}

void Foam::SetReference(int i, ReferenceTarget* target)
{
    switch (i) {
    case kBlockRef:
        pblock2 = static_cast<IParamBlock2*>(target);
        break;
    case kGizmoRef:
        gizmoTree_ = dynamic_cast<MeshTree*>(target);
        break;
    case kGlassRef:
        glassTree_ = dynamic_cast<MeshTree*>(target);
        break;
    default:
        break;
    }
}

void Foam::RefAdded(ReferenceMaker* maker)
{
    auto* holder = dynamic_cast<INode*>(maker);
    if (!holder)
        return;
    for (const char* key : kCausticsProperties) {
        bool value = false;
        if (!holder->GetUserPropBool(key, value))
            holder->SetUserPropBool(key, false);
    }
}

void Foam::OnParamSet(ParamID id, IParamBlock2* pb, PB2Value& value, int tabIndex, TimeValue t)
{
    if (id != P::system || !pb)
        return;
    PFExpander::mode0.Set(value, this, id, tabIndex, t);
    if (theHold.RestoreOrRedoing() || !value.n)
        return;
    int handle = 0;
    if (!value.n->GetUserPropInt("kvq_system_id", handle))
        return;
    if (pb->GetInt(P::useliquid, t) || pb->GetINode(P::liquid, t))
        return;
    INode* simulator = GetCOREInterface()->GetINodeByHandle(ULONG(handle));
    Object* object = simulator ? simulator->GetObjectRef() : nullptr;
    if (!object || !dynamic_cast<ISimulatorNode*>(object))
        return;
    // A batch render answers no question: quiet mode counts as No.
    if (ShowMessage(nullptr, "Do you want to use this simulator as liquid?", MB_YESNO) != IDYES)
        return;
    pb->SetValue(P::useliquid, t, 1);
    pb->SetValue(P::liquid, t, simulator);
}

void Foam::AttachMeshTrees()
{
    const struct {
        ParamID use, pick;
        int reference;
    } meshes[] = {{P::usegizmo, P::gizmo, kGizmoRef}, {P::useglass, P::glass, kGlassRef}};
    for (const auto& m : meshes) {
        if (!pblock2->GetInt(m.use, 0))
            continue;
        INode* picked = pblock2->GetINode(m.pick, 0);
        ReplaceReference(m.reference, picked ? MeshTree::GetForNode(picked, true) : nullptr);
    }
}

void Foam::DetachMeshTrees()
{
    // The trees may go with the references: the shader keeps none of them.
    gizmo = nullptr;
    settings.glass = nullptr;
    ReplaceReference(kGizmoRef, nullptr);
    ReplaceReference(kGlassRef, nullptr);
}

int Foam::ReportProgress(int done, int total)
{
    KindralProgressWnd* window = ExistingProgressWnd();
    if (!window)
        return 0;
    window->SetTotal(total);
    window->SetProgress(done);
    window->Update();
    return window->GetAbort();
}

GlimraUtils::AColor Foam::SampleTexture(int slot, const GlimraUtils::Vector& a, const GlimraUtils::Vector& b) const
{
    Texmap* map = slot >= 0 && slot < kTextureSlots ? frame_.textures[slot] : nullptr;
    if (!map)
        return GlimraUtils::AColor(0, 0, 0, 1);
    TextureSampler sampler;
    sampler.SetPoint(Point3(a.x, a.y, a.z), Point3(b.x, b.y, b.z), frame_.time);
    const AColor c = map->EvalColor(sampler);
    return GlimraUtils::AColor(c.r, c.g, c.b, 1);
}

bool Foam::HasMap(int slot) const { return slot >= 0 && slot < kTextureSlots && frame_.textures[slot]; }

void* Foam::GetOwner(int which) { return which ? static_cast<void*>(this) : static_cast<void*>(node); }

void Foam::SpinLock(std::atomic<uint32_t>* word) { foam::SpinLockable::YieldingSpinLock(word); }

std::string Foam::NodeName() const { return node ? WideToUtf8(node->GetName()) : std::string(); }
