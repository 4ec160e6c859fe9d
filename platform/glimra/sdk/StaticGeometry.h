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

// The material the stand-in renderer hands a node's instance: the colour of
// its diffuse surface. The renderer shades its own surfaces itself; an
// instance whose hits the renderer does not shade shades them through this.
class NodeMaterial final : public ShadingObject {
public:
    explicit NodeMaterial(const Color& colour) : colour(colour) {}
    // Opaque and diffuse in the colour, lit by the lights and the ambient
    // light; a shadow ray is only blocked.
    void shade(GlimraContext& context) override;
    int32_t query(void*) override { return 0; }
    const Color colour;
};

}  // namespace GlimraUtils
