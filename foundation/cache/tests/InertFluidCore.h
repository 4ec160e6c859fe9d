#pragma once

#include <cstdint>

#include "foundation/cache/IFluidCore.h"

// A solver that does nothing and holds no grid, rigid body or channel: the
// base of the fakes that answer only the few calls a test makes.
class InertFluidCore : public IFluidCore {
public:
    void RunThread(int) override {}
    bool GetChannel(float*, int) override { return false; }
    bool GetChannelCells(float*, int, int64_t, int64_t) override { return false; }
    void SetGridSize(int, int, int, uint32_t) override {}
    void SetWall(int, int) override {}
    int GetRigidBodyCount() override { return 0; }
    IRigidBody* GetRigidBody(int) override { return nullptr; }
    void AddRigidBody(IRigidBody*) override {}
    void RemoveRigidBody(IRigidBody*) override {}
    void UpdateRigidBody(IRigidBody*, int) override {}
    void ProcessRigidBodies() override {}
    void SetGridTransform(const GlimraUtils::Transform&) override {}
    int64_t GetMemoryUsage() override { return 0; }
    void Advect(int, float, float) override {}
};
