/*
 * Puts a parameter block in front of the solver's turbulence operator and previews the resulting
 * field in the rollout. The descriptor, the rows and the block description are statics, ready
 * before an object is made; the constructor then has the descriptor make the object's own block.
 * SetupFrom turns that block into noise fields, both for Prepare at a simulation step and for
 * DrawPreview, which runs it on a temporary. A change of scene time invalidates the rollout, and
 * the rollout's Proc finds the edited object and lets it draw into the preview control.
 */
#include "max/objects/Turbulence.h"

#include <cmath>
#include <new>

#include "max/framework/IconMeshes.h"
#include "max/framework/RangedParam.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Window.h"
#include "ui/curves/PixelCanvas.h"
#include "ui/framework/WindowFramework.h"

namespace {

ParamDef Def(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value, int flags = 0)
{
    ParamDef def{id, name, type, std::move(value)};
    def.flags = flags;
    return def;
}

using T = Turbulence::Param;

Turbulence::Descriptor descriptor;
// The comma operator drops the call's result, so this constant exists for the sake of running the
// registration while the statics are set up.
const bool listed = (ReplaceClassDescriptor(9, &descriptor), true);

std::vector<ParamDef> Rows()
{
    ParamDef decayRow = Def(T::decay, L"decay", TYPE_INT, PB2Value::Int(0));
    decayRow.values = {0, 1, 2, 3};
    return {
        Ranged(Def(T::size, L"size", TYPE_FLOAT, PB2Value::Float(100.0f), P_ANIMATABLE), 0.0001f, 2e9f),
        Ranged(Def(T::depth, L"depth", TYPE_INT, PB2Value::Int(3)), 0, 40),
        Ranged(Def(T::lss, L"lss", TYPE_FLOAT, PB2Value::Float(0.1f), P_ANIMATABLE), 0.0001f, 10.0f),
        Ranged(Def(T::lsa, L"lsa", TYPE_FLOAT, PB2Value::Float(0.5f), P_ANIMATABLE), 0.0001f, 10.0f),
        Ranged(Def(T::seed, L"seed", TYPE_INT, PB2Value::Int(0)), 0, 10000),
        Ranged(Def(T::speed, L"speed", TYPE_FLOAT, PB2Value::Float(1.0f), P_ANIMATABLE), 0.0f, 1000.0f),
        Ranged(Def(T::mult, L"mult", TYPE_FLOAT, PB2Value::Float(200.0f), P_ANIMATABLE), 0.0f, 1e6f),
        decayRow,
        Def(T::partpreview, L"partpreview", TYPE_BOOL, PB2Value::Int(0)),
        Def(T::injmode, L"injmode", TYPE_BOOL, PB2Value::Int(0)),
    };
}

// Statics of one file are set up in the order they are written, so the descriptor above is
// complete before the block receives its address.
const ParamBlockDesc2 block(0, L"turb desc", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, {{0, 142, 0, 0, 0, &Turbulence::Proc::instance}},
                            Rows());

}  // namespace

Turbulence::Descriptor::Descriptor()
    : ComponentDescriptor(Identity{true, L"KVQTurbulence", L"KindralTurb", HELPER_CLASS_ID, Turbulence::kClassID},
                          nullptr)
{
}

// The class has several bases, so the pointer becomes an Animatable before it loses its type; a
// void pointer taken from the object itself need not carry that address.
void* Turbulence::Descriptor::Create(int) { return static_cast<Animatable*>(new (std::nothrow) Turbulence); }

Turbulence::Proc Turbulence::Proc::instance;

Turbulence::~Turbulence()
{
    // A rollout still open must not leave the core telling a dead object.
    if (Interface* core = GetCOREInterface())
        core->UnRegisterTimeChangeCallback(this);
}

void Turbulence::BeginEditParams(Interface* ip, ULONG flags, Animatable* previous)
{
    // The base class goes first, because the test below asks for the rollout that this call opens.
    CBaseComponent::BeginEditParams(ip, flags, previous);
    if (CommandPanelMap() && ip)
        ip->RegisterTimeChangeCallback(this);
}

