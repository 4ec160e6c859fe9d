#include "platform/maxsdk/sdk/ParamBlock2.h"

#include <memory>

#include "platform/maxsdk/sdk/Hold.h"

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
    ParamValueRestore(IParamBlock2& block, int index, PB2Value old) : block_(block), index_(index), old_(old) {}
    void Restore() override
    {
        block_.values_[index_] = old_;
        if (block_.owner_)
            block_.owner_->NotifyRefChanged(Interval(), &block_, REFMSG_CHANGE);
    }

private:
    IParamBlock2& block_;
    int index_;
    PB2Value old_;
};

IParamBlock2::IParamBlock2(const ParamBlockDesc2& desc, ReferenceMaker* owner) : desc_(desc), owner_(owner)
{
    for (int i = 0; i < desc.Count(); ++i)
        values_.push_back(desc.ParamAt(i).defaultValue);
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
    theHold.Put(std::make_unique<ParamValueRestore>(*this, index, values_[index]));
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

const PB2Value* IParamBlock2::Find(ParamID id) const
{
    int index = desc_.IDtoIndex(id);
    return index < 0 ? nullptr : &values_[index];
}

float IParamBlock2::GetFloat(ParamID id, TimeValue) const
{
    const PB2Value* v = Find(id);
    return v ? v->f : 0.0f;
}

int IParamBlock2::GetInt(ParamID id, TimeValue) const
{
    const PB2Value* v = Find(id);
    return v ? v->i : 0;
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue) const
{
    const PB2Value* v = Find(id);
    return v ? v->p : Point3();
}

std::wstring IParamBlock2::GetStr(ParamID id, TimeValue) const
{
    const PB2Value* v = Find(id);
    return v ? v->s : std::wstring();
}

ReferenceTarget* IParamBlock2::Clone(RemapDir&)
{
    auto* copy = new IParamBlock2(desc_, nullptr);
    copy->values_ = values_;
    return copy;
}
