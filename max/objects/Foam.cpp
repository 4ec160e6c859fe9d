/*
 * Connects the foam object to the host: its parameter table, class descriptor, viewport icon,
 * references, reactions to edits, and the small callbacks the shader makes while rendering. Static
 * initialisation runs top down, so the descriptor exists before it is registered and before the
 * parameter block is built on it from Rows(). A new Foam then has that descriptor make its block,
 * which the other methods read as pblock2. AttachMeshTrees and DetachMeshTrees bracket a render
 * and go through the reference slots, so GetReference and SetReference must agree on the indices.
 * The texture callbacks depend on frame_ having been filled for the current frame.
 */
#include "max/objects/Foam.h"

#include <new>
#include <string>

#include "foundation/Utf.h"
#include "max/framework/IconMeshes.h"
#include "max/framework/Messages.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/SceneEffect.h"
#include "max/framework/TextureSampler.h"
#include "max/objects/FluidTool.h"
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

// Must stay above listed and block: statics of one source file are constructed in order of
// definition, and both use this object while they are initialised.
Foam::Descriptor descriptor;
// The comma expression turns the registration call into an initialiser, so it runs at load time;
// the value is true whatever the call does. The constructor mentions the constant just to count as
// a use.
const bool listed = (ReplaceClassDescriptor(10, &descriptor), true);

// User property keys that RefAdded puts on nodes. Each row has 32 chars including the terminator;
// the longer key takes 25 of them.
constexpr char kCausticsProperties[2][32] = {"Glimra_Caustics_Generate", "Glimra_Caustics_Receive"};

// String resources: the rollouts' titles, then the track names.
enum StringId : int {
    // Unnumbered entries count on from the one before, so the titles are 1 to 4 and the track
    // names 10 to 21. An entry inserted in the middle shifts those after it; kStrings follows
    // because it is keyed by name.
    kGeneralTitle = 1, kShellTitle, kFogTitle, kPointTitle,
    kDiffuseMultiplier = 10, kHighlightsWidth, kPressureVariation, kHighlightsMultiplier, kSizeMultiplier,
    kSizeLimit, kFogResolution, kSizeVariation, kSizeDistribution, kFogMultiplier, kMotionBlurStep,
    kVelocityMultiplier,
};
// The text behind each StringId, searched by GetRsrcString. An id added to the enum without a row
// here yields null instead of a name.
const struct {
    int id;
    const wchar_t* text;
} kStrings[] = {
    {kGeneralTitle, L"General"},
    {kShellTitle, L"Cellular/Bubbles/Splash"},
    {kFogTitle, L"Fog"},
    {kPointTitle, L"Point"},
    {kDiffuseMultiplier, L"Diffuse multiplier"},
    {kHighlightsWidth, L"Highlights width"},
    {kPressureVariation, L"Pressure variation"},
    {kHighlightsMultiplier, L"Highlights multiplier"},
    {kSizeMultiplier, L"Size multiplier"},
    {kSizeLimit, L"Fog threashold"},
    {kFogResolution, L"Fog resolution"},
    {kSizeVariation, L"Size variation"},
    {kSizeDistribution, L"Size distribution"},
    {kFogMultiplier, L"Fog multiplier"},
    {kMotionBlurStep, L"Motion blur step"},
    {kVelocityMultiplier, L"Velocity multiplier"},
};

constexpr int kGeneral = Foam::kGeneralRollout, kShell = Foam::kShellRollout, kFog = Foam::kFogRollout,
              kPoint = Foam::kPointRollout;

// The control of rollout map that shows a row, with its text.
ParamDef Shown(ParamDef def, int map, ControlType type, int control, const wchar_t* text)
{
    // The map id is the rollout's dialog id, the same number the block's map list uses, so a row
    // lands in the rollout whose constant is passed here.
    def.ui.mapId = map;
    def.ui.type = type;
    def.ui.controlIds = {control};
    def.ui.text = text;
    return def;
}

