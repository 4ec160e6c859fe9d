#pragma once

#include <cstdint>

namespace GlimraUtils {

// What the renderer's host build keeps per scene node it renders: how the
// node takes part in global illumination, caustics and secondary rays.
struct GlimraRenderInstance {
    enum Flag : uint8_t {
        kGenerateGI = 1 << 0,
        kReceiveGI = 1 << 1,
        kCastsNoShadows = 1 << 2,
        kGenerateCaustics = 1 << 3,
        kReceiveCaustics = 1 << 4,
        kInvisibleToCamera = 1 << 5,
        kInvisibleToReflections = 1 << 6,
        kInvisibleToRefractions = 1 << 7,
    };
    uint8_t flags = 0;
    float giMultiplier = 1.0f;
    float giGenerateMultiplier = 1.0f;
    float causticsMultiplier = 1.0f;
};

}  // namespace GlimraUtils
