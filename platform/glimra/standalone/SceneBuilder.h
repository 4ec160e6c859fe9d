#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/standalone/PluginLibrary.h"
#include "platform/glimra/standalone/SceneDescription.h"

namespace GlimraUtils {

// The plug-ins of a scene, made by their descriptors and given their
// parameters; they are deleted by the same descriptors.
class BuiltScene {
public:
    struct Instance {
        std::string name;
        PluginDesc* descriptor = nullptr;
        PluginBase* object = nullptr;
    };

    BuiltScene() = default;
    BuiltScene(const BuiltScene&) = delete;
    BuiltScene& operator=(const BuiltScene&) = delete;
    ~BuiltScene();

    std::vector<Instance> instances;
    std::vector<std::unique_ptr<SceneParameter>> parameters;
};

// Checks every instance and parameter of a scene against the registered
// descriptors and tables, then creates the plug-ins and sets their
// parameters. Nothing is created when anything is wrong: false with the
// first error.
bool BuildScene(const SceneDescription& scene, const PluginRegistry& registry, BuiltScene& built, SceneError& error);

}  // namespace GlimraUtils