// A spinner edits whole numbers, numbers or lengths after the row's type.
ParamDef Spinner(ParamDef def, int map, int control, const wchar_t* text)
{
    // The definition is moved out and assigned back before its type is read below; Shown leaves
    // the type alone, so the edit type still follows the row.
    def = Shown(std::move(def), map, ControlType::Spinner, control, text);
    // For example "bounces" (TYPE_INT) edits as an integer, "szlimit" (TYPE_WORLD) in the scene's
    // units, and "ri" (TYPE_FLOAT) as a plain float.
    def.ui.editType = def.type == TYPE_INT ? EDITTYPE_INT : def.type == TYPE_WORLD ? EDITTYPE_UNIVERSE : EDITTYPE_FLOAT;
    return def;
}

// Stored as an integer, 0 or 1, which is why readers use GetInt on these parameters.
ParamDef CheckBox(ParamID id, const wchar_t* name, int value, int map, int control, const wchar_t* text)
{
    return Shown(Row(id, name, TYPE_BOOL, PB2Value::Int(value)), map, ControlType::CheckBox, control, text);
}

// A list storing each item's index.
ParamDef List(ParamID id, const wchar_t* name, int value, int control, const wchar_t* text,
              std::vector<std::wstring> items)
{
    ParamDef def =
        Shown(Row(id, name, TYPE_INT, PB2Value::Int(value)), kGeneral, ControlType::IntListBox, control, text);
    // Item i stores the value i, so "mode" with five items stores 0 to 4 and its default 3 selects
    // "Point". Reordering the items would change what existing scenes mean by their stored
    // numbers.
    for (int i = 0; i < int(items.size()); ++i)
        def.values.push_back(i);
    // Moved only after the loop, which still needs the number of items.
    def.ui.itemTexts = std::move(items);
    return def;
}

// A ranged float row that can carry keys. The track id is looked up through GetRsrcString, so it
// needs an entry in kStrings. It sets up no control; callers wrap the result in Spinner.
ParamDef Animated(ParamID id, const wchar_t* name, ParamType2 type, float value, float low, float high, int track)
{
    ParamDef def = Ranged(Row(id, name, type, PB2Value::Float(value), P_ANIMATABLE), low, high);
    def.localNameId = track;
    return def;
}

// The default is an empty value, so no node is picked at first. The validator is kept as a
// pointer, not copied, so it has to outlive the table; the callers pass static instances.
ParamDef NodePick(ParamID id, const wchar_t* name, PBValidator* validator, int map, int control, const wchar_t* text)
{
    ParamDef def = Shown(Row(id, name, TYPE_INODE, PB2Value()), map, ControlType::PickNodeButton, control, text);
    def.validator = validator;
    return def;
}

// Both map buttons sit in the shell rollout and have no text; the check box of the row before each
// one carries the label.
ParamDef MapButton(ParamID id, const wchar_t* name, int control)
{
    return Shown(Row(id, name, TYPE_TEXMAP, PB2Value()), kShell, ControlType::TexmapButton, control, L"");
}

