#pragma once

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

class PluginDesc;

namespace GlimraUtils {

class GlimraRenderer;

// A value handed to a plug-in by name, as the scene description gives it.
class GlimraParameter {
public:
    virtual ~GlimraParameter() = default;
    virtual const char* getName() = 0;
};

// The part by which the renderer drives a stand-alone plug-in through a
// render. The renderer sends the events from its control thread while no
// render thread is inside the plug-in; the defaults do nothing.
class GlimraPluginInterface : public PluginInterface {
public:
    explicit GlimraPluginInterface(PluginDesc* descriptor) : descriptor(descriptor) {}

    InterfaceId getInterfaceID() const override { return InterfaceIds::kGlimraPlugin; }
    const char* getInterfaceName() const override { return "EXT_GLIMRA_PLUGIN"; }

    virtual void renderBegin(GlimraRenderer*) {}
    virtual void renderEnd(GlimraRenderer*) {}
    virtual void frameBegin(GlimraRenderer*) {}
    virtual void frameEnd(GlimraRenderer*) {}
    // 1 when the plug-in took the value.
    virtual int setParameter(GlimraParameter*) { return 0; }
    // Null when the plug-in has no such parameter.
    virtual GlimraParameter* getParameter(const char*) { return nullptr; }

    PluginDesc* getDescriptor() const { return descriptor; }

private:
    PluginDesc* descriptor;
};

}  // namespace GlimraUtils
