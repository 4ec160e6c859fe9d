/*
 * Keeps the two sides of a reference in step: a maker's numbered slots and the target's list of
 * dependents. ReplaceReference adds one entry per slot, so a maker that points at a target twice
 * is listed twice. Changes and deletion travel from target to dependents through NotifyRefChanged,
 * and RemapDir remembers copies while targets are cloned.
 */
#include "platform/maxsdk/sdk/Animatable.h"

#include <algorithm>
#include <atomic>

namespace {
std::atomic<AnimHandle> lastHandle{0};
}  // namespace

// fetch_add returns the value before the addition, so the first handle is 1. Relaxed order is
// enough, as only uniqueness matters.
Animatable::Animatable() : handle_(lastHandle.fetch_add(1, std::memory_order_relaxed) + 1)
{
}

RefResult ReferenceMaker::ReplaceReference(int i, ReferenceTarget* target, bool deleteOld)
{
    if (i < 0 || i >= NumRefs())
        return REF_FAIL;
    ReferenceTarget* old = GetReference(i);
    if (old == target)
        return REF_SUCCEED;
    if (old) {
        auto& dependents = old->dependents_;
        auto found = std::find(dependents.begin(), dependents.end(), this);
        if (found != dependents.end())
            dependents.erase(found);
    }
    SetReference(i, target);
    if (target)
        target->dependents_.push_back(this);
    // The old target goes only when its list is empty, and after the new one is registered.
    if (deleteOld && old && old->dependents_.empty())
        old->DeleteThis();
    if (target)
        target->RefAdded(this);
    return REF_SUCCEED;
}

// Drops one list entry per filled slot; the slots themselves keep their pointers.
void ReferenceMaker::DeleteAllRefsFromMe()
{
    for (int i = 0; i < NumRefs(); ++i)
        if (ReferenceTarget* target = GetReference(i)) {
            auto& dependents = target->dependents_;
            auto found = std::find(dependents.begin(), dependents.end(), this);
            if (found != dependents.end())
                dependents.erase(found);
        }
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changed, int message)
{
    // A dependent may drop its reference while it hears; the copy stays whole.
    std::vector<ReferenceMaker*> dependents = dependents_;
    for (ReferenceMaker* dependent : dependents)
        dependent->NotifyRefChanged(changed, this, message);
    return REF_SUCCEED;
}

void ReferenceTarget::NotifyTargetDeleted()
{
    // Each dependent is asked once; one may drop others as it goes.
    std::vector<ReferenceMaker*> asked;
    // The list can change during each call, so the search starts afresh. asked may hold addresses
    // of deleted makers and is only compared, never followed.
    for (;;) {
        ReferenceMaker* next = nullptr;
        for (ReferenceMaker* dependent : dependents_)
            if (std::find(asked.begin(), asked.end(), dependent) == asked.end()) {
                next = dependent;
                break;
            }
        if (!next)
            break;
        asked.push_back(next);
        if (next->NotifyRefChanged(Interval(), this, REFMSG_TARGET_DELETED) == REF_AUTO_DELETE) {
            next->DeleteAllRefsFromMe();
            next->DeleteThis();
            continue;
        }
        for (int i = 0; i < next->NumRefs(); ++i)
            if (next->GetReference(i) == this)
                next->SetReference(i, nullptr);
        // Erases all of this maker's entries at once, since every slot on this target was just
        // emptied.
        std::erase(dependents_, next);
    }
    dependents_.clear();
}

ReferenceMaker* ReferenceTarget::GetDependent(int i) const
{
    return i >= 0 && i < NumDependents() ? dependents_[i] : nullptr;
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
    // A null copy is recorded too, so a target that Clone declines is not tried again.
    clones_.emplace_back(target, copy);
    return copy;
}
