#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/glimra/sdk/StaticMeshInterface.h"

namespace GlimraUtils {

// The renderer's plain triangle geometry: vertex positions keyed in time
// over one face list, each key a mesh of its own (no interpolation between
// keys: a time takes the last key at or before it, else the first).
class TriangleMeshSource final : public PluginBase {
public:
    explicit TriangleMeshSource(std::vector<int32_t> faces);

    // Keys in increasing time; every key has the same vertex count.
    void AddKey(double time, std::vector<Vector> vertices);

    PluginInterface* getInterface(InterfaceId id) override;

private:
    class Mesh final : public StaticMesh {
    public:
        Mesh(std::vector<Vector> vertices, const std::vector<int32_t>& faces)
            : positions(std::move(vertices)), indexes(faces)
        {
        }
        void prepare(ProgressCallback*) override {}
        const Vector* vertices() override { return positions.empty() ? nullptr : positions.data(); }
        const int32_t* faces() override { return indexes.empty() ? nullptr : indexes.data(); }
        int32_t faceCount() override { return int32_t(indexes.size() / 3); }
        int32_t vertexCount() override { return int32_t(positions.size()); }
        const void* compiledGeometry() override { return nullptr; }
        const void* sourceGeometry() override { return faces(); }
        // The flat face normal: triangles carry no shading normals here.
        Vector normalAt(int32_t face, const float weights[3]) override;

    private:
        const std::vector<Vector> positions;
        const std::vector<int32_t>& indexes;  // the source's, for every key
    };
    struct Key {
        double time;
        std::unique_ptr<Mesh> mesh;
    };
    struct SourcePart final : StaticMeshSourceInterface {
        explicit SourcePart(TriangleMeshSource& s) : source(s) {}
        PluginBase* getPlugin() override { return &source; }
        StaticMesh* getMesh(double time) override { return source.MeshAt(time); }
        void releaseMesh(StaticMesh*) override {}
        TriangleMeshSource& source;
    };

    StaticMesh* MeshAt(double time);

    std::vector<int32_t> faceList;
    std::vector<Key> keys;
    SourcePart sourcePart{*this};
};

}  // namespace GlimraUtils
