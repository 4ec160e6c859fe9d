/*
 * Turns the frame a simulator shows into a texture. Update drops the last frame and lets Prepare
 * find the simulator, cache the settings, shader and frame, and set the matrix to cell
 * coordinates; DecompressChannels then touches the raw channels about to be sampled. EvalColor
 * works from that cached state: it moves the shading point into cells, folds or rejects it with
 * Tile, and passes it to Shade, which goes through the render shader or reads the grid by
 * Trilinear. While no frame is held, EvalColor draws the preview picture instead.
 */
#include "max/objects/KindralTexmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>

#include "foundation/FastExp.h"
#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "max/framework/ISimulatorNode.h"
#include "max/objects/FluidTool.h"
#include "max/objects/TextureParamRows.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "shading/Blackbody.h"
#include "shading/VolumeShader.h"

using GlimraUtils::Color;
using GlimraUtils::Vector;

namespace {

using texture_rows::Row;
using P = KindralTexmap::Param;

// Must stay above "listed" and "block": both take its address while the library's statics are
// built, in the order written here.
KindralTexmap::Descriptor descriptor;
const bool listed = (ReplaceClassDescriptor(5, &descriptor), true);

// The number of entries TableIndex assumes in the shader's emission, diffuse and opacity tables; a
// shorter table would be read past its end.
constexpr int kTableSize = 8000;

std::vector<ParamDef> Rows()
{
    ParamDef source = fluidtool::NodeRow(P::node);
    source.ui.controlIds = {1100};
    source.ui.text = L"Source node:";
    ParamDef channel = Row(P::channel, L"channel", TYPE_INT, PB2Value::Int(KindralTexmap::kEmissive));
    // These are the Channel enum's values, and the item texts below follow the same order, so a
    // new channel has to go into both lists at the same place.
    channel.values = {0, 1, 2, 3, 4, 5, 6, 7};
    channel.ui.text = L"Channel:";
    channel.ui.itemTexts = {L"Emissive color",     L"Diffuse color", L"Alpha", L"Velocity", L"RGB",
                            L"Temperature/Liquid", L"Smoke",         L"Fuel"};
    ParamDef tiling = Row(P::tiling, L"tiling", TYPE_INT, PB2Value::Int(KindralTexmap::kSingle));
    // The order is that of the item texts, not of the numbers: Wrap (122) comes before Mirror
    // (121).
    tiling.values = {KindralTexmap::kSingle, KindralTexmap::kWrap, KindralTexmap::kMirror};
    tiling.ui.text = L"Tiling mode:";
    tiling.ui.itemTexts = {L"Single", L"Wrap", L"Mirror"};
    ParamDef skip = Row(P::skipFineDispl, L"skip_fine_displ", TYPE_BOOL, PB2Value::Int(0));
    skip.ui.text = L"Skip the fine displacement";
    return {source, channel, tiling, skip};
}

const ParamBlockDesc2 block(1, L"KindralTexmapPB", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, {{0, 118, 101}},
                            Rows());

// A ring on a checker of 8-pixel squares, one bit a pixel, row 0 on top.
// Made when the library loads, so no render thread ever makes it.
using PreviewRows = std::array<uint64_t, KindralTexmap::kPreviewSize>;
constexpr PreviewRows MakePreview()
{
    PreviewRows rows{};
    constexpr int n = KindralTexmap::kPreviewSize;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Twice the offset of the pixel's centre from the picture's centre, which keeps the
            // arithmetic in integers. The limits 26 and 38 are therefore doubled too: the ring
            // runs from 13 to 19 pixels out.
            const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
            const int r2 = dx * dx + dy * dy;
            const bool ring = r2 >= 26 * 26 && r2 <= 38 * 38;
            const bool checker = ((x / 8) + (y / 8)) % 2 == 0;
            // The ring inverts the checker beneath it. Pixel (0, 0) has r2 = 47 * 47 * 2 = 4418,
            // outside the ring, and lies on a set square, so its bit is 1.
            if (ring != checker)
                rows[size_t(y)] |= uint64_t(1) << x;
        }
    return rows;
}
constexpr PreviewRows kPreview = MakePreview();

