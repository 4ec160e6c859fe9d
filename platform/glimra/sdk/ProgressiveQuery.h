#pragma once

#include <cstdint>

#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

// Offered among a render's shared interfaces by a progressive renderer:
// one that refines the whole image pass after pass.
class ProgressiveQuery : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kProgressiveQuery; }
    PluginBase* getPlugin() override { return nullptr; }
    // Non-zero while the render is progressive.
    virtual int32_t isProgressive() = 0;
};

}  // namespace GlimraUtils
