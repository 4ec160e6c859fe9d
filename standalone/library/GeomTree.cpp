/*
 * Turns the mesh of a geometry plug-in into triangles a kd-tree can intersect, with linear motion
 * between the frame's start and end. Build finds the mesh source, checks the start mesh, keeps an
 * end mesh if it moved, and only then builds the nodes. IntersectItem stores the barycentric
 * weights of a hit in the calling thread's slot, and GetHitNormal reads them back, so it has to
 * run on the same thread before that thread casts another ray. The meshes stay borrowed from the
 * source until Release.
 */
#include "standalone/library/GeomTree.h"

#include <cmath>
#include <cstring>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/PluginDescriptors.h"
#include "platform/glimra/sdk/SceneParameter.h"

namespace Kindral {

using GlimraUtils::DVector;
using GlimraUtils::ProgressCallback;
using GlimraUtils::Vector;

namespace {

constexpr const char* kWrapperName = "GeomStaticSmoothedMesh";

// Every face names three vertices of the mesh.
bool FacesInRange(const int32_t* faces, int32_t faceCount, int32_t vertexCount)
{
    // Counted in 64 bits, as three times a large faceCount can pass INT32_MAX. A negative index
    // fails as well as one at or above vertexCount.
    for (int64_t i = 0; i < int64_t(faceCount) * 3; ++i)
        if (faces[i] < 0 || faces[i] >= vertexCount)
            return false;
    return true;
}

GlimraUtils::GlimraPluginInterface* PluginPartOf(PluginBase* plugin)
{
    return static_cast<GlimraUtils::GlimraPluginInterface*>(
        plugin->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin));
}

GlimraUtils::StaticMeshSourceInterface* MeshSourceOf(PluginBase* plugin)
{
    return plugin ? static_cast<GlimraUtils::StaticMeshSourceInterface*>(
                        plugin->getInterface(GlimraUtils::kStaticMeshSource))
                  : nullptr;
}

// The name messages give a gizmo: its plug-in type, as instances of the
// stand-in renderer carry no name of their own.
const char* NameOf(PluginBase* geometry)
{
    GlimraUtils::GlimraPluginInterface* part = PluginPartOf(geometry);
    const char* name = part && part->getDescriptor() ? part->getDescriptor()->pluginName() : nullptr;
    return name ? name : "";
}

}  // namespace

// A plug-in that is itself a mesh source wins; only otherwise is its type name compared with the
// wrapper's. The wrapped plug-in is read from the "mesh" parameter at the start time, and null
// comes back if any step of that finds nothing.
GlimraUtils::StaticMeshSourceInterface* GeomTree::SourceOf(PluginBase* geometry, double startTime)
{
    if (GlimraUtils::StaticMeshSourceInterface* direct = MeshSourceOf(geometry))
        return direct;
    GlimraUtils::GlimraPluginInterface* part = PluginPartOf(geometry);
    if (part == nullptr || part->getDescriptor() == nullptr || part->getDescriptor()->pluginName() == nullptr ||
        std::strcmp(part->getDescriptor()->pluginName(), kWrapperName) != 0)
        return nullptr;
    auto* mesh = dynamic_cast<GlimraUtils::SceneParameter*>(part->getParameter("mesh"));
    GlimraUtils::StaticMeshSourceInterface* wrapped = mesh ? MeshSourceOf(mesh->getPlugin(0, startTime)) : nullptr;
    wrapper = wrapped != nullptr;
    return wrapped;
}

