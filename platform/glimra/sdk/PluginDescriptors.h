#pragma once

#include <cstdint>

#include "platform/glimra/sdk/PluginBase.h"
#include "platform/glimra/sdk/PluginHost.h"

// The descriptors through which the renderer finds a plug-in library's
// plug-ins. The renderer only calls them; the library compiles them.

// A descriptor: makes and deletes the plug-ins of one class. A library's
// descriptors may answer their own plug-in type from createPlugin.
class PluginDesc : public PluginBase {
public:
    virtual uint64_t pluginTypeId() = 0;
    virtual PluginBase* createPlugin() = 0;
    virtual void deletePlugin(PluginBase* plugin) = 0;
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

// Visited with each descriptor of a library; 0 stops the walk.
class EnumDescriptorsCallback {
public:
    virtual int onDescriptor(GlimraPluginDesc* descriptor) = 0;

protected:
    ~EnumDescriptorsCallback() = default;
};

}  // namespace GlimraUtils

// The library's descriptor: its name, description and plug-in descriptors.
class PluginLibDesc : public PluginBase {
public:
    virtual const char* libraryName() = 0;
    virtual const char* libraryDescription() = 0;
    // With a null callback, the descriptor count; else the number of calls
    // made, the one that returned 0 included.
    virtual int enumDescriptors(GlimraUtils::EnumDescriptorsCallback* callback) = 0;
};

// The one export of a plug-in library.
extern "C" {
using GetLibDescEntry = PluginLibDesc* (*)();
}