// Builds the whole table once, during static initialisation. "iconsize", "fogenable" and
// "lockcontent" are plain rows without a control, so they change by script or code, not from a
// rollout.
std::vector<ParamDef> Rows()
{
    // "system" and "mode" are built apart from the list because they need an accessor as well;
    // they are the two ids OnParamSet acts on.
    ParamDef system =
        NodePick(P::system, L"system", &ParticleSystemValidator::instance, kGeneral, 1100, L"Particle system");
    system.accessor = &CBaseComponent::nrc;
    ParamDef mode = List(P::mode, L"mode", 3, 1104, L"Mode", {L"Bubbles", L"Cellular", L"Splashes", L"Point", L"Fog"});
    mode.accessor = &CBaseComponent::nrc;
    ParamDef scattering = List(P::scattering, L"scattering", 2, 1103, L"Scattering",
                               {L"Enabled", L"Disabled", L"Analytic", L"Analytic+shadows"});
    scattering.enables = {P::difmul};
    return {
        system,
        Spinner(Ranged(Row(P::bounces, L"bounces", TYPE_INT, PB2Value::Int(1)), 0, 100), kShell, 1130, L"Bounces"),
        Row(P::iconsize, L"iconsize", TYPE_FLOAT, PB2Value::Float(0.0f)),
        Shown(Row(P::color, L"color", TYPE_POINT3, PB2Value::Point(Point3(0.8f, 0.8f, 0.8f))), kGeneral,
              ControlType::ColorSwatch, 1101, L"Color"),
        Spinner(Ranged(Row(P::minw, L"minw", TYPE_FLOAT, PB2Value::Float(0.01f)), 0, 1), kShell, 1131,
                L"Reflection cut off"),
        Spinner(Ranged(Row(P::ri, L"ri", TYPE_FLOAT, PB2Value::Float(2.0f)), 0, 100), kGeneral, 1102,
                L"Refractive index"),
        scattering,
        mode,
        Spinner(Animated(P::difmul, L"difmul", TYPE_FLOAT, 1.0f, 0, 4, kDiffuseMultiplier), kGeneral, 1105,
                L"Diffuse multiplier"),
        Spinner(Animated(P::hlwidth, L"hlwidth", TYPE_FLOAT, 0.5f, 0, 1, kHighlightsWidth), kShell, 1132,
                L"Highlights width"),
        Spinner(Animated(P::pvar, L"pvar", TYPE_FLOAT, 5.0f, 0, 100, kPressureVariation), kShell, 1133,
                L"Pressure variation"),
        Spinner(Animated(P::hlmult, L"hlmult", TYPE_FLOAT, 1.0f, 0, 1, kHighlightsMultiplier), kShell, 1134,
                L"Highlights multiplier"),
        Spinner(Animated(P::szmul, L"szmul", TYPE_FLOAT, 1.0f, 0, 10000, kSizeMultiplier), kGeneral, 1106,
                L"Size multiplier"),
        CheckBox(P::optimize, L"optimize", 1, kShell, 1135, L"Optimize bad systems"),
        List(P::subgroup, L"subgroup", 0, 1108, L"Subgroup",
             {L"All", L"Under water", L"Above water", L"Above the size limit", L"Below the size limit"}),
        List(P::moblur, L"moblur", 0, 1109, L"Motion blur", {L"By Glimra", L"Force on", L"Force off"}),
        CheckBox(P::nolqshadows, L"nolqshadows", 0, kGeneral, 1110, L"Disable liquid shadows"),
        Row(P::fogenable, L"fogenable", TYPE_BOOL, PB2Value::Int(0)),
        Spinner(Animated(P::szlimit, L"szlimit", TYPE_WORLD, 1.0f, 0, 100000, kSizeLimit), kGeneral, 1111,
                L"Size limit"),
        Spinner(Animated(P::fogres, L"fogres", TYPE_WORLD, 1.0f, 0, 100000, kFogResolution), kFog, 1150,
                L"Fog resolution"),
        CheckBox(P::usereflmap, L"usereflmap", 0, kShell, 1136, L"Reflection coloring"),
        MapButton(P::reflmap, L"reflmap", 1137),
        CheckBox(P::szmul_pa, L"szmul_pa", 0, kGeneral, 1107, L"PA"),
        CheckBox(P::useenvmap, L"useenvmap", 0, kShell, 1138, L"Environment"),
        MapButton(P::envmap, L"envmap", 1139),
        CheckBox(P::usegizmo, L"usegizmo", 0, kGeneral, 1112, L"Gizmo"),
        NodePick(P::gizmo, L"gizmo", &MeshTree::Validator::instance, kGeneral, 1113, L""),
        CheckBox(P::useliquid, L"useliquid", 0, kGeneral, 1114, L"Liquid "),
        NodePick(P::liquid, L"liquid", &fluidtool::SimulatorPick::instance, kGeneral, 1115, L""),
        Spinner(Animated(P::szvar, L"szvar", TYPE_FLOAT, 0.0f, -1, 10000, kSizeVariation), kGeneral, 1116,
                L"Size variation"),
        Spinner(Animated(P::szdist, L"szdist", TYPE_FLOAT, 1.0f, 0, 1000000, kSizeDistribution), kGeneral, 1117,
                L"Size distribution"),
        CheckBox(P::invgizmo, L"invgizmo", 0, kGeneral, 1118, L"Invert gizmo"),
        CheckBox(P::useglass, L"useglass", 0, kShell, 1140, L"Glass"),
        NodePick(P::glass, L"glass", &MeshTree::Validator::instance, kShell, 1141, L""),
        Spinner(Animated(P::fogmult, L"fogmult", TYPE_FLOAT, 1.0f, 0, 10000, kFogMultiplier), kFog, 1151,
                L"Fog multiplier"),
        Spinner(Animated(P::mbstep, L"mbstep", TYPE_WORLD, 1.0f, 0.00001f, 100000, kMotionBlurStep), kPoint, 1160,
                L"Motion blur step"),
        Spinner(Ranged(Row(P::mblimit, L"mblimit", TYPE_INT, PB2Value::Int(100)), 1, 1000000), kPoint, 1161,
                L"Motion blur limit"),
        Spinner(Animated(P::velmult, L"velmult", TYPE_FLOAT, 1.0f, 0, 1000000, kVelocityMultiplier), kGeneral, 1119,
                L"Velocity multiplier"),
        CheckBox(P::ignoresize, L"ignoresize", 0, kPoint, 1162, L"Ignore particle size"),
        CheckBox(P::lightcache, L"lightcache", 1, kGeneral, 1120, L"Light cache"),
        CheckBox(P::geommode, L"geommode", 0, kGeneral, 1121, L"Geometry mode (Glimra only)"),
        Row(P::lockcontent, L"lockcontent", TYPE_BOOL, PB2Value::Int(0)),
    };
}

