/*
 * Fills a VolumeShader for one frame from the render parameters and the frame's grid.
 * SetupVolumeShader works in a fixed order: transforms, settings, map flags, tables, channels,
 * then displacement, because later stages read the flags and pointers set by earlier ones. If
 * there is no frame or a transform cannot be inverted, it frees the volume and stops.
 * VolumeBytesPerCell repeats some of the same tests to tell the memory needed per cell.
 */
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "foundation/FloatMath.h"
#include "foundation/Log.h"
#include "shading/DisplacementMultiplier.h"
#include "shading/KindralParams.h"
#include "shading/VolumeShader.h"

using GlimraUtils::Color;
using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

// Transparencies the smoke density is taken from stay off 0 and 1, so the
// logarithm is finite in both transparency modes and never of the wrong sign.
constexpr float kLeastSmokeTransparency = 1e-6f;
constexpr float kMostSmokeTransparency = 0.9999f;
// The self-illumination grid keeps between this and 100 percent of the cells.
constexpr float kLeastGridReduction = 0.001f;
constexpr float kMostGridReduction = 100.0f;

// Reads render parameters at time 0 or at the frame time, always entry 0.
struct ParamReader {
    KindralParams& params;
    double frameTime;

    int Int(const wchar_t* name) const { return params.GetParamInt(name, 0.0, 0); }
    int IntAtFrame(const wchar_t* name) const { return params.GetParamInt(name, frameTime, 0); }
    float Float(const wchar_t* name) const { return params.GetParamFloat(name, 0.0, 0); }
    float FloatAtFrame(const wchar_t* name) const { return params.GetParamFloat(name, frameTime, 0); }
    // Only the lowest bit counts, so a value of 2 reads as off; settings compared with 0 elsewhere
    // would read it as on.
    bool Bit(const wchar_t* name) const { return (Int(name) & 1) != 0; }
    bool BitAtFrame(const wchar_t* name) const { return (IntAtFrame(name) & 1) != 0; }
};

// The four mapping arguments, read once.
struct Mappings {
    int emission, diffuse, transparency, surface;
};

void SetFlag(VolumeShader& shader, uint32_t flag, bool on)
{
    if (on)
        shader.flags |= flag;
    else
        shader.flags &= ~flag;
}

// The negated test sends NaN to the lower bound; an infinite value ends at one of the bounds.
float ClampedFinite(float v, float lo, float hi) { return !(v > lo) ? lo : std::min(v, hi); }

// Rows 2 to 28 of the settings, then the transparency settings.
void ReadRenderSettings(VolumeShader& s, const ParamReader& read, const IFluidCore::VisualData& frame,
                        float gridScale)
{
    // The setting is in hundredths of a cell: 50 gives steps of 0.5.
    s.stepSize = float(read.Int(L"rendstep")) * 0.01f;
    const int bounces = read.Int(L"bounces");
    // Zero bounces means no limit.
    s.maxBounces = bounces == 0 ? INT32_MAX : bounces;
    SetFlag(s, VolumeShader::lightCacheOn, read.Bit(L"lightcache"));
    SetFlag(s, VolumeShader::pmBounces, read.BitAtFrame(L"pmbounces"));
    SetFlag(s, VolumeShader::heatHazeOn, read.BitAtFrame(L"heathaze"));
    s.heatHazeStrength = -0.000293f * read.FloatAtFrame(L"hhfactor") / 300.0f;
    const bool volumetric = read.Int(L"geommode") == 0;
    SetFlag(s, VolumeShader::volumetricMode, volumetric);
    // Solid rendering exists only in geometry mode; in volumetric mode the setting is ignored.
    SetFlag(s, VolumeShader::solidMode, !volumetric && read.IntAtFrame(L"rendsolid") != 0);
    SetFlag(s, VolumeShader::jitterOn, read.BitAtFrame(L"jitter"));
    s.softBorder = read.FloatAtFrame(L"softb");
    SetFlag(s, VolumeShader::invertGizmo, read.BitAtFrame(L"invgizmo"));
    s.displacementMultiplier = BoundedDisplacementMultiplier(read.FloatAtFrame(L"displmul"));
    s.surfaceLevel = read.FloatAtFrame(L"surflevel");
    s.diffuseMultiplier = read.Float(L"difmul");
    s.subdivisionReduction = read.Float(L"subred");
    s.samplerMode = read.Int(L"sampler");
    const float smoke =
        ClampedFinite(read.FloatAtFrame(L"smoketransp"), kLeastSmokeTransparency, kMostSmokeTransparency);
    s.stopTransparency = read.FloatAtFrame(L"stoptransp");
    s.skipTransparency = read.FloatAtFrame(L"skiptransp");
    s.frameTimeStep = frame.frameDuration;
    s.motionScale = 30.0f * read.FloatAtFrame(L"play_speed") * frame.frameDuration;
    s.bias = read.Float(L"bias");
    s.noScatter = read.IntAtFrame(L"noscatter");
    const bool additional = read.IntAtFrame(L"al_enable") != 0;
    s.selfShadowAdditional = additional && read.IntAtFrame(L"selfshadow") == 2 ? 1 : 0;
    const float reduction = ClampedFinite(read.FloatAtFrame(L"gridreduct"), kLeastGridReduction, kMostGridReduction);
    // The setting is a percentage: 25 gives a factor of 4.
    s.gridReductionFactor = 1.0f / (reduction / 100.0f);
    s.selfIllumMinPower = read.Float(L"self_illum_map_min_pow");
    // Mode 1: the user's values are opacities.
    float transparency = smoke;
    // Whichever way the user enters the values, stopTransparency ends up as a transparency and
    // skipTransparency as an opacity. In mode 0 a skip value of 0.99 becomes 0.01, the form
    // MarchShade compares with a step's opacity.
    if (read.Int(L"transpmode") != 0) {
        s.stopTransparency = 1.0f - s.stopTransparency;
        transparency = 1.0f - smoke;
    } else {
        s.skipTransparency = 1.0f - s.skipTransparency;
    }
    // Negative, as the transparency is kept below 1: 0.5 at a grid scale of 2 gives -1.386.
    // OpacityStep uses it directly as the exponent.
    s.smokeDensity = LogFloat(transparency) * gridScale;
}

