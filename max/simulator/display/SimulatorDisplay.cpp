/*
 * Draws the simulator in the viewport, answers picks on it and reports its bounds. Display sets
 * the node's transform, then draws the container, the frame's particles and either the mesh or the
 * cell preview with light markers and the GPU preview; early returns for selection and active view
 * cut this short after the container. HitTest redraws the boxes in pick mode rather than the
 * particles or cells. GetLocalBoundBox checks the same display settings as Display before it adds
 * the loaded frame's box, so the two should change together.
 */
#include <cmath>

#include "foundation/BBox.h"
#include "max/framework/TransformConversion.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/display/PointPreview.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/scene/SimulatorParticles.h"
#include "platform/maxsdk/sdk/CameraObject.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ViewExp.h"

namespace {

const Point3 kGridColour(0, 1, 0), kLimitsColour(0.8f, 0.8f, 0.8f), kMarkerColour(0, 0, 1);
constexpr int kEdgesOnly = 2;
constexpr int kHitPixels = 4;

// Puts the window's render limits back on every way out.
class LimitsGuard {
public:
    explicit LimitsGuard(GraphicsWindow& window) : window_(window), limits_(window.getRndLimits()) {}
    ~LimitsGuard() { Restore(); }
    // May be called early; the destructor then sets the same saved value again.
    void Restore() { window_.setRndLimits(limits_); }
    uint32_t Saved() const { return limits_; }

private:
    GraphicsWindow& window_;
    uint32_t limits_;
};

bool IsParticleGroupNode(INode* node)
{
    int id = 0;
    return node->GetUserPropInt("kvq_system_id", id);
}

uint32_t ColourWord(const Point3& c)
{
    // Clamps before rounding so that a channel stays within its 8 bits; red goes in the low byte.
    // (0, 0, 1) becomes 0xFF0000, and a channel of 0.8 becomes 204.
    auto byte = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
    return byte(c.x) | byte(c.y) << 8 | byte(c.z) << 16;
}

Box3 ToBox3(const BBox& box)
{
    return Box3(ToPoint3(box.min), ToPoint3(box.max));
}

}  // namespace

int CSimulator::Display(TimeValue t, INode* node, ViewExp* view, int)
{
    if (node == nullptr || view == nullptr || IsParticleGroupNode(node))
        return 0;
    GraphicsWindow& window = *view->getGW();
    LimitsGuard limits(window);
    window.setRndLimits(limits.Saved() | GW_VERT_COLORS);
    NodeExtender* extender = NodeExtender::FromNode(node);
    IParamBlock2* common = CommonPB();
    if (extender == nullptr || common == nullptr)
        return 0;
    const int style = common->GetInt(commonpb::gridcells, t) ? 1 : 0;
    const Matrix3 nodeTM = node->GetObjectTM(t);
    window.setTransform(nodeTM);
    if (node->Selected())
        UpdateInfo();
    // Drawn ahead of the selection and active-view tests, so the container stays visible when
    // those hide the preview.
    if (common->GetInt(commonpb::showgrid, t))
        DrawContainer(t, window, style);
    if (common->GetInt(commonpb::show_only_sel, t) && !node->Selected())
        return 0;
    if (!view->IsActive() && common->GetInt(commonpb::prv_avonly, t))
        return 0;
    const int stride = PointPreview::Stride(common->GetInt(commonpb::prv_dwnsmp, t));
    DrawFrameParticles(t, *extender, window, stride);
    if (common->GetInt(commonpb::showmesh, t)) {
        // The base class draws the mesh under the window's own limits, without the vertex colours
        // added above. Returning here also leaves out the cell preview, light markers and GPU
        // preview.
        limits.Restore();
        return CBaseComponent::Display(t, node, view, 0);
    }
    if (PointPreview::AnyShown(*common, t) && extender->LoadFrame(t) != 0 && extender->player.current)
        DrawPointPreview(t, node, window, *extender->player.current, stride, style);
    // Comes after the drawing in object space, since it may replace the window's transform and
    // does not put it back.
    DrawLightMarkers(t, *extender, window);
    HandOverToGpuPreview(t, node, *view, *extender);
    return 0;
}

void CSimulator::DrawContainer(TimeValue t, GraphicsWindow& window, int style)
{
    const float cellSize = SimPB() ? SimPB()->GetFloat(simpb::cellsz, 0) : 1.0f;
    Box3 box;
    if (std::optional<std::array<int32_t, 6>> limits = DisplayedLimits(t)) {
        GetGridBox(t, &box, limits->data());
        DrawGridBox(&window, box, cellSize, kLimitsColour, kEdgesOnly);
    }
    GetGridBox(t, &box);
    DrawGridBox(&window, box, cellSize, kGridColour, style);
}

