#include "standalone/jobs/JobPoolRegistry.h"

#include <algorithm>

#include "standalone/jobs/MTJobs.h"

namespace Standalone {

JobPoolRegistry& JobPoolRegistry::Instance()
{
    static JobPoolRegistry registry;
    return registry;
}

JobPoolRegistry::~JobPoolRegistry()
{
    delete[] pools;
    pools = nullptr;
    count = capacity = 0;
}

// The next multiple of the grow step above the wanted count, one full step
// beyond it when it is a multiple already.
void JobPoolRegistry::GrowFor(int32_t wanted)
{
    const int32_t grown = wanted + kGrowStep - wanted % kGrowStep;
    MTJobs** fresh = new MTJobs*[size_t(grown)];
    std::copy(pools, pools + count, fresh);
    delete[] pools;
    pools = fresh;
    capacity = grown;
}

void JobPoolRegistry::Add(MTJobs* pool)
{
    std::lock_guard guard(lock);
    if (count + 1 > capacity)
        GrowFor(count + 1);
    pools[count++] = pool;
}

void JobPoolRegistry::Remove(MTJobs* pool)
{
    std::lock_guard guard(lock);
    for (int32_t i = 0; i < count; ++i)
        if (pools[i] == pool) {
            pools[i] = pools[--count];
            return;
        }
}

// Held throughout, so a pool cannot be destroyed while it is being stopped;
// the pools' own destructors take the same (recursive) lock to leave.
void JobPoolRegistry::StopAll()
{
    std::lock_guard guard(lock);
    for (int32_t i = 0; i < count; ++i)
        pools[i]->Stop(false);
}

int32_t JobPoolRegistry::Count()
{
    std::lock_guard guard(lock);
    return count;
}

int32_t JobPoolRegistry::Capacity()
{
    std::lock_guard guard(lock);
    return capacity;
}

MTJobs* JobPoolRegistry::At(int32_t i)
{
    std::lock_guard guard(lock);
    return i >= 0 && i < count ? pools[i] : nullptr;
}

}  // namespace Standalone
