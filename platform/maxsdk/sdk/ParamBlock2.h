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
class Texmap;

using ParamID = short;
using BlockID = short;

enum ParamType2 : int {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
    TYPE_WORLD = 7,
    TYPE_STRING = 8,
    TYPE_FILENAME = 9,
    TYPE_INODE = 17
};

// Texture maps, and table types: TYPE_TAB set, a count of values of the base type.
constexpr ParamType2 TYPE_TEXMAP = ParamType2(15);
constexpr int TYPE_TAB = 0x800;
constexpr ParamType2 TYPE_FLOAT_TAB = ParamType2(TYPE_FLOAT | TYPE_TAB), TYPE_POINT3_TAB = ParamType2(TYPE_POINT3 | TYPE_TAB),
                     TYPE_INODE_TAB = ParamType2(TYPE_INODE | TYPE_TAB);
constexpr bool IsTabType(int type) { return (type & TYPE_TAB) != 0; }
constexpr int BaseType(int type) { return type & ~TYPE_TAB; }
// A file name is a text the rollout picks through a file dialog.
constexpr bool IsTextType(int type)
{
    return BaseType(type) == TYPE_STRING || BaseType(type) == TYPE_FILENAME;
}

// Block flags: made by the class descriptor for each new object, shown by
// the host, bound to several rollouts.
constexpr int P_AUTO_CONSTRUCT = 0x2, P_AUTO_UI = 0x4, P_MULTIMAP = 0x20;
// Parameter flags.
constexpr int P_ANIMATABLE = 0x1, P_TRANSIENT = 0x2, P_INVISIBLE = 0x4, P_VARIABLE_SIZE = 0x8, P_READ_ONLY = 0x10;

// One value of any parameter type; a parameter uses the member of its type.
struct PB2Value {
    float f = 0;
    int i = 0;
    Point3 p;
    std::wstring s;
    INode* n = nullptr;
    Texmap* tm = nullptr;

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
    // After a table changed: count entries from tabIndex were appended
    // (tab_append) or deleted (tab_delete); list is the table as it is now.
    virtual void TabChanged(int /*changeCode*/, const std::vector<PB2Value>* /*list*/, ReferenceMaker* /*owner*/,
                            ParamID /*id*/, int /*tabIndex*/, int /*count*/)
    {
    }
};
constexpr int tab_append = 1, tab_delete = 3;

// Refuses a value before anything else sees it.
class PBValidator {
public:
    virtual ~PBValidator() = default;
    virtual bool Validate(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex) = 0;
};

// Whether sets key their values at their time (the host's animate mode).
bool GetAnimateMode();
void SetAnimateMode(bool on);

enum class ControlType { None, Spinner, CheckBox, IntListBox, ColorSwatch, EditBox, RadioButtons, TexmapButton,
                         PickNodeButton, NodeListBox, FileOpenButton };
// A spinner's edit type: whole numbers, numbers, or lengths in scene units.
constexpr int EDITTYPE_INT = 1, EDITTYPE_FLOAT = 2, EDITTYPE_UNIVERSE = 3;
// A spinner's step chosen from its value.
constexpr float SPIN_AUTOSCALE = -1;

// The control that shows a parameter in a rollout of its block.
struct ParamUIDesc {
    // The map (rollout) id; -1 for the block's only dialog.
    int mapId = -1;
    ControlType type = ControlType::None;
    int editType = 0;
    std::vector<int> controlIds{};
    // The text of the control or of the label beside it.
    std::wstring text{};
    float step = SPIN_AUTOSCALE;
    // String resources of a list's items, in order.
    std::vector<int> itemIds{};
    // A list's item texts, in order, for a row that gives them itself; the
    // rollout fills its list with them.
    std::vector<std::wstring> itemTexts{};
    // A file button's choices: name|pattern pairs, each ended by '|'.
    std::wstring fileFilter{};
};

