#pragma once

#include <cstdint>

#include "foundation/cache/IFluidCore.h"
#include "max/framework/BaseComponent.h"
#include "max/framework/ClassDescriptors.h"

class Texmap;

// A helper that pulls one grid channel towards a texture map's value at
// each cell, once at the start or on every step: an exponential
// relaxation whose time constant is "influence". It acts as a solver
// operator; Prepare caches the settings of a step so the solver threads
// never read the block.
class Mapper : public CBaseComponent, public IFluidCore::OperatorCallback {
public:
    class Descriptor;
    static constexpr Class_ID kClassID{0x7CB635F1, 0x6A7A505D};
    // The interface id under which components hand out their operator.
    enum Param : ParamID { channelParam = 0, mapParam = 1, maskParam = 2, influence = 3, init = 4, active = 5 };

    Mapper();

    void* GetInterface(ULONG id) override;
    ClassDesc2* GetDescriptor() override;
    const wchar_t* GetObjectName() override { return L"KindralMapper"; }
    void BuildMesh(TimeValue t) override;

    // IFluidCore::OperatorCallback.
    void Apply(const float cellPosition[3], int cell, const GlimraUtils::Transform& gridToOperator,
               const GlimraUtils::Transform& operatorToGrid, IFluidCore* solver, int thread) override;
    void Prepare(double sceneTime) override;
    int GetPhase() override;
    bool IsActive() override;

    // The blend that closes part of the distance to the map value in one
    // step of length e at rate r.
    static float Blend(float r, float e);

    // What Prepare caches for a step.
    int32_t channel = 0;
    Texmap* map = nullptr;
    Texmap* mask = nullptr;
    float rate = 1.0f;
    int32_t time = 0;
    int32_t initializer = 1;
};

class Mapper::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
};
