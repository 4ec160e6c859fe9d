#pragma once

#include "platform/glimra/sdk/BSDFInterface.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/Shadeable.h"

namespace GlimraUtils {

// A surface shaded by the lights through the BSDF it hands out: the
// renderer's default for plug-ins that only supply a BSDF.
class BSDFShadeable : public Shadeable {
public:
    class Part final : public BSDFInterface {
    public:
        explicit Part(BSDFShadeable& owner) : owner(owner) {}
        PluginBase* getPlugin() override { return &owner; }
        BRDFSampler* newBSDF(GlimraContext& context) override { return owner.newBSDF(context); }
        void releaseBSDF(GlimraContext& context, BRDFSampler* bsdf) override { owner.releaseBSDF(context, bsdf); }

    private:
        BSDFShadeable& owner;
    };

    // Opaque, lit through newBSDF; black when no BSDF can be had.
    void shade(GlimraContext& context) override
    {
        context.ClearShadeResult();
        if (BRDFSampler* bsdf = bsdfPart.newBSDF(context)) {
            context.shadeResult.color = context.evalLight(*bsdf);
            bsdfPart.releaseBSDF(context, bsdf);
        }
    }

protected:
    virtual BRDFSampler* newBSDF(GlimraContext&) { return nullptr; }
    virtual void releaseBSDF(GlimraContext&, BRDFSampler*) {}

    Part bsdfPart{*this};
};

}  // namespace GlimraUtils