// The map flags: each map is asked for whether or not its mapping uses it.
void ReadMapFlags(VolumeShader& s, const ParamReader& read, const Mappings& m)
{
    const bool maps[4] = {s.HasMap(kEmissionMap), s.HasMap(kDiffuseMap), s.HasMap(kTransparencyMap),
                          s.HasMap(kSurfaceMap)};
    SetFlag(s, VolumeShader::emissionFromMap, maps[0] && m.emission == kMapTexture);
    SetFlag(s, VolumeShader::diffuseFromMap, maps[1] && m.diffuse == kMapTexture);
    SetFlag(s, VolumeShader::transparencyFromMap, maps[2] && m.transparency == kMapTexture);
    // For the surface argument, the number of kMapDisabled is the one that selects the texture, as
    // AttachChannels also assumes.
    SetFlag(s, VolumeShader::surfaceFromMap, maps[3] && m.surface == kMapDisabled);
    // Modulation depends only on the map and its switch. Where the map already replaces the value,
    // the shading returns before it would modulate.
    SetFlag(s, VolumeShader::emissionModulated, maps[0] && read.Int(L"mod_e") != 0);
    SetFlag(s, VolumeShader::diffuseModulated, maps[1] && read.Int(L"mod_d") != 0);
    SetFlag(s, VolumeShader::transparencyModulated, maps[2] && read.Int(L"mod_t") != 0);
}

// Tables, the on flags, rows 37 to 40 and the diffuse average.
void AttachTables(VolumeShader& s, KindralParams& params, const ParamReader& read, const Mappings& m)
{
    // The shader borrows the tables from params, which must outlive its use of them. A null table
    // makes the shading fall back on grid colour, average colour or smoke density.
    s.emissionTable = m.emission == kMapRGBOrSimpleColor ? nullptr : params.emissionTable.get();
    const bool plainDiffuse = m.diffuse == kMapDiffuseRGB || m.diffuse == kMapRGBOrSimpleColor ||
                              s.Has(VolumeShader::diffuseFromMap);
    s.diffuseTable = plainDiffuse ? nullptr : params.diffuseTable.get();
    // Without a table, OpacityStep multiplies the transparency slot by smokeDensity instead.
    s.opacityTable = read.IntAtFrame(L"targ") != 0 ? params.opacityTable.get() : nullptr;
    SetFlag(s, VolumeShader::diffuseOn, m.diffuse != kMapDisabled);
    SetFlag(s, VolumeShader::emissionOn, m.emission != kMapDisabled);
    SetFlag(s, VolumeShader::noAlphaEmission, read.Int(L"no_alpha_e") != 0);
    SetFlag(s, VolumeShader::additionalLightsOn, read.Int(L"lights") != 0 && read.Int(L"al_enable") != 0);
    // The average stands for the whole table where a single scatter colour is needed; without a
    // table the user's simple colour takes its place.
    if (s.diffuseTable) {
        Color sum(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < KindralParams::kTableSize; ++i)
            sum += s.diffuseTable[i];
        s.diffuseAverage = sum * (1.0f / float(KindralParams::kTableSize));
    } else {
        Vector c;
        params.GetParamPoint3(c, L"simple_color", read.frameTime, 0);
        s.diffuseAverage = Color(c.x, c.y, c.z);
    }
}

