#pragma once

#include <cstdint>
#include <vector>

namespace GlimraUtils {

// One record of a render's settings; the defaults are here only.
struct RenderSettings {
    int32_t width = 640;
    int32_t height = 480;
    // Samples per pixel are subdivs squared, stratified over the pixel.
    int32_t subdivs = 1;
    // Render threads; 0 takes GLIMRA_NUM_THREADS or the processor count.
    int32_t threads = 0;
    // Semi-transparent hits a ray may pass before it stops.
    int32_t transparencyLevels = 50;
    // A ray stops once less than this much light passes.
    float transparencyCutoff = 0.001f;
    int32_t maxRayDepth = 5;
    bool shadows = true;
    bool motionBlur = false;
    float motionBlurDuration = 0.5f;
    // Where in the frame interval the shutter's interval is centred, 0 to 1.
    float motionBlurCenter = 0.5f;
    // The shutter's shape as plug-ins read it (kMotionBlurParams): 1 opens
    // evenly, 0.5 and below open and close linearly (a tent).
    float shutterShape = 1.0f;
    // Plug-in lights ignore a light at a point below cut-off / this scale.
    float lightCutoffScale = 1.0f;
    // Frames are rendered at frame + this, in frames.
    float frameOffset = 0.0f;
    // Non-zero holds every ray at the frame's own time.
    int32_t timeFreeze = 0;
    // Light samples that BRDF sampling also finds are weighed by their
    // probabilities, p^2 / (0.25 + p^2).
    bool combineLightSamples = false;
    // Secondary rays end this far from their origin; 0 or less: no limit.
    double maxRayDistance = 0.0;
    // The default depths that z-depth channels map to black and white.
    float depthBlack = 0.0f;
    float depthWhite = 1000.0f;
    // Render channels to keep, by id.
    std::vector<int32_t> channels;

    static constexpr int kMaxThreads = 64;
};

}  // namespace GlimraUtils