void Turbulence::EndEditParams(Interface* ip, ULONG flags, Animatable* next)
{
    // Mirrors BeginEditParams: the rollout is asked for while the base class has not yet ended the
    // edit.
    if (CommandPanelMap() && ip)
        ip->UnRegisterTimeChangeCallback(this);
    CBaseComponent::EndEditParams(ip, flags, next);
}

void Turbulence::TimeChanged(TimeValue)
{
    if (IParamMap2* map = CommandPanelMap())
        map->Invalidate();
}

void Turbulence::Proc::Update(TimeValue t, Interval&, IParamMap2* map) { UpdatePreview(t, map); }

void Turbulence::Proc::UpdatePreview(TimeValue t, IParamMap2* map)
{
    HWND control = map && map->GetHWnd() ? GetDlgItem(map->GetHWnd(), kPreviewControl) : nullptr;
    CIWnd* preview = control ? WindowFramework::FromHandle(control) : nullptr;
    // One Proc instance serves every turbulence, so the edited object comes from the map's block
    // and not from a member.
    auto* edited = map && map->block ? dynamic_cast<Turbulence*>(map->block->GetOwner()) : nullptr;
    if (!preview || !edited)
        return;
    edited->DrawPreview(preview->Canvas(), t);
    InvalidateRect(control, nullptr, 0);
}

Turbulence::Turbulence()
{
    (void)listed;
    // A second registration keeps the first.
    WindowFramework::RegisterClass(nullptr, kPreviewClass, []() -> CIWnd* { return new Preview; }, nullptr);
    descriptor.MakeAutoParamBlocks(this);
}

void* Turbulence::GetInterface(ULONG id)
{
    // The receiver gets an untyped pointer, so the casts must end at the callback's own subobject,
    // whose address can differ from that of the whole object.
    if (id == IFluidCore::OperatorCallback::kInterfaceId)
        return static_cast<IFluidCore::OperatorCallback*>(static_cast<FluidTurbulence*>(this));
    return CBaseComponent::GetInterface(id);
}

ClassDesc2* Turbulence::GetDescriptor() { return &descriptor; }

void Turbulence::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box)
{
    const float s = pblock2->GetFloat(T::size, t) * 0.5f;
    box = Box3(Point3(-s, -s, -s), Point3(s, s, s));
}

void Turbulence::BuildMesh(TimeValue t)
{
    const float r = 0.5f * pblock2->GetFloat(T::size, t);
    constexpr int kSamples = 300;
    // This is a full turn divided by 300. The curve's frequencies are whole numbers, so sample 300
    // would fall on sample 0 and the ribbon can close.
    constexpr float kStep = 0.02094395f;
    // The weights 0.8 and 0.2 add up to 1, which keeps each coordinate of the centre line within
    // r, half of "size".
    auto curve = [r](float a) {
        return Point3(0.8f * std::cos(3 * a) + 0.2f * std::sin(8 * a), 0.8f * std::sin(4 * a) + 0.2f * std::cos(9 * a),
                      0.8f * std::cos(a) + 0.2f * std::sin(7 * a)) *
               r;
    };
    Tab<Point3> v;
    v.SetCount(2 * kSamples);
    for (int i = 1; i < kSamples; ++i) {
        Point3 p = curve(float(i) * kStep), q = curve(float(i - 1) * kStep);
        // The cross product is at right angles to both the position and the step along the curve.
        // With size 100, r is 50 and each edge lies 1.5 from the centre line.
        Point3 n = Normalize(p ^ (p - q)) * (0.03f * r);
        v[2 * i] = p + n;
        v[2 * i + 1] = p - n;
        // Sample 0 has no predecessor, so it borrows the offset of the first segment.
        if (i == 1) {
            v[0] = q + n;
            v[1] = q - n;
        }
    }
    Tab<Face> f;
    constexpr DWORD kVerts = 2 * kSamples;
    for (DWORD i = 0; i < kSamples; ++i) {
        Face a, b;
        // The remainder joins the last pair to the first: for i = 299 the indices 600 and 601
        // become 0 and 1.
        a.setVerts(2 * i, 2 * i + 1, (2 * i + 2) % kVerts);
        b.setVerts(2 * i + 1, (2 * i + 2) % kVerts, (2 * i + 3) % kVerts);
        a.smGroup = b.smGroup = 1;
        a.flags = b.flags = EDGE_ALL;
        f.Append(1, &a);
        f.Append(1, &b);
    }
    SetIconMesh(mesh, v, f);
}

