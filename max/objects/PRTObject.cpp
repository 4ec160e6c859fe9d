/*
 * Hands the host the particles of one numbered file at a time, and draws an icon and a preview of
 * them. A display or bounding box query runs LoadForPreview, whose UpdateParticles call stores the
 * node transform, "usetm" and the velocity multiplier, then loads the frame's file if its name has
 * changed. The particle getters work from that stored state, so they answer for the last update
 * and ignore the time they are given. The preview's box is measured once per load in file
 * coordinates, and the two box queries share it between them according to "usetm".
 */
#include "max/objects/PRTObject.h"

#include <cmath>
#include <cwchar>
#include <new>
#include <string>

#include "foundation/Utf.h"
#include "max/framework/FormatThousands.h"
#include "max/framework/IconMeshes.h"
#include "max/framework/RangedParam.h"
#include "max/objects/PRTFrameName.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr float kDefaultSize = 0.01f;
constexpr uint32_t kSelectedColour = 0xFFFFFF;
constexpr float kPi = 3.14159265358979f;

ParamDef Def(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, ParamUIDesc ui = {})
{
    ParamDef def{id, name, type, std::move(value)};
    def.ui = std::move(ui);
    return def;
}

PRTObject::Descriptor descriptor;
// The comma expression makes the registration part of this file's static initialization. It must
// stay below the descriptor, since objects in one file are initialized in the order they are
// written.
const bool listed = (ReplaceClassDescriptor(12, &descriptor), true);

std::vector<ParamDef> Rows()
{
    ParamDef file = Def(PRTObject::filesrc, L"filesrc", TYPE_FILENAME, PB2Value(),
                        {-1, ControlType::FileOpenButton, 0, {PRTObject::kFileButton}, L""});
    file.ui.fileFilter = L"Krakatoa(*.prt)|*.prt|All|*.*|";
    file.declaresDefault = false;
    file.accessor = &CBaseComponent::nrc;
    ParamDef multiplier = Ranged(Def(PRTObject::velmult, L"velmult", TYPE_FLOAT, PB2Value::Float(1.0f),
                                     {-1, ControlType::Spinner, EDITTYPE_FLOAT, {1210, 1211}, L"Velocity mult."}),
                                 0.0f, 1e7f);
    multiplier.flags = P_ANIMATABLE;
    multiplier.localNameId = 274;
    return {
        file,
        Def(PRTObject::usetm, L"usetm", TYPE_BOOL, PB2Value::Int(1),
            {-1, ControlType::CheckBox, 0, {1080}, L"Local space particles"}),
        Ranged(Def(PRTObject::prvlimit, L"prvlimit", TYPE_INT, PB2Value::Int(100),
                   {-1, ControlType::Spinner, EDITTYPE_INT, {1208, 1209}, L"Preview limit (K)"}),
               0.0f, 2e6f),
        Def(PRTObject::iconsize, L"iconsize", TYPE_FLOAT, PB2Value::Float(0.0f)),
        multiplier,
    };
}

const ParamBlockDesc2 block(4660, L"prtobj desc", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, {{0, 146}}, Rows());

}  // namespace

PRTObject::Descriptor::Descriptor()
    : ComponentDescriptor(Identity{true, L"PRTObject", L"PRTObject", HELPER_CLASS_ID, PRTObject::kClassID}, nullptr)
{
}

void* PRTObject::Descriptor::Create(int)
{
    // A void pointer carries no type, so the address must already be that of the Animatable base.
    // When memory runs out the result is null instead of an exception.
    return static_cast<Animatable*>(new (std::nothrow) PRTObject);
}

PRTObject::PRTObject() : system_(std::make_unique<PRTSystem>(*this))
{
    (void)listed;
    descriptor.MakeAutoParamBlocks(this);
}

PRTObject::~PRTObject() = default;

ClassDesc2* PRTObject::GetDescriptor()
{
    return &descriptor;
}

void* PRTObject::GetInterface(ULONG id)
{
    // PRTSystem has several bases at different addresses, so the cast to the requested one has to
    // happen before the pointer becomes void. The object keeps ownership of what it returns.
    if (id == I_PARTICLEOBJ)
        return static_cast<ParticleObject*>(system_.get());
    return CBaseComponent::GetInterface(id);
}

void* PRTObject::GetInterface(const Interface_ID& id)
{
    if (id == PARTICLEOBJECTEXT_INTERFACE)
        return static_cast<IParticleObjectExt*>(system_.get());
    return CBaseComponent::GetInterface(id);
}

