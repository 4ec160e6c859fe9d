/*
 * Lets one shown parameter stand for a row of hidden ones, with a selector telling which. Setting
 * the shown value also writes it to the picked hidden parameter, and setting the selector loads
 * the shown value from the newly picked one. The set then goes on to the next accessor, so several
 * can serve one parameter.
 */
#include "max/simulator/Simulator.h"

CSimulator::MCAccessor::MCAccessor(int32_t selectorId, int32_t baseId, int32_t firstIndex, int32_t lastIndex,
                                   int32_t blockIndex, int32_t shownId, PBAccessor* next)
    : selectorId(selectorId), shownId(shownId), baseId(baseId), firstIndex(firstIndex), lastIndex(lastIndex),
      blockIndex(blockIndex), next(next)
{
}

namespace {

// Stores value in a parameter of the value's kind, through the block's set.
void SetFrom(IParamBlock2& block, ParamID id, TimeValue t, const PB2Value& value)
{
    // Goes by the hidden parameter's own type, tab or not; a kind not listed here is left
    // unwritten.
    switch (BaseType(block.GetParameterType(id))) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
        block.SetValue(id, t, value.f);
        break;
    case TYPE_INT:
    case TYPE_BOOL:
        block.SetValue(id, t, value.i);
        break;
    case TYPE_POINT3:
        block.SetValue(id, t, value.p);
        break;
    default:
        break;
    }
}

}  // namespace

void CSimulator::MCAccessor::Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t)
{
    auto* block = owner && blockIndex >= 0 && blockIndex < owner->NumRefs()
                      ? dynamic_cast<IParamBlock2*>(owner->GetReference(blockIndex))
                      : nullptr;
    if (block) {
        // The block stores a value after its accessor ran, so the selector
        // and the shown value being set are taken from the set itself.
        auto selector = static_cast<ParamID>(selectorId);
        int picked = id == selector ? value.i : block->GetInt(selector, 0);
        int index = firstIndex;
        int row = block->GetDesc()->IDtoIndex(selector);
        const std::vector<int>* values = row >= 0 ? &block->GetDesc()->ParamAt(row).values : nullptr;
        // Without a value list the pick is the index itself. With values 5, 7, 9 and indices 0 to
        // 2, a pick of 7 gives index 1 and so the hidden id baseId + 1. A pick not in the list
        // ends at lastIndex + 1, and the range test below then copies nothing.
        if (!values || values->empty())
            index = picked;
        else
            while (index <= lastIndex && (index >= static_cast<int>(values->size()) || (*values)[index] != picked))
                ++index;
        if (index >= firstIndex && index <= lastIndex) {
            auto hidden = static_cast<ParamID>(baseId + index);
            if (id == shownId)
                SetFrom(*block, hidden, t, value);
            else if (id == selector)
                block->Assign(static_cast<ParamID>(shownId), block, hidden);
        }
    }
    // Reached even when this accessor found no block or no index, so the rest of the chain sees
    // each set.
    if (next)
        next->Set(value, owner, id, tabIndex, t);
}
