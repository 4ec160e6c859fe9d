/*
 * Stores the parameters of a block laid out by a ParamBlockDesc2, with animation keys, undo and
 * change notices. Values, keys and tables lie in three arrays that share the descriptor's index,
 * so calls that take an id first turn it into that index. The SetValue overloads all go through
 * Set, and the typed getters through ValueAt. A process-wide list of live blocks lets a node be
 * cleared from all of them at once. The class descriptor's part creates blocks and hands them to
 * their owner.
 */
#include "platform/maxsdk/sdk/ParamBlock2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/Hold.h"

namespace {
// Shared by all blocks: while it is on, Set writes keys for the parameters that can carry them.
std::atomic<bool> animateMode{false};
}

bool GetAnimateMode() { return animateMode.load(); }

void SetAnimateMode(bool on) { animateMode.store(on); }

ParamBlockDesc2::ParamBlockDesc2(BlockID id, std::wstring internalName, ClassDesc2* owner, int dialogTemplate,
                                 ParamMap2UserDlgProc* dlgProc, std::initializer_list<ParamDef> params)
    : id_(id), internalName_(std::move(internalName)), owner_(owner), dialogTemplate_(dialogTemplate),
      dlgProc_(dlgProc), params_(params)
{
}

ParamBlockDesc2::ParamBlockDesc2(BlockID id, std::wstring internalName, int localNameId, ClassDesc2* owner, int flags,
                                 int refNo, std::vector<ParamMapDesc> maps, std::vector<ParamDef> params)
    : id_(id), internalName_(std::move(internalName)), owner_(owner), dialogTemplate_(0), dlgProc_(nullptr),
      params_(std::move(params)), flags_(flags), refNo_(refNo), localNameId_(localNameId), maps_(std::move(maps))
{
    // Only this constructor hands the descriptor to its class; the shorter one just keeps the
    // pointer.
    if (owner_)
        owner_->AddParamBlockDesc(this);
}

int ParamBlockDesc2::IDtoIndex(ParamID id) const
{
    // The position found also indexes a block's values_, keys_ and tabs_. If two parameters share
    // an id, the first wins.
    for (int i = 0; i < Count(); ++i)
        if (params_[i].id == id)
            return i;
    return -1;
}

int ParamBlockDesc2::NameToIndex(const std::wstring& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (params_[i].internalName == name)
            return i;
    return -1;
}

// Puts a value back as it was, without running the hooks that let it in.
class ParamValueRestore : public RestoreObj {
public:
    // Copies the value, all keys and the whole table, so it has to be made before the change it is
    // to undo. It keeps a reference to the block, which therefore has to outlive it.
    ParamValueRestore(IParamBlock2& block, int index)
        : block_(block), index_(index), old_(block.values_[index]), oldKeys_(block.keys_[index]),
          oldTab_(block.tabs_[index])
    {
    }
    void Restore() override
    {
        block_.values_[index_] = old_;
        block_.keys_[index_] = oldKeys_;
        block_.tabs_[index_] = oldTab_;
        // Set before the notice goes out, so that an owner asking during the call finds this
        // parameter.
        block_.lastNotified_ = block_.desc_.ParamAt(index_).id;
        if (block_.owner_)
            block_.owner_->NotifyRefChanged(Interval(), &block_, REFMSG_CHANGE);
    }

private:
    IParamBlock2& block_;
    int index_;
    PB2Value old_;
    IParamBlock2::Keys oldKeys_;
    std::vector<PB2Value> oldTab_;
};

namespace {

// Never destroyed: blocks of static objects may go after the function
// statics.
std::vector<IParamBlock2*>& Live()
{
    static auto* live = new std::vector<IParamBlock2*>;
    return *live;
}

}  // namespace

const std::vector<IParamBlock2*>& IParamBlock2::LiveBlocks() { return Live(); }

// Without this, ForgetNode would walk into a destroyed block.
IParamBlock2::~IParamBlock2() { std::erase(Live(), this); }

bool IParamBlock2::HoldsNode(const INode* node) const
{
    // Null is never held; otherwise every empty node slot would match.
    if (!node)
        return false;
    for (size_t i = 0; i < values_.size(); ++i) {
        if (BaseType(desc_.ParamAt(static_cast<int>(i)).type) != TYPE_INODE)
            continue;
        // A node can sit in the plain value, in a key or in a table, so all three are searched.
        if (values_[i].n == node)
            return true;
        for (const auto& [t, key] : keys_[i])
            if (key.n == node)
                return true;
        for (const PB2Value& item : tabs_[i])
            if (item.n == node)
                return true;
    }
    return false;
}

