/*
 * Answers through one atomically held callback, read once per question so that a concurrent swap
 * cannot null it between test and call.
 */
#include "platform/maxsdk/sdk/SimulationHook.h"

#include <atomic>

namespace {

std::atomic<SimulationRunningQuery> installed{nullptr};

}  // namespace

void SetSimulationRunningQuery(SimulationRunningQuery query) { installed.store(query); }

bool AnySimulationRunning()
{
    SimulationRunningQuery query = installed.load();
    return query != nullptr && query();
}
