/*
 * Keeps per-particle data in typed channels that callers create and find by interface id.
 * EnsureInterface makes a channel or checks a request against the existing one, GetInterface hands
 * out its read or write side, and AppendNum raises the particle count within the capacity. Each
 * channel is kept at count_ values, so one particle index fits them all.
 */
#include "platform/maxsdk/sdk/ParticleContainer.h"

#include <vector>

class ParticleContainer::Channel {
public:
    Channel(const Interface_ID& writeId, ULONG dataClass, const void* creator)
        : writeId(writeId),
          dataClass(dataClass),
          creator(creator)
    {
    }
    virtual ~Channel() = default;
    virtual void Resize(int n) = 0;
    virtual void* Read() = 0;
    virtual void* Write() = 0;

    const Interface_ID writeId;
    Interface_ID readId{0, 0};  // {0, 0}: not readable
    const ULONG dataClass;
    const void* const creator;
};

template <class T>
class ParticleContainer::TypedChannel : public Channel, public IParticleChannelR<T>, public IParticleChannelW<T> {
public:
    using Channel::Channel;
    void Resize(int n) override { values_.resize(size_t(n)); }
    // The cast matters: a channel has several bases, and the void* must hold the address of the
    // very interface the caller casts it back to.
    void* Read() override { return static_cast<IParticleChannelR<T>*>(this); }
    void* Write() override { return static_cast<IParticleChannelW<T>*>(this); }
    T GetValue(int index) const override { return values_[size_t(index)]; }
    void SetValue(int index, const T& value) override { values_[size_t(index)] = value; }

private:
    std::vector<T> values_;
};

ParticleContainer::ParticleContainer() = default;
ParticleContainer::~ParticleContainer() = default;

void* ParticleContainer::GetInterface(const Interface_ID& id)
{
    if (id == CHANNELCONTAINER_INTERFACE)
        return static_cast<IChannelContainer*>(this);
    if (id == pfchannel::Read(pfchannel::kAmount))
        return static_cast<IParticleChannelAmountR*>(this);
    if (id == pfchannel::Write(pfchannel::kAmount))
        return static_cast<IParticleChannelAmountW*>(this);
    for (const auto& channel : channels_) {
        if (id == channel->writeId)
            return channel->Write();
        if (id == channel->readId)
            return channel->Read();
    }
    return nullptr;
}

ParticleContainer::Channel* ParticleContainer::FindByWrite(const Interface_ID& writeId) const
{
    for (const auto& channel : channels_)
        if (channel->writeId == writeId)
            return channel.get();
    return nullptr;
}

bool ParticleContainer::EnsureInterface(const Interface_ID& writeId, const Interface_ID& dataClass,
                                        const Interface_ID& wantedRead, const void* action, bool& initialise)
{
    using namespace pfchannel;
    initialise = false;
    const Interface_ID none{0, 0};
    // A standard channel is always readable, as the system's own are.
    const Interface_ID readId = wantedRead != none || writeId.b != kWritePart ? wantedRead : Read(writeId.a);
    if (Channel* found = FindByWrite(writeId)) {
        // The data class must match; read ids conflict only when both sides have one and they
        // differ.
        if (found->dataClass != dataClass.a || (readId != none && found->readId != none && found->readId != readId))
            return false;
        if (readId != none)
            found->readId = readId;
        // The action that created the channel is told to initialise on later calls too; other
        // actions are not.
        initialise = found->creator == action;
        return true;
    }
    std::unique_ptr<Channel> channel;
    switch (dataClass.a) {
    // Both classes store bool, but the channel remembers which was asked for, so a later request
    // with the other is refused.
    case kNewClass:
    case kBoolClass: channel = std::make_unique<TypedChannel<bool>>(writeId, dataClass.a, action); break;
    case kIDClass: channel = std::make_unique<TypedChannel<ParticleID>>(writeId, dataClass.a, action); break;
    case kFloatClass: channel = std::make_unique<TypedChannel<float>>(writeId, dataClass.a, action); break;
    case kPoint3Class: channel = std::make_unique<TypedChannel<Point3>>(writeId, dataClass.a, action); break;
    case kTimeClass: channel = std::make_unique<TypedChannel<PreciseTimeValue>>(writeId, dataClass.a, action); break;
    case kQuatClass: channel = std::make_unique<TypedChannel<Quat>>(writeId, dataClass.a, action); break;
    default: return false;
    }
    channel->readId = readId;
    // Particles may already exist, so a late channel starts at the current count.
    channel->Resize(count_);
    channels_.push_back(std::move(channel));
    initialise = true;
    return true;
}

bool ParticleContainer::AppendNum(int n)
{
    // Subtracting avoids overflow in the sum. With capacity 100 and count_ 90, 10 more pass and 11
    // are refused before anything changes.
    if (n < 0 || n > capacity - count_)
        return false;
    count_ += n;
    for (auto& channel : channels_)
        channel->Resize(count_);
    return true;
}
