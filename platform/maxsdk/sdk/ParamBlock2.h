#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/Animatable.h"

class ClassDesc2;
class INode;
class IParamBlock2;
class ParamMap2UserDlgProc;

using ParamID = short;
using BlockID = short;

enum ParamType2 { TYPE_FLOAT = 0, TYPE_INT = 1, TYPE_POINT3 = 3, TYPE_BOOL = 4, TYPE_WORLD = 7, TYPE_STRING = 8, TYPE_INODE = 17 };

// One value of any parameter type; a parameter uses the member of its type.
struct PB2Value {
    float f = 0;
    int i = 0;
    Point3 p;
    std::wstring s;
    INode* n = nullptr;

    static PB2Value Float(float f);
    static PB2Value Int(int i);
    static PB2Value Point(const Point3& p);
    static PB2Value Str(const std::wstring& s);
};

// Told of every value set on the parameters that name it, before the value
// is stored; may change the value.
class PBAccessor {
public:
    virtual ~PBAccessor() = default;
    virtual void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) = 0;
};

// Refuses a value before anything else sees it.
class PBValidator {
public:
    virtual ~PBValidator() = default;
    virtual bool Validate(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex) = 0;
};

// Whether sets key their values at their time (the host's animate mode).
bool GetAnimateMode();
void SetAnimateMode(bool on);

// A parameter's row in its block's table. The range is declared for the
// user interface; values outside it are stored as they come.
struct ParamDef {
    ParamID id;
    std::wstring internalName;
    ParamType2 type;
    PB2Value defaultValue;
    float rangeMin = 0;
    float rangeMax = 0;
    int flags = 0;
    PBAccessor* accessor = nullptr;
    PBValidator* validator = nullptr;
};

// A block's table: its id, owner class, rollout template and parameters.
class ParamBlockDesc2 {
public:
    ParamBlockDesc2(BlockID id, std::wstring internalName, ClassDesc2* owner, int dialogTemplate,
                    ParamMap2UserDlgProc* dlgProc, std::initializer_list<ParamDef> params);
    BlockID ID() const { return id_; }
    const std::wstring& InternalName() const { return internalName_; }
    ClassDesc2* Owner() const { return owner_; }
    int DialogTemplate() const { return dialogTemplate_; }
    ParamMap2UserDlgProc* UserDlgProc() const { return dlgProc_; }
    int Count() const { return static_cast<int>(params_.size()); }
    // The index of the parameter, or -1.
    int IDtoIndex(ParamID id) const;
    int NameToIndex(const std::wstring& name) const;
    const ParamDef& ParamAt(int index) const { return params_[index]; }

private:
    BlockID id_;
    std::wstring internalName_;
    ClassDesc2* owner_;
    int dialogTemplate_;
    ParamMap2UserDlgProc* dlgProc_;
    std::vector<ParamDef> params_;
};

// The values of one block, starting at the table's defaults. Setting runs
// the validator, then the accessor, stores, and tells the owner with
// REFMSG_CHANGE; a set while the hold is holding can be undone. While the
// host animates, a set keys the value at its time; a keyed number reads
// linearly between its keys and as its nearest key outside them.
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x82;

class IParamBlock2 : public ReferenceTarget {
public:
    IParamBlock2(const ParamBlockDesc2& desc, ReferenceMaker* owner);
    const ParamBlockDesc2* GetDesc() const { return &desc_; }
    ReferenceMaker* GetOwner() const { return owner_; }
    void SetOwner(ReferenceMaker* owner) { owner_ = owner; }
    // -1 for an id the block lacks.
    int GetParameterType(ParamID id) const;

    bool SetValue(ParamID id, TimeValue t, float value, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, int value, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, const Point3& value, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, const std::wstring& value, int tabIndex = 0);
    // 0 (or empty) for an id the block lacks.
    float GetFloat(ParamID id, TimeValue t = 0) const;
    int GetInt(ParamID id, TimeValue t = 0) const;
    Point3 GetPoint3(ParamID id, TimeValue t = 0) const;
    std::wstring GetStr(ParamID id, TimeValue t = 0) const;
    INode* GetINode(ParamID id, TimeValue t = 0) const;
    bool SetValue(ParamID id, TimeValue t, INode* value, int tabIndex = 0);
    bool IsKeyed(ParamID id) const;
    // Ends a run of sets at one time; values are not keyed here.
    void CommitSetKeyBuffer(TimeValue) {}
    ReferenceTarget* Clone(RemapDir& remap) override;
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }
    // Every value and key by parameter id; a load takes what matches the
    // table by id and type and leaves the rest at what it was.
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;

private:
    friend class ParamValueRestore;
    using Keys = std::map<TimeValue, PB2Value>;
    bool Set(ParamID id, TimeValue t, PB2Value value, int tabIndex);
    // The value at t; null for an id the block lacks.
    std::optional<PB2Value> ValueAt(ParamID id, TimeValue t) const;

    const ParamBlockDesc2& desc_;
    ReferenceMaker* owner_;
    std::vector<PB2Value> values_;
    std::vector<Keys> keys_;
};
