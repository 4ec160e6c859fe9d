#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/maxsdk/sdk/SaveLoad.h"

class INode;
class ViewExp;

class IParamBlock2;

// The session-wide name of an animatable: never 0, never given twice, so it
// still tells one from another after either is gone.
using AnimHandle = uint64_t;

// The root of the host's object model: what a scene object answers about
// its class and the interfaces it offers.
class Animatable {
public:
    Animatable();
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
    // The parameter blocks the object keeps its settings in.
    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int) { return nullptr; }
    static AnimHandle GetHandleByAnim(const Animatable* anim) { return anim ? anim->handle_ : 0; }

private:
    const AnimHandle handle_;
};

class ReferenceTarget;
class RemapDir;

using RefResult = int;
constexpr RefResult REF_SUCCEED = 1, REF_FAIL = 0;
// A dependent's answer to REFMSG_TARGET_DELETED: delete me with the target.
constexpr RefResult REF_AUTO_DELETE = 5;
// The message a target sends its dependents when it changed.
constexpr int REFMSG_CHANGE = 0x50;
// The message a target sends its dependents as it goes.
constexpr int REFMSG_TARGET_DELETED = 0x20;

// An object that refers to targets by index and hears of their changes.
class ReferenceMaker : public Animatable {
public:
    virtual int NumRefs() { return 0; }
    virtual ReferenceTarget* GetReference(int) { return nullptr; }
    // Makes target reference i and this maker its dependent; the old one
    // stops hearing of it and is deleted when deleteOld and no other maker
    // depends on it.
    virtual RefResult ReplaceReference(int i, ReferenceTarget* target, bool deleteOld = true);
    // Leaves the dependents of every reference; a maker whose references
    // outlive it calls this before it goes.
    void DeleteAllRefsFromMe();
    virtual RefResult NotifyRefChanged(const Interval&, ReferenceTarget*, int) { return REF_SUCCEED; }
    // The object's own data in the scene file; its references are saved
    // apart by the host.
    virtual IOResult Save(ISave*) { return IO_OK; }
    virtual IOResult Load(ILoad*) { return IO_OK; }
    // The renderer is about to render t, and has rendered it; flags bit 0
    // marks the material editor's render. A maker that takes part answers 1.
    virtual int RenderBegin(TimeValue, ULONG = 0) { return 0; }
    virtual int RenderEnd(TimeValue) { return 0; }

protected:
    friend class ReferenceTarget;
    virtual void SetReference(int, ReferenceTarget*) {}
};

class ReferenceTarget : public ReferenceMaker {
public:
    // Tells every dependent, in the order they came, with message.
    RefResult NotifyDependents(const Interval& changed, int message);
    int NumDependents() const { return static_cast<int>(dependents_.size()); }
    ReferenceMaker* GetDependent(int i) const;
    // Told after maker made this target one of its references.
    virtual void RefAdded(ReferenceMaker*) {}
    // A copy of the target; its references go through remap.
    virtual ReferenceTarget* Clone(RemapDir& remap);
    // Copies what the base classes keep from one clone's source to it.
    void BaseClone(ReferenceTarget*, ReferenceTarget*, RemapDir&) {}
    // Tells every dependent that this target goes: one answering
    // REF_AUTO_DELETE is deleted, the others lose their references to it.
    void NotifyTargetDeleted();

private:
    friend class ReferenceMaker;
    std::vector<ReferenceMaker*> dependents_;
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

// The class of triangle-mesh objects, the form every geometric object
// converts to.
constexpr Class_ID triObjectClassID(0x0009, 0);

// A scene object a node refers to.
class Object : public ReferenceTarget {
public:
    // The object at the bottom of a modifier stack; the object itself here.
    virtual Object* FindBaseObject() { return this; }
    // Whether ConvertToType makes an object of that class.
    virtual int CanConvertToType(Class_ID id) { return id == ClassID() ? 1 : 0; }
    // The object as one of class id at t: itself, a new object the caller
    // deletes, or null when it cannot convert.
    virtual Object* ConvertToType(TimeValue, Class_ID id) { return id == ClassID() ? this : nullptr; }
    // Particle systems answer true.
    virtual int IsParticleSystem() { return 0; }
    // Draws the object of node at t into the view's window; answers 0.
    virtual int Display(TimeValue, INode*, ViewExp*, int) { return 0; }
    // Nonzero when the object, drawn in pick mode, meets the pick of type
    // and crossing at point.
    virtual int HitTest(TimeValue, INode*, int, int, int, IPoint2*, ViewExp*) { return 0; }
};
