// The simulator's frame into the GPU preview's engine.
#include <algorithm>
#include <cmath>
#include <memory>

#include "max/framework/TransformConversion.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/preview/Preview.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Window.h"
#include "ui/preview/VolumeVis.h"

namespace {

// Integer division drops any remainder, and the floor of 1 keeps a thin grid from losing an axis:
// cells (100, 50, 3) at divisor 4 give (25, 12, 1). The result sizes both the channel buffers and
// the uploaded volume, so the two must come from the same call.
IntPoint PreviewGridSize(const IntPoint& cells, int divisor)
{
    return IntPoint(std::max(1, cells.x / divisor), std::max(1, cells.y / divisor), std::max(1, cells.z / divisor));
}

// The light's place, a direction in grid space: from the world into the
// simulator's object space and on through the frame's grid axes.
Point3 LightDirection(INode& light, INode& simulator, const KindralFrameData& frame, TimeValue t)
{
    const Point3 world = light.GetObjectTM(t).GetTrans();
    const Point3 object = Inverse(simulator.GetObjectTM(t)).PointTransform(world);
    // VectorTransform applies the axes without the translation, so the grid's offset stays out.
    // What remains is the vector from the simulator's origin to the light, turned and scaled into
    // grid axes.
    return VectorTransform(ToMatrix3(frame.gridTransform), object);
}

// The unit cube to the world: the frame's cells scaled to one, into the
// object space and on by the node.
Matrix3 UnitCubeToWorld(const KindralFrameData& frame, INode& node, TimeValue t)
{
    Matrix3 objectToCube = ToMatrix3(frame.gridTransform);
    const IntPoint& n = frame.gridSize;
    const float scale[3] = {1.0f / float(std::max(n.x, 1)), 1.0f / float(std::max(n.y, 1)),
                            1.0f / float(std::max(n.z, 1))};
    // Points are row vectors, so scaling the columns of all four rows, translation included,
    // appends the scale after the grid transform. On an axis of 200 cells, cell coordinate 100
    // lands at 0.5.
    for (int r = 0; r < 4; ++r) {
        const Point3 row = objectToCube.GetRow(r);
        objectToCube.SetRow(r, Point3(row.x * scale[0], row.y * scale[1], row.z * scale[2]));
    }
    // The inverse leads from the cube back to object space, and the node's transform then takes it
    // to the world.
    return Inverse(objectToCube) * node.GetObjectTM(t);
}

}  // namespace

