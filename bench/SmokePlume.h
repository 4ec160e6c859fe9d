#pragma once

#include <chrono>
#include <thread>

#include "foundation/IntPoint.h"
#include "foundation/cache/GridChannel.h"
#include "solver/FluidSimW.h"
#include "tools/SphereEmitter.h"

// The smoke plume of the solver benchmarks: a grid of this size, fed by a
// hot, smoky sphere without fuel in the scene runner's default place.
constexpr int kPlumeGridSize = 128;

inline SphereEmitter PlumeEmitter(const IntPoint& gridSize)
{
    SphereEmitter emitter;
    emitter.temperature = 1500.0f;
    emitter.radius = 8.0f;
    emitter.fuel = 0.0f;
    emitter.smoke = 1.0f;
    PlaceEmitter(emitter, gridSize);
    return emitter;
}

// Sizes the host's solver to the plume grid with a smoke channel, and gives
// the host its emitter with the sphere filled; false when the grid could not
// be allocated. Host is a CFluidSimW with an emitter.
template <class Host>
bool SetUpPlume(Host& host)
{
    CFluidCore& solver = *host.solver;
    solver.SetGridSize(kPlumeGridSize, kPlumeGridSize, kPlumeGridSize, GridChannel::Bit(GridChannel::kSmoke));
    if (solver.Stopped() || solver.cells == nullptr)
        return false;
    host.emitter = PlumeEmitter(solver.gridSize);
    FillSphere(solver, host.emitter);
    return true;
}

// Runs the host on threads until it says it is done or the solver stops,
// then stops it; whether it was done.
template <class Host>
bool RunPlume(Host& host, int threads)
{
    host.Start(threads, nullptr, 0, 0);
    while (!host.done.load() && !host.solver->Stopped())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    host.Stop();
    return host.done.load();
}
