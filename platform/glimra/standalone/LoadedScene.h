#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/glimra/PointLight.h"
#include "platform/glimra/sdk/RenderSettings.h"
#include "platform/glimra/sdk/Scene.h"
#include "platform/glimra/standalone/PluginLibrary.h"
#include "platform/glimra/standalone/SceneBuilder.h"
#include "platform/glimra/standalone/SceneDescription.h"
#include "platform/glimra/standalone/TriangleMeshPlugin.h"
#include "platform/glimra/standalone/UvwGenPlugin.h"

namespace GlimraUtils {

// A scene file made into plug-ins: the library's and the renderer's own
// plug-in types, the built instances (deleted before their library) and
// the camera and lights of the file.
struct LoadedScene {
    SceneDescription description;
    PluginLibrary library;
    TriangleMeshDesc meshDescriptor;
    UvwGenDesc uvwGenDescriptor;
    PluginRegistry types;
    BuiltScene built;
    std::vector<std::unique_ptr<PointLight>> lights;
    std::vector<std::unique_ptr<NodeMaterial>> materials;
    Scene scene;
};

// Reads and checks the scene file, loads the plug-in library and makes the
// scene's plug-ins. Empty on success, else the one-line error
// ("FILE:LINE: reason" for a fault of the scene).
std::string LoadScene(const std::string& scenePath, const std::string& libraryPath, LoadedScene& loaded);

// The render settings a scene gives, on threads render threads (0: the
// renderer's default).
RenderSettings SettingsOf(const SceneDescription& description, int threads);

}  // namespace GlimraUtils