bool GeomTree::Build(PluginBase* geometry, ProgressCallback* progress, double startTime, double endTime,
                     GlimraUtils::ThreadIndexSource* threads, int32_t threadCount)
{
    // Meshes of an earlier build go back to their own source before source is replaced.
    Release();
    // Release leaves this flag alone and the direct path of SourceOf does not touch it, so a
    // rebuild has to clear it here.
    wrapper = false;
    GlimraUtils::StaticMeshSourceInterface* meshSource = geometry ? SourceOf(geometry, startTime) : nullptr;
    if (meshSource == nullptr)
        return false;
    startMesh = meshSource->getMesh(startTime);
    if (startMesh == nullptr) {
        if (progress)
            progress->Message(0, ProgressCallback::kLevelWarning,
                              "Kindralis: error getting the mesh interface of the gizmo '%s'", NameOf(geometry));
        return false;
    }
    // Has to be set before the checks below, since Release gives startMesh back only when source
    // is known.
    source = meshSource;
    // The arrays and counts are read only after prepare has run.
    startMesh->prepare(progress);
    startVertices = startMesh->vertices();
    startFaces = startMesh->faces();
    faceCount = startMesh->faceCount();
    const bool ready = startMesh->compiledGeometry() != nullptr || startMesh->sourceGeometry() != nullptr;
    // Every face index is checked once here, so Vertex can index the arrays without a test for
    // each ray.
    if (startVertices == nullptr || startFaces == nullptr || faceCount <= 0 || !ready ||
        !FacesInRange(startFaces, faceCount, startMesh->vertexCount())) {
        if (progress)
            progress->Message(0, ProgressCallback::kLevelWarning,
                              "Kindralis: error reading the mesh information of the gizmo '%s'", NameOf(geometry));
        Release();
        return false;
    }
    // Has to come before the tree is built, because IsMoving, passed to iKDTree::Build, asks
    // whether endMesh was kept.
    if (endTime != startTime)
        KeepEndMesh(endTime, progress);
    threadIndex = threads;
    // At least one slot is made, so a threadCount of 0 still leaves slot 0, the one ThreadSlot
    // picks when there is no index source.
    hitWeights.assign(size_t(threadCount > 0 ? threadCount : 1), {0.0f, 0.0f});
    iKDTree::Build(faceCount, IsMoving(), true, false);
    return true;
}

// The end mesh is kept only when it is the same mesh moved: the same
// counts, and some vertex elsewhere.
void GeomTree::KeepEndMesh(double endTime, ProgressCallback* progress)
{
    GlimraUtils::StaticMesh* end = source->getMesh(endTime);
    if (end == nullptr)
        return;
    end->prepare(progress);
    const Vector* vertices = end->vertices();
    const int32_t* faces = end->faces();
    bool moves = false;
    // The order matters: the pointers and counts are tested before FacesInRange reads the end
    // faces. The end mesh has its own face list, which may differ from the start's, so it needs a
    // range check too.
    const bool same = end != startMesh && end->faceCount() == faceCount && vertices && faces &&
                      end->vertexCount() == startMesh->vertexCount() &&
                      FacesInRange(faces, faceCount, end->vertexCount());
    for (int32_t i = 0; same && !moves && i < end->vertexCount(); ++i)
        moves = vertices[i].x != startVertices[i].x || vertices[i].y != startVertices[i].y ||
                vertices[i].z != startVertices[i].z;
    if (!moves) {
        // When the source hands out the start mesh again it is still in use here, so it is left
        // for Release to give back.
        if (end != startMesh)
            source->releaseMesh(end);
        return;
    }
    endMesh = end;
    endVertices = vertices;
    endFaces = faces;
}

void GeomTree::Release()
{
    // Both meshes go back before source is cleared. The pointers are null afterwards, so a second
    // call, such as the destructor's, gives nothing back twice.
    if (source && startMesh)
        source->releaseMesh(startMesh);
    if (source && endMesh)
        source->releaseMesh(endMesh);
    source = nullptr;
    startMesh = endMesh = nullptr;
    startVertices = endVertices = nullptr;
    startFaces = endFaces = nullptr;
    faceCount = 0;
    hitWeights.clear();
}

// Blends the two positions linearly: a coordinate going from 2 to 6 is 3 at time 0.25. Each mesh
// is read through its own face list. Without an end mesh each time gives the start position.
Vector GeomTree::Vertex(int face, int corner, float time) const
{
    const Vector& start = startVertices[startFaces[face * 3 + corner]];
    if (endMesh == nullptr || time == 0.0f)
        return start;
    const Vector& end = endVertices[endFaces[face * 3 + corner]];
    return start * (1.0f - time) + end * time;
}

// Covers the start positions only; GetItemRecord is the one that takes in the motion.
void GeomTree::GetItemBox(int index, BBox& box) const
{
    box.Init();
    for (int corner = 0; corner < 3; ++corner)
        box.IncludePoint(Vertex(index, corner, 0.0f));
}

