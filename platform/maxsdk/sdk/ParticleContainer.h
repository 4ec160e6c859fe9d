#pragma once

#include <memory>
#include <vector>

#include "platform/maxsdk/sdk/ParticleFlow.h"

// The particles of one event: a count and the channels actions made, each
// one value per particle, new particles taking the value type's default.
class ParticleContainer : public IObject,
                          public IChannelContainer,
                          public IParticleChannelAmountR,
                          public IParticleChannelAmountW {
public:
    ParticleContainer();
    ~ParticleContainer() override;

    void* GetInterface(const Interface_ID& id) override;
    bool EnsureInterface(const Interface_ID& writeId, const Interface_ID& dataClass, const Interface_ID& readId,
                         const void* action, bool& initialise) override;
    int Count() const override { return count_; }
    bool AppendNum(int n) override;

    // The most particles the container takes.
    int capacity = 1 << 30;

private:
    class Channel;
    template <class T>
    class TypedChannel;

    Channel* FindByWrite(const Interface_ID& writeId) const;

    std::vector<std::unique_ptr<Channel>> channels_;
    int count_ = 0;
};