// Builds the offset and scale that carry a user range onto 0 to 1.
VolumeShader::ChannelMapping MappingOf(const KindralParams::Range& range)
{
    // A range from 2 to 6 with width 4 gives scale 0.25 and offset -0.5, so 2 maps to 0 and 6 to
    // 1.
    const float scale = 1.0f / KindralParams::Widened(range).width;
    return {-range.min * scale, scale};
}

// The frame channel a mapping argument names. A texture mapping reads its
// map; without one its slot stays empty rather than taking the grid channel
// that happens to share the number.
const float* MappedChannel(const IFluidCore::VisualData& frame, int arg, int textureArg)
{
    return arg == textureArg ? nullptr : frame.GetChannel(arg);
}

// Gives each slot its grid array, or leaves it null so that the samplers skip it. The flags and
// tables must be settled first, since they decide which slots are needed.
void AttachChannels(VolumeShader& s, const IFluidCore::VisualData& frame, const Mappings& m)
{
    const float** slot = s.channels.slot;
    if (!s.Has(VolumeShader::surfaceFromMap))
        slot[kSurfaceSlot] = MappedChannel(frame, m.surface, kMapDisabled);
    // Solid mode leaves the emission, diffuse and transparency slots empty.
    if (!s.Has(VolumeShader::solidMode)) {
        if (!s.Has(VolumeShader::emissionFromMap))
            slot[kEmissionSlot] = MappedChannel(frame, m.emission, kMapTexture);
        if (!s.Has(VolumeShader::diffuseFromMap))
            slot[kDiffuseSlot] = MappedChannel(frame, m.diffuse, kMapTexture);
        if (!s.Has(VolumeShader::transparencyFromMap))
            slot[kTransparencySlot] = MappedChannel(frame, m.transparency, kMapTexture);
        // The emission slot is only an index into the emission table, so without the table or with
        // emission off there is no reason to filter it.
        if (!s.emissionTable || !s.Has(VolumeShader::emissionOn))
            slot[kEmissionSlot] = nullptr;
        if (m.diffuse == kMapDiffuseRGB || !s.diffuseTable || !s.Has(VolumeShader::diffuseOn))
            slot[kDiffuseSlot] = nullptr;
    }
    // Either mapping may ask for the grid's colour; the three channels are then attached once for
    // both.
    if (m.diffuse == kMapDiffuseRGB || m.emission == kMapRGBOrSimpleColor) {
        slot[kRedSlot] = frame.GetChannel(GridChannel::kRed);
        slot[kGreenSlot] = frame.GetChannel(GridChannel::kGreen);
        slot[kBlueSlot] = frame.GetChannel(GridChannel::kBlue);
    }
}

// Maps 4 and 5 are baked unless the surface comes from a map; map 6 is left
// for render time. displacementOn follows the map-6 pass, so arrays from an
// earlier level or frame are never read when that pass computed nothing.
void PrepareDisplacement(VolumeShader& s, const ParamReader& read, int skipDisplacement, int displacementArg)
{
    // Freed before the early returns, so a frame without displacement keeps no grids from the one
    // before.
    s.FreeDisplacement();
    if (skipDisplacement != 0 || read.Int(L"displacement") == 0 || s.displacementMultiplier == 0.0f)
        return;
    s.displacement2D = read.Int(L"displ2d");
    if (!s.Has(VolumeShader::surfaceFromMap))
        for (int map = kFirstDisplacementMap; map < kRenderDisplacementMap; ++map)
            if (s.HasMap(map))
                s.CalcDisplacement(map, 0, displacementArg);
    // The offset itself comes from map 6 at render time, so grids baked from maps 4 and 5 are of
    // no use without it.
    if (!s.HasMap(kRenderDisplacementMap)) {
        s.FreeDisplacement();
        return;
    }
    if (s.CalcDisplacement(kRenderDisplacementMap, 1, displacementArg) != 0)
        s.flags |= VolumeShader::displacementOn;
}

// The slots a ray that wants colour samples besides transparency, which MarchShade requests on its
// own.
uint32_t ShadeChannels(const VolumeShader& s, const KindralParams& params, const Mappings& m)
{
    uint32_t channels = 0;
    if (s.Has(VolumeShader::diffuseOn) && params.diffuseTable && !s.Has(VolumeShader::diffuseFromMap))
        channels |= SampleFlags::Slot(kDiffuseSlot);
    if (s.Has(VolumeShader::emissionOn) && !s.Has(VolumeShader::emissionFromMap))
        channels |= SampleFlags::Slot(kEmissionSlot);
    if (m.diffuse == kMapDiffuseRGB || m.emission == kMapRGBOrSimpleColor)
        channels |= SampleFlags::kColorSlots;
    return channels;
}

