#pragma once

#include <cstdint>

#include "foundation/Color.h"

#include "platform/glimra/sdk/InstanceCallbacks.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"
#include "platform/glimra/sdk/TraceTransform.h"

namespace GlimraUtils {

// The ten values the renderer passes when it asks a geometry source for
// the render instance of one object, in the order it passes them.
struct InstanceArguments {
    PluginBase* sourcePlugin = nullptr;
    ShadingObject* shadingObject = nullptr;
    PluginInterface* bsdfSource = nullptr;
    int32_t shadeValueA = 0;
    GeometryCallback* geometryCallback = nullptr;
    void* lightList = nullptr;
    TraceTransform baseTransform = TraceTransform::Identity();
    int32_t shadeValueB = 0;
    const char* userAttributes = nullptr;
    int32_t shadeFlag = 0;
};

class StaticGeomSourceInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kStaticGeomSource; }
    const char* getInterfaceName() const override { return "EXT_STATIC_GEOM_SOURCE"; }
    virtual PluginBase* newInstance(const InstanceArguments& arguments) = 0;
    virtual void deleteInstance(PluginBase* instance) = 0;
    virtual void compileGeometry() {}
    virtual void clearGeometry() {}
};

// Static geometry the renderer keeps per object and frame. The renderer
// passes itself (its GlimraRenderer) as beginFrame's first argument, with
// the node's transforms at the ends of the motion-blur interval; the
// instance registers its primitives with the renderer's geometry registry.
class GlimraStaticGeometry : public PluginBase {
public:
    virtual void beginFrame(void*, const TraceTransform*, void* const*, int32_t) {}
    virtual void endFrame(void*, void*, void* value) = 0;
    virtual void setShadingData(ShadingObject*, PluginInterface*, int32_t, void*, void*, int32_t) {}
    virtual int32_t getGeometryFlags() { return 0; }
    virtual int32_t getGeometryKind() { return 0; }
};

// The material the stand-in renderer hands a node's instance: a diffuse
// surface of a colour, or, given an index of refraction, a clear dielectric
// whose colour is what one crossing of its surface lets through. The
// renderer shades its own surfaces itself; an instance whose hits the
// renderer does not shade shades them through this.
class NodeMaterial final : public ShadingObject {
public:
    // ior 0 for the diffuse surface, at least 1 for a dielectric.
    explicit NodeMaterial(const Color& colour, float ior = 0.0f) : colour(colour), ior(ior) {}
    // Diffuse: opaque in the colour, lit by the lights and the ambient
    // light; a shadow ray is only blocked. Dielectric: the Fresnel share of
    // the light reflected and the rest refracted, both traced, with the
    // lights' highlight; a shadow ray passes what the surface transmits.
    void shade(GlimraContext& context) override;
    int32_t query(void*) override { return 0; }
    const Color colour;
    const float ior;

private:
    void ShadeDiffuse(GlimraContext& context) const;
    void ShadeDielectric(GlimraContext& context) const;
};

}  // namespace GlimraUtils