std::optional<std::array<int32_t, 6>> CSimulator::DisplayedLimits(TimeValue t)
{
    IParamBlock2* sim = SimPB();
    if (!sim || !sim->GetInt(simpb::adaptive, 0) || !sim->GetInt(simpb::maxexp, 0))
        return std::nullopt;
    std::array<int32_t, 6> limits;
    GetFittedLimits(t, limits.data());
    return limits;
}

void CSimulator::DrawFrameParticles(TimeValue t, NodeExtender& extender, GraphicsWindow& window, int stride)
{
    IParamBlock2& common = *CommonPB();
    const bool foam = common.GetInt(commonpb::prv_foam, t), splashes = common.GetInt(commonpb::prv_splashes, t),
               other = common.GetInt(commonpb::prv_prt, t);
    if (!(foam || splashes || other) || extender.LoadFrame(t) == 0 || !extender.player.current)
        return;
    KindralFrameData& frame = *extender.player.current;
    // DrawParticles takes neither the frame nor the group as an argument; they are set on this
    // object before each call.
    Particles& face = GetParticles();
    face.frame = &frame;
    face.gridToWorld = Inverse(ToMatrix3(frame.gridTransform));
    for (int k = 0; k < frame.GetParticleGroupCount(); ++k) {
        face.groupIndex = k;
        const std::string name = frame.GetParticleGroup(k)->GetName();
        const bool isFoam = name == "Foam", isSplashes = name == "Splashes";
        if (!(isFoam ? foam : isSplashes ? splashes : other))
            continue;
        const ParamID colour = isFoam       ? commonpb::prv_foam_color
                               : isSplashes ? commonpb::prv_splashes_color
                                            : commonpb::prv_prt_color;
        // The stride thins the cells along three axes, so the value passed here is one over its
        // cube: stride 2 gives 1/8.
        DrawParticles(ColourWord(common.GetPoint3(colour, t)), 1.0f / float(stride * stride * stride), &window,
                      nullptr);
    }
}

void CSimulator::DrawLightMarkers(TimeValue t, NodeExtender& extender, GraphicsWindow& window)
{
    if (!extender.shader || extender.shader->additionalLights.empty())
        return;
    const float multiplier = RendPB() ? RendPB()->GetFloat(rendpb::radmult, t) : 1.0f;
    // The light positions are used as they are, without the node's transform.
    window.setTransform(Matrix3());
    for (const VolumeShader::ALight& light : extender.shader->additionalLights)
        DrawLightMarker(&window, ToPoint3(light.position), light.size * multiplier, ColourWord(kMarkerColour));
}

void CSimulator::DrawGridBox(GraphicsWindow* window, const Box3& box, float cellSize, const Point3& colour, int style)
{
    window->setColor(colour.x, colour.y, colour.z);
    const float lo[3] = {box.pmin.x, box.pmin.y, box.pmin.z}, hi[3] = {box.pmax.x, box.pmax.y, box.pmax.z};
    DrawBoxLines(*window, box);
    // A cell size of zero, below zero or NaN leaves just the edges, since the line count divides
    // by it.
    if (style == kEdgesOnly || !(cellSize > 0))
        return;
    // Each ordered pair of axes gives one family of lines on a low face of the box: a stays at its
    // minimum, b steps by a cell and the lines run along c. With a = 0 and b = 2, c is 3 - 0 - 2 =
    // 1.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            if (b == a)
                continue;
            const int c = 3 - a - b;  // the axis the lines run along
            // Rounding absorbs float error, so a side of 9.9999 cells counts as 10. The line at
            // the far end is left out because the box edges already draw it.
            const long n = std::lround((hi[b] - lo[b]) / cellSize);
            // Style 1 runs lines across the whole face; other styles reaching here draw ticks one
            // cell long.
            const float length = style == 1 ? hi[c] - lo[c] : cellSize;
            for (long i = 0; i < n; ++i) {
                float start[3] = {lo[0], lo[1], lo[2]};
                start[b] = lo[b] + float(i) * cellSize;
                float end[3] = {start[0], start[1], start[2]};
                end[c] = lo[c] + length;
                Point3 line[2] = {Point3(start[0], start[1], start[2]), Point3(end[0], end[1], end[2])};
                window->polyline(2, line);
            }
        }
}

void CSimulator::DrawBoxLines(GraphicsWindow& window, const Box3& b)
{
    // Each axis has four parallel edges, and the two bits of k choose the low or high side on the
    // other axes: axis 0 with k = 1 is the edge along x at high y and low z.
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 4; ++k) {
            float lo[3] = {b.pmin.x, b.pmin.y, b.pmin.z};
            const float hi[3] = {b.pmax.x, b.pmax.y, b.pmax.z};
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            lo[u] = k & 1 ? hi[u] : lo[u];
            lo[v] = k & 2 ? hi[v] : lo[v];
            float end[3] = {lo[0], lo[1], lo[2]};
            end[axis] = hi[axis];
            const Point3 edge[2] = {Point3(lo[0], lo[1], lo[2]), Point3(end[0], end[1], end[2])};
            window.segment(edge, 1);
        }
}