// Describes a triangle's box by its centre and three half-axes. Vertices move in straight lines,
// so a box around both end positions holds every position between them. If x runs from 2 to 6 over
// the frame, half.x is 2 and centre.x is 4.
void GeomTree::GetItemRecord(int index, ItemRecord& record) const
{
    BBox box;
    box.Init();
    for (int corner = 0; corner < 3; ++corner) {
        box.IncludePoint(Vertex(index, corner, 0.0f));
        box.IncludePoint(Vertex(index, corner, 1.0f));
    }
    const Vector half = box.GetSize() * 0.5f;
    record.a = Vector(half.x, 0, 0);
    record.b = Vector(0, half.y, 0);
    record.c = Vector(0, 0, half.z);
    record.centre = box.min + half;
}

// Gives -1 when the thread's index has no slot. A hit is then still reported, but its weights are
// not kept and GetHitNormal falls back to corner 0.
int32_t GeomTree::ThreadSlot() const
{
    const int32_t slot = threadIndex ? threadIndex->threadIndex() : 0;
    return slot >= 0 && size_t(slot) < hitWeights.size() ? slot : -1;
}

int GeomTree::IntersectItem(int index, GlimraUtils::RSRay& ray, float time) const
{
    const Vector p0 = Vertex(index, 0, time);
    const Vector e1 = Vertex(index, 1, time) - p0;
    const Vector e2 = Vertex(index, 2, time) - p0;
    const Vector n = CrossInDouble(e1, e2);
    const double den = double(ray.dir.x) * n.x + double(ray.dir.y) * n.y + double(ray.dir.z) * n.z;
    // Zero when the ray runs parallel to the triangle's plane or the triangle has no area.
    if (den == 0.0)
        return 0;
    const DVector o(ray.origin.x - p0.x, ray.origin.y - p0.y, ray.origin.z - p0.z);
    const double t = -(double(n.x) * o.x + double(n.y) * o.y + double(n.z) * o.z) / den;
    // Written as a negated test so that a NaN distance is rejected too.
    if (!(t > ray.tMin && t < ray.tMax))
        return 0;
    const double q[3] = {o.x + t * ray.dir.x, o.y + t * ray.dir.y, o.z + t * ray.dir.z};
    const double a1[3] = {e1.x, e1.y, e1.z}, a2[3] = {e2.x, e2.y, e2.z};
    const float an[3] = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    // Drops the axis where the normal is largest and solves in the other two, which keeps det as
    // far from zero as the triangle allows.
    const int k = an[0] >= an[1] && an[0] >= an[2] ? 0 : (an[1] >= an[2] ? 1 : 2);
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    const double det = a1[a] * a2[b] - a1[b] * a2[a];
    // Solves q = u * e1 + v * e2 by Cramer's rule. With e1 = (2, 0, 0), e2 = (0, 4, 0) and q = (1,
    // 1, 0), k is 2 and det is 8, so u = 4 / 8 = 0.5 and v = 2 / 8 = 0.25.
    const double u = (q[a] * a2[b] - q[b] * a2[a]) / det;
    const double v = (a1[a] * q[b] - a1[b] * q[a]) / det;
    if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0 && u + v <= 1.0))
        return 0;
    // Shortening the ray means a later triangle is accepted only if it is nearer, so the stored
    // weights are those of the nearest hit so far.
    ray.tMax = t;
    if (const int32_t slot = ThreadSlot(); slot >= 0)
        hitWeights[size_t(slot)] = {float(u), float(v)};
    // 2 means the ray runs along the direction of e1 x e2, 1 that it runs against it; 0 is kept
    // for a miss.
    return den > 0.0 ? 2 : 1;
}

void GeomTree::GetHitNormal(Vector& normal, int index, const GlimraUtils::RSRay&) const
{
    const int32_t slot = ThreadSlot();
    const std::array<float, 2> uv = slot >= 0 ? hitWeights[size_t(slot)] : std::array<float, 2>{0.0f, 0.0f};
    // Corner 0 takes what u and v leave: u = 0.5 and v = 0.25 give 0.25, 0.5 and 0.25.
    const float weights[3] = {1.0f - uv[0] - uv[1], uv[0], uv[1]};
    normal = startMesh ? startMesh->normalAt(index, weights) : Vector(0, 0, 1);
}

}  // namespace Kindral
