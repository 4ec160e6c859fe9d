/*
 * Keeps one process-wide revision number in an atomic, so threads can read and replace it without
 * a lock.
 */
#include "platform/glimra/sdk/GlimraRevision.h"

#include <atomic>

namespace GlimraUtils {

namespace {
std::atomic<uint32_t> revision{0x00030005};
}

uint32_t getGlimraRevision() { return revision.load(); }

void setGlimraRevision(uint32_t value) { revision.store(value); }

}  // namespace GlimraUtils
