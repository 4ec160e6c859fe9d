#pragma once

#include "platform/d3d9/d3d9.h"

// What tests and the host's options set on the software device, which a
// graphics card would fix: its limits, how many threads shade, and faults
// to inject. Process-wide; devices made afterwards take the limits and the
// thread count.
namespace d3d9sw {

struct DeviceLimits {
    DWORD maxTextureWidth = 8192;
    DWORD maxVolumeExtent = 2048;
};

void SetDeviceLimits(const DeviceLimits& limits);
DeviceLimits GetDeviceLimits();
// 0: one per processor.
void SetShadingThreads(int threads);
// The device reports itself lost at its next Present and asks for a Reset.
void LoseDevice(IDirect3DDevice9* device);
// The next count locks of any surface, texture or volume fail.
void FailNextLocks(int count);
bool TakeLockFailure();

}  // namespace d3d9sw
