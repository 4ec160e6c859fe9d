/*
 * Funnels decodes from any thread through one SGCompressor<3>, which serves one call at a time.
 * Each entry point holds the same lock until it returns.
 */
#include "foundation/cache/SharedDecompressor.h"

#include <mutex>

#include "foundation/cache/SGCompressor.h"

namespace {

struct Shared {
    std::mutex lock;
    SGCompressor<3> decompressor;  // guarded by lock
    int64_t decodes = 0;           // guarded by lock
};

Shared& TheShared()
{
    static Shared shared;
    return shared;
}

}  // namespace

namespace SharedDecompressor {

bool Decompress(const void* stream, size_t bytes, float* out, int64_t cells)
{
    Shared& shared = TheShared();
    std::lock_guard guard(shared.lock);
    ++shared.decodes;
    return shared.decompressor.Decompress(stream, bytes, out, cells);
}

void DecompressAll(SGCompressor<3>::Stream* streams, int count)
{
    Shared& shared = TheShared();
    std::lock_guard guard(shared.lock);
    // Added before decoding, so a call with 5 streams counts 5 even if some fail.
    shared.decodes += count;
    shared.decompressor.DecompressAll(streams, count);
}

int64_t DecodeCount()
{
    Shared& shared = TheShared();
    // Waits for a running decode to finish.
    std::lock_guard guard(shared.lock);
    return shared.decodes;
}

}  // namespace SharedDecompressor
