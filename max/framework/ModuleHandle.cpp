/*
 * Keeps one handle for the whole library, atomic so that threads may read it without a lock; null
 * until set.
 */
#include "max/framework/ModuleHandle.h"

#include <atomic>

namespace {
std::atomic<HINSTANCE> moduleHandle{nullptr};
}

HINSTANCE GetModuleHandleOfPlugin() { return moduleHandle.load(); }

void SetModuleHandleOfPlugin(HINSTANCE instance) { moduleHandle.store(instance); }
