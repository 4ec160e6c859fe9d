#pragma once

#include "platform/maxsdk/sdk/Animatable.h"

constexpr SClass_ID CAMERA_CLASS_ID = 0x20;

// A camera's object: what a camera node looks through.
class CameraObject : public Object {
public:
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
    // The horizontal field of view at t, radians.
    virtual float GetFOV(TimeValue t) = 0;
};
