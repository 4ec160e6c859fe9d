#pragma once

#include "foundation/cache/IFluidCore.h"
#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/SimpleObject.h"

// The scene runner's liquid box as a scene helper: the fluid cells
// [low, high) of the grid (whole cells, as its block sets them) are full of
// liquid at the start of a run in liquid mode. It acts as a solver operator
// of the start alone, handed out under the operator interface.
class LiquidBoxHelper : public SimpleObject2, public IFluidCore::OperatorCallback {
public:
    static constexpr Class_ID kClassID{0x5E1A0002, 0x4B540001};
    enum Param : ParamID { low = 0, high = 1 };

    LiquidBoxHelper();
    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    const wchar_t* GetObjectName() override { return L"LiquidBox"; }
    int IsRenderable() override { return 0; }
    void* GetInterface(ULONG id) override;

    void Prepare(double sceneTime) override;
    int GetPhase() override { return 0; }
    void Apply(const float cellPosition[3], int cell, const GlimraUtils::Transform& gridToOperator,
               const GlimraUtils::Transform& operatorToGrid, IFluidCore* solver, int thread) override;

private:
    Point3 low_{0, 0, 0}, high_{0, 0, 0};
};

ClassDesc2* LiquidBoxHelperDesc();
