#pragma once

#include <cstdint>

#include "platform/glimra/sdk/ParameterListDesc.h"
#include "standalone/library/LibDesc.h"
#include "standalone/objectmodel/GlimraPlugin.h"
#include "standalone/objectmodel/PluginDesc.h"

namespace Kindral {

// The interface besides the plug-in part that a group of descriptors
// reports; each group shares one supportsInterface.
enum class InterfaceGroup {
    kStaticGeometry,  // "EXT_STATIC_GEOM_SOURCE"
    kTexture,         // "EXT_TEXTURE"
    kSimulator,       // "EXT_KINDRAL_SIMULATOR"
    kRenderSettings,
};

// 1 for the plug-in part's id and the group's id, 0 for every other id.
int SupportsInterface(InterfaceGroup group, GlimraUtils::InterfaceId id);

// A descriptor of this library: its name, type id, interface group and
// parameter table.
class KindralPluginDesc : public GlimraUtils::GlimraPluginDesc {
public:
    KindralPluginDesc(const char* name, uint64_t typeId, InterfaceGroup group)
        : name(name), typeId(typeId), group(group)
    {
    }

    uint64_t pluginTypeId() override { return typeId; }
    const char* pluginName() override { return name; }
    int supportsInterface(GlimraUtils::InterfaceId id) override { return SupportsInterface(group, id); }

    // This library's plug-ins are all stand-alone plug-ins.
    GlimraUtils::GlimraPlugin* createPlugin() override = 0;
    virtual const GlimraUtils::ParameterListDesc& table() const = 0;

protected:
    void AdoptTable(GlimraUtils::ParameterListDesc& table) { parameterList = &table; }

private:
    const char* name;
    uint64_t typeId;
    InterfaceGroup group;
};

// The descriptor of one plug-in class. Built at library load: the table
// first, then the descriptor joins the library's list. The plug-in's
// GlimraPlugin base need not be its first, so pointers are converted both
// ways by the class itself.
template <typename PluginClass, typename Table = GlimraUtils::ParameterListDesc>
class Descriptor final : public KindralPluginDesc {
public:
    using Builder = void (*)(GlimraUtils::ParameterListDesc&);

    Descriptor(const char* name, uint64_t typeId, InterfaceGroup group, Builder build = nullptr)
        : KindralPluginDesc(name, typeId, group)
    {
        if (build)
            build(parameters);
        AdoptTable(parameters);
        RegisterDescriptor(this);
    }

    GlimraUtils::GlimraPlugin* createPlugin() override { return new PluginClass(this); }
    void deletePlugin(PluginBase* plugin) override
    {
        if (plugin != nullptr)
            delete static_cast<PluginClass*>(plugin);
    }
    const GlimraUtils::ParameterListDesc& table() const override { return parameters; }

private:
    Table parameters;
};

}  // namespace Kindral
