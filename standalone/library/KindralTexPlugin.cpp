/*
 * Looks up one quantity of a simulation frame at a shading point and returns it as a colour. At
 * frame start the simulator's loaded frame and first renderer are fetched and the chosen channel
 * is made ready; without them lookups give opaque black. For each lookup GetUVW supplies a
 * coordinate, GridPoint turns it into cells, Tile folds or rejects it, and ColorAtUVW samples
 * there. GetUVW also stores the generator's axes, which GridPoint needs later when it shifts a
 * point along the normal.
 */
#include "standalone/library/KindralTexPlugin.h"

#include <algorithm>
#include <cmath>

#include "foundation/FastExp.h"
#include "foundation/ProgressCallback.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "render/base/ShadeInterfaces.h"
#include "render/bridge/GlimraBridge.h"
#include "shading/Blackbody.h"
#include "shading/ChannelSampler.h"
#include "standalone/library/KindralSimInterface.h"

using GlimraUtils::AColor;
using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::Vector;
namespace Ids = GlimraUtils::InterfaceIds;

namespace Kindral {

namespace {

// The frame already loaded in this render frame.
constexpr double kLoadedFrame = 1e18;
constexpr int kTableSize = 8000;

// Rounds a value to a table entry: 0.5 gives 4000, while 1.0 gives 8000 and is held at the last
// entry, 7999. The range test comes before the rounding because a huge value would not fit the
// int; NaN fails the test too and ends at entry 0.
int TableIndex(float value)
{
    const float scaled = 8000.0f * value;
    if (!(scaled > -1e9f && scaled < 1e9f))
        return scaled > 0 ? kTableSize - 1 : 0;
    return std::clamp(int(std::lround(scaled)), 0, kTableSize - 1);
}

// Reads an integer parameter from another plug-in. It gives 0 when the plug-in, its parameter part
// or the parameter is absent, or when the parameter is of another kind, so callers need no checks
// of their own.
int32_t GivenInt(PluginBase* plugin, const char* name)
{
    auto* part = plugin ? static_cast<GlimraUtils::GlimraPluginInterface*>(plugin->getInterface(Ids::kGlimraPlugin))
                        : nullptr;
    GlimraUtils::GlimraParameter* p = part ? part->getParameter(name) : nullptr;
    auto* value = p ? dynamic_cast<GlimraUtils::SceneParameter*>(p) : nullptr;
    return value ? value->getInt(0, 0.0) : 0;
}

}  // namespace

KindralTexPlugin::KindralTexPlugin(KindralPluginDesc* descriptor) : MappedTexture(descriptor, kBind3dMapping)
{
    parameters.Bind("channel", &channel);
    parameters.Bind("tiling", &tiling);
    parameters.Bind("skip_fine_displ", &skipFineDisplacement);
    parameters.Bind("up_vector", &upVector);
    parameters.Bind("texture2d", &texture2d);
    parameters.Bind("auto_map", &autoMap);
}

void KindralTexPlugin::frameBegin(GlimraRenderer* r)
{
    MappedTexture::frameBegin(r);
    // Cleared before anything can return early, so pointers from the last frame are not used in
    // this one. ColorAtUVW tests frame and renderer, and sim is set whenever those two are.
    renderer = nullptr;
    frame = nullptr;
    sim = nullptr;
    GlimraUtils::ProgressCallback* progress = r ? r->SequenceProgress() : nullptr;
    PluginBase* simPlugin = parameters.Plugin("kindral_sim", TimeOf(r));
    if (simPlugin == nullptr) {
        if (progress)
            progress->Message(0, GlimraUtils::ProgressCallback::kLevelWarning,
                              "[KindralTexPlugin] Kindral simulator not specified for %s.\n",
                              getPluginName() ? getPluginName() : "");
        return;
    }
    sim = SimInterfaceOf(simPlugin);
    if (sim == nullptr) {
        if (progress)
            progress->Message(0, GlimraUtils::ProgressCallback::kLevelWarning,
                              "[KindralTexPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n");
        return;
    }
    frame = sim->loadFrameAtTime(kLoadedFrame);
    renderer = frame ? sim->getRenderer(0) : nullptr;
    // frame and renderer are kept as a pair: when there is no renderer the frame is dropped as
    // well.
    if (renderer == nullptr) {
        frame = nullptr;
        return;
    }
    // The slots are filled between the begin and end calls of the simulator's frame update, so
    // PrepareChannel belongs inside this pair.
    sim->beginFrameUpdate();
    PrepareChannel();
    sim->endFrameUpdate();
    // The wrap settings belong to the UV generator plug-in, not to this texture, and are read
    // again each frame. Without a generator both stay off.
    wrapU = generatorPlugin ? GivenInt(generatorPlugin, "wrap_u") : 0;
    wrapV = generatorPlugin ? GivenInt(generatorPlugin, "wrap_v") : 0;
}

void KindralTexPlugin::PrepareChannel()
{
    VolumeShader& shader = *renderer;
    // Fills a shader slot only if the quantity does not come from a map and the slot is still
    // empty, so a channel the renderer has already set is kept. The simulator decides which grid
    // channel stands for each kind.
    auto source = [&](int slot, uint32_t fromMap, int kind) {
        if (!shader.Has(fromMap) && shader.channels.slot[slot] == nullptr)
            shader.channels.slot[slot] = frame->GetChannel(sim->getChannelArg(kind));
    };
    switch (channel) {
    case kEmission: source(kEmissionSlot, VolumeShader::emissionFromMap, 0); break;
    case kDiffuse: source(kDiffuseSlot, VolumeShader::diffuseFromMap, 1); break;
    case kAlpha: source(kTransparencySlot, VolumeShader::transparencyFromMap, 2); break;
    case kUvw:
        // Red stands for all three here: the slots are filled together, so an empty red slot means
        // the set has not been fetched yet.
        if (shader.channels.slot[kRedSlot] == nullptr) {
            shader.channels.slot[kRedSlot] = frame->GetChannel(GridChannel::kRed);
            shader.channels.slot[kGreenSlot] = frame->GetChannel(GridChannel::kGreen);
            shader.channels.slot[kBlueSlot] = frame->GetChannel(GridChannel::kBlue);
        }
        break;
    case kVelocity:
        // The returned channels are not kept. ColorAtUVW reads velocity, temperature, smoke and
        // fuel from the frame by id, not through a shader slot.
        for (int id = GridChannel::kVelocityX; id <= GridChannel::kVelocityZ; ++id)
            frame->GetChannel(id);
        break;
    case kTemperature: frame->GetChannel(GridChannel::kTemperature); break;
    case kSmoke: frame->GetChannel(GridChannel::kSmoke); break;
    case kFuel: frame->GetChannel(GridChannel::kFuel); break;
    default: break;
    }
}

void KindralTexPlugin::GetUVW(const GlimraContext& context, Vector& uvw, Vector& derivs, bool& valid, bool withDerivs)
{
    // The 2D case leaves the work to the base class. In 3D the generator gives the point directly,
    // the derivatives are zero, and without a generator the coordinate is reported as invalid.
    if (texture2d) {
        MappedTexture::GetUVW(context, uvw, derivs, valid, withDerivs);
        return;
    }
    derivs = Vector(0, 0, 0);
    if (generator == nullptr) {
        valid = false;
        return;
    }
    int32_t ok = 1;
    uvw = generator->getUVW(context, ok);
    valid = ok != 0;
    Vector a[3];
    // The axes are stored for this context so that GridPoint can express the shading normal in
    // them. With up vector 1 the second and third axes trade places, matching the y and z swap
    // GridPoint makes on coordinates.
    if (generator->getUVWAxes(a)) {
        if (upVector == 1)
            std::swap(a[1], a[2]);
        StoreGeneratorAxes(context, GlimraUtils::Matrix(a[0], a[1], a[2]));
    }
}

void KindralTexPlugin::UVWBounds(AColor& lower, AColor& upper)
{
    lower = AColor(0, 0, 0, 0);
    upper = AColor(1, 1, 1, 1);
}

bool KindralTexPlugin::Tile(int32_t mode, float& c, float s)
{
    // A coordinate that is no number, or a grid without cells, has nothing
    // to sample in any tiling.
    if (!std::isfinite(c) || !(s > 0.0f))
        return false;
    // fmod keeps the sign of its first argument, so a negative remainder is moved up by one grid
    // size. With s = 10, a c of -1 becomes 9 and 23 becomes 3.
    if (mode == kWrapTiling) {
        c = std::fmod(c, s);
        if (c < 0)
            c += s;
    } else if (mode == kMirror) {
        float r = std::fmod(c, s);
        if (r < 0)
            r += s;
        // Odd repeats run backwards. With s = 10, c = 12 leaves 2 in repeat 1 and gives 8; c = -3
        // leaves 7 in repeat -1 and gives 3. The test is against zero because fmod gives -1 for
        // negative odd repeats.
        if (std::fmod(std::floor(double(c) / s), 2.0) != 0.0)
            r = s - r;
        // Single tiling lets both borders through: 0 and s themselves still count as inside the
        // grid.
        c = r;
    } else if (c < 0 || c > s) {
        return false;
    }
    return true;
}

float KindralTexPlugin::OpacityOf(float x)
{
    return 1.0f - FastExp(x);
}

Vector KindralTexPlugin::GridPoint(const GlimraContext& context, const Vector& uvw) const
{
    IntPoint size;
    frame->GetGridSize(size);
    const Vector s(float(size.x), float(size.y), float(size.z));
    // A 2D texture shows the middle slice of the grid. Wrapping drops the whole part first, so
    // 2.25 becomes 0.25.
    if (texture2d) {
        float u = uvw.x, v = uvw.y;
        if (wrapU)
            u -= std::trunc(u);
        if (wrapV)
            v -= std::trunc(v);
        Vector p;
        // The slice lies across z when z is the strictly shortest side, else across the shorter of
        // x and y, with x taken on a tie. A grid of 100 x 80 x 1 maps uv (0.5, 0.25) to (50, 20,
        // 0.5); one of 64 x 32 x 64 is cut at y = 16.
        if (s.z < std::min(s.x, s.y))
            p = Vector(u, v, 0.5f);
        else if (s.x <= s.y)
            p = Vector(0.5f, u, v);
        else
            p = Vector(u, 0.5f, v);
        return Vector(p.x * s.x, p.y * s.y, p.z * s.z);
    }
    PluginBase* object = context.hit.shadeInstance;
    auto* objectPart = autoMap && object
                           ? static_cast<GlimraUtils::ObjectShadeInstance*>(object->getInterface(Ids::kObjectShadeInstance))
                           : nullptr;
    // Auto mapping ignores uvw and takes the object's hit point straight into the grid through the
    // frame's transform. If the object has no such part, the code falls through to the uvw mapping
    // below.
    if (objectPart) {
        GlimraUtils::Transform toCells;
        frame->GetTransform(toCells);
        Vector p = toCells.PointTransform(objectPart->GetObjectHitPoint(context));
        const Vector& n = context.shadingNormal;
        // Moves the point against the normal by the renderer's bias. The normal is first expressed
        // in the stored generator axes and scaled to length 1, so the shift is as long as the
        // bias. The length test avoids dividing by zero when the normal has no part along the
        // axes.
        if (std::fabs(renderer->bias) > 1e-6f && n.Length() > 1e-6f) {
            const GlimraUtils::Matrix axes = GeneratorAxes(context);
            Vector d(Dot(n, axes.axis[0]), Dot(n, axes.axis[1]), Dot(n, axes.axis[2]));
            const float largest = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
            const float length = d.Length();
            if (length > 1e-18f * largest && length > 0.0f)
                d = d * (1.0f / length);
            p = p - d * renderer->bias;
        }
        return p;
    }
    // Generator coordinates run from -1 to 1 across the grid: 0 on a side of 100 cells gives 50.
    // The swap comes before the scaling, so each component is multiplied by the size of the axis
    // it ends up on.
    Vector p((uvw.x + 1.0f) / 2.0f, (uvw.y + 1.0f) / 2.0f, (uvw.z + 1.0f) / 2.0f);
    if (upVector == 1)
        std::swap(p.y, p.z);
    return Vector(p.x * s.x, p.y * s.y, p.z * s.z);
}

AColor KindralTexPlugin::ColorAtUVW(const GlimraContext& context, const Vector& uvw)
{
    if (frame == nullptr || renderer == nullptr)
        return AColor(0, 0, 0, 1);
    // The same setting decides here whether displacement is prepared and, in the flags below,
    // whether the sampler applies it; the two must agree.
    if (!skipFineDisplacement)
        sim->prepareDisplacement(0);
    Vector p = GridPoint(context, uvw);
    IntPoint size;
    frame->GetGridSize(size);
    // Tile changes p in place, so the sampling below sees the folded point. Outside a single grid
    // the result is fully transparent black, unlike the opaque black for a missing frame.
    if (!Tile(tiling, p.x, float(size.x)) || !Tile(tiling, p.y, float(size.y)) || !Tile(tiling, p.z, float(size.z)))
        return AColor(0, 0, 0, 0);

    const VolumeShader& shader = *renderer;
    const float time = context.GetRayTime();
    uint32_t flags = (skipFineDisplacement ? SampleFlags::kNoDisplacement : 0u) |
                     (tiling == kWrapTiling ? SampleFlags::kWrapMask : 0u);
    SampleRecord rec;
    rec.Clear();
    auto sampleSlot = [&](int slot) {
        shader.Sample(p, rec, flags | SampleFlags::Slot(slot), nullptr, time, kDefaultSampler);
        return rec.value[slot];
    };
    auto trilinear = [&](int id, int count, float* out) {
        const float at[3] = {p.x, p.y, p.z};
        frame->SampleTrilinear(at, id, count, out);
    };
    Color c(0, 0, 0);
    switch (channel) {
    case kEmission: {
        const float v = sampleSlot(kEmissionSlot);
        if (shader.emissionTable)
            c = shader.emissionTable[TableIndex(v)];
        else
            BlackbodyXYZ(v, c);
        break;
    }
    case kDiffuse: {
        const float v = sampleSlot(kDiffuseSlot);
        c = shader.diffuseTable ? shader.diffuseTable[TableIndex(v)] : shader.diffuseAverage;
        break;
    }
    // Alpha returns early with the opacity in all four components, so the averaging at the end
    // does not apply to it. Without an opacity table the sampled value is scaled by the smoke
    // density instead.
    case kAlpha: {
        const float v = sampleSlot(kTransparencySlot);
        const float x = shader.opacityTable ? shader.opacityTable[TableIndex(v)] : v * shader.smokeDensity;
        const float l = OpacityOf(x);
        return AColor(l, l, l, l);
    }
    case kVelocity: {
        float v[3] = {0, 0, 0};
        // Reads three channels in a row starting at the x velocity, which relies on the ids of y
        // and z following it, as the loop in PrepareChannel does.
        trilinear(GridChannel::kVelocityX, 3, v);
        c = Color(v[0], v[1], v[2]);
        break;
    }
    case kUvw:
        shader.Sample(p, rec, SampleFlags::kColorSlots, nullptr, time, kDefaultSampler);
        c = Color(rec.value[kRedSlot], rec.value[kGreenSlot], rec.value[kBlueSlot]);
        break;
    case kTemperature:
    case kSmoke:
    case kFuel: {
        const int id = channel == kTemperature ? GridChannel::kTemperature
                       : channel == kSmoke     ? GridChannel::kSmoke
                                               : GridChannel::kFuel;
        float v = 0;
        trilinear(id, 1, &v);
        c = Color(v, v, v);
        break;
    }
    default: break;
    }
    // The other channels use the mean of the colour as alpha: (0.3, 0.6, 0.9) gives 0.6. An
    // unknown channel number leaves black with alpha 0.
    return AColor(c, (c.r + c.g + c.b) * 0.33333334f);
}

}  // namespace Kindral
