// The atmospheric effect's frame set-up and its shading of ray segments.

#include <algorithm>

#include "max/framework/SceneHelpers.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/render/FireLight.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/glimra/host/HostShadeContext.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/LightObject.h"
#include "platform/maxsdk/sdk/ShadeContext.h"
#include "render/host/AtmosphereIlluminator.h"
#include "render/host/AtmosphereShade.h"

namespace {

constexpr int kVelocityChannels[] = {4, 5, 6};

void MakeVelocityAvailable(KindralFrameData& frame)
{
    // The returned pointers are dropped; the channels are requested here so that the frame has
    // them before shading starts.
    for (int channel : kVelocityChannels)
        frame.GetChannel(channel);
}

// The world-to-grid transform of the shader at t.
GlimraUtils::Transform WorldToGridAt(CSimulator& simulator, TimeValue t)
{
    // The update writes the shader's own gridTm[0], and the return by value keeps a copy that
    // survives the next update. Callers that ask for another time must bring the simulator back to
    // theirs afterwards.
    simulator.UpdateGridTransform(t);
    return simulator.GetNodeExtender().shader->gridTm[0];
}

// The host path's exception: a simulator's volume that carries its fire's
// light in its self-illumination map takes none from the fire's lights.
class HostIlluminator : public AtmosphereIlluminator {
public:
    using AtmosphereIlluminator::AtmosphereIlluminator;

protected:
    // Both casts give null for other kinds of shader or light, which then count as foreign and
    // light the volume as usual. An empty self-illumination map also means the fire's lights are
    // still needed.
    bool IsOwnLight(VolumeShader& shader, LightDesc& light) override
    {
        auto* own = dynamic_cast<CSimulator::NodeExtender::Shader*>(&shader);
        auto* desc = dynamic_cast<ObjLightDesc*>(&light);
        return own && desc && own->selfIllumMap.Count() > 0 &&
               std::find(own->lightNodes.begin(), own->lightNodes.end(), desc->inode) != own->lightNodes.end();
    }
};

// A shadow ray of a simulator's own fire lights while that simulator does
// not shadow itself: the volume leaves it whole.
bool IsUnshadowedFireLight(const std::vector<CSimulator::NodeExtender*>& simulators,
                           const GlimraUtils::GlimraContext& context)
{
    for (CSimulator::NodeExtender* part : simulators) {
        // Null parts, parts without a fire light and lights without a render object are all passed
        // over.
        CSimulator::Light::RendObj* render = part && part->fireLight ? part->fireLight->RenderObject() : nullptr;
        // The cast to the base class makes both pointers comparable. The first owner found
        // decides, since a light belongs to one simulator, and mode 0 is the one without
        // self-shadowing.
        if (render && context.light == static_cast<KindralEmLights*>(render))
            return render->settings.selfShadowMode == 0;
    }
    return false;
}

}  // namespace

void CSimulator::Atmos::Update(TimeValue t, Interval&)
{
    for (NodeExtender* part : simulators)
        if (part)
            PrepareSimulator(*part, t);
}

// Motion blur needs two things before shading: the velocity channels and the grid transforms at
// both ends of the shutter. They are prepared only for a visible simulator with a loaded frame, in
// a real Glimra render and not in the material editor.
void CSimulator::Atmos::PrepareSimulator(NodeExtender& part, TimeValue t)
{
    CSimulator& simulator = part.GetSimulator();
    NodeExtender::Shader* shader = part.shader.get();
    KindralFrameData* frame = part.player.current;
    if (!part.IsRenderVisible() || !shader || !shader->sequence || !frame)
        return;
    const bool rendering = (simulator.flags & kFlagRendering) && !(simulator.flags & kFlagMaterialEditor);
    Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
    if (!rendering || !renderer || renderer->ClassID() != kGlimraRendererClassID)
        return;
    GlimraUtils::GlimraRenderer& sequence = *shader->sequence;
    // A velocity render channel needs the frame's velocities even when motion blur is off, so this
    // check comes before the motion blur exit.
    if (auto* channels = static_cast<GlimraUtils::RenderChannelList*>(
            sequence.Core().getInterface(GlimraUtils::InterfaceIds::kRenderChannelList)))
        if (FindRenderChannel(*channels, GlimraUtils::kChannelVelocity) >= 0)
            MakeVelocityAvailable(*frame);
    if (!sequence.Settings().motionBlur)
        return;
    shader->flags |= VolumeShader::motionBlurOn;
    MakeVelocityAvailable(*frame);
    // The shutter's interval about the frame, in ticks.
    const double middle = sequence.FrameTime() * Interface::GetTicksPerFrame();
    // The shutter is centred on the frame: at 160 ticks per frame, frame 10 and a duration of 0.5
    // give a middle of 1600, a width of 80 and an interval from 1560 to 1640.
    const double shutter = sequence.Settings().motionBlurDuration * Interface::GetTicksPerFrame();
    const GlimraUtils::Transform start = WorldToGridAt(simulator, TimeValue(middle - 0.5 * shutter));
    const GlimraUtils::Transform end = WorldToGridAt(simulator, TimeValue(middle + 0.5 * shutter));
    // The two calls above left the simulator's grid transform at the end of the shutter. It goes
    // back to t before the shader receives the pair.
    simulator.UpdateGridTransform(t);
    shader->SetTransforms(start, &end);
}

void CSimulator::Atmos::Shade(ShadeContext& sc, const Point3& p0, const Point3& p1, GlimraUtils::Color& colour,
                              Point3& trans, bool)
{
    // A shade context of the Glimra renderer carries the ray's own context:
    // the volumes then take the renderer's lights, time and channels.
    GlimraUtils::HostShadeContext* host = GlimraUtils::HostShadeContext::Of(sc);
    // Null under any other renderer; the ray time then stays 0 and only the host's shade mode can
    // mark a shadow ray.
    GlimraUtils::GlimraContext* context = host ? &host->Enclosing() : nullptr;
    HostIlluminator illuminator(sc, context);
    bool shadow = sc.mode == SCMODE_SHADOW;
    float time = 0.0f;
    if (context) {
        time = context->GetRayTime();
        illuminator.BeginChannels(false);
        shadow = shadow || (context->rayTypeBits & GlimraUtils::RayType::kShadow) != 0;
        // Returning here leaves colour and transparency as the caller passed them, so the fire's
        // light passes through its own volume. Indirect rays are tested as well as shadow rays.
        if ((shadow || (context->rayTypeBits & GlimraUtils::RayType::kIndirect)) &&
            IsUnshadowedFireLight(simulators, *context))
            return;
    }
    ShadeAtmosphereSegment(illuminator, p0, p1, colour, trans, shadow, time, volumes.data(), int(volumes.size()));
}
