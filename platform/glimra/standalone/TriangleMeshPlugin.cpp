/*
 * Offers a triangle mesh, given by list parameters or read from an OBJ file, both as a StaticMesh
 * and as geometry to render. setParameter keeps pointers to the parameters and drops the built
 * mesh; Source builds it when next asked and remembers the outcome, failure included.
 * SourcePart::getMesh and GeometryPart::newInstance both go through Source, so they work from the
 * same vertices and faces. newInstance places the vertices in the world and gives them to a
 * TriangleSurface, which its instance registers at beginFrame.
 */
#include "platform/glimra/standalone/TriangleMeshPlugin.h"

#include <cstring>

#include "foundation/ObjReader.h"
#include "platform/glimra/RendererMessage.h"
#include "platform/glimra/TriangleSurface.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/standalone/FileText.h"

namespace GlimraUtils {

namespace {

// One node's triangles for one frame, registered at its frame begin.
class TriangleMeshInstance final : public GlimraStaticGeometry {
public:
    explicit TriangleMeshInstance(std::unique_ptr<TriangleSurface> surface) : surface(std::move(surface)) {}
    void beginFrame(void* renderer, const TraceTransform*, void* const*, int32_t) override
    {
        if (!renderer)
            return;
        GeometryRegistry& registry = static_cast<GlimraRenderer*>(renderer)->Core().getGeometryRegistry();
        // The registry gets plain pointers while this instance keeps ownership, so the instance
        // must live as long as they are used.
        registry.registerGenerator(registry.nextIndex(), surface.get(), surface.get());
    }
    void endFrame(void*, void*, void*) override {}

private:
    std::unique_ptr<TriangleSurface> surface;
};

// The scene's lists by their values, another plug-in's by its view.
int32_t CountOf(GlimraParameter* p)
{
    // Null or any other kind of parameter counts as 0, which MeshFromParameters refuses for the
    // faces.
    if (auto* scene = dynamic_cast<SceneParameter*>(p))
        return scene->count();
    if (auto* view = dynamic_cast<ListParameterView*>(p))
        return view->elementCount();
    return 0;
}

// Cofactor matrix: carries normals through a transform.
Matrix Cofactor(const Matrix& m)
{
    // The cross product of two transformed edges is the cofactor matrix applied to the cross
    // product of the edges, so normals keep to the side of the winding even in a mirror. There is
    // no division, so a flat transform works too. Scaling x by 2 gives the diagonal 1, 2, 2 and
    // turns normal (1, 1, 0) into (1, 2, 0); lengths are not restored.
    return Matrix(Cross(m.axis[1], m.axis[2]), Cross(m.axis[2], m.axis[0]), Cross(m.axis[0], m.axis[1]));
}

}  // namespace

PluginInterface* TriangleMeshPlugin::getInterface(InterfaceId id)
{
    if (id == kStaticMeshSource)
        return &sourcePart;
    if (id == InterfaceIds::kStaticGeomSource)
        return &geometryPart;
    if (id == InterfaceIds::kGlimraPlugin)
        return &pluginPart;
    return PluginBase::getInterface(id);
}

// Keeps p itself and not its values, so p must stay alive while the mesh may still be built or
// placed. Returns 1 if p was taken, and 0 if it is null, unnamed or not known here.
int TriangleMeshPlugin::setParameter(GlimraParameter* p)
{
    if (p == nullptr)
        return 0;
    const char* name = p->getName();
    auto* scene = dynamic_cast<SceneParameter*>(p);
    // Any SceneParameter passes as a list; how many numbers it holds is checked only when the mesh
    // is built.
    const bool list = scene != nullptr || dynamic_cast<ListParameterView*>(p) != nullptr;
    GlimraParameter** slot = nullptr;
    if (list && name != nullptr)
        slot = std::strcmp(name, "vertices") == 0     ? &vertices
               : std::strcmp(name, "faces") == 0      ? &faces
               : std::strcmp(name, "normals") == 0    ? &normals
               : std::strcmp(name, "velocities") == 0 ? &velocities
                                                      : nullptr;
    if (slot != nullptr) {
        *slot = p;
    } else if (scene != nullptr && name != nullptr && std::strcmp(name, "file") == 0) {
        file = scene;
    } else {
        return 0;
    }
    // The next call of Source builds again with the new parameter. Pointers it returned earlier
    // are no longer valid after the reset.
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
    if (std::strcmp(name, "normals") == 0)
        return normals;
    if (std::strcmp(name, "velocities") == 0)
        return velocities;
    if (std::strcmp(name, "file") == 0)
        return file;
    return nullptr;
}

// A file wins over the lists, which are then not read. On false the outputs may be partly filled,
// and Source clears them.
bool TriangleMeshPlugin::MeshFromParameters(std::vector<Vector>& outVertices, std::vector<int32_t>& outFaces,
                                            std::string& error)
{
    std::vector<int32_t> given;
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
        given = std::move(mesh.faces);
    } else {
        auto* sceneVertices = dynamic_cast<SceneParameter*>(vertices);
        auto* viewVertices = dynamic_cast<ListParameterView*>(vertices);
        // A scene list counts single numbers and a view counts whole vectors: 12 numbers or 4
        // elements both mean 4 vertices. The indexes are counted one by one in either case, so 6
        // make 2 triangles.
        const int32_t coordinates = sceneVertices ? sceneVertices->count() : 0;
        const int32_t indexes = CountOf(faces);
        const bool whole = viewVertices ? viewVertices->elementCount() > 0 && viewVertices->vectorData()
                                        : coordinates != 0 && coordinates % 3 == 0;
        if (!whole || indexes <= 0 || indexes % 3 != 0) {
            error = "\"vertices\" needs x y z per vertex and \"faces\" three indexes per triangle";
            return false;
        }
        if (viewVertices)
            outVertices.assign(viewVertices->vectorData(), viewVertices->vectorData() + viewVertices->elementCount());
        else
            for (int32_t i = 0; i < coordinates; i += 3)
                outVertices.emplace_back(sceneVertices->getFloat(i, 0.0), sceneVertices->getFloat(i + 1, 0.0),
                                         sceneVertices->getFloat(i + 2, 0.0));
        auto* sceneFaces = dynamic_cast<SceneParameter*>(faces);
        auto* viewFaces = dynamic_cast<ListParameterView*>(faces);
        if (viewFaces && !viewFaces->intData()) {
            error = "\"faces\" holds no indexes";
            return false;
        }
        // indexes is above 0, so CountOf recognised the parameter and at least one of the two
        // casts succeeded; a view's data was tested just above.
        for (int32_t i = 0; i < indexes; ++i)
            given.push_back(sceneFaces ? sceneFaces->getInt(i, 0.0) : viewFaces->intData()[i]);
    }
    // A face that names no vertex is left out; the others stay.
    int32_t refused = 0, firstBad = -1;
    const int64_t count = int64_t(outVertices.size());
    // With 4 vertices the face 0 1 4 is dropped, as the last valid index is 3. The vertices stay
    // as they are, so the indexes of the kept faces need no change. The bound f + 2 ignores an
    // incomplete last face.
    for (size_t f = 0; f + 2 < given.size(); f += 3) {
        const bool inside = given[f] >= 0 && given[f] < count && given[f + 1] >= 0 && given[f + 1] < count &&
                            given[f + 2] >= 0 && given[f + 2] < count;
        if (!inside) {
            // Only the first bad face is remembered, so one message covers them all.
            if (refused++ == 0)
                firstBad = int32_t(f / 3);
            continue;
        }
        outFaces.insert(outFaces.end(), given.begin() + f, given.begin() + f + 3);
    }
    if (refused > 0)
        RendererMessage("[TriangleMesh] %d faces name no vertex (the first is face %d of %d vertices): left out\n",
                        refused, firstBad, int(count));
    if (outFaces.empty()) {
        error = "no face names three vertices";
        return false;
    }
    return true;
}

