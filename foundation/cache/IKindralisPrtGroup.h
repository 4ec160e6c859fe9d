#pragma once

#include <cstdint>

// One named set of particles, as the simulator offers it to other plug-ins
// and to the render-time particle shader. Channels are ParticleChannel ids;
// particles are indexed 0 .. count - 1. The operations are in the order of
// their slots; any number of threads may call them at once.
class IKindralisPrtGroup {
public:
    virtual const char* GetName() const = 0;
    virtual int GetCount() const = 0;
    // Writes the channel's value of the particle to out (the channel's
    // size in bytes) and returns nonzero, or returns 0 and writes nothing.
    virtual int GetChannelValue(int particle, int channel, void* out) = 0;
    virtual bool HasChannel(int channel) const = 0;
    // Bytes of one value of the channel.
    virtual int GetChannelSize(int channel) const = 0;
    // Index of the particle with that id, or -1.
    virtual int FindIndex(int64_t id) = 0;

protected:
    ~IKindralisPrtGroup() = default;
};
