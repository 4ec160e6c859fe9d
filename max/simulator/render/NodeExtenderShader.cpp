/*
 * Connects a node's fire and smoke shader to the host and the renderer: progress window, texture
 * maps, velocity, render events and shading coordinates. The render part forwards the renderer's
 * calls to the shader as events, and the shade data part gives materials a shading point in grid
 * cells. UpdateGridTransform supplies the matrices on which the texture and coordinate lookups
 * rest, so it has to run after a frame is loaded or the node moves.
 */
#include "max/simulator/render/NodeExtenderShader.h"

#include <cmath>

#include "foundation/Log.h"
#include "foundation/cache/GridChannel.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/TextureSampler.h"
#include "max/framework/TransformConversion.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Texmap.h"
#include "ui/framework/KindralProgressWnd.h"

void CSimulator::NodeExtender::Shader::SetProgressText(const char* caption)
{
    if (KindralProgressWnd* window = GetProgressWnd())
        window->SetText(caption);
}

void CSimulator::NodeExtender::Shader::EndProgress()
{
    if (KindralProgressWnd* window = GetProgressWnd())
        window->End();
}

GlimraUtils::ProgressCallback* CSimulator::NodeExtender::Shader::BeginProgress()
{
    KindralProgressWnd* window = GetProgressWnd();
    if (!window)
        return nullptr;
    // An abort left over from an earlier run is cleared first, or it could stop the new one at
    // once. Null tells the caller that there is no window to report to.
    window->SetAbort(false);
    window->Begin();
    return window;
}

bool CSimulator::NodeExtender::Shader::HasMap(int map) const
{
    // The range is tested before the array is read, so any slot number may be passed in.
    return map >= 0 && map < kMapSlots && maps[map] != nullptr;
}

GlimraUtils::AColor CSimulator::NodeExtender::Shader::SampleTexture(int map, const GlimraUtils::Vector& uvw,
                                                                    const GlimraUtils::Vector& p) const
{
    // An empty or unknown slot gives black with zero alpha.
    if (!HasMap(map))
        return GlimraUtils::AColor(0, 0, 0, 0);
    TextureSampler sampler;
    sampler.positionTransform = &positionTM;
    sampler.objectTransform = &objectPositionTM;
    sampler.objectBox = Box3(Point3(0, 0, 0), Point3(static_cast<float>(gridSize.x), static_cast<float>(gridSize.y),
                                                     static_cast<float>(gridSize.z)));
    sampler.SetPoint(Point3(uvw.x, uvw.y, uvw.z), Point3(p.x, p.y, p.z), renderTime);
    return maps[map]->EvalColor(sampler);
}

GlimraUtils::Vector CSimulator::NodeExtender::Shader::GetCellMotion(const GlimraUtils::Vector& p) const
{
    const KindralFrameData* frame = owner_.player.current;
    float velocity[3] = {0, 0, 0};
    const float at[3] = {p.x, p.y, p.z};
    // Without a frame, or where sampling finds no velocity, the cell counts as still.
    if (!frame || frame->SampleTrilinear(at, GridChannel::kVelocityX, 3, velocity) == 0)
        return GlimraUtils::Vector(0, 0, 0);
    float scale = motionScale * motionFactor;
    return GlimraUtils::Vector(velocity[0] * scale, velocity[1] * scale, velocity[2] * scale);
}

void* CSimulator::NodeExtender::Shader::GetOwner(int which)
{
    // The caller must cast the pointer back to the exact type: the simulator for a nonzero
    // argument, the node for 0.
    return which ? static_cast<void*>(&owner_.GetSimulator()) : static_cast<void*>(owner_.node);
}

void CSimulator::NodeExtender::Shader::RenderPart::renderBegin(int32_t t, GlimraUtils::GlimraCore* core)
{
    // The base class handles the call before the shader gets its event, and the other begin and
    // end calls keep this order. Geometry registration only raises the event.
    GlimraRenderInstance::renderBegin(t, core);
    shader_.OnRenderEvent(CGlimraBridge::kRenderBegin, core);
}

void CSimulator::NodeExtender::Shader::RenderPart::frameBegin(int32_t t, GlimraUtils::GlimraCore* core)
{
    GlimraRenderInstance::frameBegin(t, core);
    shader_.OnRenderEvent(CGlimraBridge::kFrameBegin, core);
}

