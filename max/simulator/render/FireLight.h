#pragma once

#include <memory>

#include "max/framework/ClassDescriptors.h"
#include "max/simulator/Simulator.h"
#include "platform/glimra/host/GlimraRenderLight.h"
#include "platform/maxsdk/sdk/LightObject.h"
#include "render/lights/KindralEmLights.h"
#include "render/lights/PointShadowSampler.h"

// The light through which a simulator's fire lights the scene during a
// render with the Glimra renderer. The render hooks make one per simulator
// and render, in a node of its own; the renderer asks it for its render
// object, which carries the fire's point lights.
class CSimulator::Light : public LightObject {
public:
    static constexpr Class_ID kClassID{0x127A6E1B, 0x012C0C0A};
    class Descriptor;
    class RendObj;

    ~Light() override;
    Class_ID ClassID() override { return kClassID; }
    void GetClassName(std::wstring& name) override { name = L"Kindralis Light"; }
    // A white omni light that casts shadows, at every time.
    RefResult ReportLightState(TimeValue t, Interval& valid, LightState* ls) override;
    // The render object for node, made once: null while the light has one
    // (the renderer then keeps the first), or when there is no memory.
    ObjLightDesc* MakeRenderObject(INode* node) override;
    // The render object the renderer has not released yet, or null; each
    // frame's lights go into its fire lights.
    RendObj* RenderObject() const { return renderObject_; }

    // The simulator whose fire this is; set by the light's maker.
    NodeExtender* simulatorPart = nullptr;

private:
    friend class RendObj;
    RendObj* renderObject_ = nullptr;
};

class CSimulator::Light::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
};

// The fire light at render time: the host's light descriptor of the node
// (host materials ask it for light), the renderer's own light and the
// fire's point lights, in one object. The renderer frees it through
// DeleteThis, after which the light makes no use of it.
class CSimulator::Light::RendObj final : public ObjLightDesc,
                                         public GlimraUtils::GlimraRenderLight,
                                         public KindralEmLights {
public:
    RendObj(INode* node, Light& light);
    ~RendObj() override;

    BaseInterface* GetInterface(Interface_ID id) override;
    bool Illuminate(ShadeContext& sc, const Point3& normal, GlimraUtils::Color& color, Point3& dir, float& dotNL,
                    float& diffuseCoef) override
    {
        return IlluminateShadePoint(sc, normal, color, dir, dotNL, diffuseCoef);
    }
    // The fire's light at the point of a shade context of the Glimra
    // renderer, through a white diffuse surface; the cosine is kept within
    // [1e-4, 1]. A shade context of another renderer gets no light.
    bool IlluminateShadePoint(ShadeContext& sc, const Point3& normal, GlimraUtils::Color& color, Point3& dir,
                              float& cosine, float& diffuseCoef);
    // No light for a point in the simulator's own volume while its volume
    // keeps its own light from itself.
    bool IsActiveFor(GlimraUtils::GlimraContext& context) override;

    // The renderer's light.
    void renderBegin(GlimraUtils::GlimraCore& core) override;
    GlimraUtils::Color illuminate(GlimraUtils::GlimraContext& context, GlimraUtils::BRDFSampler& brdf,
                                  void* extra) override
    {
        return Illuminate(context, brdf, extra);
    }
    void sampleEmission(GlimraUtils::GlimraContext& context, float scale) override { SampleEmission(context, scale); }
    GlimraUtils::LightSampler* newLightSampler(GlimraUtils::GlimraContext& context) override;
    void deleteLightSampler(GlimraUtils::GlimraContext& context, GlimraUtils::LightSampler* sampler) override;
    using KindralEmLights::Illuminate;
    // The fire lights belong to no plug-in of the renderer.
    PluginBase* getPlugin() override { return nullptr; }

private:
    friend class Light;
    Light* light_;
    NodeExtender* simulatorPart_;
    std::unique_ptr<PointShadowSampler[]> shadowSamplers_;
};
