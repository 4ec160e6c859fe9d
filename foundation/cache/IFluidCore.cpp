#include "foundation/cache/IFluidCore.h"

// The settings, state, flags and transforms start from their member
// initialisers: zeroed state, default settings, gravity and active on.
IFluidCore::IFluidCore() = default;

IFluidCore::~IFluidCore() = default;

// Range ends are computed in single precision, so every caller that splits a
// count gets the same ranges.
void SplitRangeAmongThreads(int total, IFluidCore::ISynchronizer::ThreadRecord* records, int n)
{
    if (records == nullptr || n < 1)
        return;
    float share = float(total) / float(n);
    int start = 0;
    for (int i = 0; i < n; ++i) {
        int end = i == n - 1 ? total : int(float(i + 1) * share);
        records[i].firstCell = start;
        records[i].cellCount = end - start;
        start = end;
    }
}

bool IFluidCore::AddOperator(OperatorCallback* callback, const GlimraUtils::Transform& operatorToObject)
{
    const GlimraUtils::Transform forward = inverseGridTransform * operatorToObject;
    GlimraUtils::Transform inverse = forward;
    if (!inverse.MakeInverse())
        return false;
    operators.Append(Operator{callback, forward, inverse});
    return true;
}

void IFluidCore::RemoveOperator(OperatorCallback* callback)
{
    for (int i = 0; i < operators.Count(); ++i)
        if (operators[i].callback == callback)
            operators[i].callback = nullptr;
}