// A pixel index of the picture; coordinates outside it repeat it.
int PreviewIndex(float scaled)
{
    // fmod keeps the sign, so this lies between -47 and 47; adding the size before the second
    // remainder brings it to 0..47. An input of -1 gives 47, and 48 gives 0. A coordinate that is
    // not finite takes pixel 0.
    const float wrapped = std::isfinite(scaled) ? std::fmod(std::round(scaled), float(KindralTexmap::kPreviewSize)) : 0;
    return (int(wrapped) + KindralTexmap::kPreviewSize) % KindralTexmap::kPreviewSize;
}

// Maps 0..1 onto the table: 0.5 gives entry 4000, and 1.0 gives 8000, clamped to 7999.
int TableIndex(float value)
{
    const float scaled = float(kTableSize) * value;
    // Written as a negation so that NaN enters the branch too, where it yields entry 0. Huge
    // values are settled here because lround and the cast to int could not hold them.
    if (!(scaled > -1e9f && scaled < 1e9f))
        return scaled > 0 ? kTableSize - 1 : 0;
    return std::clamp(int(std::lround(scaled)), 0, kTableSize - 1);
}

AColor WithMeanAlpha(const Color& c)
{
    // Alpha is the mean of the three components, so black is also fully transparent.
    return AColor(c, (c.r + c.g + c.b) * 0.33333334f);
}

}  // namespace

KindralTexmap::Descriptor::Descriptor()
    : ComponentDescriptor(
          Identity{true, L"Kindralis Texmap", L"KindralTexmap", TEXMAP_CLASS_ID, KindralTexmap::kClassID}, nullptr)
{
}

void* KindralTexmap::Descriptor::Create(int loading)
{
    // Null when memory runs out. The cast decides which base the untyped pointer addresses, so it
    // must stay in step with what the callers cast back to.
    return static_cast<Animatable*>(new (std::nothrow) KindralTexmap(loading != 0));
}

KindralTexmap::KindralTexmap(bool loading) : BaseTexture(loading)
{
    (void)listed;
    descriptor.MakeAutoParamBlocks(this);
}

ClassDesc2* KindralTexmap::GetDescriptor()
{
    return &descriptor;
}

bool KindralTexmap::Tile(int32_t mode, float& c, float n)
{
    // A coordinate that is no number, or an axis without cells, has nothing
    // to sample in any tiling.
    if (!std::isfinite(c) || !(n > 0.0f))
        return false;
    // Single leaves c as it is. The other modes replace it by its place within one repeat: for n =
    // 10, c = 13 becomes 3 with Wrap and 7 with Mirror.
    if (mode == kSingle)
        return c >= 0.0f && c <= n;
    float r = std::fmod(c, n);
    // fmod keeps the sign of c: -3 on 10 cells is -3 here and becomes 7.
    if (r < 0.0f)
        r += n;
    // Odd repeats run backwards. For c = -3 and n = 10 the repeat is number -1, whose remainder is
    // -1 and not 1, hence the test against zero; the result is 10 - 7 = 3.
    if (mode == kMirror && std::fmod(std::floor(double(c) / n), 2.0) != 0.0)
        r = n - r;
    c = r;
    return true;
}

float KindralTexmap::PreviewAt(float u, float v)
{
    const int column = PreviewIndex(float(kPreviewSize) * u);
    // Row 0 is the top while v grows upwards, so v is flipped: 0.75 gives row 48 - 36 = 12.
    const int row = PreviewIndex(float(kPreviewSize) - float(kPreviewSize) * v);
    return (kPreview[size_t(row)] >> column) & 1u ? 1.0f : 0.0f;
}