// Gives one vector per vertex, or none if p is null or its length does not fit: 8 vertices need 24
// numbers from a scene list or 8 elements from a view. A wrong count is not reported.
std::vector<Vector> TriangleMeshPlugin::VectorsOf(GlimraParameter* p, size_t vertexCount) const
{
    std::vector<Vector> out;
    if (auto* view = dynamic_cast<ListParameterView*>(p)) {
        if (view->vectorData() && view->elementCount() == int32_t(vertexCount))
            out.assign(view->vectorData(), view->vectorData() + vertexCount);
    } else if (auto* scene = dynamic_cast<SceneParameter*>(p)) {
        if (scene->count() == int32_t(3 * vertexCount))
            for (size_t i = 0; i < vertexCount; ++i)
                out.emplace_back(scene->getFloat(int32_t(3 * i), 0.0), scene->getFloat(int32_t(3 * i + 1), 0.0),
                                 scene->getFloat(int32_t(3 * i + 2), 0.0));
    }
    return out;
}

// Returns null when the mesh cannot be built. The plug-in owns the result.
TriangleMeshSource* TriangleMeshPlugin::Source()
{
    if (tried)
        return source.get();
    // Set before the attempt, so a failure is reported once and not again at each call until a
    // parameter changes.
    tried = true;
    meshVertices.clear();
    meshFaces.clear();
    std::string error;
    if (!MeshFromParameters(meshVertices, meshFaces, error)) {
        RendererMessage("[TriangleMesh] %s\n", error.c_str());
        meshVertices.clear();
        meshFaces.clear();
        return nullptr;
    }
    source = std::make_unique<TriangleMeshSource>(meshFaces);
    source->AddKey(0.0, meshVertices);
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

PluginBase* TriangleMeshPlugin::GeometryPart::newInstance(const InstanceArguments& arguments)
{
    // Called also for its effect: it fills meshVertices and meshFaces, which are read below.
    if (plugin.Source() == nullptr)
        return nullptr;
    const TraceTransform& place = arguments.baseTransform;
    std::vector<Vector> world;
    world.reserve(plugin.meshVertices.size());
    for (const Vector& v : plugin.meshVertices) {
        // The linear part comes first, then the offset. Normals further down take no offset, being
        // directions.
        const Vector p = place.m.Apply(v);
        world.emplace_back(float(p.x + place.offs.x), float(p.y + place.offs.y), float(p.z + place.offs.z));
    }
    // May be empty, when there are no normals or their count does not fit; the surface is then
    // made without them.
    std::vector<Vector> shading = plugin.VectorsOf(plugin.normals, plugin.meshVertices.size());
    const Matrix carry = Cofactor(place.m);
    for (Vector& n : shading)
        n = carry.Apply(n);
    const auto* material = dynamic_cast<NodeMaterial*>(arguments.shadingObject);
    // A shading object that is not a NodeMaterial, or none, gives the same grey that NodeDecl has
    // by default.
    const Color colour = material ? material->colour : Color(0.5f, 0.5f, 0.5f);
    auto surface =
        std::make_unique<TriangleSurface>(std::move(world), std::move(shading), plugin.meshFaces, colour, place);
    // The renderer's diffuse surface is the node material's diffuse one; a
    // dielectric shades its hits itself.
    if (material && material->ior > 0.0f)
        surface->ShadeWith(arguments.shadingObject);
    return new TriangleMeshInstance(std::move(surface));
}

// The names must match the strings compared in setParameter and getParameter; one declared only
// here would be refused when set.
TriangleMeshDesc::TriangleMeshDesc()
{
    parameters.addParamFloat("vertices", 0.0f, kListOfAnyLength, "x y z of every vertex", nullptr);
    parameters.addParamInt("faces", 0, kListOfAnyLength, "three vertex indexes from 0 per triangle", nullptr);
    parameters.addParamFloat("normals", 0.0f, kListOfAnyLength, "x y z of every vertex's normal", nullptr);
    parameters.addParamFloat("velocities", 0.0f, kListOfAnyLength, "x y z of every vertex's velocity", nullptr);
    parameters.addParamString("file", "", kSingleValue, "an OBJ file to read the triangles from instead", nullptr);
}

int TriangleMeshDesc::supportsInterface(InterfaceId id)
{
    return id == InterfaceIds::kStaticGeomSource || id == kStaticMeshSource ? 1 : 0;
}

}  // namespace GlimraUtils
