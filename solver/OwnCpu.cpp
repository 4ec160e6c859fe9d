#include "solver/OwnCpu.h"

namespace {

// The processor to take: the current one when it is allowed and free,
// else the first allowed free one; -1 when none is.
int ClaimProcessor(CpuClaims& claims, const cpu_set_t& allowed)
{
    const int current = sched_getcpu();
    if (current >= 0 && current < CPU_SETSIZE && CPU_ISSET(current, &allowed) && claims.Claim(current))
        return current;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed) && claims.Claim(cpu))
            return cpu;
    }
    return -1;
}

}  // namespace

OwnCpu::OwnCpu(CpuClaims& claims, bool wanted)
{
    CPU_ZERO(&allowed);
    if (!wanted || pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0)
        return;
    const int cpu = ClaimProcessor(claims, allowed);
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    held = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

OwnCpu::~OwnCpu()
{
    if (held)
        pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
}
