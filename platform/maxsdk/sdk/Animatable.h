#pragma once

#include <utility>
#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/maxsdk/sdk/SaveLoad.h"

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
    // The interface with a two-word id, or null.
    virtual void* GetInterface(const Interface_ID&) { return nullptr; }
    // Frees the object the way it was made.
    virtual void DeleteThis() { delete this; }
};

class ReferenceTarget;
class RemapDir;

using RefResult = int;
constexpr RefResult REF_SUCCEED = 1, REF_FAIL = 0;
// The message a target sends its dependents when it changed.
constexpr int REFMSG_CHANGE = 0x50;

// An object that refers to targets by index and hears of their changes.
class ReferenceMaker : public Animatable {
public:
    virtual int NumRefs() { return 0; }
    virtual ReferenceTarget* GetReference(int) { return nullptr; }
    // Makes target reference i; the old one is deleted when deleteOld.
    virtual RefResult ReplaceReference(int i, ReferenceTarget* target, bool deleteOld = true);
    virtual RefResult NotifyRefChanged(const Interval&, ReferenceTarget*, int) { return REF_SUCCEED; }
    // The object's own data in the scene file; its references are saved
    // apart by the host.
    virtual IOResult Save(ISave*) { return IO_OK; }
    virtual IOResult Load(ILoad*) { return IO_OK; }

protected:
    virtual void SetReference(int, ReferenceTarget*) {}
};

class ReferenceTarget : public ReferenceMaker {
public:
    // A copy of the target; its references go through remap.
    virtual ReferenceTarget* Clone(RemapDir& remap);
    // Copies what the base classes keep from one clone's source to it.
    void BaseClone(ReferenceTarget*, ReferenceTarget*, RemapDir&) {}
};

// How a clone finds the copies of the references of what it copies: a
// target copied once is handed out again.
class RemapDir {
public:
    virtual ~RemapDir() = default;
    virtual ReferenceTarget* CloneRef(ReferenceTarget* target);

private:
    std::vector<std::pair<ReferenceTarget*, ReferenceTarget*>> clones_;
};

// A scene object a node refers to.
class Object : public ReferenceTarget {
public:
    // The object at the bottom of a modifier stack; the object itself here.
    virtual Object* FindBaseObject() { return this; }
};
