#pragma once

#include <memory>
#include <string>

#include "platform/glimra/ParameterListDesc.h"
#include "platform/glimra/PluginDescriptors.h"
#include "platform/glimra/TriangleMeshSource.h"
#include "standalone/objectmodel/GlimraPlugin.h"

namespace GlimraUtils {

class SceneParameter;

// The renderer's own static mesh plug-in "TriangleMesh": triangles given
// in the scene ("vertices" x y z ..., "faces" three indexes from 0 each)
// or read from the OBJ file "file". It offers its mesh to other plug-ins,
// a gizmo among them; it draws nothing itself.
class TriangleMeshPlugin final : public GlimraPlugin {
public:
    explicit TriangleMeshPlugin(PluginDesc* descriptor) : GlimraPlugin(descriptor) {}

    PluginInterface* getInterface(InterfaceId id) override;

protected:
    int setParameter(GlimraParameter* p) override;
    GlimraParameter* getParameter(const char* name) override;

private:
    struct SourcePart final : StaticMeshSourceInterface {
        explicit SourcePart(TriangleMeshPlugin& p) : plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        StaticMesh* getMesh(double time) override;
        void releaseMesh(StaticMesh*) override {}
        TriangleMeshPlugin& plugin;
    };

    // Builds the mesh from the parameters once; null, with a log line, when
    // they give no valid triangles.
    TriangleMeshSource* Source();
    bool MeshFromParameters(std::vector<Vector>& vertices, std::vector<int32_t>& faces, std::string& error);

    SceneParameter* vertices = nullptr;
    SceneParameter* faces = nullptr;
    SceneParameter* file = nullptr;
    bool tried = false;
    std::unique_ptr<TriangleMeshSource> source;
    SourcePart sourcePart{*this};
};

// The descriptor of "TriangleMesh", with its parameter table.
class TriangleMeshDesc final : public PluginDesc {
public:
    TriangleMeshDesc();

    uint64_t pluginTypeId() override { return kTypeId; }
    GlimraPlugin* createPlugin() override { return new TriangleMeshPlugin(this); }
    void deletePlugin(GlimraPlugin* plugin) override { delete plugin; }
    int supportsInterface(InterfaceId id) override;
    const char* pluginName() override { return "TriangleMesh"; }

    const ParameterListDesc& table() const { return parameters; }

    static constexpr uint64_t kTypeId = 2026121701;

private:
    ParameterListDesc parameters;
};

}  // namespace GlimraUtils
