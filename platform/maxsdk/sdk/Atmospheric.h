#pragma once

#include "platform/maxsdk/sdk/Animatable.h"

// An atmospheric effect of the scene; the scene owns its effects.
class Atmospheric : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return ATMOSPHERIC_CLASS_ID; }
};
