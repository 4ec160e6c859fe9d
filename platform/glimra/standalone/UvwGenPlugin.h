/*
 * Declares a uvw generator plug-in and the descriptor that creates and deletes it. The plug-in
 * object holds two interface parts, one for parameters and frame events and one for uvw queries,
 * and both forward to the shared state through a reference. Parameters must be set or a frame
 * begun before the queries see a new transform.
 */
#pragma once

#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/ParameterListDesc.h"
#include "platform/glimra/sdk/PluginDescriptors.h"
#include "platform/glimra/sdk/TraceTransform.h"
#include "platform/glimra/sdk/UvwGenerator.h"

namespace GlimraUtils {

class SceneParameter;

// The renderer's own uvw generator "UVWGenTransform": uvw is the world
// point under "uvw_transform" (three axes, then the offset); "wrap_u" and
// "wrap_v" tell the textures that the coordinates repeat.
class UvwGenPlugin final : public PluginBase {
public:
    explicit UvwGenPlugin(PluginDesc* descriptor) : pluginPart(*this, descriptor) {}

    PluginInterface* getInterface(InterfaceId id) override;
    GlimraPluginInterface& pluginInterface() { return pluginPart; }
    UvwGeneratorInterface& generator() { return generatorPart; }

private:
    struct PluginPart final : GlimraPluginInterface {
        PluginPart(UvwGenPlugin& p, PluginDesc* descriptor) : GlimraPluginInterface(descriptor), plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        // Reads the stored parameter again, so a value changed inside it since setParameter
        // reaches the next frame's queries.
        void frameBegin(GlimraRenderer*) override { plugin.ReadTransform(); }
        int setParameter(GlimraParameter* p) override { return plugin.setParameter(p); }
        GlimraParameter* getParameter(const char* name) override { return plugin.getParameter(name); }
        UvwGenPlugin& plugin;
    };
    struct GeneratorPart final : UvwGeneratorInterface {
        explicit GeneratorPart(UvwGenPlugin& p) : plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        Vector getUVW(const GlimraContext& context, int32_t& valid) override;
        Vector getUVWDerivs(const GlimraContext& context) override;
        int32_t getUVWAxes(Vector axes[3]) override;
        UvwGenPlugin& plugin;
    };

    int setParameter(GlimraParameter* p);
    GlimraParameter* getParameter(const char* name);
    void ReadTransform();

    // These pointers are borrowed: the plug-in does not delete them, and a set transformParameter
    // must stay alive as long as frames begin.
    SceneParameter* transformParameter = nullptr;
    SceneParameter* wrapU = nullptr;
    SceneParameter* wrapV = nullptr;
    // Read at each frame begin; render threads only read it.
    TraceTransform transform = TraceTransform::Identity();
    PluginPart pluginPart;
    // Both parts refer back to this object, so a copied or moved plug-in would have parts pointing
    // at the old one.
    GeneratorPart generatorPart{*this};
};

// The descriptor of "UVWGenTransform", with its parameter table.
class UvwGenDesc final : public PluginDesc {
public:
    UvwGenDesc();

    uint64_t pluginTypeId() override { return kTypeId; }
    UvwGenPlugin* createPlugin() override { return new UvwGenPlugin(this); }
    // Pairs with the new in createPlugin; deleting through PluginBase needs its destructor to be
    // virtual.
    void deletePlugin(PluginBase* plugin) override { delete plugin; }
    // Keep the ids in step with UvwGenPlugin::getInterface, which hands out a part for each of
    // them.
    int supportsInterface(InterfaceId id) override;
    const char* pluginName() override { return "UVWGenTransform"; }

    const ParameterListDesc& table() const { return parameters; }

    // Must differ from other descriptors' ids, such as TriangleMeshDesc's 2026121701, for the id
    // to tell the types apart.
    static constexpr uint64_t kTypeId = 2026121702;

private:
    ParameterListDesc parameters;
};

}  // namespace GlimraUtils