// Shading, emission and light are passed on at every call, while the costly channel fill and
// upload run only for a new frame or a raised stale flag. It returns without touching the engine
// when the panel, frame, node or a parameter block is absent.
void CSimulator::UpdateGpuPreview(TimeValue t, NodeExtender& extender)
{
    VolumeVis* engine = Preview::Engine();
    KindralFrameData* frame = extender.player.current;
    IParamBlock2* common = CommonPB();
    IParamBlock2* rend = RendPB();
    if (engine == nullptr || frame == nullptr || extender.node == nullptr || common == nullptr || rend == nullptr)
        return;
    // The setting counts the cells to skip: 0 gives divisor 1 and full resolution, 3 gives 4. The
    // clamp keeps the divisor between 1 and 101, so it cannot divide by zero.
    const int divisor = std::clamp(common->GetInt(commonpb::prv_dwnsmp, t), 0, 100) + 1;
    const IntPoint size = PreviewGridSize(frame->gridSize, divisor);
    // Taken before any setter runs, so that the comparison after the upload shows whether this
    // call changed a setting.
    const uint64_t before = engine->SettingsHash();

    // The cap keeps the inverted value above zero: in the other mode 1.0 becomes about 0.0001
    // rather than 0, and 0.9 becomes 0.1. The result is then raised to the grid scale, so 0.5 at
    // scale 2 gives 0.25.
    float base = std::min(rend->GetFloat(rendpb::smoketransp, t), 0.9999f);
    if (rend->GetInt(rendpb::transpmode, t) != 0)
        base = 1.0f - base;
    const Point3 background = common->GetPoint3(commonpb::prv_gpu_color, t);
    // The step is a percentage, so 100 becomes 1.0.
    engine->SetShading(float(rend->GetInt(rendpb::rendstep, t)) * 0.01f,
                       GlimraUtils::Color(background.x, background.y, background.z), std::pow(base, GetGridScale()),
                       rend->GetInt(rendpb::jitter, t), common->GetFloat(commonpb::gpu_gamma, t));
    engine->reduction = float(divisor);
    engine->SetEmission(rend->GetInt(rendpb::earg, t) != 0, rend->GetInt(rendpb::no_alpha_e, t) != 0);
    // Cleared first, so that a light from the previous call does not linger when lighting is off,
    // the diffuse channel is 0 or no light node is picked.
    engine->ClearLight();

    INode* light = common->GetINode(commonpb::gpu_lightnode, t);
    if (common->GetInt(commonpb::gpu_lighting, t) && rend->GetInt(rendpb::darg, t) != 0 && light != nullptr) {
        // The host here has no light objects whose colour could be read:
        // every light node lights white.
        engine->lightColour = {1, 1, 1, 1};
        const Point3 ambient = common->GetPoint3(commonpb::gpu_ambient, t);
        engine->ambient = {ambient.x, ambient.y, ambient.z, 0};
        const Point3 diffuse = rend->GetPoint3(rendpb::simple_color, t);
        engine->SetLight(LightDirection(*light, *extender.node, *frame, t), {diffuse.x, diffuse.y, diffuse.z, 0},
                         rend->GetInt(rendpb::noscatter, t) > 1);
    }

    // The stamp tells a newly loaded frame, the flag a change that needs the same frame filled
    // again. The illumination map is dropped only for a new frame.
    if (engine->frameStamp != extender.frameLoadStamp || (flags & kFlagPreviewStale) != 0) {
        flags &= ~kFlagPreviewStale;
        if (engine->frameStamp != extender.frameLoadStamp) {
            engine->ReleaseIllumMap();
            engine->frameStamp = extender.frameLoadStamp;
        }
        const size_t cells = size_t(size.x) * size_t(size.y) * size_t(size.z);
        // The emission buffer is zeroed because its fill is skipped while the engine's emission
        // toggle is off, yet it is uploaded all the same. The transparency buffer is filled in
        // every case and needs no clearing.
        std::unique_ptr<float[]> emission(new float[cells]()), transparency(new float[cells]);
        // The mappings are evaluated at t ahead of the channel fills and of the upload of their
        // tables.
        GetEmissionMapping(t, nullptr, 0);
        GetTransparencyMapping(t, nullptr, 0);
        if ((engine->Toggles() & VolumeVis::kEmission) != 0)
            FillPreviewChannel(0, emission.get(), frame, false, t, divisor);
        FillPreviewChannel(2, transparency.get(), frame, false, t, divisor);
        const bool opacity = rend->GetInt(rendpb::targ, t) != 0;
        engine->UploadLookupTables(reinterpret_cast<const float*>(emissionTable.get()),
                                   opacity ? opacityTable.get() : nullptr, kTableSize);
        engine->UploadVolume(emission.get(), transparency.get(), size);
    }
    if (engine->SettingsHash() != before)
        engine->MarkLightVolumeStale();
    // Set on every call, outside the upload branch, so a moved node needs no new volume.
    engine->SetWorldMatrix(UnitCubeToWorld(*frame, *extender.node, t));
}

void CSimulator::HandOverToGpuPreview(TimeValue t, INode* node, ViewExp& view, NodeExtender& extender)
{
    VolumeVis* engine = Preview::Engine();
    Interface& core = *GetCOREInterface();
    const HWND panel = Preview::Instance().OuterWindow();
    // The panel follows one simulator only: the sole selected node, in the active view, at the
    // current time. Every other caller leaves the engine's contents as they are.
    if (engine == nullptr || !engine->HasDevice() || panel == nullptr || !IsWindowVisible(panel) || !view.IsActive() ||
        !node->Selected() || core.GetSelNodeCount() != 1 || t != core.GetTime())
        return;
    // With no frame at t the old volume is released, or the panel would keep showing another
    // time's grid.
    if (extender.LoadFrame(t) == 0 || extender.player.current == nullptr) {
        engine->ReleaseVolume();
        engine->ReleaseIllumMap();
        return;
    }
    UpdateGpuPreview(t, extender);
}
