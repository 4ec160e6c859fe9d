#pragma once

#include <string>

#include "platform/maxsdk/sdk/Animatable.h"

// The base of the scene's render effects (atmospherics among them): a name
// the user sees and a switch the host's effects list turns them off with.
class SpecialFX : public ReferenceTarget {
public:
    virtual std::wstring GetName() { return name; }
    // Whether the renderers apply the effect at t.
    virtual bool Active(TimeValue) { return !disabled; }
    // The renderer's frame set-up: the effect prepares itself for t and
    // narrows valid to the time its result holds.
    virtual void Update(TimeValue, Interval&) {}

    std::wstring name;
    bool disabled = false;
};
