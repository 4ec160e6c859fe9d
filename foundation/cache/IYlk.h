#pragma once

#include "foundation/IntPoint.h"
#include "foundation/Transform.h"

class IKindralisPrtGroup;

// How every reader of simulation data sees one cache frame: the volume
// shader, the renderer bridge, the texture maps, the particle tools and the
// scripts. The operations are in the order of their slots; any number of
// threads may call them at once. Frames are never deleted through it.
class IYlk {
public:
    // The channel's nx * ny * nz floats (x fastest, then y, then z), or null
    // when the GridChannel id is outside 0..31 or the channel is absent.
    // Valid until the frame is reloaded, refilled or freed.
    virtual const float* GetChannel(int id) const = 0;
    virtual bool HasChannel(int id) const = 0;
    virtual void GetGridSize(IntPoint& size) const = 0;
    // Simulator object space to cell coordinates.
    virtual void GetTransform(GlimraUtils::Transform& transform) const = 0;
    virtual int GetParticleGroupCount() const = 0;
    // Null when index is not below the count.
    virtual IKindralisPrtGroup* GetParticleGroup(int index) = 0;
    // The first group of that name, or null.
    virtual IKindralisPrtGroup* FindParticleGroup(const char* name) = 0;

protected:
    ~IYlk() = default;
};