void KindralTexmap::Update(TimeValue t, Interval& valid)
{
    // A simulator that renders with this map updates it while the map
    // readies that simulator; the nested update leaves the map to the outer.
    if (updating) {
        LogPrintf("kvt Update - the map is already being updated\n");
        return;
    }
    updating = true;
    UpdateOnce(t, valid);
    updating = false;
}

void KindralTexmap::UpdateOnce(TimeValue t, Interval& valid)
{
    // Cleared first, so that when Prepare fails EvalColor falls back to the preview instead of
    // reading a frame from an earlier update.
    shader = nullptr;
    frame = nullptr;
    LogPrintf("kv texture update entry (%s) time %d\n", WideToUtf8(GetName()).c_str(),
              t / Interface::GetTicksPerFrame());
    if (Prepare(t, valid))
        DecompressChannels();
}

bool KindralTexmap::Prepare(TimeValue t, Interval& valid)
{
    INode* simulatorNode = pblock->GetINode(node, t);
    if (!simulatorNode) {
        LogPrintf("kvt Update - !nd\n");
        return false;
    }
    auto* simulator = dynamic_cast<ISimulatorNode*>(simulatorNode->GetObjectRef());
    IYlk* shown = nullptr;
    if (!simulator || !simulator->FrameShownOn(simulatorNode, shown)) {
        LogPrintf("kvt Update - not kindral\n");
        return false;
    }
    LogPrintf("target kindral node %s\n", WideToUtf8(simulatorNode->GetName()).c_str());
    // The caller's interval is replaced, not narrowed, and only once a simulator is found; the
    // returns above leave it untouched.
    valid = ValidityAt(t);
    updateTime = t;
    channelIndex = pblock->GetInt(channel, t);
    tilingMode = pblock->GetInt(tiling, t);
    skipFineDisplacement = pblock->GetInt(skipFineDispl, t) != 0;
    const VolumeShader* renderShader = nullptr;
    KindralFrameData* current = nullptr;
    // Only the first three channels go through the render shader, so the flag is true just for
    // them. Shade still copes with a null shader.
    simulator->PrepareSampling(simulatorNode, t, channelIndex <= kAlpha, renderShader, current);
    LogPrintf("channel: %d tiling:%d \n", channelIndex, tilingMode);
    // Reset on each pass because UpdatePointTransform assigns it only for world and object
    // coordinates; other mappings keep this value.
    pointTransform = Matrix3();
    if (!current) {
        LogPrintf("kvt - no data\n");
        return false;
    }
    shader = renderShader;
    // Must be set before UpdatePointTransform, which reads the grid's transform from it. EvalColor
    // takes a non-null frame to mean that the cached settings belong together.
    frame = current;
    UpdatePointTransform(t, *simulatorNode);
    return true;
}

// GetChannel is called for its effect alone, on the updating thread, before render threads sample
// the same channels. Emission, diffuse and alpha fall to the default since Shade gets them from
// the shader.
void KindralTexmap::DecompressChannels() const
{
    auto decompress = [&](int first, int count) {
        for (int id = first; id < first + count; ++id)
            frame->GetChannel(id);
    };
    switch (channelIndex) {
    case kVelocity: decompress(GridChannel::kVelocityX, 3); break;
    case kRGB: decompress(GridChannel::kRed, 3); break;
    case kTemperature: decompress(GridChannel::kTemperature, 1); break;
    case kSmoke: decompress(GridChannel::kSmoke, 1); break;
    case kFuel: decompress(GridChannel::kFuel, 1); break;
    default: break;
    }
}

void KindralTexmap::UpdatePointTransform(TimeValue t, INode& simulatorNode)
{
    GlimraUtils::Transform grid;
    frame->GetTransform(grid);
    const int type = xyzGen ? xyzGen->GetCoordSystem() : -1;
    // World points first go into the simulator node's object space, then into cells; object-space
    // points need only the second step.
    if (type == XYZ_WORLD)
        pointTransform = Inverse(simulatorNode.GetObjectTM(t)) * fluidtool::GridMatrix(grid);
    else if (type == XYZ_OBJECT)
        pointTransform = fluidtool::GridMatrix(grid);
}

