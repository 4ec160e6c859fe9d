#pragma once

#include <cstdint>
#include <mutex>

namespace Standalone {

class MTJobs;

// Every live stand-alone job pool of the library, so that the simulator
// can stop all their workers at once. Pools enter at construction and
// leave at destruction, from any thread; a lock keeps the table whole.
class JobPoolRegistry {
public:
    static constexpr int32_t kGrowStep = 100;

    static JobPoolRegistry& Instance();

    ~JobPoolRegistry();

    void Add(MTJobs* pool);
    // The last entry moves into the removed one's place. A pool not listed
    // leaves the table as it is.
    void Remove(MTJobs* pool);
    // Ends the workers and thread managers of every pool, first to last;
    // the pools stay listed and start again when next used.
    void StopAll();

    int32_t Count();
    int32_t Capacity();
    MTJobs* At(int32_t i);

private:
    JobPoolRegistry() = default;
    void GrowFor(int32_t wanted);

    std::recursive_mutex lock;
    int32_t count = 0;
    int32_t capacity = 0;
    MTJobs** pools = nullptr;
};

}  // namespace Standalone
