#pragma once

#include <sys/types.h>

// Asks the kernel to give thread tid a short time slice. A woken thread
// otherwise waits until the task on its core, of any niceness, has used up
// its slice (milliseconds); a short slice request (the fair class takes
// sched_runtime as one from Linux 6.12) lets it preempt that task at once.
// Niceness and policy stay; kernels that ignore or refuse the request leave
// the thread as it was.
void RequestShortTimeSlice(pid_t tid);
