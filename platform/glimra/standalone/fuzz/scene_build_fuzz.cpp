// Any bytes as a scene file, past the parser: a scene that parses is checked
// against the plug-in library's tables and built, each plug-in taking its
// parameters, then deleted again. Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/glimra/standalone/PluginLibrary.h"
#include "platform/glimra/standalone/SceneBuilder.h"
#include "platform/glimra/standalone/SceneDescription.h"
#include "platform/glimra/standalone/TriangleMeshPlugin.h"

namespace {

using namespace GlimraUtils;

// The library's types and the renderer's own mesh, as the program registers
// them; loaded once for the whole run.
struct Types {
    PluginLibrary library;
    TriangleMeshDesc mesh;
    PluginRegistry registry;

    Types()
    {
        std::string error;
        if (!library.Open(GLIMRA_KINDRAL, error)) {
            std::fprintf(stderr, "scene_build_fuzz: %s\n", error.c_str());
            std::abort();
        }
        for (const PluginRegistry::Entry& entry : library.registry().entries()) {
            registry.registerPlugin(entry.descriptor);
            if (entry.table)
                registry.registerParameterTable(entry.descriptor, *entry.table);
        }
        registry.registerPlugin(&mesh);
        registry.registerParameterTable(&mesh, mesh.table());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Types* types = new Types();  // kept to the end: the library stays loaded
    SceneDescription scene;
    SceneError error;
    if (!ParseScene(std::string_view(reinterpret_cast<const char*>(data), size), scene, error))
        return 0;
    BuiltScene built;
    BuildScene(scene, types->registry, built, error);
    return 0;
}
