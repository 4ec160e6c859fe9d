#pragma once

#include "platform/maxsdk/sdk/Animatable.h"

// A renderer the host can make current; the host owns the current one.
class Renderer : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
};

// What a render is set up with: the output size in pixels.
class RendParams {
public:
    virtual ~RendParams() = default;
    int width = 0;
    int height = 0;
};
