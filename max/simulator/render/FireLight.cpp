/*
 * Gives the simulator's fire a light in the scene and, for each render, a render object that
 * carries the fire's point lights. The light and its render object point at each other, and
 * whichever is destroyed first clears the other's pointer. BeginRendFrame fills the render object
 * with lights and settings, renderBegin then sets up its per-thread samplers, and shading draws on
 * both. Only a Glimra render gets light from it; other renderers receive black.
 */
#include "max/simulator/render/FireLight.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/glimra/host/HostShadeContext.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "render/base/DiffuseBRDF.h"
#include "render/bridge/Illuminator.h"
#include "render/lights/PointLightSampler.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;

namespace {

constexpr int kClassIndex = 13;

CSimulator::Light::Descriptor descriptor;
// Registers the descriptor while the module loads; the comma expression only gives the constant a
// value. The descriptor must stay declared above it, since objects in one source file are
// constructed in order.
const bool listed = (ReplaceClassDescriptor(kClassIndex, &descriptor), true);

}  // namespace

CSimulator::Light::Descriptor::Descriptor()
    : ComponentDescriptor(Identity{false, L"Kindralis Light", L"KindralLight", LIGHT_CLASS_ID, kClassID}, nullptr)
{
}

void* CSimulator::Light::Descriptor::Create(int)
{
    // The cast comes before the conversion to void*, so a caller that turns the pointer back into
    // an Animatable gets the right address. A failed allocation gives null.
    return static_cast<Animatable*>(new (std::nothrow) Light);
}

CSimulator::Light::~Light()
{
    // The render object may outlive the light, so its back pointer is cleared to keep its
    // destructor from writing into freed memory.
    if (renderObject_)
        renderObject_->light_ = nullptr;
}

RefResult CSimulator::Light::ReportLightState(TimeValue, Interval& valid, LightState* ls)
{
    // The state is the same at all times, a plain white omni light; the fire's real brightness is
    // held in the render object.
    valid = Interval(TIME_NegInfinity, TIME_PosInfinity);
    *ls = LightState();
    ls->type = OMNI_LGT;
    ls->color = Color(1, 1, 1);
    ls->intens = 1.0f;
    ls->shape = 1;
    ls->shadow = ls->on = ls->affectDiffuse = ls->affectSpecular = true;
    return REF_SUCCEED;
}

ObjLightDesc* CSimulator::Light::MakeRenderObject(INode* node)
{
    // One render object at a time: a second request gets null until the first has been destroyed
    // and has cleared this pointer.
    if (renderObject_)
        return nullptr;
    renderObject_ = new (std::nothrow) RendObj(node, *this);
    return renderObject_;
}

CSimulator::Light::RendObj::RendObj(INode* node, Light& light)
    : ObjLightDesc(node),
      light_(&light),
      simulatorPart_(light.simulatorPart)
{
    // Starting values only; WriteFireLights replaces them from the simulator's parameters.
    settings.mode = SamplingMode::kAdaptive;
    settings.cutoff = 1e-6f;
    settings.subdivisions = 4;
    settings.emissionSubdivisions = 4;
}

CSimulator::Light::RendObj::~RendObj()
{
    if (light_)
        light_->renderObject_ = nullptr;
    // The base class must let go of the array before the member that owns it is destroyed.
    SetShadowSamplers(nullptr, 0);
}

BaseInterface* CSimulator::Light::RendObj::GetInterface(Interface_ID id)
{
    if (id == GlimraUtils::kGlimraRenderLightInterface)
        return static_cast<GlimraUtils::GlimraRenderLight*>(this);
    return ObjLightDesc::GetInterface(id);
}

bool CSimulator::Light::RendObj::IlluminateShadePoint(ShadeContext& sc, const Point3&, Color& color, Point3& dir,
                                                      float& cosine, float& diffuseCoef)
{
    GlimraUtils::HostShadeContext* host = GlimraUtils::HostShadeContext::Of(sc);
    // Without a Glimra context there is nothing to sample with, so the light reports black and
    // returns false.
    if (!host) {
        color = Color(0, 0, 0);
        cosine = diffuseCoef = 0.0f;
        return false;
    }
    GlimraContext& context = host->Enclosing();
    const Point3 p(float(context.shadingPoint.x), float(context.shadingPoint.y), float(context.shadingPoint.z));
    const Point3 toLight = LightPosition() - p;
    const float length = toLight.Length();
    // A point exactly at the light has no direction, and the test avoids dividing by zero.
    const Point3 dirW = length > 0.0f ? toLight * (1.0f / length) : Point3();
    dir = sc.VectorFrom(dirW, REF_WORLD);
    const GlimraUtils::Vector& n = context.shadingNormal;
    const double c = double(n.x) * dirW.x + double(n.y) * dirW.y + double(n.z) * dirW.z;
    // The lower bound keeps the cosine positive for surfaces that face away: -0.3 becomes 0.0001.
    cosine = std::clamp(float(c), 1e-4f, 1.0f);
    diffuseCoef = 1.0f;
    const bool weighted = context.core && context.core->getSettings().combineLightSamples;
    // A pure white diffuse surface stands in for the material, so the colour returned is the
    // light's own contribution without any surface colour.
    GlimraUtils::DiffuseBRDF white(Color(1, 1, 1), weighted);
    color = Illuminate(context, white, nullptr);
    return true;
}

bool CSimulator::Light::RendObj::IsActiveFor(GlimraContext& context)
{
    NodeExtender::Shader* volume = simulatorPart_ ? simulatorPart_->shader.get() : nullptr;
    // The light is off only for its own volume, and only while that volume handles its fire's
    // light through self-illumination; otherwise the volume would be lit twice. Other objects
    // still receive it.
    return !(volume && volume->selfShadowAdditional > 0 && CGlimraBridge::IsCurrentObject(context, volume, volume));
}

void CSimulator::Light::RendObj::renderBegin(GlimraUtils::GlimraCore& core)
{
    SetSamplingTag(core.newSamplingTag());
    const int32_t threads = core.getRenderThreadCount();
    // The sampler array is made once, one element per render thread, and kept for later renders of
    // this object. The sampling tag and the pools are set on every call.
    if (!shadowSamplers_ && threads > 0) {
        shadowSamplers_.reset(new (std::nothrow) PointShadowSampler[size_t(threads)]);
        SetShadowSamplers(shadowSamplers_.get(), threads);
    }
    CreateSamplerPools(threads);
}

GlimraUtils::LightSampler* CSimulator::Light::RendObj::newLightSampler(GlimraContext& context)
{
    return NewLightSampler(context);
}

void CSimulator::Light::RendObj::deleteLightSampler(GlimraContext& context, GlimraUtils::LightSampler* sampler)
{
    // The cast relies on the sampler having come from newLightSampler of this class, which is the
    // pairing the renderer must keep.
    DeleteLightSampler(context, static_cast<PointLightSampler*>(sampler));
}
