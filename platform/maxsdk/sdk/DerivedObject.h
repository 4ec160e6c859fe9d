#pragma once

#include <vector>

#include "platform/maxsdk/sdk/Animatable.h"

// The modifier stack: a base object with modifiers applied over it.
constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x02;
constexpr Class_ID derivObjClassID(0x0003, 0);
constexpr SClass_ID OSM_CLASS_ID = 0x810;

// A modifier of an object's stack.
class Modifier : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
};

// Where a modifier applies on one object; the stand-in keeps none.
class ModContext;

// A base object (reference 0) and its modifiers (references 1 on), index 0
// the top of the stack, applied last. The stack refers to what it holds; a
// part nothing else refers to goes with the stack.
class IDerivedObject : public Object {
public:
    explicit IDerivedObject(Object* base);
    ~IDerivedObject() override;
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    Class_ID ClassID() override { return derivObjClassID; }

    Object* GetObjRef() const { return base_; }
    // The object at the bottom of the stack, through stacked stacks.
    Object* FindBaseObject() override { return base_ ? base_->FindBaseObject() : this; }
    int NumModifiers() const { return static_cast<int>(modifiers_.size()); }
    // The modifier at index, or null.
    Modifier* GetModifier(int index) const;
    // Puts the modifier at index before (clamped to the stack), the ones
    // from there moving one up the index.
    void AddModifier(Modifier* modifier, ModContext* context = nullptr, int before = 0);

    int NumRefs() override { return 1 + NumModifiers(); }
    ReferenceTarget* GetReference(int i) override;

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    Object* base_ = nullptr;
    std::vector<Modifier*> modifiers_;
};

// A new stack over base, which it refers to from here on.
IDerivedObject* CreateDerivedObject(Object* base = nullptr);
