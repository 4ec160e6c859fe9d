#pragma once

#include <mutex>
#include <vector>

#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

// The renderer's registry of interfaces that plug-ins share for a render
// (a common noise table, say), found by id. The registry does not own
// them: whoever registers one removes and frees it.
class SharedInterfaces {
public:
    // The newest registered part of that id, or null.
    PluginInterface* find(InterfaceId id) const;
    void add(PluginInterface* part);
    // Unlinks the part; false when it was not registered.
    bool remove(PluginInterface* part);

private:
    mutable std::mutex lock;
    std::vector<PluginInterface*> parts;
};

}  // namespace GlimraUtils
