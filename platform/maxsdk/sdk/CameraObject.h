#pragma once

#include "platform/maxsdk/sdk/Animatable.h"
#include "platform/win/gui/WinTypes.h"

constexpr SClass_ID CAMERA_CLASS_ID = 0x20;
// Which clipping plane GetClipDist measures.
constexpr int CAM_HITHER_CLIP = 1, CAM_YON_CLIP = 2;

// A camera's object: what a camera node looks through, along the node's
// -z axis with its y axis up.
class CameraObject : public Object {
public:
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
    // The horizontal field of view at t, radians.
    virtual float GetFOV(TimeValue t) = 0;
    // Whether the camera projects orthographically, without perspective.
    virtual BOOL IsOrtho() = 0;
    // The distance from the camera to its near (CAM_HITHER_CLIP) or far
    // (CAM_YON_CLIP) clipping plane at t, scene units; -1 for any other.
    virtual float GetClipDist(TimeValue t, int which) = 0;
};
