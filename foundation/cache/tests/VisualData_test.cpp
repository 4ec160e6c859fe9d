/*
 * Exercises a cache frame from its compressed blob to the values callers read. Most tests build a
 * blob of channel records, attach it to a frame and request channels, which decodes them, derives
 * speed from velocity and smooths those in the mask; the decode counter and the log show what work
 * was done. Others cover sampling, damaged records, particle group lookup and the bounding box.
 * Sampling reads just channels already decoded, so those tests request a channel first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <thread>
#include <vector>

#include "foundation/cache/ChannelSmoothing.h"
#include "foundation/cache/SharedDecompressor.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

using ylktest::AppendRecord;
using ylktest::Compressed;
using ylktest::Ramp;

constexpr int kThreads = 16;
const IntPoint kSize(5, 4, 3);

// Holds one frame of 5 x 4 x 3 = 60 cells. A record compressed for another size is refused when
// decoded, so a test that needs other dimensions must change both the frame's grid size and the
// record's.
class VisualDataTest : public ylktest::CacheFileTest {
protected:
    void SetUp() override
    {
        CacheFileTest::SetUp();
        frame.gridSize = kSize;
    }

    // Stores the channels, in increasing id, as the blob.
    void Store(const std::vector<std::pair<int, std::vector<float>>>& channels, int quality = 20)
    {
        std::vector<int32_t> blob;
        for (const auto& [id, values] : channels)
            AppendRecord(blob, id, Compressed(values, kSize, quality));
        ylktest::SetBlob(frame, blob);
    }

    // Copies the 60 values of a kSize grid, so that a decoded channel can be compared with a
    // vector. The pointer must not be null, hence the ASSERT_NE before many of the calls.
    static std::vector<float> Channel(const float* values) { return std::vector<float>(values, values + 60); }

    IFluidCore::VisualData frame;
};

TEST_F(VisualDataTest, StoredChannelsDecodeOnRequest)
{
    std::vector<float> smoke = Ramp(kSize, 1.0f, 0.0f), fuel = Ramp(kSize, -2.0f, 5.0f);
    // At the default quality of 20 these ramps come back bit for bit, which lets the tests compare
    // with EXPECT_EQ.
    Store({{GridChannel::kSmoke, smoke}, {GridChannel::kFuel, fuel}});
    EXPECT_TRUE(frame.HasChannel(GridChannel::kSmoke));
    EXPECT_TRUE(frame.HasChannel(GridChannel::kFuel));
    EXPECT_FALSE(frame.HasChannel(GridChannel::kTemperature));
    // Fuel is requested first although its record is the second, so finding it takes a walk past
    // the smoke record.
    const float* values = frame.GetChannel(GridChannel::kFuel);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(Channel(values), fuel);
    // A repeated request returns the same buffer: decoded values stay with the frame.
    EXPECT_EQ(frame.GetChannel(GridChannel::kFuel), values);
    EXPECT_EQ(Channel(frame.GetChannel(GridChannel::kSmoke)), smoke);
    EXPECT_EQ(frame.GetChannel(GridChannel::kTemperature), nullptr);
}

TEST_F(VisualDataTest, QuantisedChannelsDecodeWithinTheirStep)
{
    std::vector<float> smoke = Ramp(kSize, 1.0f, 0.0f);
    Store({{GridChannel::kSmoke, smoke}}, 12);
    const float* values = frame.GetChannel(GridChannel::kSmoke);
    ASSERT_NE(values, nullptr);
    // The span of the ramp is 20.75; cut into 4096 = 2^12 steps for quality 12, it allows an error
    // of about 0.005 per cell.
    float range = 6.0f + 0.25f * 59.0f;
    for (int i = 0; i < 60; ++i)
        EXPECT_NEAR(values[i], smoke[size_t(i)], range / 4096.0f) << i;
}

TEST_F(VisualDataTest, IdsOutsideTheFrameReadAsAbsent)
{
    Store({{GridChannel::kSmoke, Ramp(kSize, 1.0f, 0.0f)}});
    // 32 is the first id past the valid range of 0 to 31. Such ids must give null and false, not
    // index beyond the frame's channels.
    for (int id : {-1, 32, 100}) {
        EXPECT_EQ(frame.GetChannel(id), nullptr) << id;
        EXPECT_FALSE(frame.HasChannel(id)) << id;
    }
}

TEST_F(VisualDataTest, SpeedIsBuiltFromVelocity)
{
    Store({{GridChannel::kVelocityX, Ramp(kSize, 1.0f, -3.0f)},
           {GridChannel::kVelocityY, Ramp(kSize, -0.5f, 2.0f)},
           {GridChannel::kVelocityZ, Ramp(kSize, 0.25f, 0.0f)}});
    // Speed has no record here, so it counts as present just after a request has built it.
    EXPECT_FALSE(frame.HasChannel(GridChannel::kSpeed));
    const float* speed = frame.GetChannel(GridChannel::kSpeed);
    ASSERT_NE(speed, nullptr);
    EXPECT_TRUE(frame.HasChannel(GridChannel::kSpeed));
    const float* vx = frame.GetChannel(GridChannel::kVelocityX);
    const float* vy = frame.GetChannel(GridChannel::kVelocityY);
    const float* vz = frame.GetChannel(GridChannel::kVelocityZ);
    for (int i = 0; i < 60; ++i)
        EXPECT_FLOAT_EQ(speed[i], std::sqrt(vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])) << i;
    // Checks cell 0 against constants, independent of the decoded channels: velocity there is (-3,
    // 2, 0).
    EXPECT_FLOAT_EQ(speed[0], std::sqrt(9.0f + 4.0f));
}

TEST_F(VisualDataTest, StoredSpeedIsNotRebuilt)
{
    // A constant 42 cannot come from the velocity ramp, and with one velocity channel there is
    // nothing to build speed from. The stored record has to win.
    std::vector<float> stored(60, 42.0f);
    Store({{GridChannel::kSpeed, stored}, {GridChannel::kVelocityX, Ramp(kSize, 1.0f, 0.0f)}});
    EXPECT_EQ(Channel(frame.GetChannel(GridChannel::kSpeed)), stored);
}

TEST_F(VisualDataTest, SpeedNeedsAllThreeVelocityChannels)
{
    // With z missing, speed stays absent; it is not computed from the two components at hand.
    Store({{GridChannel::kVelocityX, Ramp(kSize, 1.0f, 0.0f)}, {GridChannel::kVelocityY, Ramp(kSize, 1.0f, 0.0f)}});
    EXPECT_EQ(frame.GetChannel(GridChannel::kSpeed), nullptr);
    EXPECT_FALSE(frame.HasChannel(GridChannel::kSpeed));
}

TEST_F(VisualDataTest, CorruptRecordIsAbsentAndLoggedOnEveryRequest)
{
    std::vector<int32_t> blob;
    // The record is compressed as 5 x 4 x 1, 20 cells where the frame has 60, so it is well formed
    // as a record but does not fit the grid.
    AppendRecord(blob, GridChannel::kSmoke, Compressed(Ramp(kSize, 1.0f, 0.0f), IntPoint(5, 4, 1)));
    AppendRecord(blob, GridChannel::kFuel, Compressed(Ramp(kSize, 1.0f, 0.0f), kSize));
    ylktest::SetBlob(frame, blob);
    // HasChannel goes by the record's presence and does not decode, so it says true for a channel
    // whose request then fails.
    EXPECT_TRUE(frame.HasChannel(GridChannel::kSmoke));
    EXPECT_EQ(frame.GetChannel(GridChannel::kSmoke), nullptr);
    EXPECT_EQ(frame.GetChannel(GridChannel::kSmoke), nullptr);
    // Two requests, two lines: a failed decode is not remembered, and each request tries again.
    // The damage stays confined to its record, as fuel behind it still decodes.
    EXPECT_EQ(Log(), "Invalid cache file!!!\nInvalid cache file!!!\n");
    EXPECT_NE(frame.GetChannel(GridChannel::kFuel), nullptr);
}

// Decoding a frame's stored channels at once gives each what a request
// gives it; a corrupt one stays absent and is logged when it is asked for.
TEST_F(VisualDataTest, StoredChannelsDecodeAtOnceAsOnRequest)
{
    std::vector<float> smoke = Ramp(kSize, 1.0f, 0.0f), fuel = Ramp(kSize, -2.0f, 5.0f);
    std::vector<int32_t> blob;
    AppendRecord(blob, GridChannel::kSmoke, Compressed(smoke, kSize, 12));
    AppendRecord(blob, GridChannel::kTemperature, Compressed(smoke, IntPoint(5, 4, 1)));
    AppendRecord(blob, GridChannel::kFuel, Compressed(fuel, kSize));
    ylktest::SetBlob(frame, blob);
    // A second frame with the same blob serves as the yardstick, decoding channel by channel.
    IFluidCore::VisualData onRequest;
    onRequest.gridSize = kSize;
    ylktest::SetBlob(onRequest, blob);

    frame.DecodeStoredChannels();
    // The corrupt temperature record was met during the bulk decode, yet nothing may be logged
    // until somebody asks for it.
    EXPECT_EQ(Log(), "");
    // Taken after the bulk decode, so the two decodes counted in the loop belong to onRequest;
    // frame must answer from what it already holds.
    const int64_t decodes = SharedDecompressor::DecodeCount();
    for (int id : {GridChannel::kSmoke, GridChannel::kFuel}) {
        const float* values = frame.GetChannel(id);
        ASSERT_NE(values, nullptr) << id;
        EXPECT_EQ(Channel(values), Channel(onRequest.GetChannel(id))) << id;
    }
    EXPECT_EQ(SharedDecompressor::DecodeCount(), decodes + 2) << "only the frame asked for again decodes";
    EXPECT_EQ(frame.GetChannel(GridChannel::kTemperature), nullptr);
    EXPECT_NE(Log().find("Invalid cache file!!!\n"), std::string::npos);
    // Calling it again must leave channels that are already decoded readable and unchanged.
    frame.DecodeStoredChannels();
    EXPECT_EQ(Channel(frame.GetChannel(GridChannel::kFuel)), fuel);
}

// The walk ends at a record whose word count is not positive, and at one
// that would run past the blob.
TEST_F(VisualDataTest, RecordWalkStopsAtAnEmptyOrOverlongRecord)
{
    std::vector<float> smoke = Ramp(kSize, 1.0f, 0.0f);
    // Zero and -3 would keep the walk in place or send it backwards; 1000 words reach past the end
    // of the blob.
    for (int32_t badCount : {0, -3, 1000}) {
        std::vector<int32_t> blob;
        AppendRecord(blob, GridChannel::kSmoke, Compressed(smoke, kSize));
        size_t bad = blob.size();
        AppendRecord(blob, GridChannel::kVelocityX, Compressed(smoke, kSize));
        // The word count is the second word of a record, after the id. The fuel record that
        // follows is intact but can no longer be reached.
        blob[bad + 1] = badCount;
        AppendRecord(blob, GridChannel::kFuel, Compressed(smoke, kSize));
        // Drops what the previous round decoded; otherwise smoke could be answered from the old
        // buffer instead of the new blob.
        frame.FreeChannels();
        ylktest::SetBlob(frame, blob);
        EXPECT_NE(frame.GetChannel(GridChannel::kSmoke), nullptr) << badCount;
        // Speed is absent too, since the velocity x record it would need is the broken one.
        for (int after : {GridChannel::kVelocityX, GridChannel::kFuel, GridChannel::kSpeed}) {
            EXPECT_FALSE(frame.HasChannel(after)) << badCount << " " << after;
            EXPECT_EQ(frame.GetChannel(after), nullptr) << badCount << " " << after;
        }
    }
}

TEST_F(VisualDataTest, SampleTrilinearCornerRules)
{
    // Trilinear interpolation reproduces a linear field exactly, so the expected sample can be
    // computed from the formula. Fuel holds its own cell index, which shows directly which cell
    // was read.
    std::vector<float> smoke(60), fuel(60);
    for (int i = 0; i < 60; ++i) {
        IntPoint c = CellFromIndex(i, kSize);
        smoke[size_t(i)] = 1.0f + 2.0f * c.x - 3.0f * c.y + 0.5f * c.z;  // linear: reproduced exactly
        fuel[size_t(i)] = float(i);
    }
    Store({{GridChannel::kSmoke, smoke}, {GridChannel::kFuel, fuel}});
    float out[2] = {-7.0f, -7.0f};
    const float inside[3] = {1.5f, 2.25f, 0.5f};
    // Sampling does not decode: with smoke not yet requested no corner counts, and the output
    // keeps its -7.
    EXPECT_EQ(frame.SampleTrilinear(inside, GridChannel::kSmoke, 1, out), 0);
    EXPECT_EQ(out[0], -7.0f);

    ASSERT_NE(frame.GetChannel(GridChannel::kSmoke), nullptr);
    // The result is the number of corners used. Between cells on all three axes that is 2 * 2 * 2
    // = 8.
    EXPECT_EQ(frame.SampleTrilinear(inside, GridChannel::kSmoke, 1, out), 8);
    EXPECT_FLOAT_EQ(out[0], 1.0f + 3.0f - 6.75f + 0.25f);

    // Below the grid the position is held at cell 0, but both corners of each axis still count, so
    // the result stays 8.
    const float below[3] = {-0.5f, -0.5f, -0.5f};
    EXPECT_EQ(frame.SampleTrilinear(below, GridChannel::kSmoke, 1, out), 8);
    EXPECT_EQ(out[0], smoke[0]);

    // At or past the last cell (4, 3, 2) an axis keeps a single corner, so 1 * 1 * 1 = 1 is left
    // and the value is that of cell 59. The z of exactly 2 shows that reaching the last cell is
    // enough.
    const float beyond[3] = {9.0f, 3.5f, 2.0f};
    EXPECT_EQ(frame.SampleTrilinear(beyond, GridChannel::kSmoke, 1, out), 1);
    EXPECT_EQ(out[0], smoke[59]);

    // channels not decompressed add nothing, channels past 31 are never read
    EXPECT_EQ(frame.SampleTrilinear(beyond, GridChannel::kSmoke, 2, out), 1);
    // The second output is overwritten with 0, unlike in the first call, because the smoke channel
    // did supply a corner.
    EXPECT_EQ(out[1], 0.0f);
    ASSERT_NE(frame.GetChannel(GridChannel::kFuel), nullptr);
    EXPECT_EQ(frame.SampleTrilinear(beyond, GridChannel::kFuel, 1, out), 1);
    EXPECT_EQ(out[0], 59.0f);
    // Forty channels starting at fuel run beyond id 31; the call must still return the ones that
    // exist.
    float wide[40];
    EXPECT_EQ(frame.SampleTrilinear(beyond, GridChannel::kFuel, 40, wide), 1);
    EXPECT_EQ(wide[0], 59.0f);
}

// On an axis of one cell the upper corner after a negative coordinate lies
// outside the grid: it counts, but adds nothing. Not-a-number counts as below.
TEST_F(VisualDataTest, SampleTrilinearOnAGridOfOneCell)
{
    frame.gridSize.Set(1, 1, 1);
    std::vector<int32_t> blob;
    AppendRecord(blob, GridChannel::kSmoke, Compressed({2.5f}, IntPoint(1, 1, 1)));
    ylktest::SetBlob(frame, blob);
    ASSERT_NE(frame.GetChannel(GridChannel::kSmoke), nullptr);
    float out = 0.0f;
    const float below[3] = {-0.5f, -2.0f, std::nanf("")};
    EXPECT_EQ(frame.SampleTrilinear(below, GridChannel::kSmoke, 1, &out), 8);
    EXPECT_EQ(out, 2.5f);
    // From 0 upwards the only cell is also the last one, so each axis has one corner and the count
    // drops from 8 to 1.
    const float at[3] = {0.0f, 0.5f, 0.0f};
    EXPECT_EQ(frame.SampleTrilinear(at, GridChannel::kSmoke, 1, &out), 1);
    EXPECT_EQ(out, 2.5f);
}

TEST(VisualDataCells, CellsOfRefusesSizesBeyondInt32)
{
    struct Case {
        IntPoint size;
        int cells;
    };
    // 46340 squared is the largest square that fits in int32; 46341 squared is 2147488281 and
    // gives -1. 65536 squared is 2^32, which would wrap to 0 in 32 bits, and 2^90 would do so even
    // in 64. A zero side gives 0 cells however large the others are, and a negative side is
    // refused.
    const Case cases[] = {{{2, 3, 4}, 24},         {{INT32_MAX, INT32_MAX, 0}, 0}, {{46340, 46340, 1}, 2147395600},
                          {{46341, 46341, 1}, -1}, {{65536, 65536, 1}, -1},        {{1 << 30, 1 << 30, 1 << 30}, -1},
                          {{-1, 2, 2}, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(IFluidCore::VisualData::CellsOf(c.size), c.cells) << c.size.x << " " << c.size.y;
}

TEST_F(VisualDataTest, ParticleGroupLookup)
{
    for (const char* name : {"Foam", "Particles of Box01", "Foam"})
        frame.particleGroups.AddItem()->name = name;
    // Makes the second "Foam" distinguishable from the first. Lookup by name returns the first
    // match, so this one is reached by index alone.
    frame.particleGroups[2].count = 9;
    EXPECT_EQ(frame.GetParticleGroupCount(), 3);
    EXPECT_EQ(frame.FindParticleGroup("Foam"), &frame.particleGroups[0]);
    EXPECT_EQ(frame.FindParticleGroup("Particles of Box01"), &frame.particleGroups[1]);
    EXPECT_EQ(frame.FindParticleGroup("Splashes"), nullptr);
    EXPECT_EQ(frame.FindParticleGroup(nullptr), nullptr);
    EXPECT_EQ(frame.GetParticleGroup(2), &frame.particleGroups[2]);
    EXPECT_EQ(frame.GetParticleGroup(3), nullptr);
    EXPECT_EQ(frame.GetParticleGroup(-1), nullptr);
    // The same lookup through the interface: a count of 0 proves that it also finds the first
    // "Foam", not the one with 9.
    IYlk& reader = frame;
    EXPECT_EQ(reader.FindParticleGroup("Foam")->GetCount(), 0);
}

TEST_F(VisualDataTest, ThreadsAskingForOneChannelCauseOneDecode)
{
    Store({{GridChannel::kSmoke, Ramp(kSize, 1.0f, 0.0f)}});
    // The counter is shared by all frames, so just its increase is meaningful.
    int64_t before = SharedDecompressor::DecodeCount();
    // Releases all threads together once the last has arrived, so that their requests overlap
    // instead of running one after another.
    std::latch start(kThreads);
    std::vector<const float*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Each thread writes its own element of a vector sized beforehand, so no lock is
            // needed; the results are read after the joins.
            got[t] = frame.GetChannel(GridChannel::kSmoke);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(SharedDecompressor::DecodeCount() - before, 1);
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got, std::vector<const float*>(kThreads, got[0]));
}

// Speed takes the lock again for each velocity channel: three decodes, not
// one more, however many threads ask.
TEST_F(VisualDataTest, ThreadsAskingForSpeedDecodeVelocityOnce)
{
    Store({{GridChannel::kVelocityX, Ramp(kSize, 1.0f, 0.0f)},
           {GridChannel::kVelocityY, Ramp(kSize, 2.0f, 0.0f)},
           {GridChannel::kVelocityZ, Ramp(kSize, 3.0f, 0.0f)}});
    int64_t before = SharedDecompressor::DecodeCount();
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Even threads ask for speed; odd ones ask for kVelocityX + 1, 0, 2 and so on,
            // covering all three offsets. Building speed thus competes with direct requests for
            // its sources.
            frame.GetChannel(t % 2 == 0 ? GridChannel::kSpeed : GridChannel::kVelocityX + t % 3);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(SharedDecompressor::DecodeCount() - before, 3);
}

// Temperature-like channels (first and top-slice cell averaging 5 or more)
// keep values near ambient out of their edges; others use 0.01.
TEST_F(VisualDataTest, SmoothingRunsOnChannelsOfTheMaskWithTheirFloor)
{
    // Both channels have a hot half at x >= 2 and a faint slope in y on the cool side. The slope
    // straddles the floor: smoke runs from 0.005 to 0.02 around 0.01, temperature from 300 to
    // 300.15 around 300.1.
    std::vector<float> smoke(60, 0.0f), temperature(60, 300.0f);
    for (int i = 0; i < 60; ++i) {
        IntPoint c = CellFromIndex(i, kSize);
        bool hot = c.x >= 2;
        smoke[size_t(i)] = hot ? 4.0f : 0.005f * float(c.y + 1);
        temperature[size_t(i)] = hot ? 1500.0f : 300.0f + 0.05f * float(c.y);
    }
    Store({{GridChannel::kTemperature, temperature}, {GridChannel::kSmoke, smoke}, {GridChannel::kFuel, smoke}});
    // Fuel carries the same values as smoke but is left out of the mask, so it has to come back
    // untouched. Mask and settings are in place before the first request, because smoothing is
    // part of it and the result is kept.
    frame.smoothingMask = int32_t(GridChannel::Bit(GridChannel::kTemperature) | GridChannel::Bit(GridChannel::kSmoke));
    frame.smoothingSettings[GridChannel::kSmoke].noiseAmount = 0.3f;
    // The grid transform leads from object space to cells, while smoothing takes the opposite
    // direction. A copy is inverted, so the frame keeps its own.
    GlimraUtils::Transform cellToObject = frame.gridTransform;
    ASSERT_TRUE(cellToObject.MakeInverse());

    // Computes the expected result by smoothing directly with a given floor. Values are taken by
    // copy, which leaves the unsmoothed originals available for comparison.
    auto smoothed = [&](std::vector<float> values, int id, float floor) {
        EXPECT_TRUE(SmoothChannel(values.data(), kSize, floor, frame.smoothingSettings[id], cellToObject, 0));
        return values;
    };
    EXPECT_EQ(Channel(frame.GetChannel(GridChannel::kSmoke)), smoothed(smoke, GridChannel::kSmoke, 0.01f));
    // Guards the check above: if smoothing changed nothing, equality would also hold for a frame
    // that skipped it.
    EXPECT_NE(smoothed(smoke, GridChannel::kSmoke, 0.01f), smoke);
    EXPECT_EQ(Channel(frame.GetChannel(GridChannel::kTemperature)),
              smoothed(temperature, GridChannel::kTemperature, 300.1f));
    // Likewise, the two floors must give different results, or the check on temperature could not
    // tell which one was used.
    EXPECT_NE(smoothed(temperature, GridChannel::kTemperature, 300.1f),
              smoothed(temperature, GridChannel::kTemperature, 0.01f));
    EXPECT_EQ(Channel(frame.GetChannel(GridChannel::kFuel)), smoke);
}

// The box of a 10 x 20 x 30 grid of cell size 0.5 whose pivot is at the
// centre of its bottom face, as the simulator places it; mirror flips x.
GlimraUtils::Transform ObjectToCells(float mirror)
{
    GlimraUtils::Transform t;
    // Two cells per unit of object space, so a cell maps back to (cell - offset) / 2 per axis: x
    // from 0 to 10 becomes -2.5 to 2.5.
    t.matrix = GlimraUtils::Matrix({2 * mirror, 0, 0}, {0, 2, 0}, {0, 0, 2});
    t.offset = {5, 10, 0};
    return t;
}

TEST(VisualDataBoxTest, BoxInObjectSpaceSortedPerAxis)
{
    struct Case {
        float mirror;
        bool includeParticles;
        GlimraUtils::Vector min, max;
    };
    // particles from cell (-2, 5, 1) to (4, 25, 3): below x and above y
    const Case cases[] = {
        {1, false, {-2.5f, -5, 0}, {2.5f, 5, 15}},
        {-1, false, {-2.5f, -5, 0}, {2.5f, 5, 15}},
        {1, true, {-3.5f, -5, 0}, {2.5f, 7.5f, 15}},
        {-1, true, {-2.5f, -5, 0}, {3.5f, 7.5f, 15}},
    };
    for (const Case& c : cases) {
        IFluidCore::VisualData frame;
        frame.gridSize = IntPoint(10, 20, 30);
        frame.gridTransform = ObjectToCells(c.mirror);
        frame.particleBounds = BBox({-2, 5, 1}, {4, 25, 3});
        BBox box;
        ASSERT_TRUE(frame.GetBoundingBox(box, c.includeParticles));
        for (int a = 0; a < 3; ++a) {
            EXPECT_FLOAT_EQ(box.min[a], c.min[a]) << c.mirror << c.includeParticles << a;
            EXPECT_FLOAT_EQ(box.max[a], c.max[a]) << c.mirror << c.includeParticles << a;
        }
    }
}

TEST(VisualDataBoxTest, NoParticlesOrSingularTransform)
{
    // Including an empty particle box must not widen the result: x starts at (0 - 5) / 2 = -2.5
    // and z ends at 4 / 2 = 2.
    IFluidCore::VisualData frame;  // no particles read: an empty particle box
    frame.gridSize = IntPoint(4, 4, 4);
    frame.gridTransform = ObjectToCells(1);
    BBox box;
    ASSERT_TRUE(frame.GetBoundingBox(box, true));
    EXPECT_FLOAT_EQ(box.min.x, -2.5f);
    EXPECT_FLOAT_EQ(box.max.z, 2.0f);
    frame.gridTransform = GlimraUtils::Transform(0);
    // Without an inverse the call fails, but the box has been written by then, so callers must
    // check the result before using it.
    EXPECT_FALSE(frame.GetBoundingBox(box, true));
    EXPECT_FLOAT_EQ(box.max.x, 4.0f);  // left in cells
}

}  // namespace
