/*
 * Hands the simulator's mesh to another geometry plug-in, the one in "static_mesh", which makes
 * the actual instances. The first instance request fetches the mesh and passes it on through
 * parameter objects that view its arrays. Later requests reuse it, and a use count frees it with
 * the last instance. A vertex count of 0 marks the mesh as not built, so freeing it must also
 * reset the counts.
 */
#include "standalone/library/KindralMeshPlugin.h"

#include <cstdio>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/sdk/GlimraRenderer.h"

namespace Kindral {

namespace {

constexpr int kLevelFailure = GlimraUtils::ProgressCallback::kLevelWarning;  // 19998
constexpr uint64_t kMeshRecordValue = 48;

}  // namespace

KindralMeshPlugin::KindralMeshPlugin(KindralPluginDesc* descriptor) : KindralPlugin(descriptor)
{
    // Set once here, since FreeMesh leaves this value alone between builds.
    mesh.callerValue = kMeshRecordValue;
}

KindralMeshPlugin::~KindralMeshPlugin() { FreeMesh(); }

PluginInterface* KindralMeshPlugin::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == GlimraUtils::InterfaceIds::kSceneModifier)
        return &modifierPart;
    return KindralPlugin::getInterface(id);
}

void KindralMeshPlugin::frameBegin(GlimraUtils::GlimraRenderer* r)
{
    KindralPlugin::frameBegin(r);
    renderer = r;
}

void KindralMeshPlugin::FreeMesh()
{
    // This object owns the arrays that getKindralMesh leaves in mesh, and they must come from
    // new[]. Nulling the pointers makes a repeated call harmless, and emptying the views keeps
    // them from pointing at freed memory.
    delete[] mesh.positions;
    delete[] mesh.normals;
    delete[] mesh.velocities;
    delete[] mesh.faces;
    mesh.positions = mesh.normals = mesh.velocities = nullptr;
    mesh.faces = nullptr;
    mesh.vertexCount = mesh.faceCount = 0;
    vertices.View(nullptr, 0);
    normals.View(nullptr, 0);
    velocities.View(nullptr, 0);
    faces.View(nullptr, 0);
}

void KindralMeshPlugin::Report(const char* text) const
{
    GlimraUtils::ProgressCallback* progress = renderer ? renderer->SequenceProgress() : nullptr;
    if (progress)
        progress->Message(0, kLevelFailure, "%s", text);
}

bool KindralMeshPlugin::BuildMesh(PluginBase* target)
{
    simulator = parameters.Plugin("kindral_sim", 0.0);
    if (!simulator) {
        char text[256];
        std::snprintf(text, sizeof(text), "[KindralGeomPlugin] Kindral simulator not specified for %s.\n",
                      getPluginDesc() ? getPluginDesc()->pluginName() : "KindralisSimMesh");
        Report(text);
        return false;
    }
    KindralSimInterface* sim = SimInterfaceOf(simulator);
    if (!sim) {
        Report("[KindralGeomPlugin] The Kindral simulator plugin do not support KindralSimInterface.\n");
        return false;
    }
    if (sim->isRenderable() == 0)
        return false;
    // The mesh is displaced only once the frame's displacement is prepared,
    // which no other client may have asked for yet.
    sim->prepareDisplacement(0);
    sim->getKindralMesh(mesh);
    // An empty result goes through FreeMesh as well, since some arrays may be filled in even if
    // one of the counts is 0.
    if (mesh.vertexCount <= 0 || mesh.faceCount <= 0) {
        FreeMesh();
        return false;
    }
    vertices.View(mesh.positions, mesh.vertexCount);
    normals.View(mesh.normals, mesh.vertexCount);
    velocities.View(mesh.velocities, mesh.vertexCount);
    // Each face is three vertex indices, so 100 faces give a list of 300.
    faces.View(mesh.faces, 3 * mesh.faceCount);
    auto* plugin = dynamic_cast<GlimraUtils::GlimraPluginInterface*>(
        target->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin));
    if (!plugin)
        return true;
    // A refused parameter is only reported; the build goes on and still counts as done.
    if (!plugin->setParameter(&vertices))
        Report("[KindralGeomPlugin] Error setting mesh vertices parameter!\n");
    if (!plugin->setParameter(&normals))
        Report("[KindralGeomPlugin] Error setting mesh normals parameter!\n");
    if (!plugin->setParameter(&faces))
        Report("[KindralGeomPlugin] Error setting mesh faces parameter!\n");
    if (mesh.velocities && !plugin->setParameter(&velocities))
        Report("[KindralGeomPlugin] Error setting mesh velocities parameter!\n");
    // The target's frame begin runs after the parameters are set, so that it can take up the new
    // arrays.
    plugin->frameBegin(renderer);
    return true;
}

PluginBase* KindralMeshPlugin::newInstance(const GlimraUtils::InstanceArguments& arguments)
{
    meshPlugin = parameters.Plugin("static_mesh", 0.0);
    auto* source = meshPlugin ? dynamic_cast<GlimraUtils::StaticGeomSourceInterface*>(
                                    meshPlugin->getInterface(GlimraUtils::InterfaceIds::kStaticGeomSource))
                              : nullptr;
    if (!source)
        return nullptr;
    if (mesh.vertexCount == 0 && !BuildMesh(meshPlugin))
        return nullptr;
    ++useCount;
    return source->newInstance(arguments);
}

void KindralMeshPlugin::deleteInstance(PluginBase* instance)
{
    auto* source = meshPlugin ? dynamic_cast<GlimraUtils::StaticGeomSourceInterface*>(
                                    meshPlugin->getInterface(GlimraUtils::InterfaceIds::kStaticGeomSource))
                              : nullptr;
    // The source deletes its instance first, as that may still refer to the arrays FreeMesh
    // deletes.
    if (source && instance)
        source->deleteInstance(instance);
    // With three instances the count runs 3, 2, 1, 0 and the third deletion frees the mesh. The
    // test for > 0 keeps an unmatched call from taking the count below zero.
    if (useCount > 0 && --useCount == 0)
        FreeMesh();
}

}  // namespace Kindral
