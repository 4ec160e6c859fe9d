#include "foundation/ShortTimeSlice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The shortest time slice the kernel lets a thread ask for.
constexpr uint64_t kShortSliceNs = 100'000;

// The kernel's struct sched_attr (its first version); the C library offers
// neither it nor the calls, and the kernel's header clashes with <sched.h>.
struct SchedAttr {
    uint32_t size = sizeof(SchedAttr);
    uint32_t policy = 0;
    uint64_t flags = 0;
    int32_t nice = 0;
    uint32_t priority = 0;
    uint64_t runtime = 0;
    uint64_t deadline = 0;
    uint64_t period = 0;
    uint32_t utilMin = 0;
    uint32_t utilMax = 0;
};
constexpr uint64_t kResetOnForkFlag = 0x01;

}  // namespace

void RequestShortTimeSlice(pid_t tid)
{
    SchedAttr attr;
    if (syscall(SYS_sched_getattr, tid, &attr, sizeof attr, 0) != 0 || attr.policy != SCHED_OTHER)
        return;
    attr.flags &= kResetOnForkFlag;
    attr.runtime = kShortSliceNs;
    syscall(SYS_sched_setattr, tid, &attr, 0);
}
