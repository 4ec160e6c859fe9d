#pragma once

class PluginDesc;

namespace GlimraUtils {

class GlimraPluginHost;

// A plug-in's parameter table, registered with the host beside its descriptor.
class GlimraParameterListDesc {
public:
    virtual ~GlimraParameterListDesc() = default;
    virtual void registerParameters(GlimraPluginHost* host, PluginDesc* descriptor) = 0;
};

// Where plug-in libraries register their descriptors.
class GlimraPluginHost {
public:
    virtual ~GlimraPluginHost() = default;
    // 1 when the descriptor was taken.
    virtual int registerPlugin(PluginDesc* descriptor) = 0;
    // The descriptor given back, or null when it was not registered.
    virtual PluginDesc* unregisterPlugin(PluginDesc* descriptor) = 0;
};

}  // namespace GlimraUtils
