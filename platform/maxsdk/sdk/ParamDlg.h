#pragma once

#include <vector>

#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/win/gui/WinTypes.h"

class ClassDesc2;
class IParamBlock2;
class IParamMap2;
class ReferenceTarget;

// The material editor's side of a map's dialog: the time it shows.
class IMtlParams {
public:
    virtual ~IMtlParams() = default;
    virtual TimeValue GetTime() { return 0; }
};

// The dialog the material editor shows for one map (or one part of it):
// whose values it shows can change to another object of the same class.
class ParamDlg {
public:
    virtual ~ParamDlg() = default;
    virtual Class_ID ClassID() = 0;
    virtual void SetThing(ReferenceTarget* thing) = 0;
    virtual ReferenceTarget* GetThing() = 0;
    virtual void SetTime(TimeValue) {}
    virtual void ReloadDialog() = 0;
    virtual void DeleteThis() { delete this; }
};

// The automatic dialog of a descriptor: the rollout of the object's first
// block from its table's template, and the dialogs of its parts added to
// it, which go with it.
class IAutoMParamDlg : public ParamDlg {
public:
    virtual void AddDlg(ParamDlg* dialog) = 0;
    virtual int NumDlgs() const = 0;
    virtual ParamDlg* GetDlg(int i) const = 0;
    // The rollout's map; null when the table names no template.
    virtual IParamMap2* GetMap() const = 0;
};
