#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"

class INode;

// Where and when a texture map is evaluated. The host's renderers derive
// their own; this one answers what its fields hold.
class ShadeContext {
public:
    virtual ~ShadeContext() = default;
    virtual TimeValue CurTime() { return t; }
    // The point in camera space, and in the object's own space.
    virtual Point3 P() { return p; }
    virtual Point3 PObj() { return pObj; }
    virtual Point3 UVW(int = 1) { return uvw; }
    virtual Point3 Normal() { return normal; }
    virtual INode* Node() { return node; }

    TimeValue t = 0;
    Point3 p, pObj, uvw, normal{0, 0, 1};
    INode* node = nullptr;
};
