#pragma once

#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"

class Atmospheric;
class Renderer;

// What every shade context of one rendered frame shares: the camera and
// the output, as the renderer set them up for the frame.
class RenderGlobalContext {
public:
    virtual ~RenderGlobalContext() = default;

    Renderer* renderer = nullptr;
    // Camera to world and back; the camera looks along its -z, y up.
    Matrix3 camToWorld, worldToCam;
    // The camera's horizontal field of view, radians.
    float fov = 0.0f;
    int devWidth = 0, devHeight = 0;
    float nearRange = 0.0f, farRange = 0.0f;
    TimeValue time = 0;
    // The frame's active atmospherics, in the order the renderer applies
    // them; the lights' atmospheric shadows pass through them too.
    std::vector<Atmospheric*> atmospherics;
};