// Clears the node from every live block, whoever owns it, so that none keeps a pointer to it. The
// stores are changed directly, with no undo record and no notice.
void IParamBlock2::ForgetNode(const INode* node)
{
    for (IParamBlock2* block : Live()) {
        for (size_t i = 0; i < block->values_.size(); ++i) {
            auto forget = [node](PB2Value& v) {
                if (v.n == node)
                    v.n = nullptr;
            };
            forget(block->values_[i]);
            for (auto& [t, key] : block->keys_[i])
                forget(key);
            for (PB2Value& item : block->tabs_[i])
                forget(item);
        }
    }
}

IParamBlock2::IParamBlock2(const ParamBlockDesc2& desc, ReferenceMaker* owner) : desc_(desc), owner_(owner)
{
    Live().push_back(this);
    // Every parameter gets a slot in all three arrays, even where its type uses only one, so that
    // one index fits them all. Tables start with tableSize copies of the default, and a negative
    // size counts as zero.
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.ParamAt(i);
        values_.push_back(def.defaultValue);
        tabs_.emplace_back(IsTabType(def.type) ? std::max(def.tableSize, 0) : 0, def.defaultValue);
    }
    keys_.resize(values_.size());
}

int IParamBlock2::GetParameterType(ParamID id) const
{
    int index = desc_.IDtoIndex(id);
    return index < 0 ? -1 : desc_.ParamAt(index).type;
}

// Order matters here: checks first, then the accessor, the undo record, the store and last the
// notice. An unknown id, a table index out of range or a refusal by the validator returns false
// before anything is stored.
bool IParamBlock2::Set(ParamID id, TimeValue t, PB2Value value, int tabIndex)
{
    int index = desc_.IDtoIndex(id);
    if (index < 0)
        return false;
    const ParamDef& def = desc_.ParamAt(index);
    bool tab = IsTabType(def.type);
    if (tab && (tabIndex < 0 || tabIndex >= static_cast<int>(tabs_[index].size())))
        return false;
    if (def.validator && !def.validator->Validate(value, owner_, id, tabIndex))
        return false;
    // Runs before the store, so reading this parameter from inside the accessor still gives the
    // old value.
    if (def.accessor)
        def.accessor->Set(value, owner_, id, tabIndex, t);
    if (theHold.Holding())
        theHold.Put(std::make_unique<ParamValueRestore>(*this, index));
    // Between cannot blend text, nodes or texture maps, so Set gives them no keys, and tables get
    // none either. A parameter that already has keys gets another even with animate mode off:
    // ValueAt ignores values_ while keys exist, so a change written there would not show.
    bool keyable = !IsTextType(def.type) && def.type != TYPE_INODE && def.type != TYPE_TEXMAP;
    if (tab)
        tabs_[index][tabIndex] = value;
    else if (keyable && (GetAnimateMode() || !keys_[index].empty()))
        keys_[index][t] = value;
    else
        values_[index] = value;
    // Set before the notice, as an owner may ask which parameter changed.
    lastNotified_ = id;
    if (owner_)
        owner_->NotifyRefChanged(Interval(), this, REFMSG_CHANGE);
    return true;
}

// These factories fill one member and leave the others at their defaults.
PB2Value PB2Value::Float(float f)
{
    PB2Value v;
    v.f = f;
    return v;
}

PB2Value PB2Value::Int(int i)
{
    PB2Value v;
    v.i = i;
    return v;
}

PB2Value PB2Value::Point(const Point3& p)
{
    PB2Value v;
    v.p = p;
    return v;
}

PB2Value PB2Value::Str(const std::wstring& s)
{
    PB2Value v;
    v.s = s;
    return v;
}

// The argument's type alone decides which member is filled: an int sets i, not f. The overload
// therefore has to match the parameter's declared type.
bool IParamBlock2::SetValue(ParamID id, TimeValue t, float value, int tabIndex)
{
    return Set(id, t, PB2Value::Float(value), tabIndex);
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, int value, int tabIndex)
{
    return Set(id, t, PB2Value::Int(value), tabIndex);
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& value, int tabIndex)
{
    return Set(id, t, PB2Value::Point(value), tabIndex);
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, const std::wstring& value, int tabIndex)
{
    return Set(id, t, PB2Value::Str(value), tabIndex);
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, INode* value, int tabIndex)
{
    PB2Value v;
    v.n = value;
    return Set(id, t, v, tabIndex);
}

