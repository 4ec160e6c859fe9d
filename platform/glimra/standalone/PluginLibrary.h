#pragma once

#include <string>
#include <vector>

#include "platform/glimra/sdk/ParameterListDesc.h"
#include "platform/glimra/sdk/PluginDescriptors.h"

namespace GlimraUtils {

// The renderer's host of plug-in descriptors: it takes each descriptor
// with its parameter table, in the order the library registers them.
class PluginRegistry final : public GlimraParameterHost {
public:
    struct Entry {
        PluginDesc* descriptor = nullptr;
        const ParameterListDesc* table = nullptr;  // null for a descriptor without one
    };

    int registerPlugin(PluginDesc* descriptor) override;
    PluginDesc* unregisterPlugin(PluginDesc* descriptor) override;
    void registerParameterTable(PluginDesc* descriptor, const ParameterListDesc& table) override;

    const std::vector<Entry>& entries() const { return registered; }
    // The descriptor of a plug-in name, or null.
    const Entry* find(const std::string& pluginName) const;

private:
    std::vector<Entry> registered;
};

// A plug-in library, loaded with its one export and its descriptors
// registered until this is destroyed. The library itself stays loaded to
// the end of the process: it keeps state for the process's life (its log
// among it) that its own exit code may still use.
class PluginLibrary {
public:
    PluginLibrary() = default;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    // Unregisters the descriptors; every plug-in made from it must be
    // deleted first.
    ~PluginLibrary();

    // Loads the library at path (a name without '/' is taken from the
    // current folder, never from the library search path), calls its
    // getLibDesc and registers every descriptor. False with a reason.
    bool Open(const std::string& path, std::string& error);

    PluginLibDesc* descriptor() const { return library; }
    const PluginRegistry& registry() const { return host; }

private:
    PluginLibDesc* library = nullptr;
    PluginRegistry host;
};

}  // namespace GlimraUtils