void CSimulator::NodeExtender::Shader::RenderPart::registerGeometry(GlimraUtils::GlimraCore* core)
{
    shader_.OnRenderEvent(CGlimraBridge::kGeometryRegistration, core);
}

void CSimulator::NodeExtender::Shader::RenderPart::frameEnd(GlimraUtils::GlimraCore* core)
{
    GlimraRenderInstance::frameEnd(core);
    shader_.OnRenderEvent(CGlimraBridge::kFrameEnd, core);
}

void CSimulator::NodeExtender::Shader::RenderPart::renderEnd(GlimraUtils::GlimraCore* core)
{
    GlimraRenderInstance::renderEnd(core);
    shader_.OnRenderEvent(CGlimraBridge::kRenderEnd, core);
}

PluginInterface* CSimulator::NodeExtender::Shader::ShadeDataPart::getInterface(GlimraUtils::InterfaceId id)
{
    // The two kinds of shade data are separate member objects, owned by this part; other requests
    // go to the base class.
    if (id == GlimraUtils::InterfaceIds::kDefaultShadeData)
        return &defaultPart_;
    if (id == GlimraUtils::InterfaceIds::kUvwShadeData)
        return &uvwPart_;
    return GlimraShadeData::getInterface(id);
}

GlimraUtils::Vector CSimulator::NodeExtender::Shader::ShadeDataPart::UVW(const GlimraUtils::GlimraContext& context) const
{
    GlimraUtils::Transform m;
    // The transform is taken at the ray's own time, so motion-blurred rays get coordinates for
    // their moment.
    shader_.GetTransform(context.GetRayTime(), m, 0);
    // The point in double precision: scene positions far from the origin
    // lose their cell fraction in float.
    const GlimraUtils::DVector& p = context.shadingPoint;
    const GlimraUtils::Matrix& a = m.matrix;
    const GlimraUtils::DVector offset(m.offset), x(a.axis[0]), y(a.axis[1]), z(a.axis[2]);
    auto row = [&](int k) { return offset[k] + x[k] * p.x + y[k] * p.y + z[k] * p.z; };
    // Rounding to float waits until the sum is done. Near 1,000,000 a float moves in steps of
    // 0.0625, while the finished cell coordinate is small again.
    GlimraUtils::Vector uvw(float(row(0)), float(row(1)), float(row(2)));
    const float bias = shader_.bias;
    if (std::fabs(bias) > 1e-6f) {
        // The bias moves the point against the normal by a distance in cells. A normal of length 4
        // in cells and a bias of 0.5 give a factor of 0.125, so the shift is 0.5 cells long.
        GlimraUtils::Vector n = a.Apply(context.shadingNormal);
        const float length = n.Length();
        if (length > 0.0f)
            uvw = uvw - n * (bias / length);
    }
    return uvw;
}

// Both inverses are worked out before anything is stored, so the shader's four matrices always
// come from the same frame and time. Without a frame or node they stay as they were.
void CSimulator::UpdateGridTransform(TimeValue t)
{
    NodeExtender& extender = GetNodeExtender();
    NodeExtender::Shader& shader = *extender.shader;
    const KindralFrameData* frame = extender.player.current;
    if (!frame || !extender.node)
        return;
    GlimraUtils::Transform objectToWorld = ToTransform(extender.node->GetNodeTM(t));
    GlimraUtils::Transform gridToObject = frame->gridTransform;
    bool invertible = gridToObject.MakeInverse();
    GlimraUtils::Transform gridToWorld = objectToWorld * gridToObject;
    GlimraUtils::Transform worldToGrid = gridToWorld;
    invertible = invertible && worldToGrid.MakeInverse();
    if (!invertible) {
        // A damaged frame: the volume renders empty and the old transforms stay.
        LogPrintf("Grid transform of %ls at %d cannot be inverted; the volume is left empty\n",
                  extender.node->GetName(), static_cast<int>(t));
        // Freeing the volume keeps it from being drawn with transforms that belong to another
        // frame.
        shader.FreeVolume();
        return;
    }
    shader.objectToGrid = ToMatrix3(frame->gridTransform);
    shader.gridToObject = ToMatrix3(gridToObject);
    shader.gridToWorld = ToMatrix3(gridToWorld);
    shader.worldToGrid = ToMatrix3(worldToGrid);
    (void)shader.shadeInst.SetTransform(objectToWorld);
    shader.SetTransforms(worldToGrid, nullptr);
    // The bounds are updated last, once the new transforms are in place.
    shader.UpdateBounds();
}
