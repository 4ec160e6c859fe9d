// What the engine does not do yet, in one place.
//
// Operations whose stages are not built: each below reports failure (or does
// nothing) so the solver links and a run ends at once; each definition leaves
// this file when its stage arrives.
//
// Calls the cycle and the grid code will make once those stages exist:
// - Housekeeping (SimulationCycle.cpp): releasing rigid-body registrations
//   marked for removal, under the rigid-body spin lock.
// - GridStages: the attraction stage (CFluidCore::Attract) in its phase slot.
// - CFluidCore::GetMemoryUsage: the rigid-body registrations' backups,
//   particle sources and voxel boxes.
// - CFluidCore::ExpandGrid: shifting the rigid bodies (ShiftRigidBodies, a
//   stub below).
#include "solver/FluidCore.h"

#include "foundation/Log.h"

int CFluidCore::GetRigidBodyCount()
{
    return 0;
}

IFluidCore::IRigidBody* CFluidCore::GetRigidBody(int)
{
    return nullptr;
}

void CFluidCore::AddRigidBody(IRigidBody*) {}

void CFluidCore::RemoveRigidBody(IRigidBody*) {}

void CFluidCore::UpdateRigidBody(IRigidBody*, int) {}

void CFluidCore::ProcessRigidBodies() {}

// No registration can exist while AddRigidBody registers nothing.
void CFluidCore::DeleteRigidBodyRegistrations() {}

void CFluidCore::ShiftRigidBodies(const int[6], const IntPoint&) {}

void CFluidCore::InjectAt(const GlimraUtils::Vector&, const SourceSample&, bool) {}

int CFluidCore::ProbePoint(const GlimraUtils::Vector&, SourceSample&, bool)
{
    return 0;
}

int CFluidCore::GetParticleSystemCount()
{
    return 0;
}

IFluidCore::IParticleSystem* CFluidCore::GetParticleSystem(int)
{
    return nullptr;
}

IFluidCore::IParticleSystem* CFluidCore::FindParticleSystem(const char*, bool)
{
    return nullptr;
}