AColor KindralTexmap::EvalColor(ShadeContext& context)
{
    if (!frame) {
        const Point3 uvw = context.UVW();
        const float bit = PreviewAt(uvw.x, uvw.y);
        return AColor(bit, bit, bit, 1.0f);
    }
    const Point3 c = pointTransform.PointTransform(ShadingCoordinates(context));
    IntPoint size;
    frame->GetGridSize(size);
    Vector cells(c.x, c.y, c.z);
    // Tile rewrites the coordinates in place, and one axis outside the grid is enough to make the
    // point transparent black.
    if (!Tile(tilingMode, cells.x, float(size.x)) || !Tile(tilingMode, cells.y, float(size.y)) ||
        !Tile(tilingMode, cells.z, float(size.z)))
        return AColor(0, 0, 0, 0);
    return Shade(cells);
}

AColor KindralTexmap::Shade(const Vector& cells) const
{
    // Only Wrap hands the shader its wrap flags; for Mirror, the fold already done by Tile has to
    // suffice.
    const uint32_t flags = (tilingMode == kWrap ? SampleFlags::kWrapMask : 0u) |
                           (skipFineDisplacement ? SampleFlags::kNoDisplacement : 0u);
    SampleRecord record;
    record.Clear();
    // Uses the shader without a check, so each case tests it first and breaks to the transparent
    // result at the end.
    auto sampled = [&](int slot) {
        shader->Sample(cells, record, flags | SampleFlags::Slot(slot), nullptr, 0.0f, kDefaultSampler);
        return record.value[slot];
    };
    switch (channelIndex) {
    case kEmissive: {
        if (!shader)
            break;
        const float e = sampled(kEmissionSlot);
        Color c;
        if (shader->emissionTable)
            c = shader->emissionTable[TableIndex(e)];
        else
            BlackbodyXYZ(e, c);
        return WithMeanAlpha(c);
    }
    case kDiffuse: {
        if (!shader)
            break;
        const float d = sampled(kDiffuseSlot);
        return WithMeanAlpha(shader->diffuseTable ? shader->diffuseTable[TableIndex(d)] : shader->diffuseAverage);
    }
    case kAlpha: {
        if (!shader)
            break;
        const float o = sampled(kTransparencySlot);
        const float x = shader->opacityTable ? shader->opacityTable[TableIndex(o)] : o * shader->smokeDensity;
        // x goes in as the exponent unchanged: 0 gives opacity 0, and -0.693 about 0.5.
        const float a = 1.0f - FastExp(x);
        return AColor(a, a, a, a);
    }
    case kVelocity: return Trilinear(cells, GridChannel::kVelocityX, 3);
    case kRGB: return Trilinear(cells, GridChannel::kRed, 3);
    case kTemperature: return Trilinear(cells, GridChannel::kTemperature, 1);
    case kSmoke: return Trilinear(cells, GridChannel::kSmoke, 1);
    case kFuel: return Trilinear(cells, GridChannel::kFuel, 1);
    default: break;
    }
    return AColor(0, 0, 0, 0);
}

AColor KindralTexmap::Trilinear(const Vector& cells, int first, int count) const
{
    const float at[3] = {cells.x, cells.y, cells.z};
    float v[3] = {0, 0, 0};
    frame->SampleTrilinear(at, first, count, v);
    // A single quantity becomes grey: 0.6 returns 0.6 in all three colours and in alpha. Nothing
    // is clamped here, so negative velocities pass through.
    if (count == 1)
        v[1] = v[2] = v[0];
    return WithMeanAlpha(Color(v[0], v[1], v[2]));
}
