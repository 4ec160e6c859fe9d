#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"

// An interface an object of the host or of a plug-in hands out by id.
class BaseInterface {
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() { return Interface_ID{0, 0}; }
};