float PRTObject::PreviewFraction() const
{
    if (system_->particleCount <= 0)
        return 0.0f;
    // The limit counts thousands: 100 with 400,000 particles loaded gives 0.25. The result is not
    // capped here, so 50,000 particles give 2.0.
    return float(pblock2->GetInt(prvlimit, 0)) * 1000.0f / float(system_->particleCount);
}

bool PRTObject::HoldsParticles() const
{
    return system_->data != nullptr && system_->particleCount > 0;
}

bool PRTObject::LoadForPreview(INode* node, TimeValue t)
{
    if (!pblock2 || pblock2->GetInt(prvlimit, 0) == 0)
        return false;
    system_->UpdateParticles(node, t);
    // True says only that the preview is on. The file may be absent or empty, which is why callers
    // also ask HoldsParticles.
    return true;
}

int PRTObject::Display(TimeValue t, INode* node, ViewExp* view, int flags)
{
    const bool preview = LoadForPreview(node, t);
    // The base class draws before the early return below, so the icon appears even with the
    // preview off or nothing loaded.
    CBaseComponent::Display(t, node, view, flags);
    GraphicsWindow* window = view ? view->getGW() : nullptr;
    if (!preview || !window || !HoldsParticles())
        return 0;
    // Positions come in world space, so the window draws them untransformed.
    const uint32_t limits = window->getRndLimits();
    window->setRndLimits(limits | GW_VERT_COLORS);  // the points carry their colour
    window->setTransform(Matrix3());
    const uint32_t colour = node && node->Selected() ? kSelectedColour : (node ? node->GetWireColor() : 0);
    DrawParticles(colour, PreviewFraction(), window, nullptr);
    // The vertex colour flag was for the points alone; putting the saved limits back keeps it from
    // leaking into whatever is drawn next.
    window->setRndLimits(limits);
    return 0;
}

void PRTObject::GrowOverParticles(Box3& box) const
{
    // The corners of an empty box are not real points, and adding them would blow up the caller's
    // box.
    if (particleBox_.IsEmpty())
        return;
    box += particleBox_.pmin;
    box += particleBox_.pmax;
}

void PRTObject::GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box)
{
    if (!LoadForPreview(node, t))
        particleBox_.Init();
    CBaseComponent::GetLocalBoundBox(t, node, view, box);
    // The stored box is in file coordinates. These are the node's local ones only when "usetm" is
    // on; when it is off they are world coordinates, and GetWorldBoundBox adds the box instead.
    if (HoldsParticles() && pblock2->GetInt(usetm, 0))
        GrowOverParticles(box);
}

// The component's world box is the local one through the node, so local
// space particles are inside it already.
void PRTObject::GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box)
{
    LoadForPreview(node, t);
    CBaseComponent::GetWorldBoundBox(t, node, view, box);
    if (HoldsParticles() && !pblock2->GetInt(usetm, 0))
        GrowOverParticles(box);
}

// A fan of twelve 30-degree triangles from the apex, alternately on the
// base plane and raised to the icon size.
void PRTObject::BuildMesh(TimeValue)
{
    const float size = pblock2->GetFloat(iconsize, 0);
    // The stored size starts at -1, so the first call builds even for an icon size of 0; later
    // calls rebuild only after a change.
    if (size == builtIconSize_)
        return;
    builtIconSize_ = size;
    const float r = size * 0.5f;
    Tab<Point3> vertices;
    Tab<Face> faces;
    const Point3 apex(0, 0, 0.5f);
    vertices.Append(1, &apex);
    for (int k = 0; k < 12; ++k) {
        // Index of the first of this triangle's two outer vertices, the apex being 0. For k = 3 it
        // is 7, and the face is 0, 8, 7.
        const auto c = DWORD(vertices.Count());
        const float z = k % 2 == 0 ? 0.0f : 2 * r;
        for (int j = 0; j < 2; ++j) {
            // Each step is 30 degrees, so k = 3 spans 90 to 120. Sine goes to x and cosine to y,
            // which runs clockwise seen from above; the face lists its outer vertices in reverse
            // to point upwards.
            const float a = 2.0f * float(k + j) * kPi / 12.0f;
            const Point3 p(r * std::sin(a), r * std::cos(a), z);
            vertices.Append(1, &p);
        }
        Face face;
        face.setVerts(0, c + 1, c);
        face.flags = EDGE_ALL;
        faces.Append(1, &face);
    }
    SetIconMesh(mesh, vertices, faces);
}

void PRTObject::OnDialogMessage(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
        SetWindowTextW(GetDlgItem(window, kFileButton), pblock2->GetStr(filesrc, 0).c_str());
}

