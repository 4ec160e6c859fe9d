#include "platform/maxsdk/sdk/Animatable.h"

RefResult ReferenceMaker::ReplaceReference(int i, ReferenceTarget* target, bool deleteOld)
{
    if (i < 0 || i >= NumRefs())
        return REF_FAIL;
    ReferenceTarget* old = GetReference(i);
    SetReference(i, target);
    if (deleteOld && old && old != target)
        old->DeleteThis();
    return REF_SUCCEED;
}

ReferenceTarget* ReferenceTarget::Clone(RemapDir&) { return nullptr; }

ReferenceTarget* RemapDir::CloneRef(ReferenceTarget* target)
{
    if (!target)
        return nullptr;
    for (const auto& [source, copy] : clones_)
        if (source == target)
            return copy;
    ReferenceTarget* copy = target->Clone(*this);
    clones_.emplace_back(target, copy);
    return copy;
}
