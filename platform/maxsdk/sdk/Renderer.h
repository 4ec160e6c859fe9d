#pragma once

#include "platform/maxsdk/sdk/Animatable.h"

// A renderer the host can make current; the host owns the current one.
class Renderer : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
};
