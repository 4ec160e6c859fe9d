#pragma once

#include "platform/maxsdk/sdk/ClassDesc.h"

// The plug-in's classes as the host sees them. Scenes refer to them by
// class id, so the ids never change; the order only has to stay stable.
class ComponentDescriptor : public ClassDesc2 {
public:
    struct Identity {
        bool isPublic;
        const wchar_t* className;
        const wchar_t* internalName;
        SClass_ID superClass;
        Class_ID classId;
    };
    // makeObject null: the class has its identity but makes no object yet.
    constexpr ComponentDescriptor(const Identity& identity, void* (*makeObject)())
        : identity_(identity), makeObject_(makeObject)
    {
    }

    int IsPublic() override { return identity_.isPublic; }
    void* Create(int loading) override;
    const wchar_t* ClassName() override { return identity_.className; }
    SClass_ID SuperClassID() override { return identity_.superClass; }
    Class_ID ClassID() override { return identity_.classId; }
    const wchar_t* Category() override;
    HINSTANCE HInstance() override;
    const wchar_t* InternalName() override { return identity_.internalName; }

private:
    Identity identity_;
    void* (*makeObject_)();
};

constexpr int kClassDescriptorCount = 16;
// The descriptor at index, or null outside 0 .. kClassDescriptorCount - 1.
ClassDesc* ClassDescriptorAt(int index);
// Puts the descriptor of a class built elsewhere, with the same identity,
// in place of the bare one at index; called by static initialisers.
void ReplaceClassDescriptor(int index, ClassDesc* descriptor);

// The plug-in's name, also its category.
extern const wchar_t* const kPluginName;