void Turbulence::Prepare(double sceneTime) { SetupFrom(sceneTime, nullptr); }

void Turbulence::SetupFrom(double sceneTime, Turbulence* other)
{
    IParamBlock2* pb = (other ? other : this)->GetParamBlock(0);
    // The cast truncates, so adding a half rounds times from zero up to the nearest tick: 159.6
    // becomes 160.
    const TimeValue t = TimeValue(sceneTime + 0.5);
    const float scale = pb->GetFloat(T::lss, t);
    falloffMode = pb->GetInt(T::decay, t);
    strength = pb->GetFloat(T::mult, t);
    size = pb->GetFloat(T::size, t);
    const float lastAmplitude = pb->GetFloat(T::lsa, t);
    singleField = pb->GetInt(T::injmode, 0) ? 1 : 0;
    const int octaves = pb->GetInt(T::depth, 0);
    const int32_t base = pb->GetInt(T::seed, 0);
    // The phase moves on with the scene time: speed 1 at tick 5000 gives 0.1.
    const float phase = pb->GetFloat(T::speed, 0) * float(t) / 50000.0f;
    // With the defaults 0.5 and 0.1, two fields get an amplitude of 0.005 and the single field
    // gets 0.5.
    const float amplitude = singleField ? lastAmplitude : lastAmplitude * scale * scale;
    // Runs for i = 0 and 1, or for 0 alone with a single field, in which case the second noise is
    // left as it was.
    for (int i = 0; i <= 1 - singleField; ++i)
        noises[i].Build(octaves, scale, amplitude, base + i * kSeedStep, phase);
}

void Turbulence::DrawPreview(PixelCanvas& canvas, TimeValue t)
{
    if (!canvas.HasPixels())
        return;
    const int w = canvas.Width(), h = canvas.Height();
    canvas.Set(PixelCanvas::kBottomUp, true);
    canvas.FillRect(0, 0, w, h, 0);
    // The set-up is a temporary's, so a preview never disturbs a run.
    Turbulence probe;
    probe.SetupFrom(double(t), this);
    // Traces need a velocity, which the single field does not give, so that mode draws the slice
    // even with "partpreview" on.
    if (!pblock2->GetInt(T::partpreview, t) || probe.singleField) {
        canvas.Set(PixelCanvas::kAlphaFromColor, false);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                GlimraUtils::Vector p(float(j - w / 2), float(i - h / 2), 0.0f);
                const float v = probe.singleField ? 4.0f * probe.SampleScalar(p) : probe.SampleVelocity(p).z;
                // NaN counts as zero and the clamp comes before the rounding, so the result fits
                // one colour byte: 300 becomes 255 in the high byte, -40 becomes 40 in the low
                // one.
                const int k = int(std::lround(std::fmax(-255.0f, std::fmin(255.0f, std::isnan(v) ? 0.0f : v))));
                const uint32_t colour = k > 0 ? uint32_t(k) << 16 : uint32_t(-k);
                canvas.FillRect(j, i, 1, 1, colour);
            }
        return;
    }
    canvas.Set(PixelCanvas::kAlphaFromColor, true);
    for (int k = 0; k < 30; ++k) {
        // The starts spread over "size" about the centre: with size 100 they run from -50 for k =
        // 0 to about 46.7 for k = 29.
        GlimraUtils::Vector p((float(k) / 30.0f - 0.5f) * probe.size, 10.0f, 0.0f);
        // The steady rise of 0.5 a step covers the canvas height in 2 * h steps; the limit also
        // ends a trace that the field holds back.
        for (int step = 0; step < 2 * h; ++step) {
            GlimraUtils::Vector q = p;
            p = p + probe.SampleVelocity(q) * 0.01f;
            p.y += 0.5f;
            canvas.PlotSmooth(float(w / 2) + p.x, p.y, 0x1FFFFFFF);
            if (p.y > float(h))
                break;
        }
    }
}
