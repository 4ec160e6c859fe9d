#include "platform/win/FailureInjector.h"

#include <atomic>

namespace win {

namespace {

constexpr int kinds = 4;
std::atomic<int> remaining[kinds];  // 0: unarmed; 1: the next one fails

}  // namespace

void FailureInjector::FailNth(InjectedFailure kind, int n) { remaining[static_cast<int>(kind)] = n > 0 ? n : 0; }

void FailureInjector::Reset()
{
    for (auto& counter : remaining)
        counter = 0;
}

bool FailureInjector::ShouldFail(InjectedFailure kind)
{
    std::atomic<int>& counter = remaining[static_cast<int>(kind)];
    int now = counter.load();
    while (now > 0 && !counter.compare_exchange_weak(now, now - 1)) {
    }
    return now == 1;
}

}  // namespace win
