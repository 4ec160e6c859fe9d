#pragma once

#include "foundation/cache/IFluidCore.h"
#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "tools/SphereEmitter.h"

// The sphere emitter as a scene helper: its settings are its block's, in
// grid cells as the scene runner's, and it acts on the grid as a solver
// operator handed out under the operator interface. The first preparation
// of a run (the first ever, or one at an earlier time than the last) makes
// it fill the sphere once at the start; every later one feeds the sphere for
// the coming step.
class SphereEmitterHelper : public SimpleObject2, public IFluidCore::OperatorCallback {
public:
    static constexpr Class_ID kClassID{0x5E1A0001, 0x4B540001};
    enum Param : ParamID { center = 0, useCenter = 1, radius = 2, temperature = 3, fuel = 4, smoke = 5, rate = 6 };

    SphereEmitterHelper();
    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    const wchar_t* GetObjectName() override { return L"SphereEmitter"; }
    int IsRenderable() override { return 0; }
    void* GetInterface(ULONG id) override;

    void Prepare(double sceneTime) override;
    int GetPhase() override { return phase_; }
    void Apply(const float cellPosition[3], int cell, const GlimraUtils::Transform& gridToOperator,
               const GlimraUtils::Transform& operatorToGrid, IFluidCore* solver, int thread) override;

    // The emitter as the block sets it at t.
    SphereEmitter EmitterAt(TimeValue t);

private:
    SphereEmitter prepared_;
    int phase_ = 0;
    bool everPrepared_ = false;
    double lastTime_ = 0.0;
};

ClassDesc2* SphereEmitterHelperDesc();
