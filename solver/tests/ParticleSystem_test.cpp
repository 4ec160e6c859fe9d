/*
 * Checks the channel access and the default AddParticle that CFluidCore::ParticleSystem gives its
 * subclasses, using a subclass that just keeps its records in a vector. Age and id are delivered
 * when their bit is set in channelMask, and age also on a backup frame; otherwise GetChannel
 * returns false. Age is not stored but computed as the core's time minus birthTime, which is why
 * the fixture fixes both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/cache/ParticleChannel.h"
#include "solver/particles/ParticleSystem.h"

namespace {

// The smallest system over the base: a vector of base records.
class PlainSystem : public CFluidCore::ParticleSystem {
public:
    using ParticleSystem::ParticleSystem;
    int GetCount() override { return int(particles.size()); }
    const char* GetName() override { return "plain"; }
    void Resize(int count) override { particles.resize(size_t(count)); }
    int GetType() override { return kGeometry; }
    // Points into the vector, so it is valid only until the vector reallocates, as Resize may make
    // it do. The index is not checked.
    IFluidCore::BaseParticle* GetParticle(int index) override { return &particles[size_t(index)]; }
    void Advect(int) override {}

    std::vector<IFluidCore::BaseParticle> particles;
};

class ParticleSystemChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        core.state.time = 10.0;
        system.AddParticle(GlimraUtils::Vector(1.0f, 2.0f, 3.0f), nullptr, 0.0f);
        system.particles[0].birthTime = 4.0f;
        // Wider than 32 bits, so an id cut short on its way through a channel would show.
        system.particles[0].id = 0x123456789abLL;
    }

    CFluidCore core{nullptr};
    // Built from core, so it must be declared after it: members are constructed in this order and
    // destroyed in reverse.
    PlainSystem system{core};
};

TEST_F(ParticleSystemChannels, AgeNeedsItsMaskBitOrABackupFrame)
{
    float age = -1.0f;
    EXPECT_FALSE(system.GetChannel(0, ParticleChannel::kAge, &age));
    // A refused channel leaves the caller's value alone.
    EXPECT_EQ(age, -1.0f);
    core.runFlags.Set(RunFlag::kBackupFrame);
    ASSERT_TRUE(system.GetChannel(0, ParticleChannel::kAge, &age));
    // Time 10 minus birth time 4.
    EXPECT_FLOAT_EQ(age, 6.0f);
    core.runFlags.Clear(RunFlag::kBackupFrame);
    system.channelMask = 1u << ParticleChannel::kAge;
    EXPECT_TRUE(system.GetChannel(0, ParticleChannel::kAge, &age));
}

TEST_F(ParticleSystemChannels, IdNeedsBitTenEvenOnBackupFrames)
{
    int64_t id = 0;
    core.runFlags.Set(RunFlag::kBackupFrame);
    EXPECT_FALSE(system.GetChannel(0, ParticleChannel::kId, &id));
    system.channelMask = 1u << ParticleChannel::kId;
    ASSERT_TRUE(system.GetChannel(0, ParticleChannel::kId, &id));
    EXPECT_EQ(id, 0x123456789abLL);
}

TEST_F(ParticleSystemChannels, SettingAnAgeStoresTheBirthTime)
{
    const float age = 2.5f;
    system.SetChannel(0, ParticleChannel::kAge, &age);
    // The inverse of reading: 10 - 2.5 = 7.5.
    EXPECT_FLOAT_EQ(system.particles[0].birthTime, 7.5f);
    system.channelMask = 1u << ParticleChannel::kAge;
    float back = 0.0f;
    ASSERT_TRUE(system.GetChannel(0, ParticleChannel::kAge, &back));
    EXPECT_FLOAT_EQ(back, 2.5f);
}

TEST_F(ParticleSystemChannels, NullValuesAndUnkeptChannelsChangeNothing)
{
    const IFluidCore::BaseParticle before = system.particles[0];
    // Nine floats fill the widest channel, so a SetChannel that did read its values would stay
    // inside the array.
    const float nine[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    for (int channel = 0; channel < ParticleChannel::kCount; ++channel)
        system.SetChannel(0, channel, nullptr);
    // The list leaves out 0, 3 and 10, the channels that a base record keeps.
    for (int channel : {1, 2, 4, 5, 6, 7, 8, 9, 11, 12})
        system.SetChannel(0, channel, nine);
    EXPECT_EQ(std::memcmp(&before, &system.particles[0], sizeof before), 0);
}

TEST_F(ParticleSystemChannels, SolverSystemsNeverDeliverTheForeignChannels)
{
    // Every mask bit and the backup frame together, so neither condition can be the reason for a
    // refusal below.
    system.channelMask = ~0u;
    core.runFlags.Set(RunFlag::kBackupFrame);
    float out[9];
    for (int channel : {4, 5, 6, 7, 8, 12})
        EXPECT_FALSE(system.GetChannel(0, channel, out)) << channel;
    // Widths count floats: 9 is the widest, hence the size of out, and the 64-bit id takes 2.
    const int widths[] = {3, 3, 1, 1, 9, 1, 1, 1, 3, 1, 2, 1, 1};
    for (int channel = 0; channel < ParticleChannel::kCount; ++channel)
        EXPECT_EQ(ParticleChannel::Width(channel), widths[channel]) << channel;
}

TEST_F(ParticleSystemChannels, PositionAndIdRoundTrip)
{
    const float at[3] = {0.25f, 4.5f, 9.0f};
    const int64_t id = -77;
    system.SetChannel(0, ParticleChannel::kPosition, at);
    system.SetChannel(0, ParticleChannel::kId, &id);
    EXPECT_EQ(system.particles[0].position[1], 4.5f);
    EXPECT_EQ(system.particles[0].id, -77);
}

TEST(ParticleSystem, DefaultAddAppendsThePositionOnly)
{
    CFluidCore core{nullptr};
    PlainSystem system{core};
    EXPECT_EQ(system.AddParticle(GlimraUtils::Vector(1, 2, 3), nullptr, 5.0f), 0);
    EXPECT_EQ(system.AddParticle(GlimraUtils::Vector(4, 5, 6), nullptr, 5.0f), 1);
    EXPECT_EQ(system.particles[1].position[2], 6.0f);
    // Adding a particle this way draws no id from the counter.
    EXPECT_EQ(system.nextId, 0);
    EXPECT_EQ(system.MemoryUsage(), 0);
}

}  // namespace
