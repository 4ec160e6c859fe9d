#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/KDTree.h"
#include "platform/glimra/sdk/PluginBase.h"
#include "platform/glimra/sdk/StaticMeshInterface.h"

namespace GlimraUtils {
class ProgressCallback;
}

namespace Kindral {

// A gizmo's triangles, ray-traceable: the kd-tree over the mesh a geometry
// plug-in gives at the frame start, its triangles moving towards their end
// positions when the geometry moves within the frame. Any number of render
// threads may cast rays at once; each keeps its last hit's weights in a
// record of its own.
class GeomTree final : public iKDTree {
public:
    GeomTree() = default;
    ~GeomTree() override { Release(); }

    // Builds the tree over the triangles of a geometry plug-in (a static
    // mesh source, or a "GeomStaticSmoothedMesh" wrapper around one) at
    // the start time, moving to the end time. threads answers a render
    // thread's index, below threadCount. False, with a message where the
    // mesh was unusable, when no tree was built.
    bool Build(PluginBase* geometry, GlimraUtils::ProgressCallback* progress, double startTime, double endTime,
               GlimraUtils::ThreadIndexSource* threads, int32_t threadCount);
    // Gives the meshes back and forgets them; the nodes stay until the next
    // build. The geometry must outlive the tree until then.
    void Release();

    // Whether the triangles move within the frame.
    bool IsMoving() const { return endMesh != nullptr; }
    bool CameThroughWrapper() const { return wrapper; }

    void GetItemBox(int index, BBox& box) const override;
    void GetItemRecord(int index, ItemRecord& record) const override;
    // time is the ray's fraction of the frame, 0 at its start.
    int IntersectItem(int index, GlimraUtils::RSRay& ray, float time) const override;
    void GetHitNormal(GlimraUtils::Vector& normal, int index, const GlimraUtils::RSRay& ray) const override;

private:
    GlimraUtils::StaticMeshSourceInterface* SourceOf(PluginBase* geometry, double startTime);
    GlimraUtils::Vector Vertex(int face, int corner, float time) const;
    void KeepEndMesh(double endTime, GlimraUtils::ProgressCallback* progress);
    int32_t ThreadSlot() const;

    bool wrapper = false;
    const GlimraUtils::Vector* startVertices = nullptr;
    const GlimraUtils::Vector* endVertices = nullptr;
    const int32_t* startFaces = nullptr;
    const int32_t* endFaces = nullptr;
    int32_t faceCount = 0;
    GlimraUtils::StaticMeshSourceInterface* source = nullptr;
    GlimraUtils::StaticMesh* startMesh = nullptr;
    GlimraUtils::StaticMesh* endMesh = nullptr;
    GlimraUtils::ThreadIndexSource* threadIndex = nullptr;
    mutable std::vector<std::array<float, 2>> hitWeights;  // (u, v) per render thread
};

}  // namespace Kindral
