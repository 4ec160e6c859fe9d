#pragma once

#include "platform/glimra/sdk/BRDFSampler.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraContext;

// A source of BSDFs for the renderer's light evaluation.
class BSDFInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kBSDF; }
    const char* getInterfaceName() const override { return "EXT_BSDF"; }
    // Slot 5: a BSDF for the context's hit, or null when none can be had.
    virtual BRDFSampler* newBSDF(GlimraContext& context) = 0;
    // Slot 6: gives back a BSDF of newBSDF.
    virtual void releaseBSDF(GlimraContext& context, BRDFSampler* bsdf) = 0;
};

}  // namespace GlimraUtils
