#include "platform/maxsdk/host/StopSignals.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free value");

void OnStopSignal(int signal)
{
    stopSignal.store(signal, std::memory_order_relaxed);
}

}  // namespace

const int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void HandleStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

int StopSignal()
{
    return stopSignal.load(std::memory_order_relaxed);
}

const char* StopReason(int signal)
{
    return signal == SIGTERM ? "terminated" : signal == SIGHUP ? "hung up" : "interrupted";
}