bool IParamBlock2::SetValue(ParamID id, TimeValue t, Texmap* value, int tabIndex)
{
    PB2Value v;
    v.tm = value;
    return Set(id, t, v, tabIndex);
}

int IParamBlock2::Count(ParamID id) const
{
    int index = desc_.IDtoIndex(id);
    // A parameter that is not a table has an empty one, so it gives 0 just as an unknown id does.
    return index < 0 ? 0 : static_cast<int>(tabs_[index].size());
}

bool IParamBlock2::SetCount(ParamID id, int n)
{
    int index = desc_.IDtoIndex(id);
    if (index < 0 || !IsTabType(desc_.ParamAt(index).type) || n < 0)
        return false;
    if (theHold.Holding())
        theHold.Put(std::make_unique<ParamValueRestore>(*this, index));
    // Growing fills the new entries with the parameter's default, and shrinking drops entries from
    // the end. Neither the validator nor the accessor is run.
    tabs_[index].resize(n, desc_.ParamAt(index).defaultValue);
    lastNotified_ = id;
    if (owner_)
        owner_->NotifyRefChanged(Interval(), this, REFMSG_CHANGE);
    return true;
}

bool IParamBlock2::Append(ParamID id, INode* node)
{
    int index = desc_.IDtoIndex(id);
    if (index < 0 || desc_.ParamAt(index).type != TYPE_INODE_TAB)
        return false;
    const ParamDef& def = desc_.ParamAt(index);
    PB2Value value;
    value.n = node;
    // The index the new item will get; the validator is given it before the item exists.
    const int at = static_cast<int>(tabs_[index].size());
    if (def.validator && !def.validator->Validate(value, owner_, id, at))
        return false;
    if (theHold.Holding())
        theHold.Put(std::make_unique<ParamValueRestore>(*this, index));
    // Unlike in Set, the accessor hears of the change only after the store and the notice.
    tabs_[index].push_back(value);
    lastNotified_ = id;
    if (owner_)
        owner_->NotifyRefChanged(Interval(), this, REFMSG_CHANGE);
    if (def.accessor) {
        // The accessor may change the table; it gets a copy to read.
        const std::vector<PB2Value> list = tabs_[index];
        def.accessor->TabChanged(tab_append, &list, owner_, id, at, 1);
    }
    return true;
}

bool IParamBlock2::Delete(ParamID id, int start, int count)
{
    // The range has to lie within the table: with 5 items, start 3 takes a count of 2 but not 3. A
    // count of 0 is accepted and still sends a notice.
    int index = desc_.IDtoIndex(id);
    if (index < 0 || !IsTabType(desc_.ParamAt(index).type) || start < 0 || count < 0 ||
        start + count > static_cast<int>(tabs_[index].size()))
        return false;
    if (theHold.Holding())
        theHold.Put(std::make_unique<ParamValueRestore>(*this, index));
    tabs_[index].erase(tabs_[index].begin() + start, tabs_[index].begin() + start + count);
    lastNotified_ = id;
    if (owner_)
        owner_->NotifyRefChanged(Interval(), this, REFMSG_CHANGE);
    if (PBAccessor* accessor = desc_.ParamAt(index).accessor) {
        // This copy no longer has the removed items; start and count tell the accessor where they
        // were.
        const std::vector<PB2Value> list = tabs_[index];
        accessor->TabChanged(tab_delete, &list, owner_, id, start, count);
    }
    return true;
}

// Copies the value, keys and table together, without running the validator or accessor. Both
// parameters need exactly the same type, since the members are copied as they are.
bool IParamBlock2::Assign(ParamID toParam, const IParamBlock2* fromBlock, ParamID fromParam)
{
    int to = desc_.IDtoIndex(toParam);
    int from = fromBlock ? fromBlock->desc_.IDtoIndex(fromParam) : -1;
    if (to < 0 || from < 0 || desc_.ParamAt(to).type != fromBlock->desc_.ParamAt(from).type)
        return false;
    if (theHold.Holding())
        theHold.Put(std::make_unique<ParamValueRestore>(*this, to));
    // Through copies, so that a block may assign from itself.
    PB2Value value = fromBlock->values_[from];
    Keys keys = fromBlock->keys_[from];
    std::vector<PB2Value> tab = fromBlock->tabs_[from];
    values_[to] = std::move(value);
    keys_[to] = std::move(keys);
    tabs_[to] = std::move(tab);
    lastNotified_ = toParam;
    if (owner_)
        owner_->NotifyRefChanged(Interval(), this, REFMSG_CHANGE);
    return true;
}

