/*
 * Turns a scene file and a plug-in library into the scene the renderer works on. The text is
 * parsed before the library is opened, so a malformed file costs no library load. The types of the
 * library and of the renderer then go into one registry, the instances are built from it, and the
 * nodes are placed last because they point at those instances. The first error ends the work and
 * leaves the caller's struct partly filled. The scene refers to its parts by plain pointer, so
 * that struct must outlive every use of it.
 */
#include "platform/glimra/standalone/LoadedScene.h"

#include <cstdio>

#include "platform/glimra/standalone/FileText.h"

namespace GlimraUtils {

namespace {

// Every type of the library, then the renderer's own.
void CollectTypes(LoadedScene& loaded)
{
    // The library's types go in first and a lookup by name returns the first match, so a library
    // type hides one of the renderer's own with the same name.
    for (const PluginRegistry::Entry& entry : loaded.library.registry().entries()) {
        // registerParameterTable fills only entries that are already there, so the descriptor has
        // to go in before its table.
        loaded.types.registerPlugin(entry.descriptor);
        if (entry.table)
            loaded.types.registerParameterTable(entry.descriptor, *entry.table);
    }
    loaded.types.registerPlugin(&loaded.meshDescriptor);
    loaded.types.registerParameterTable(&loaded.meshDescriptor, loaded.meshDescriptor.table());
    loaded.types.registerPlugin(&loaded.uvwGenDescriptor);
    loaded.types.registerParameterTable(&loaded.uvwGenDescriptor, loaded.uvwGenDescriptor.table());
}

void PlaceCameraAndLights(LoadedScene& loaded)
{
    const CameraDecl& camera = loaded.description.camera;
    loaded.scene.camera.Aim(camera.position, camera.target.ToFloat(), camera.up.ToFloat(), float(camera.fieldOfView));
    loaded.scene.background = loaded.description.background;
    loaded.scene.ambient = loaded.description.ambient;
    for (const LightDecl& light : loaded.description.lights) {
        // Each light sits on the heap behind a unique_ptr, so the raw pointer handed to the scene
        // stays valid when this vector grows.
        loaded.lights.push_back(std::make_unique<PointLight>(light.position, light.color, light.intensity));
        loaded.scene.lights.push_back(loaded.lights.back().get());
    }
    for (const BuiltScene::Instance& instance : loaded.built.instances)
        loaded.scene.plugins.push_back(instance.object);
    // The plug-in host makes more of the library's plug-ins on request.
    for (const PluginRegistry::Entry& entry : loaded.library.registry().entries())
        loaded.scene.descriptors.push_back(entry.descriptor);
}

// Every node names an instance that is a geometry source; empty, or the
// error of the first that does not.
std::string PlaceNodes(LoadedScene& loaded, const std::string& scenePath)
{
    for (const NodeDecl& node : loaded.description.nodes) {
        PluginBase* geometry = nullptr;
        for (const BuiltScene::Instance& instance : loaded.built.instances)
            if (instance.name == node.geometry)
                geometry = instance.object;
        // Starts a message such as a.scene:12: node "ball" names no instance of the scene.
        const std::string where = scenePath + ":" + std::to_string(node.line) + ": node ";
        if (!geometry)
            return where + "\"" + node.geometry + "\" names no instance of the scene";
        if (!geometry->getInterface(InterfaceIds::kStaticGeomSource))
            return where + "\"" + node.geometry + "\" is not a geometry source";
        Scene::Node placed;
        placed.geometry = geometry;
        const double* t = node.transform;
        // The first nine numbers are the matrix, three to a vector and cut to float; the last
        // three are the offset, passed on as doubles. So 1 0 0 0 1 0 0 0 1 5 0 0 gives the
        // identity matrix and the offset (5, 0, 0).
        placed.transform = TraceTransform(Matrix(Vector(float(t[0]), float(t[1]), float(t[2])),
                                                 Vector(float(t[3]), float(t[4]), float(t[5])),
                                                 Vector(float(t[6]), float(t[7]), float(t[8]))),
                                          DVector(t[9], t[10], t[11]));
        loaded.materials.push_back(std::make_unique<NodeMaterial>(node.colour, node.ior));
        placed.material = loaded.materials.back().get();
        loaded.scene.nodes.push_back(placed);
    }
    return "";
}

}  // namespace

std::string LoadScene(const std::string& scenePath, const std::string& libraryPath, LoadedScene& loaded)
{
    std::string text, readError;
    if (!ReadFileText(scenePath, "scene file", text, readError))
        return readError;
    SceneError error;
    if (!ParseScene(text, loaded.description, error))
        return scenePath + ":" + std::to_string(error.line) + ": " + error.message;
    std::string loadError;
    if (!loaded.library.Open(libraryPath, loadError))
        return loadError;
    CollectTypes(loaded);
    std::fflush(stdout);
    if (!BuildScene(loaded.description, loaded.types, loaded.built, error))
        return scenePath + ":" + std::to_string(error.line) + ": " + error.message;
    PlaceCameraAndLights(loaded);
    return PlaceNodes(loaded, scenePath);
}

// Fields not set here stay as RenderSettings constructs them.
RenderSettings SettingsOf(const SceneDescription& description, int threads)
{
    RenderSettings settings;
    settings.width = description.width;
    settings.height = description.height;
    settings.subdivs = description.subdivs;
    settings.channels = description.channels;
    settings.threads = threads;
    return settings;
}

}  // namespace GlimraUtils
