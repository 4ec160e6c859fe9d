/*
 * Tests how a particle group stores and serves its channels. Ids are coded as differences, decoded
 * on the first request and then shared between threads; the tests fix the coded bytes, the lookups
 * and the outcome of a failed decode. The second half covers velocity, which comes from the
 * group's own pool data when stored there and is otherwise sampled from the frame's grid.
 * GetChannelValue tells the cases apart by its result: 0 for no value, 1 for a stored one and 8
 * for a sampled one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "foundation/cache/StreamCoder.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

using PGroup = IFluidCore::VisualData::PGroup;
using ylktest::Bytes;

constexpr int kThreads = 16;

// Views the coded ids as unsigned bytes, so values above 0x7f compare correctly with the expected
// ones.
Bytes CodedBytes(const PGroup& group)
{
    auto* p = reinterpret_cast<const uint8_t*>(group.codedIds.Data());
    return Bytes(p, p + group.codedIds.Count());
}

PGroup& AddGroupWithIds(IFluidCore::VisualData& frame, const std::vector<int64_t>& ids)
{
    PGroup& group = *frame.particleGroups.AddItem();
    group.frame = &frame;
    group.name = "Splashes";
    group.count = int(ids.size());
    // EXPECT is needed here, because gtest's ASSERT macros work only in functions that return
    // void.
    EXPECT_TRUE(group.EncodeIds(ids.data(), group.count));
    return group;
}

// Ids 7, 8 and 10^12 are the deltas 7, 1 and 999999999992, each as a low
// and a high word; the six symbols span 30 bits, so the block is the
// fixed-width form: W = 30, C = -727379976, then s - C in 30 bits each.
TEST(PGroupIds, WorkedExampleCodesByteForByte)
{
    IFluidCore::VisualData frame;
    PGroup& group = AddGroupWithIds(frame, {7, 8, 1000000000000});
    // The first symbol is stored as 7 - C = 727379983, or 0x2b5af00f, seen low byte first after
    // the five bytes of W and C. The fifth symbol equals C, so its offset is 0 and gives the run
    // of zero bytes. Six offsets take 180 bits, rounded up to 23 bytes, 28 in all.
    const Bytes expected = {0x1e, 0xf8, 0x0f, 0xa5, 0xd4, 0x0f, 0xf0, 0x5a, 0x2b, 0x02, 0xbc, 0xd6, 0x9a, 0x00,
                            0xaf, 0xb5, 0x22, 0xc0, 0x6b, 0xad, 0x00, 0x00, 0x00, 0x00, 0x3c, 0xbc, 0xd6, 0x0a};
    EXPECT_EQ(CodedBytes(group), expected);

    StreamCoder reader;
    // The block does not state its symbol count; the reader has to be told, here two symbols for
    // each of three ids.
    ASSERT_TRUE(reader.BeginRead(expected.data(), expected.size(), 6));
    std::vector<uint32_t> symbols(6);
    for (uint32_t& s : symbols) {
        int32_t symbol = 0;
        ASSERT_TRUE(reader.ReadSymbol(symbol));
        // Symbols are read as signed: the low word 3567587320 arrives as -727379976 and is turned
        // back here.
        s = uint32_t(symbol);
    }
    EXPECT_EQ(symbols, (std::vector<uint32_t>{7, 0, 1, 0, 3567587320u, 232}));

    int64_t id = 0;
    ASSERT_EQ(group.GetChannelValue(2, ParticleChannel::kId, &id), 1);
    // The value is the sum of the differences, 7 + 1 + 999999999992.
    EXPECT_EQ(id, 1000000000000);
    EXPECT_EQ(group.FindIndex(8), 1);
}

TEST(PGroupIds, FindIndexOverTheWholeRange)
{
    // The ids ascend and include a negative one, gaps, and two neighbours beyond 32 bits that
    // differ only in the last bit.
    const std::vector<int64_t> ids = {-5, 0, 3, 4, 90, 1LL << 40, (1LL << 40) + 1};
    IFluidCore::VisualData frame;
    PGroup& group = AddGroupWithIds(frame, ids);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(group.FindIndex(ids[i]), int(i)) << ids[i];
    // One id below the first, two inside gaps and one above the last.
    for (int64_t missing : {-6LL, 1LL, 5LL, 1LL << 41})
        EXPECT_EQ(group.FindIndex(missing), -1) << missing;
    EXPECT_TRUE(group.HasChannel(ParticleChannel::kId));
    EXPECT_EQ(group.GetChannelSize(ParticleChannel::kId), 8);
}

TEST(PGroupIds, OneParticleFindsOnlyItsOwnId)
{
    IFluidCore::VisualData frame;
    PGroup& group = AddGroupWithIds(frame, {42});
    EXPECT_EQ(group.FindIndex(42), 0);
    EXPECT_EQ(group.FindIndex(41), -1);
    EXPECT_EQ(group.FindIndex(43), -1);
}

// A group without coded ids reports no id, also when blending left it
// decoded ids; the frame's accessor still reaches those.
TEST(PGroupIds, GroupWithoutCodedIdsHasNoIdChannel)
{
    IFluidCore::VisualData frame;
    PGroup& plain = *frame.particleGroups.AddItem();
    plain.count = 2;
    PGroup& blended = *frame.particleGroups.AddItem();
    blended.count = 2;
    blended.decodedIds.Append(11);
    blended.decodedIds.Append(12);
    // Sets by hand the state that blending leaves: decoded ids marked ready, with no coded stream
    // behind them.
    blended.decodeState = PGroup::kIdsDecoded;
    for (PGroup* group : {&frame.particleGroups[0], &frame.particleGroups[1]}) {
        int64_t id = -1;
        EXPECT_FALSE(group->HasChannel(ParticleChannel::kId));
        EXPECT_EQ(group->FindIndex(11), -1);
        // The result is 0 and the output keeps its -1, so a caller must look at the result before
        // using the value.
        EXPECT_EQ(group->GetChannelValue(0, ParticleChannel::kId, &id), 0);
        EXPECT_EQ(id, -1);
    }
    EXPECT_EQ(frame.GetParticleChannel(0, ParticleChannel::kId, 1), nullptr);
    auto* id = static_cast<const int64_t*>(frame.GetParticleChannel(1, ParticleChannel::kId, 1));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id, 12);
}

TEST(PGroupIds, ThreadsAskingAtOnceShareOneDecode)
{
    std::vector<int64_t> ids(5000);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = int64_t(i) * 3 + 1000;
    IFluidCore::VisualData frame;
    PGroup& group = AddGroupWithIds(frame, ids);
    std::latch start(kThreads);
    // Starting at -2 keeps a thread that stored nothing distinct from a lookup that returned -1.
    // Each thread writes only its own element.
    std::vector<int> found(kThreads, -2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds the threads until all sixteen have started, so that their first requests
            // overlap while the ids are still coded.
            start.arrive_and_wait();
            found[t] = group.FindIndex(ids[size_t(t) * 100]);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(found[t], t * 100);
    // A second decode that appended its ids would leave more than 5000.
    EXPECT_EQ(group.decodedIds.Count(), 5000);
}

// A stream that does not decode still ends the decode, so no reader waits
// for ever, and the ids then read as absent.
TEST(PGroupIds, FailedDecodeEndsAndMarksIdsAbsent)
{
    IFluidCore::VisualData frame;
    PGroup& group = AddGroupWithIds(frame, {1, 2, 3, 4});
    // The first byte is the width W. It is changed before the first lookup, so no decoded ids
    // exist yet.
    group.codedIds[0] = char(40);  // a fixed width beyond 32 bits
    std::latch start(kThreads);
    std::vector<int> found(kThreads, -2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            found[t] = group.FindIndex(2);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(found, std::vector<int>(kThreads, -1));
    // The state is the same as after a successful decode; that the ids are absent shows only in
    // the accessors.
    EXPECT_EQ(group.decodeState.load(), PGroup::kIdsDecoded);
    EXPECT_FALSE(group.HasChannel(ParticleChannel::kId));
    int64_t id = 0;
    EXPECT_EQ(group.GetChannelValue(0, ParticleChannel::kId, &id), 0);
    EXPECT_EQ(frame.GetParticleChannel(0, ParticleChannel::kId, 0), nullptr);
}

TEST(PGroupIds, StreamTooShortForTheCountIsRefused)
{
    IFluidCore::VisualData frame;
    PGroup& group = AddGroupWithIds(frame, {1, 2, 3, 4});
    // Each id needs two symbols, so this count asks for more symbols than the stream has bits: 8
    // bytes would have to give 33 ids, 66 symbols from 64 bits.
    group.count = 4 * group.codedIds.Count() + 1;
    EXPECT_EQ(group.FindIndex(1), -1);
    EXPECT_EQ(group.decodedIds.Count(), 0);
}

// Velocity of a linear field: trilinear sampling reproduces it exactly.
class GridVelocityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame.gridSize.Set(4, 3, 2);
        std::vector<int32_t> blob;
        for (int axis = 0; axis < 3; ++axis) {
            std::vector<float> v(24);
            for (int i = 0; i < 24; ++i) {
                IntPoint c = CellFromIndex(i, frame.gridSize);
                // A cell's value is the field at its integer coordinates, so cell (2, 0, 0) stands
                // for position (2, 0, 0) with no half-cell shift.
                v[size_t(i)] = Field(axis, float(c.x), float(c.y), float(c.z));
            }
            ylktest::AppendRecord(blob, GridChannel::kVelocityX + axis, ylktest::Compressed(v, frame.gridSize));
        }
        ylktest::SetBlob(frame, blob);
    }

    // The slope along x differs per axis, so swapped components would show.
    static float Field(int axis, float x, float y, float z) { return float(axis + 1) * x - 2.0f * y + 0.5f * z; }

    // Stores the positions at pool offset 0, so it must be called while the pool is empty. The
    // pool is attached after the last append, because growing may move its storage.
    PGroup& AddPositions(const std::vector<float>& positions)
    {
        for (float p : positions)
            frame.particlePool.Append(p);
        PGroup& group = *frame.particleGroups.AddItem();
        group.frame = &frame;
        group.count = int(positions.size() / 3);
        group.channelOffsets[ParticleChannel::kPosition] = 0;
        group.AttachPool(frame.particlePool.Data());
        return group;
    }

    IFluidCore::VisualData frame;
};

TEST_F(GridVelocityTest, SampledAtTheParticlesOwnPositionFromTheFirstRequest)
{
    PGroup& group = AddPositions({0.5f, 1.25f, 0.75f, 2.0f, 0.0f, 0.25f});
    EXPECT_TRUE(group.HasChannel(ParticleChannel::kVelocity));
    float velocity[3];
    // Particle 1 is asked for before particle 0, so a value sampled for the wrong particle would
    // show at once. At (2, 0, 0.25) the x component is 2 + 0.125 = 2.125.
    ASSERT_EQ(group.GetChannelValue(1, ParticleChannel::kVelocity, velocity), 8);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_FLOAT_EQ(velocity[axis], Field(axis, 2.0f, 0.0f, 0.25f));
    ASSERT_EQ(group.GetChannelValue(0, ParticleChannel::kVelocity, velocity), 8);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_FLOAT_EQ(velocity[axis], Field(axis, 0.5f, 1.25f, 0.75f));
}

TEST_F(GridVelocityTest, NoGridVelocityMeansNoVelocity)
{
    // Drops the grid channels from SetUp, leaving no source of velocity.
    ylktest::SetBlob(frame, {});
    PGroup& group = AddPositions({0.5f, 0.5f, 0.5f});
    float velocity[3] = {7, 7, 7};
    EXPECT_FALSE(group.HasChannel(ParticleChannel::kVelocity));
    EXPECT_EQ(group.GetChannelValue(0, ParticleChannel::kVelocity, velocity), 0);
    EXPECT_EQ(velocity[0], 7.0f);
}

TEST_F(GridVelocityTest, StoredChannelsAreCopiedAtTheirWidth)
{
    PGroup& group = AddPositions({1, 2, 3, 4, 5, 6});
    for (float v : {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 0.5f, 0.25f})
        frame.particlePool.Append(v);
    group.channelOffsets[ParticleChannel::kVelocity] = 6;
    group.channelOffsets[ParticleChannel::kAge] = 12;
    // The appends above may have moved the pool's storage, so the group is attached to it again.
    group.AttachPool(frame.particlePool.Data());
    float value[3] = {};
    // Stored velocity takes precedence over the grid. Offsets count floats: particle 1 starts at 6
    // + 3 = 9, which holds 13, 14 and 15, and its age lies at 12 + 1.
    EXPECT_EQ(group.GetChannelValue(1, ParticleChannel::kVelocity, value), 1);
    EXPECT_EQ(std::vector<float>(value, value + 3), (std::vector<float>{13, 14, 15}));
    EXPECT_EQ(group.GetChannelValue(1, ParticleChannel::kAge, value), 1);
    EXPECT_EQ(value[0], 0.25f);
    // With two particles, index 2 is just past the end and gives no value.
    EXPECT_EQ(group.GetChannelValue(2, ParticleChannel::kAge, value), 0);
    EXPECT_EQ(group.GetChannelValue(0, ParticleChannel::kSize, value), 0);
    EXPECT_EQ(group.GetChannelSize(ParticleChannel::kPosition), 12);
    EXPECT_EQ(group.GetChannelSize(4), 36);
    EXPECT_EQ(group.GetChannelSize(13), 0);
    auto* age = static_cast<const float*>(frame.GetParticleChannel(0, ParticleChannel::kAge, 1));
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(*age, 0.25f);
    EXPECT_EQ(frame.GetParticleChannel(0, ParticleChannel::kSize, 0), nullptr);
    EXPECT_EQ(frame.GetParticleChannel(0, ParticleChannel::kAge, 2), nullptr);
}

}  // namespace
