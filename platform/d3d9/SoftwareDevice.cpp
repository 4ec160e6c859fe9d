/*
 * Keeps the process-wide settings of the software device: the limits are copied whole under a
 * mutex, while the thread count and the failures still to inject are single atomics.
 */
#include "platform/d3d9/SoftwareDevice.h"

#include <atomic>
#include <mutex>

#include "platform/d3d9/Device.h"

namespace d3d9sw {

namespace {

std::mutex limitsMutex;
DeviceLimits limits;
std::atomic<int> shadingThreads{0};
std::atomic<int> lockFailures{0};

}  // namespace

void SetDeviceLimits(const DeviceLimits& newLimits)
{
    std::lock_guard<std::mutex> lock(limitsMutex);
    limits = newLimits;
}

DeviceLimits GetDeviceLimits()
{
    std::lock_guard<std::mutex> lock(limitsMutex);
    return limits;
}

void SetShadingThreads(int threads)
{
    shadingThreads = threads;
}

int ShadingThreads()
{
    return shadingThreads.load();
}

void LoseDevice(IDirect3DDevice9* device)
{
    if (device != nullptr)
        device->Software().Lose();
}

void FailNextLocks(int count)
{
    lockFailures = count;
}

bool TakeLockFailure()
{
    int left = lockFailures.load();
    // A failed exchange reloads left, so two threads racing for the last failure cannot both take
    // it.
    while (left > 0)
        if (lockFailures.compare_exchange_weak(left, left - 1))
            return true;
    return false;
}

}  // namespace d3d9sw
