#pragma once

#include <cstdint>

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraContext;

// What a render instance is shaded with, when the renderer gives one.
class ShadingObject : public PluginBase {
public:
    virtual void shade(GlimraContext& context) = 0;
    virtual int32_t query(void* argument) = 0;
};

// Hands a render instance its per-frame data and takes it back.
class GeometryCallback : public PluginBase {
public:
    virtual void* acquireFrameData(PluginBase* instance) = 0;
    virtual void releaseFrameData(PluginBase* instance, void* data, void* value) = 0;
};

// Asked of a geometry source (kInstanceShadeOptions): 0 turns the shade
// flag of its instances off.
class InstanceShadeOptions : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kInstanceShadeOptions; }
    virtual int32_t keepsShadeFlag() = 0;
};

}  // namespace GlimraUtils
