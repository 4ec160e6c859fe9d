/*
 * Stacks modifiers on a base object and exposes both as references: index 0 is the base, index 1 +
 * n is modifier n.
 */
#include "platform/maxsdk/sdk/DerivedObject.h"

#include <algorithm>

IDerivedObject::IDerivedObject(Object* base)
{
    ReplaceReference(0, base, false);
}

IDerivedObject::~IDerivedObject()
{
    for (int i = NumRefs() - 1; i >= 0; --i)
        ReplaceReference(i, nullptr, true);
}

Modifier* IDerivedObject::GetModifier(int index) const
{
    return index >= 0 && index < NumModifiers() ? modifiers_[index] : nullptr;
}

void IDerivedObject::AddModifier(Modifier* modifier, ModContext*, int before)
{
    if (!modifier)
        return;
    const int at = std::clamp(before, 0, NumModifiers());
    // The empty slot must exist before the reference is set, because SetReference ignores an index
    // past the last modifier. The clamp puts a negative position at the front and a large one at
    // the end.
    modifiers_.insert(modifiers_.begin() + at, nullptr);
    ReplaceReference(1 + at, modifier, false);
}

ReferenceTarget* IDerivedObject::GetReference(int i)
{
    if (i == 0)
        return base_;
    return GetModifier(i - 1);
}

void IDerivedObject::SetReference(int i, ReferenceTarget* target)
{
    if (i == 0)
        base_ = dynamic_cast<Object*>(target);
    else if (i >= 1 && i <= NumModifiers())
        modifiers_[i - 1] = dynamic_cast<Modifier*>(target);
}

IDerivedObject* CreateDerivedObject(Object* base)
{
    return new IDerivedObject(base);
}
