// Any bytes as a scene file: the parser answers with a scene or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/glimra/SceneParameter.h"
#include "platform/glimra/standalone/SceneDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GlimraUtils::SceneDescription scene;
    GlimraUtils::SceneError error;
    if (!GlimraUtils::ParseScene(std::string_view(reinterpret_cast<const char*>(data), size), scene, error))
        return 0;
    // Every parsed value can be read at any time.
    for (const GlimraUtils::InstanceDecl& instance : scene.instances)
        for (const GlimraUtils::ParameterDecl& p : instance.parameters) {
            GlimraUtils::SceneParameter parameter(p.name, p.keys);
            for (int32_t i = -1; i <= parameter.count(); ++i) {
                parameter.getFloat(i, 0.5);
                parameter.getTransform(i, 1e9);
                parameter.getString(i, -1e9);
            }
        }
    return 0;
}
