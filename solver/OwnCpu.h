#pragma once

#include <pthread.h>
#include <sched.h>

#include "solver/CpuClaims.h"

// Binds the calling thread, while the guard lives, to a processor that no
// other claimer of the table holds: the one it runs on, unless taken, else
// the first free one of those it may use. On a machine where other
// people's low-priority work keeps every processor busy, the kernel finds
// none idle for a woken thread and often puts it beside another thread of
// the pipeline, where it waits a scheduler tick or more; a thread bound to
// a processor of its own shares it only with work of lower priority. The
// guard then gives the thread back the processors it had.
class OwnCpu {
public:
    // wanted false leaves the thread as it is.
    OwnCpu(CpuClaims& claims, bool wanted);
    ~OwnCpu();
    OwnCpu(const OwnCpu&) = delete;
    OwnCpu& operator=(const OwnCpu&) = delete;

    // Whether the thread holds a processor of its own.
    bool Held() const { return held; }

private:
    cpu_set_t allowed;
    bool held = false;
};
