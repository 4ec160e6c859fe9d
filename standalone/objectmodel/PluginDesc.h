#pragma once

#include <cstdint>

#include "platform/glimra/PluginBase.h"
#include "platform/glimra/PluginHost.h"

namespace GlimraUtils {
class GlimraPlugin;
}

// A descriptor: makes and deletes the plug-ins of one class.
class PluginDesc : public PluginBase {
public:
    virtual uint64_t pluginTypeId() = 0;
    virtual GlimraUtils::GlimraPlugin* createPlugin() = 0;
    virtual void deletePlugin(GlimraUtils::GlimraPlugin* plugin) = 0;
    virtual int supportsInterface(GlimraUtils::InterfaceId id) = 0;
    virtual const char* pluginName() = 0;
    // Registration with the renderer's plug-in host; nothing here.
    virtual void registerWith(GlimraUtils::GlimraPluginHost*) {}
    virtual PluginDesc* unregisterFrom(GlimraUtils::GlimraPluginHost*) { return this; }
    virtual int32_t getDescriptorFlags() { return 0; }
};

namespace GlimraUtils {

// A descriptor with a parameter table.
class GlimraPluginDesc : public PluginDesc {
public:
    // Nothing for a null host; else registers this descriptor, then its
    // parameters when it has a table.
    void registerWith(GlimraPluginHost* host) override;
    // This descriptor for a null host; else what the host gives back.
    PluginDesc* unregisterFrom(GlimraPluginHost* host) override;

protected:
    GlimraParameterListDesc* parameterList = nullptr;
};

}  // namespace GlimraUtils

// The library's descriptor: its name, description and plug-in descriptors.
class PluginLibDesc : public PluginBase {
public:
    virtual const char* getLibName() = 0;
    virtual const char* getLibDescription() = 0;
    // The i-th plug-in descriptor, or null past the last.
    virtual PluginDesc* getPluginDesc(int i) = 0;
};
