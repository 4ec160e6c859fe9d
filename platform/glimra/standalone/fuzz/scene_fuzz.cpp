// Any bytes as a scene file: the parser answers with a scene or an error,
// and a parsed camera and lights give finite rays and light.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/glimra/sdk/PinholeCamera.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/standalone/SceneDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GlimraUtils::SceneDescription scene;
    GlimraUtils::SceneError error;
    if (!GlimraUtils::ParseScene(std::string_view(reinterpret_cast<const char*>(data), size), scene, error))
        return 0;
    GlimraUtils::PinholeCamera camera;
    camera.Aim(scene.camera.position, scene.camera.target.ToFloat(), scene.camera.up.ToFloat(), float(scene.camera.fieldOfView));
    const GlimraUtils::Vector corner = camera.DirectionThrough(0, 0, scene.width, scene.height);
    const GlimraUtils::Vector centre = camera.DirectionThrough(scene.width / 2.0, scene.height / 2.0, scene.width, scene.height);
    for (float v : {corner.x, corner.y, corner.z, centre.x, centre.y, centre.z})
        if (!std::isfinite(v))
            std::abort();
    for (const GlimraUtils::LightDecl& light : scene.lights)
        if (!std::isfinite(light.intensity) || !(light.intensity >= 0.0f) || !(light.color.r >= 0.0f))
            std::abort();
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
