#pragma once

#include <memory>
#include <string>

#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/ParameterListDesc.h"
#include "platform/glimra/sdk/PluginDescriptors.h"
#include "platform/glimra/sdk/StaticGeometry.h"
#include "platform/glimra/standalone/TriangleMeshSource.h"

namespace GlimraUtils {

class SceneParameter;

// The renderer's own static mesh plug-in "TriangleMesh": triangles given
// in the scene ("vertices" x y z ..., "faces" three indexes from 0 each,
// optional "normals" and "velocities" per vertex), by another plug-in as
// list views, or read from the OBJ file "file". It offers its mesh to other
// plug-ins, a gizmo among them, and is a geometry source: a scene node's
// instance is its triangles placed by the node and shaded in its colour.
// A face that names no vertex is left out, with a log line.
class TriangleMeshPlugin final : public PluginBase {
public:
    explicit TriangleMeshPlugin(PluginDesc* descriptor) : pluginPart(*this, descriptor) {}

    PluginInterface* getInterface(InterfaceId id) override;
    GlimraPluginInterface& pluginInterface() { return pluginPart; }

private:
    struct PluginPart final : GlimraPluginInterface {
        PluginPart(TriangleMeshPlugin& p, PluginDesc* descriptor) : GlimraPluginInterface(descriptor), plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        int setParameter(GlimraParameter* p) override { return plugin.setParameter(p); }
        GlimraParameter* getParameter(const char* name) override { return plugin.getParameter(name); }
        TriangleMeshPlugin& plugin;
    };
    struct GeometryPart final : StaticGeomSourceInterface {
        explicit GeometryPart(TriangleMeshPlugin& p) : plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        PluginBase* newInstance(const InstanceArguments& arguments) override;
        void deleteInstance(PluginBase* instance) override { delete instance; }
        TriangleMeshPlugin& plugin;
    };
    struct SourcePart final : StaticMeshSourceInterface {
        explicit SourcePart(TriangleMeshPlugin& p) : plugin(p) {}
        PluginBase* getPlugin() override { return &plugin; }
        StaticMesh* getMesh(double time) override;
        void releaseMesh(StaticMesh*) override {}
        TriangleMeshPlugin& plugin;
    };

    // Builds the mesh from the parameters once; null, with a log line, when
    // they give no valid triangles.
    int setParameter(GlimraParameter* p);
    GlimraParameter* getParameter(const char* name);
    TriangleMeshSource* Source();
    bool MeshFromParameters(std::vector<Vector>& vertices, std::vector<int32_t>& faces, std::string& error);
    // The per-vertex vectors of a parameter, or nothing.
    std::vector<Vector> VectorsOf(GlimraParameter* parameter, size_t vertexCount) const;

    GlimraParameter* vertices = nullptr;
    GlimraParameter* faces = nullptr;
    GlimraParameter* normals = nullptr;
    GlimraParameter* velocities = nullptr;
    SceneParameter* file = nullptr;
    bool tried = false;
    std::unique_ptr<TriangleMeshSource> source;
    std::vector<Vector> meshVertices;
    std::vector<int32_t> meshFaces;
    PluginPart pluginPart;
    SourcePart sourcePart{*this};
    GeometryPart geometryPart{*this};
};

// The descriptor of "TriangleMesh", with its parameter table.
class TriangleMeshDesc final : public PluginDesc {
public:
    TriangleMeshDesc();

    uint64_t pluginTypeId() override { return kTypeId; }
    TriangleMeshPlugin* createPlugin() override { return new TriangleMeshPlugin(this); }
    void deletePlugin(PluginBase* plugin) override { delete plugin; }
    int supportsInterface(InterfaceId id) override;
    const char* pluginName() override { return "TriangleMesh"; }

    const ParameterListDesc& table() const { return parameters; }

    static constexpr uint64_t kTypeId = 2026121701;

private:
    ParameterListDesc parameters;
};

}  // namespace GlimraUtils
