#include "platform/glimra/standalone/TriangleMeshPlugin.h"

#include <cstring>

#include "platform/glimra/RendererMessage.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/standalone/FileText.h"
#include "foundation/ObjReader.h"

namespace GlimraUtils {

PluginInterface* TriangleMeshPlugin::getInterface(InterfaceId id)
{
    if (id == kStaticMeshSource)
        return &sourcePart;
    if (id == InterfaceIds::kGlimraPlugin)
        return &pluginPart;
    return PluginBase::getInterface(id);
}

int TriangleMeshPlugin::setParameter(GlimraParameter* p)
{
    auto* parameter = dynamic_cast<SceneParameter*>(p);
    SceneParameter** slot = nullptr;
    if (parameter != nullptr) {
        const char* name = parameter->getName();
        slot = std::strcmp(name, "vertices") == 0 ? &vertices
               : std::strcmp(name, "faces") == 0  ? &faces
               : std::strcmp(name, "file") == 0   ? &file
                                                  : nullptr;
    }
    if (slot == nullptr)
        return 0;
    *slot = parameter;
    tried = false;
    source.reset();
    return 1;
}

GlimraParameter* TriangleMeshPlugin::getParameter(const char* name)
{
    if (std::strcmp(name, "vertices") == 0)
        return vertices;
    if (std::strcmp(name, "faces") == 0)
        return faces;
    if (std::strcmp(name, "file") == 0)
        return file;
    return nullptr;
}

bool TriangleMeshPlugin::MeshFromParameters(std::vector<Vector>& outVertices, std::vector<int32_t>& outFaces,
                                            std::string& error)
{
    if (file != nullptr) {
        const std::string path = file->getString(0, 0.0);
        std::string text;
        ObjMesh mesh;
        if (!ReadFileText(path, "mesh file", text, error))
            return false;
        if (!ReadObj(text, mesh, error)) {
            error = path + ": " + error;
            return false;
        }
        outVertices = std::move(mesh.vertices);
        outFaces = std::move(mesh.faces);
        return true;
    }
    const int32_t coordinates = vertices ? vertices->count() : 0;
    const int32_t indexes = faces ? faces->count() : 0;
    if (coordinates == 0 || coordinates % 3 != 0 || indexes == 0 || indexes % 3 != 0) {
        error = "\"vertices\" needs x y z per vertex and \"faces\" three indexes per triangle";
        return false;
    }
    for (int32_t i = 0; i < coordinates; i += 3)
        outVertices.emplace_back(vertices->getFloat(i, 0.0), vertices->getFloat(i + 1, 0.0),
                                 vertices->getFloat(i + 2, 0.0));
    for (int32_t i = 0; i < indexes; ++i) {
        const int32_t index = faces->getInt(i, 0.0);
        if (index < 0 || index >= int32_t(outVertices.size())) {
            error = "face index " + std::to_string(index) + " names no vertex";
            return false;
        }
        outFaces.push_back(index);
    }
    return true;
}

TriangleMeshSource* TriangleMeshPlugin::Source()
{
    if (tried)
        return source.get();
    tried = true;
    std::vector<Vector> meshVertices;
    std::vector<int32_t> meshFaces;
    std::string error;
    if (!MeshFromParameters(meshVertices, meshFaces, error)) {
        RendererMessage("[TriangleMesh] %s\n", error.c_str());
        return nullptr;
    }
    source = std::make_unique<TriangleMeshSource>(std::move(meshFaces));
    source->AddKey(0.0, std::move(meshVertices));
    return source.get();
}

StaticMesh* TriangleMeshPlugin::SourcePart::getMesh(double time)
{
    TriangleMeshSource* mesh = plugin.Source();
    if (mesh == nullptr)
        return nullptr;
    auto* part = static_cast<StaticMeshSourceInterface*>(mesh->getInterface(kStaticMeshSource));
    return part->getMesh(time);
}

TriangleMeshDesc::TriangleMeshDesc()
{
    parameters.addParamFloat("vertices", 0.0f, kListOfAnyLength, "x y z of every vertex", nullptr);
    parameters.addParamInt("faces", 0, kListOfAnyLength, "three vertex indexes from 0 per triangle", nullptr);
    parameters.addParamString("file", "", kSingleValue, "an OBJ file to read the triangles from instead", nullptr);
}

int TriangleMeshDesc::supportsInterface(InterfaceId id)
{
    return id == InterfaceIds::kStaticGeomSource || id == kStaticMeshSource ? 1 : 0;
}

}  // namespace GlimraUtils
