#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"

// The root of the host's object model: what a scene object answers about
// its class and the interfaces it offers.
class Animatable {
public:
    Animatable() = default;
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;
    virtual ~Animatable() = default;
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() { return 0; }
    // The interface with a numeric id, or null.
    virtual void* GetInterface(ULONG) { return nullptr; }
    // Frees the object the way it was made.
    virtual void DeleteThis() { delete this; }
};

class ReferenceTarget : public Animatable {};

// A scene object a node refers to.
class Object : public ReferenceTarget {
public:
    // The object at the bottom of a modifier stack; the object itself here.
    virtual Object* FindBaseObject() { return this; }
};