// Map ids are the dialog ids; the object makes its rollouts itself.
const ParamBlockDesc2 block(4660, L"foam desc", 0, &descriptor, P_AUTO_CONSTRUCT | P_MULTIMAP, Foam::kBlockRef,
                            {{kGeneral, kGeneral, kGeneralTitle},
                             {kShell, kShell, kShellTitle},
                             {kFog, kFog, kFogTitle},
                             {kPoint, kPoint, kPointTitle}},
                            Rows());

}  // namespace

// Passes no factory function to the base, since Create is overridden below.
Foam::Descriptor::Descriptor()
    : ComponentDescriptor(Identity{true, L"KVQFoam", L"KVQFoam", GEOMOBJECT_CLASS_ID, Foam::kClassID}, nullptr)
{
}

// The result travels as void*, so it is first converted to Animatable*, the type the host casts it
// back to; with several bases the two addresses may differ. A failed allocation gives null.
void* Foam::Descriptor::Create(int) { return static_cast<Animatable*>(new (std::nothrow) Foam); }

const wchar_t* Foam::Descriptor::GetRsrcString(intptr_t id)
{
    // A linear search is enough for so few rows. Ids that are not in the table fall through to
    // null.
    for (const auto& row : kStrings)
        if (row.id == id)
            return row.text;
    return nullptr;
}

// The render instance gets a reference to a Foam still under construction, which works because its
// constructor only stores it.
Foam::Foam() : glimraInst_(std::make_unique<GlimraInst>(*this))
{
    (void)listed;
    FindSceneEffect(true);
    // Comes last, when the members are already initialised: making the block hands it to this
    // object through the reference slots.
    descriptor.MakeAutoParamBlocks(this);
}

// Waiting in the MTJobs destructor would be too late, as base destructors run after this class's
// members are destroyed.
Foam::~Foam()
{
    // The pool's workers read this object: they end before its members go.
    EndJobs();
}

ClassDesc2* Foam::GetDescriptor() { return &descriptor; }

void* Foam::GetInterface(ULONG id)
{
    // The cast has to name the base before the pointer becomes void*: GlimraRenderObject is not
    // the first base, so a bare this could be the wrong address for the renderer.
    if (id == GlimraUtils::kGlimraRenderObjectInterface)
        return static_cast<GlimraUtils::GlimraRenderObject*>(this);
    return CBaseComponent::GetInterface(id);
}

// Without a block the answer is 0, so the query is valid even when the reference is empty.
int Foam::IsRenderable() { return pblock2 && pblock2->GetInt(P::geommode, 0) ? 1 : 0; }

