#include "platform/maxsdk/sdk/ParamBlock2.h"

#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>

#include "platform/maxsdk/sdk/Hold.h"

namespace {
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

int ParamBlockDesc2::IDtoIndex(ParamID id) const
{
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
    ParamValueRestore(IParamBlock2& block, int index)
        : block_(block), index_(index), old_(block.values_[index]), oldKeys_(block.keys_[index])
    {
    }
    void Restore() override
    {
        block_.values_[index_] = old_;
        block_.keys_[index_] = oldKeys_;
        if (block_.owner_)
            block_.owner_->NotifyRefChanged(Interval(), &block_, REFMSG_CHANGE);
    }

private:
    IParamBlock2& block_;
    int index_;
    PB2Value old_;
    IParamBlock2::Keys oldKeys_;
};

IParamBlock2::IParamBlock2(const ParamBlockDesc2& desc, ReferenceMaker* owner) : desc_(desc), owner_(owner)
{
    for (int i = 0; i < desc.Count(); ++i)
        values_.push_back(desc.ParamAt(i).defaultValue);
    keys_.resize(values_.size());
}

int IParamBlock2::GetParameterType(ParamID id) const
{
    int index = desc_.IDtoIndex(id);
    return index < 0 ? -1 : desc_.ParamAt(index).type;
}

bool IParamBlock2::Set(ParamID id, TimeValue t, PB2Value value, int tabIndex)
{
    int index = desc_.IDtoIndex(id);
    if (index < 0)
        return false;
    const ParamDef& def = desc_.ParamAt(index);
    if (def.validator && !def.validator->Validate(value, owner_, id, tabIndex))
        return false;
    if (def.accessor)
        def.accessor->Set(value, owner_, id, tabIndex, t);
    if (theHold.Holding())
        theHold.Put(std::make_unique<ParamValueRestore>(*this, index));
    bool keyable = def.type != TYPE_STRING && def.type != TYPE_INODE;
    if (keyable && (GetAnimateMode() || !keys_[index].empty()))
        keys_[index][t] = value;
    else
        values_[index] = value;
    if (owner_)
        owner_->NotifyRefChanged(Interval(), this, REFMSG_CHANGE);
    return true;
}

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

namespace {

PB2Value Between(const PB2Value& a, const PB2Value& b, float u)
{
    PB2Value v = a;
    v.f = a.f + (b.f - a.f) * u;
    v.i = static_cast<int>(std::lround(a.i + (b.i - a.i) * u));
    v.p = a.p + (b.p - a.p) * u;
    return v;
}

}  // namespace

std::optional<PB2Value> IParamBlock2::ValueAt(ParamID id, TimeValue t) const
{
    int index = desc_.IDtoIndex(id);
    if (index < 0)
        return std::nullopt;
    const Keys& keys = keys_[index];
    if (keys.empty())
        return values_[index];
    auto after = keys.lower_bound(t);
    if (after == keys.end())
        return std::prev(after)->second;
    if (after->first == t || after == keys.begin())
        return after->second;
    auto before = std::prev(after);
    float u = float(t - before->first) / float(after->first - before->first);
    return Between(before->second, after->second, u);
}

bool IParamBlock2::IsKeyed(ParamID id) const
{
    int index = desc_.IDtoIndex(id);
    return index >= 0 && !keys_[index].empty();
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t) const { return ValueAt(id, t).value_or(PB2Value()).f; }

int IParamBlock2::GetInt(ParamID id, TimeValue t) const { return ValueAt(id, t).value_or(PB2Value()).i; }

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t) const { return ValueAt(id, t).value_or(PB2Value()).p; }

std::wstring IParamBlock2::GetStr(ParamID id, TimeValue t) const { return ValueAt(id, t).value_or(PB2Value()).s; }

INode* IParamBlock2::GetINode(ParamID id, TimeValue t) const { return ValueAt(id, t).value_or(PB2Value()).n; }

ReferenceTarget* IParamBlock2::Clone(RemapDir&)
{
    auto* copy = new IParamBlock2(desc_, nullptr);
    copy->values_ = values_;
    copy->keys_ = keys_;
    return copy;
}
