#pragma once

#include <cstdint>
#include <utility>
#include <vector>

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
    // The class's kind within its super class; (0, 0) for none.
    virtual Class_ID SubClassID() { return Class_ID(0, 0); }
    // The host's further questions by command; 0 for those not answered.
    virtual intptr_t Execute(int /*command*/, intptr_t /*arg1*/ = 0, intptr_t /*arg2*/ = 0) { return 0; }
};

class IAutoMParamDlg;
class IMtlParams;
class IParamMap2;
class ParamBlockDesc2;
class ReferenceMaker;
class ReferenceTarget;

// A class descriptor that owns the tables of its objects' parameter blocks.
class ClassDesc2 : public ClassDesc {
public:
    // Called by each table naming this descriptor, in declaration order.
    void AddParamBlockDesc(ParamBlockDesc2* desc) { blockDescs_.push_back(desc); }
    int NumParamBlockDescs() const { return static_cast<int>(blockDescs_.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) const;
    ParamBlockDesc2* GetParamBlockDescByID(short id) const;
    // Makes owner's block of every auto-constructed table and holds it as
    // owner's reference of the table's number.
    void MakeAutoParamBlocks(ReferenceMaker* owner);
    // The text of a string resource; null for an unknown id.
    virtual const wchar_t* GetRsrcString(intptr_t) { return nullptr; }
    // The automatic dialog of thing's first block, showing thing, owned by
    // the caller (DeleteThis); it is the table's open map while it lasts.
    IAutoMParamDlg* CreateParamDlgs(HWND owner, IMtlParams* params, ReferenceTarget* thing);
    // The open map of a table's rollout, or null.
    IParamMap2* GetParamMap(const ParamBlockDesc2* desc) const;
    void SetParamMap(const ParamBlockDesc2* desc, IParamMap2* map);

private:
    std::vector<ParamBlockDesc2*> blockDescs_;
    std::vector<std::pair<const ParamBlockDesc2*, IParamMap2*>> openMaps_;
};