namespace {

PB2Value Between(const PB2Value& a, const PB2Value& b, float u)
{
    // Starting from a keeps its text and pointers, which cannot be blended. The parameter's type
    // is not known here, so all numeric members are computed. Integers round to the nearest:
    // halfway from 0 to 5 is 2.5, which becomes 3.
    PB2Value v = a;
    v.f = a.f + (b.f - a.f) * u;
    v.i = static_cast<int>(std::lround(a.i + (b.i - a.i) * u));
    v.p = a.p + (b.p - a.p) * u;
    return v;
}

}  // namespace

std::optional<PB2Value> IParamBlock2::ValueAt(ParamID id, TimeValue t, int tabIndex) const
{
    int index = desc_.IDtoIndex(id);
    if (index < 0)
        return std::nullopt;
    // Table entries carry no keys, so the time plays no part for them.
    if (IsTabType(desc_.ParamAt(index).type)) {
        const std::vector<PB2Value>& tab = tabs_[index];
        if (tabIndex < 0 || tabIndex >= static_cast<int>(tab.size()))
            return std::nullopt;
        return tab[tabIndex];
    }
    const Keys& keys = keys_[index];
    if (keys.empty())
        return values_[index];
    // The first key at or after t. Past the last key, that key's value holds, and before the first
    // key the first one's does.
    auto after = keys.lower_bound(t);
    if (after == keys.end())
        return std::prev(after)->second;
    if (after->first == t || after == keys.begin())
        return after->second;
    auto before = std::prev(after);
    // Here t lies strictly between the two keys, so the divisor is above zero. The casts avoid
    // integer division: keys at 0 and 100 holding 2.0 and 4.0 give u = 0.25 and the value 2.5 at
    // time 25.
    float u = float(t - before->first) / float(after->first - before->first);
    return Between(before->second, after->second, u);
}

bool IParamBlock2::IsKeyed(ParamID id) const
{
    int index = desc_.IDtoIndex(id);
    return index >= 0 && !keys_[index].empty();
}

// The getters take one member without checking the parameter's type. An unknown id or a bad table
// index reads as that member's default, so callers cannot tell it from a stored value.
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) const
{
    return ValueAt(id, t, tabIndex).value_or(PB2Value()).f;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) const
{
    return ValueAt(id, t, tabIndex).value_or(PB2Value()).i;
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) const
{
    return ValueAt(id, t, tabIndex).value_or(PB2Value()).p;
}

std::wstring IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) const
{
    return ValueAt(id, t, tabIndex).value_or(PB2Value()).s;
}

INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) const
{
    return ValueAt(id, t, tabIndex).value_or(PB2Value()).n;
}

Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex) const
{
    return ValueAt(id, t, tabIndex).value_or(PB2Value()).tm;
}

ReferenceTarget* IParamBlock2::Clone(RemapDir&)
{
    // The copy starts without an owner, so changes to it notify nobody until it has one. The
    // constructor also puts it on the live list, where ForgetNode reaches it. Node and texture map
    // pointers are copied as they are, not remapped.
    auto* copy = new IParamBlock2(desc_, nullptr);
    copy->values_ = values_;
    copy->keys_ = keys_;
    copy->tabs_ = tabs_;
    return copy;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) const
{
    return i >= 0 && i < NumParamBlockDescs() ? blockDescs_[i] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(short id) const
{
    for (ParamBlockDesc2* desc : blockDescs_)
        if (desc->ID() == id)
            return desc;
    return nullptr;
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner)
{
    if (!owner)
        return;
    // Descriptors without the flag are passed over; their blocks have to be made elsewhere.
    for (ParamBlockDesc2* desc : blockDescs_)
        if (desc->Flags() & P_AUTO_CONSTRUCT) {
            auto* block = new IParamBlock2(*desc, owner);
            // The block goes into the owner's reference slot named by the descriptor. If the owner
            // refuses it, nothing else holds it, so it is deleted here.
            if (owner->ReplaceReference(desc->RefNo(), block) != REF_SUCCEED)
                block->DeleteThis();
        }
}
