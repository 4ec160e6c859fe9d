/*
 * Ties a stand-alone plug-in object to the interface part that the renderer talks to. The renderer
 * gets the part from getInterface and calls it, and the part passes the call to a virtual hook of
 * the enclosing plug-in, so a subclass overrides the hook and leaves the part alone. A hook that
 * is not overridden goes back to the part's base implementation. OwnedPart gives other embedded
 * parts the same link to their owner.
 */
#pragma once

#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "standalone/objectmodel/Plugin.h"

namespace GlimraUtils {

// A stand-alone plug-in with its renderer part. The part's events and
// parameter calls land in the virtual hooks below, whose defaults are the
// renderer's.
class GlimraPlugin : public Plugin {
public:
    explicit GlimraPlugin(PluginDesc* descriptor) : pluginPart(*this, descriptor) {}

    PluginInterface* getInterface(InterfaceId id) override
    {
        if (id == InterfaceIds::kGlimraPlugin)
            return &pluginPart;
        // Other ids fall through to PluginBase, so a subclass with more parts tests its own ids
        // first and then calls this function.
        return PluginBase::getInterface(id);
    }
    PluginDesc* getPluginDesc() override { return pluginPart.getDescriptor(); }

    GlimraPluginInterface& pluginInterface() { return pluginPart; }

protected:
    // The qualified name switches off virtual dispatch. A plain pluginPart.renderBegin(r) would
    // reach Part's override, which calls this hook again, without end.
    virtual void renderBegin(GlimraRenderer* r) { pluginPart.GlimraPluginInterface::renderBegin(r); }
    virtual void renderEnd(GlimraRenderer* r) { pluginPart.GlimraPluginInterface::renderEnd(r); }
    virtual void frameBegin(GlimraRenderer* r) { pluginPart.GlimraPluginInterface::frameBegin(r); }
    virtual void frameEnd(GlimraRenderer* r) { pluginPart.GlimraPluginInterface::frameEnd(r); }
    virtual int setParameter(GlimraParameter* p) { return pluginPart.GlimraPluginInterface::setParameter(p); }
    virtual GlimraParameter* getParameter(const char* name)
    {
        return pluginPart.GlimraPluginInterface::getParameter(name);
    }

private:
    class Part final : public GlimraPluginInterface {
    public:
        Part(GlimraPlugin& owner, PluginDesc* descriptor) : GlimraPluginInterface(descriptor), owner(owner) {}
        PluginBase* getPlugin() override { return &owner; }
        void renderBegin(GlimraRenderer* r) override { owner.renderBegin(r); }
        void renderEnd(GlimraRenderer* r) override { owner.renderEnd(r); }
        void frameBegin(GlimraRenderer* r) override { owner.frameBegin(r); }
        void frameEnd(GlimraRenderer* r) override { owner.frameEnd(r); }
        int setParameter(GlimraParameter* p) override { return owner.setParameter(p); }
        GlimraParameter* getParameter(const char* name) override { return owner.getParameter(name); }

    private:
        GlimraPlugin& owner;
    };

    // Held by value, so a pointer to the part must not outlive the plug-in.
    Part pluginPart;
};

// A part that sits inside its plug-in object and answers it as its owner.
template <typename Base>
class OwnedPart : public Base {
public:
    explicit OwnedPart(PluginBase& owner) : owner(owner) {}
    PluginBase* getPlugin() override { return &owner; }

private:
    PluginBase& owner;
};

}  // namespace GlimraUtils