void Foam::BuildMesh(TimeValue)
{
    // The icon is built once and kept. A changed "iconsize" shows only after the mesh has been
    // emptied elsewhere.
    if (mesh.getNumVerts() > 0)
        return;
    // Half of this size is the radius: an "iconsize" of 10 gives rings of radius 5. The first is a
    // full circle around z, the other two are half turns around x and y that form the arches of
    // the dome.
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
    // A target of another class, or null, leaves a tree pointer null through the dynamic_cast. The
    // block is cast unchecked, so slot 0 must receive nothing but a parameter block.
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
    // Other makers, such as parameter blocks or the scene's effect, hold references too; only
    // nodes have user properties.
    auto* holder = dynamic_cast<INode*>(maker);
    if (!holder)
        return;
    for (const char* key : kCausticsProperties) {
        bool value = false;
        // Writes only a missing key, so a value the user has set survives when the object is
        // referenced again.
        if (!holder->GetUserPropBool(key, value))
            holder->SetUserPropBool(key, false);
    }
}

void Foam::OnParamSet(ParamID id, IParamBlock2* pb, PB2Value& value, int tabIndex, TimeValue t)
{
    // The value is not stored yet: the rollout follows the one set.
    if (id == P::mode)
        UpdateModeRollout(value.i);
    if (id != P::system || !pb)
        return;
    // Stands before the undo test, so undo, redo and clearing the node reach it too; only the
    // offer of a liquid below is skipped for them.
    PFExpander::mode0.Set(value, this, id, tabIndex, t);
    // Undo and redo restore the liquid parameters by themselves; asking here would interrupt them
    // and add edits of its own.
    if (theHold.RestoreOrRedoing() || !value.n)
        return;
    int handle = 0;
    if (!value.n->GetUserPropInt("kvq_system_id", handle))
        return;
    // Either one being set counts as a choice already made: a liquid picked but switched off is
    // not replaced, nor is the question asked.
    if (pb->GetInt(P::useliquid, t) || pb->GetINode(P::liquid, t))
        return;
    // The property holds a plain number, not a reference, so the node may have been deleted since;
    // the lookup then gives null and no question is asked.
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
        // A switched-off mesh leaves its slot as it is. A switched-on one without a pick clears
        // it, so no tree of an earlier pick remains.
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
    // Both shader pointers are cleared before the references go, since replacing a reference may
    // delete a tree that nothing else holds.
    settings.glass = nullptr;
    // Both slots are emptied whatever the check boxes say, so switching one off during the render
    // leaves no tree attached.
    ReplaceReference(kGizmoRef, nullptr);
    ReplaceReference(kGlassRef, nullptr);
}

int Foam::ReportProgress(int done, int total)
{
    KindralProgressWnd* window = ExistingProgressWnd();
    // Without a window there is no one to cancel, so 0 tells the caller to go on.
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
    // A sampler per call, on the stack: render threads call this at once and must share nothing
    // they write to.
    TextureSampler sampler;
    sampler.SetPoint(Point3(a.x, a.y, a.z), Point3(b.x, b.y, b.z), frame_.time);
    const AColor c = map->EvalColor(sampler);
    // The map's own alpha is dropped, so a transparent texel still counts as opaque.
    return GlimraUtils::AColor(c.r, c.g, c.b, 1);
}

// Applies the same range test as SampleTexture: slots -1 and 10 have no map instead of reading
// past the array.
bool Foam::HasMap(int slot) const { return slot >= 0 && slot < kTextureSlots && frame_.textures[slot]; }

// The caller gets a void* and must cast it back to exactly Foam* or INode* according to which;
// casting to a base of Foam could give a wrong address. The node may be null.
void* Foam::GetOwner(int which) { return which ? static_cast<void*>(this) : static_cast<void*>(node); }

void Foam::SpinLock(std::atomic<uint32_t>* word) { foam::SpinLockable::YieldingSpinLock(word); }

// Gives an empty string while no node is set.
std::string Foam::NodeName() const { return node ? WideToUtf8(node->GetName()) : std::string(); }
