#pragma once

#include "standalone/library/KindralPlugin.h"
#include "standalone/library/KindralSimInterface.h"
#include "standalone/objectmodel/KindBases.h"

// The plug-ins whose rendering comes later: each exists with its bases,
// its interface parts and its parameters, and renders nothing yet.

namespace Kindral {

// A simulation interface part that offers no frame.
class NoFrameSimPart final : public KindralSimInterface {
public:
    explicit NoFrameSimPart(PluginBase& owner) : owner(owner) {}
    PluginBase* getPlugin() override { return &owner; }
    KindralFrameData* loadFrameAtTicks(int32_t) override { return nullptr; }
    KindralFrameData* loadFrameAtTime(double) override { return nullptr; }

private:
    PluginBase& owner;
};

// A plug-in with the simulation interface: "KindralisSim", "KindralisFoam".
class SimulatorSidePlugin : public KindralPlugin<> {
public:
    using KindralPlugin::KindralPlugin;
    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override
    {
        if (id == KindralSimInterface::kId)
            return &simPart;
        return KindralPlugin::getInterface(id);
    }

private:
    NoFrameSimPart simPart{*this};
};

}  // namespace Kindral
