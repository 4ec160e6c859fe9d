#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/win/gui/WinTypes.h"

// What the host learns of one class a plug-in offers.
class ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    // A new object of the class as an Animatable*, or null when the
    // plug-in makes none.
    virtual void* Create(int loading = 0) = 0;
    virtual const wchar_t* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const wchar_t* Category() = 0;
    virtual int OkToCreate() { return 1; }
    virtual HINSTANCE HInstance() { return nullptr; }
    virtual const wchar_t* InternalName() { return nullptr; }
    virtual unsigned long InitialRollupPageState() { return 0x7FFFFFFF; }
};

class ClassDesc2 : public ClassDesc {};