void CSimulator::DrawLightMarker(GraphicsWindow* window, const Point3& centre, float radius, uint32_t colour)
{
    window->setColor((colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f);
    // 0.7071 is about the cosine of 45 degrees, so the ring corners lie at the full radius from
    // the centre, as top and bottom do.
    const float r = radius, d = 0.7071f * radius;
    const Point3 top = centre + Point3(0, 0, r), bottom = centre + Point3(0, 0, -r);
    const Point3 ring[4] = {centre + Point3(d, d, 0), centre + Point3(-d, d, 0), centre + Point3(-d, -d, 0),
                            centre + Point3(d, -d, 0)};
    // one line over the octahedron's twelve edges
    const Point3 path[12] = {ring[0], top,    ring[1], bottom,  ring[2], top,
                             ring[3], bottom, ring[0], ring[1], ring[2], ring[3]};
    window->polyline(12, path);
}

int CSimulator::HitTest(TimeValue t, INode* node, int type, int crossing, int, IPoint2* point, ViewExp* view)
{
    if (node == nullptr || view == nullptr)
        return 0;
    GraphicsWindow& window = *view->getGW();
    HitRegion region;
    MakeHitRegion(region, type, crossing, kHitPixels, point);
    LimitsGuard limits(window);
    // In pick mode drawing records hits against the region, so the region must be set and the old
    // hit code cleared before the boxes are drawn.
    window.setRndLimits(limits.Saved() | GW_PICK);
    window.setHitRegion(&region);
    window.clearHitCode();
    window.setTransform(node->GetObjectTM(t));
    // collapsed to the pivot unless shown, so the pivot always picks
    const Point3 pivot;
    Box3 grid(pivot, pivot), grown(pivot, pivot), frameBox(pivot, pivot);
    IParamBlock2* common = CommonPB();
    if (common && common->GetInt(commonpb::showgrid, t)) {
        GetGridBox(t, &grid);
        if (std::optional<std::array<int32_t, 6>> l = DisplayedLimits(t))
            GetGridBox(t, &grown, l->data());
    }
    if (auto* frame = static_cast<KindralFrameData*>(GetSimData(node))) {
        BBox box;
        if (frame->GetBoundingBox(box, false))
            frameBox = ToBox3(box);
    }
    for (const Box3& box : {grid, grown, frameBox})
        DrawBoxLines(window, box);
    // Read before the base class gets the window, as its own test may change the hit code.
    bool hit = window.checkHitCode();
    limits.Restore();
    // The base class test stands on the left of || so that it runs even when a box was already
    // hit.
    if (common && common->GetInt(commonpb::showmesh, t))
        hit = CBaseComponent::HitTest(t, node, type, crossing, 0, point, view) || hit;
    return hit ? 1 : 0;
}

void CSimulator::GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box)
{
    // Filled first, so each early return below leaves a box around the container.
    GetGridBox(t, &box);
    IParamBlock2* common = CommonPB();
    if (common == nullptr || node == nullptr)
        return;
    if (common->GetInt(commonpb::show_only_sel, t) && !node->Selected())
        return;
    if (view && !view->IsActive() && common->GetInt(commonpb::prv_avonly, t))
        return;
    const bool particles = common->GetInt(commonpb::prv_foam, t) || common->GetInt(commonpb::prv_splashes, t) ||
                           common->GetInt(commonpb::prv_prt, t);
    NodeExtender& extender = GetNodeExtender();
    if (!(particles || PointPreview::AnyShown(*common, t)) || extender.GetNode() != node)
        return;
    if (extender.LoadFrame(t) == 0 || extender.player.current == nullptr)
        return;
    BBox frameBox;
    if (!extender.player.current->GetBoundingBox(frameBox, true))
        return;
    box += ToPoint3(frameBox.min);
    box += ToPoint3(frameBox.max);
}

void CSimulator::GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box)
{
    Box3 local;
    GetLocalBoundBox(t, node, view, local);
    // Velocity arrows reach past their cells, so the box gets four units more on each side, in
    // object space before the transform.
    if (CommonPB() && CommonPB()->GetInt(commonpb::prv_velocity, t)) {
        local.pmin = local.pmin - Point3(4, 4, 4);
        local.pmax = local.pmax + Point3(4, 4, 4);
    }
    const Matrix3 tm = node ? node->GetObjectTM(t) : Matrix3();
    box.Init();
    // A rotated box can have its extremes at any corner, so all eight are transformed. The bits
    // pick max or min: corner 5 takes max x, min y, max z.
    for (int corner = 0; corner < 8; ++corner)
        box +=
            tm.PointTransform(Point3(corner & 1 ? local.pmax.x : local.pmin.x, corner & 2 ? local.pmax.y : local.pmin.y,
                                     corner & 4 ? local.pmax.z : local.pmin.z));
}
