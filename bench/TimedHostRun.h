#pragma once

#include <chrono>
#include <thread>

#include "solver/FluidSimW.h"

// Starts the host's threads on its solver, waits until every one has
// returned from RunThread, stops the host and returns the seconds thread 0
// measured. Solver counts its returned threads in `returned`.
template <class Solver>
double TimedHostRun(CFluidSimW& host, Solver& solver, int threads)
{
    host.Start(threads, nullptr, 0, 0);
    while (solver.returned.load() < threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host.Stop();
    return solver.seconds;
}
