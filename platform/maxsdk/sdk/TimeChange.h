#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"

// Told by the core interface each time the scene time changes, while
// registered with it.
class TimeChangeCallback {
public:
    virtual ~TimeChangeCallback() = default;
    virtual void TimeChanged(TimeValue t) = 0;
};
