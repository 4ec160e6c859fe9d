/*
 * Collects what depends on a target when constructed and hands it out one entry at a time, ending
 * with null. For a node it also asks every live parameter block whether it holds that node.
 */
#include "platform/maxsdk/sdk/DependentIterator.h"

#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"

DependentIterator::DependentIterator(ReferenceTarget* target)
{
    if (!target)
        return;
    for (int i = 0; i < target->NumDependents(); ++i)
        dependents_.push_back(target->GetDependent(i));
    if (target->SuperClassID() != BASENODE_CLASS_ID)
        return;
    const auto* node = static_cast<const INode*>(target);
    for (IParamBlock2* block : IParamBlock2::LiveBlocks())
        if (block->HoldsNode(node))
            dependents_.push_back(block);
}

ReferenceMaker* DependentIterator::Next()
{
    return next_ < dependents_.size() ? dependents_[next_++] : nullptr;
}