// A null reason frees the volume without a log line, as for a frame that simply has no grid.
void LeaveEmpty(VolumeShader& shader, const char* why)
{
    if (why)
        LogPrintf("SetupVolumeShader: %s, the volume renders empty\n", why);
    shader.FreeVolume();
}

}  // namespace

// Uses the same mode and displacement tests as the setup, so the two have to be changed together.
int64_t KindralParams::VolumeBytesPerCell(double time, int skipDisplacement)
{
    const ParamReader read{*this, time};
    const bool volumetric = read.Int(L"geommode") == 0;
    const bool solid = !volumetric && read.IntAtFrame(L"rendsolid") != 0;
    // One state byte per cell, plus a colour with the light cache on; solid mode needs neither.
    int64_t bytes = solid ? 0 : int64_t(sizeof(std::atomic<uint8_t>) + (read.Bit(L"lightcache") ? sizeof(Color) : 0));
    if (skipDisplacement == 0 && read.Int(L"displacement") != 0 &&
        BoundedDisplacementMultiplier(read.FloatAtFrame(L"displmul")) != 0.0f)
        bytes += VolumeShader::DisplacementBytesPerCell();
    return bytes;
}

void KindralParams::SetupVolumeShader(VolumeShader& shader, IFluidCore::VisualData* frame, Transform& nodeTm,
                                      double time, int skipDisplacement, int displacementArg)
{
    const ParamReader read{*this, time};
    shader.flags = 0;
    SetFlag(shader, VolumeShader::liquid, read.Bit(L"liquid"));
    // Inverts the caller's matrix in place, so nodeTm holds the inverse afterwards. A failure is
    // reported only once a frame is known to exist.
    const bool nodeInverted = nodeTm.MakeInverse();
    // Emptied before the first return, so no pointer into an earlier frame's grid survives.
    shader.channels = ChannelSet();
    if (frame == nullptr)
        return LeaveEmpty(shader, nullptr);
    if (!nodeInverted)
        return LeaveEmpty(shader, "singular node transform");
    if (!shader.SetTransforms(frame->gridTransform * nodeTm, nullptr))
        return LeaveEmpty(shader, "singular grid transform of the frame");

    ReadRenderSettings(shader, read, *frame, GetGridScale());
    Mappings m{read.Int(L"earg"), read.Int(L"darg"), read.Int(L"targ"), read.Int(L"sarg")};
    // Has to precede AttachTables and AttachChannels, which both test the map flags.
    ReadMapFlags(shader, read, m);
    shader.InitVolume(frame->gridSize);
    AttachTables(shader, *this, read, m);
    // With no transparency mapping, the smoke channel is used over the plain range 0 to 1. This
    // overwrites the stored range of the parameters and must come before the ranges are turned
    // into mappings.
    if (m.transparency == kMapDisabled) {
        transparencyRange = {0.0f, 1.0f};
        m.transparency = kMapSmoke;
    }
    const Range* ranges[4] = {&emissionRange, &diffuseRange, &transparencyRange, &surfaceRange};
    for (int k = 0; k < 4; ++k)
        shader.channelMap[k] = MappingOf(*ranges[k]);
    AttachChannels(shader, *frame, m);
    // Replaces the range mapping made for the surface slot above. With solidbelow the values are
    // mirrored about the surface level: at level 0.3 a value of 0.1 becomes 0.6 - 0.1 = 0.5, so
    // what lay below now lies above, and the level itself stays put.
    shader.channelMap[kSurfaceSlot] = read.IntAtFrame(L"solidbelow") != 0
                                          ? VolumeShader::ChannelMapping{2.0f * shader.surfaceLevel, -1.0f}
                                          : VolumeShader::ChannelMapping{0.0f, 1.0f};
    // The bake samples the channels: it must see this frame's wrapping.
    shader.wrapBits = uint32_t(read.Int(L"wrapx") + 2 * read.Int(L"wrapy") + 4 * read.Int(L"wrapz"))
                      << SampleFlags::kWrapShift;
    // Comes after the channels and their mappings, since baking samples the grid through both.
    PrepareDisplacement(shader, read, skipDisplacement, displacementArg);
    shader.volumeNormals = read.Int(L"volnorm");
    shader.volumeZDepth = read.Int(L"volzdepth");
    shader.shadeChannels = ShadeChannels(shader, *this, m);
    shader.FindClearCells();
}
