#pragma once

#include <cstdint>

#include "solver/FluidCore.h"

// What every particle system of the solver shares: the id counter, the export
// mask, the life settings of geometry particles and the births' lock word,
// with the default channel access (age and id) and the default append.
class CFluidCore::ParticleSystem : public IFluidCore::IParticleSystem {
public:
    // Life modes of geometry particles.
    static constexpr int32_t kLifeStoredOnAdd = -1;  // the add value becomes the life; no death by age
    static constexpr int32_t kLifeRandom = 1;        // death at life, spread by the id
    static constexpr int32_t kLifePerParticle = 2;   // each particle's own lifetime

    // The system steps core; core outlives it (the solver owns its systems).
    explicit ParticleSystem(CFluidCore& core) : core(core) {}

    // Channel 3 (age) with mask bit 3 or on a backup frame, channel 10 (id)
    // with mask bit 10; nothing else.
    bool GetChannel(int index, int channel, void* out) override;
    // Position, age (birth time = time - value) and id; a null value and any
    // other channel change nothing.
    void SetChannel(int index, int channel, const void* value) override;
    // Grows the count by one and sets the position alone.
    int AddParticle(const GlimraUtils::Vector& position, uint32_t* random, float value) override;
    void Resize(int) override {}
    void Update(int) override {}
    int64_t MemoryUsage() override { return 0; }

    // Births from several threads take it through the synchronizer's spin
    // lock around AddParticle.
    int32_t* LockWord() { return &lockWord; }

    int64_t nextId = 0;
    // Bit n: channel n is delivered outside backup frames too.
    uint32_t channelMask = 0;
    int32_t lifeMode = 0;
    float life = 0.0f;
    float lifeSpread = 0.0f;

protected:
    // Thread t's share [first, first + count) of total particles, split as
    // the cell ranges are.
    struct Range {
        int first;
        int count;
    };
    Range ThreadRange(int thread, int total) const;

    bool Delivers(int channel) const { return (channelMask & (1u << channel)) != 0; }
    bool BackupFrame() const { return core.runFlags.Test(RunFlag::kBackupFrame); }
    // The simulation time narrowed as birth times are.
    float Now() const { return float(core.state.time); }

    CFluidCore& core;

private:
    int32_t lockWord = 0;
};