// A parameter's row in its block's table. The range is declared for the
// user interface; values outside it are stored as they come. A table
// parameter starts with tableSize values; its default is that of each new
// value.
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
    int tableSize = 0;
    bool declaresDefault = true;
    bool declaresRange = false;
    ParamUIDesc ui{};
    // String resource of the track-view name; 0 for none.
    int localNameId = 0;
    // The value stored for each list item or radio button; empty: the index.
    std::vector<int> values{};
    // The value a script constructor starts with, when it differs.
    std::optional<PB2Value> scriptDefault{};
    // The parameters whose controls only this bool enables.
    std::vector<ParamID> enables{};
    // The super class a node pick accepts; 0 for any.
    SClass_ID acceptsSuperClass = 0;
    // The declared enabled state of the control; -1 when none is declared.
    int enabled = -1;
};

// A rollout of a multi-map block: map id, dialog template, title string,
// flag mask, rollup flags and dialog procedure.
struct ParamMapDesc {
    int mapId;
    int dialogTemplate;
    int titleId = 0;
    int flagMask = 0;
    int rollupFlags = 0;
    ParamMap2UserDlgProc* dlgProc = nullptr;
};

// A block's table: its id, owner class, rollout template and parameters.
class ParamBlockDesc2 {
public:
    ParamBlockDesc2(BlockID id, std::wstring internalName, ClassDesc2* owner, int dialogTemplate,
                    ParamMap2UserDlgProc* dlgProc, std::initializer_list<ParamDef> params);
    // A block table with its flags, the owner's reference that holds its
    // block and its rollouts; registers itself with owner.
    ParamBlockDesc2(BlockID id, std::wstring internalName, int localNameId, ClassDesc2* owner, int flags, int refNo,
                    std::vector<ParamMapDesc> maps, std::vector<ParamDef> params);
    BlockID ID() const { return id_; }
    int Flags() const { return flags_; }
    int RefNo() const { return refNo_; }
    int LocalNameId() const { return localNameId_; }
    const std::vector<ParamMapDesc>& Maps() const { return maps_; }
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
    int flags_ = 0;
    int refNo_ = 0;
    int localNameId_ = 0;
    std::vector<ParamMapDesc> maps_;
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
    ~IParamBlock2() override;
    // Whether a value or key of a node parameter holds node: the block then
    // counts among the node's dependents.
    bool HoldsNode(const INode* node) const;
    // The blocks alive, in the order they were made.
    static const std::vector<IParamBlock2*>& LiveBlocks();
    // Clears node out of every block's node values, as the node goes.
    static void ForgetNode(const INode* node);
    const ParamBlockDesc2* GetDesc() const { return &desc_; }
    ReferenceMaker* GetOwner() const { return owner_; }
    void SetOwner(ReferenceMaker* owner) { owner_ = owner; }
    // -1 for an id the block lacks.
    int GetParameterType(ParamID id) const;

    bool SetValue(ParamID id, TimeValue t, float value, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, int value, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, const Point3& value, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, const std::wstring& value, int tabIndex = 0);
    // 0 (or empty) for an id the block lacks or a table index outside it.
    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    std::wstring GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
    bool SetValue(ParamID id, TimeValue t, INode* value, int tabIndex = 0);
    bool SetValue(ParamID id, TimeValue t, Texmap* value, int tabIndex = 0);
    // A table's count; 0 for a parameter that is not a table.
    int Count(ParamID id) const;
    // Grows a table with its default or shrinks it; false for no table.
    bool SetCount(ParamID id, int n);
    // Appends a node to a node table (the validator may refuse it), then
    // tells the accessor; false when nothing was appended.
    bool Append(ParamID id, INode* node);
    // Deletes count entries from start, then tells the accessor.
    bool Delete(ParamID id, int start, int count);
    // Copies the value (keys included) of another parameter of the same
    // type, without its hooks; the copy can be undone.
    bool Assign(ParamID toParam, const IParamBlock2* fromBlock, ParamID fromParam);
    bool IsKeyed(ParamID id) const;
    // The parameter of the last change the block told its owner of; -1
    // before any.
    ParamID LastNotifyParamID() const { return lastNotified_; }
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
    std::optional<PB2Value> ValueAt(ParamID id, TimeValue t, int tabIndex = 0) const;

    const ParamBlockDesc2& desc_;
    ReferenceMaker* owner_;
    std::vector<PB2Value> values_;
    std::vector<Keys> keys_;
    std::vector<std::vector<PB2Value>> tabs_;
    ParamID lastNotified_ = -1;
};