void PRTObject::OnParamSet(ParamID id, IParamBlock2*, PB2Value& value, int, TimeValue)
{
    IParamMap2* map = CommandPanelMap();
    // There is no map while the rollout is closed; OnDialogMessage fills in the caption when it
    // opens.
    if (id != filesrc || !map)
        return;
    HWND button = GetDlgItem(map->GetHWnd(), kFileButton);
    SetWindowTextW(button, value.s.c_str());
    InvalidateRect(button, nullptr, 1);
}

bool PRTObject::PRTSystem::UpdateParticles(INode* node, TimeValue t)
{
    IParamBlock2* block = owner_.pblock2;
    if (!block)
        return false;
    // The transform, "usetm" and multiplier are stored before the test for an empty name, so
    // particles that stay loaded still follow the node.
    nodeTransform_ = node ? node->GetObjectTM(t) : Matrix3();
    useNodeTransform_ = block->GetInt(usetm, 0);
    // Read at 0: an animated multiplier has no effect.
    velocityMultiplier_ = block->GetFloat(velmult, 0);
    const std::wstring picked = block->GetStr(filesrc, 0);
    if (picked.empty())
        return false;
    // Integer division drops the remainder towards zero: at 160 ticks per frame, 800 gives frame
    // 5, and times from -159 to 159 give frame 0.
    const int frame = t / Interface::GetTicksPerFrame();
    const std::string name = PRTFrameName(WideToUtf8(picked), frame);
    const bool changed = !(currentFileName_ == name.c_str());
    if (changed)
        LoadFile(name);
    // Runs even when nothing was loaded, because the rollout may have opened since the last load.
    ShowCount();
    return changed;
}

void PRTObject::PRTSystem::LoadFile(const std::string& name)
{
    // The first call, without a buffer, only measures. The second passes one more than the size,
    // the extra place being the string's own terminator.
    std::u16string widePath(size_t(Utf8ToUtf16(name.c_str(), nullptr, 0)), u'\0');
    Utf8ToUtf16(name.c_str(), widePath.data(), int(widePath.size()) + 1);
    Load(widePath.c_str());
    currentFileName_ = name.c_str();
    owner_.particleBox_.Init();
    if (owner_.HoldsParticles()) {
        // The box in the file's coordinates, whatever the node.
        const Matrix3 kept = nodeTransform_;
        // ParticlePosition applies this member when "usetm" is on, so the identity makes both
        // settings yield file coordinates while the box is measured.
        nodeTransform_ = Matrix3();
        owner_.DrawParticles(0, owner_.PreviewFraction(), nullptr, &owner_.particleBox_);
        nodeTransform_ = kept;
    }
}

void PRTObject::PRTSystem::ShowCount()
{
    IParamMap2* map = owner_.CommandPanelMap();
    if (!map)
        return;
    HWND label = GetDlgItem(map->GetHWnd(), kCountLabel);
    char digits[32];
    // FormatThousands returns the offset at which the text starts inside the buffer.
    const std::wstring text = Utf8ToWide(digits + FormatThousands(digits, int(sizeof digits), particleCount));
    wchar_t shown[32] = L"";
    GetWindowTextW(label, shown, 32);
    // Updates come with every redraw and box query, so the label is written only when its text
    // differs, sparing needless repaints.
    if (text != shown)
        SetWindowTextW(label, text.c_str());
}

bool PRTObject::PRTSystem::Channel(int32_t index, int i, Point3& value) const
{
    float v[3] = {0, 0, 0};
    if (!GetFloats(index, i, v, 3))
        return false;
    value = Point3(v[0], v[1], v[2]);
    return true;
}

// A particle without a position is at the origin of the world, not of the
// node.
Point3 PRTObject::PRTSystem::ParticlePosition(TimeValue, int i)
{
    Point3 p(0, 0, 0);
    if (!Channel(positionIndex, i, p))
        return p;
    return useNodeTransform_ ? nodeTransform_.PointTransform(p) : p;
}

Point3 PRTObject::PRTSystem::ParticleVelocity(TimeValue, int i)
{
    Point3 v(0, 0, 0);
    if (!Channel(velocityIndex, i, v))
        return v;
    v = v * velocityMultiplier_;
    // A velocity has no place, so the node's translation is left out, unlike in ParticlePosition.
    return useNodeTransform_ ? nodeTransform_.VectorTransform(v) : v;
}

float PRTObject::PRTSystem::ParticleSize(TimeValue, int i)
{
    float size = kDefaultSize;
    return GetFloats(sizeIndex, i, &size, 1) ? size : kDefaultSize;
}
