#include "platform/maxsdk/host/StopSignals.h"

#include <signal.h>

#include <atomic>

#include "platform/maxsdk/sdk/Interface.h"

namespace {

std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler may only touch a lock-free value");

// The host's cancel reaches work that holds the host's thread (a long
// simulation step) before the program's loop can press Stop.
void OnStopSignal(int signal)
{
    stopSignal.store(signal, std::memory_order_relaxed);
    GetCOREInterface()->SetCancel(true);
}

}  // namespace

const int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void HandleStopSignals()
{
    // The host's interface is made here, never first inside the handler.
    GetCOREInterface();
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
