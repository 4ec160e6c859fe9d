#pragma once

#include <cstdint>

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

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

namespace GlimraUtils {

// The plug-in host as a render's plug-ins reach it (kPluginHost on the
// render core): makes more plug-ins of a class the scene knows, by type id,
// and deletes them again. Control thread only.
class PluginHostInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kPluginHost; }
    PluginBase* getPlugin() override { return nullptr; }
    // A new plug-in of that type, or null when no known class has it.
    virtual PluginBase* newPlugin(uint64_t typeId) = 0;
    // Deletes a plug-in that newPlugin made; 0 for any other.
    virtual int32_t deletePlugin(PluginBase* plugin) = 0;
};

}  // namespace GlimraUtils
