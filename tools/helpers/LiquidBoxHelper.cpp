/*
 * Offers the host a box-shaped helper and, when the solver runs it as an operator, fills the box's
 * cells with liquid. Each instance builds its parameter block from the one static description.
 * Prepare copies the two corners out of the block and Apply tests cells against those copies, so
 * Prepare has to run first.
 */
#include "tools/helpers/LiquidBoxHelper.h"

#include <new>

#include "tools/LiquidFill.h"

namespace {

ParamDef Corner(ParamID id, const wchar_t* name)
{
    ParamDef def{id, name, TYPE_POINT3, PB2Value::Point({0, 0, 0}), -1e6f, 1e6f};
    def.declaresRange = true;
    return def;
}

const ParamBlockDesc2 block(0, L"LiquidBox PB", nullptr, 0, nullptr,
                            {Corner(LiquidBoxHelper::low, L"low"), Corner(LiquidBoxHelper::high, L"high")});

class Descriptor : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(int) override { return static_cast<Animatable*>(new (std::nothrow) LiquidBoxHelper); }
    const wchar_t* ClassName() override { return L"LiquidBox"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return LiquidBoxHelper::kClassID; }
    const wchar_t* Category() override { return L"Kindralis Tools"; }
    const wchar_t* InternalName() override { return L"LiquidBox"; }
};
Descriptor descriptor;

// Half-open: with low 2 and high 4 the positions 2 and 3 pass and 4 does not, so boxes sharing a
// face never claim the same cell. Corners that are equal or swapped select nothing.
bool Inside(float at, float low, float high) { return at >= low && at < high; }

}  // namespace

ClassDesc2* LiquidBoxHelperDesc() { return &descriptor; }

LiquidBoxHelper::LiquidBoxHelper() { MakeParamBlock(block); }

void* LiquidBoxHelper::GetInterface(ULONG id)
{
    // The cast comes before the conversion to void*, because the operator base need not sit at the
    // object's own address.
    return id == IFluidCore::OperatorCallback::kInterfaceId ? static_cast<IFluidCore::OperatorCallback*>(this) : nullptr;
}

void LiquidBoxHelper::Prepare(double sceneTime)
{
    // The cast truncates, so the added half rounds a non-negative time to the nearest tick: 159.7
    // gives 160.
    const TimeValue t = TimeValue(sceneTime + 0.5);
    low_ = pblock2->GetPoint3(low, t);
    high_ = pblock2->GetPoint3(high, t);
}

// The solver hands only fluid cells to an operator.
void LiquidBoxHelper::Apply(const float cellPosition[3], int cell, const GlimraUtils::Transform&,
                            const GlimraUtils::Transform&, IFluidCore* solver, int)
{
    if (solver->params.liquidMode != 0 && Inside(cellPosition[0], low_.x, high_.x) &&
        Inside(cellPosition[1], low_.y, high_.y) && Inside(cellPosition[2], low_.z, high_.z))
        FillLiquidCell(*solver, cell);
}
