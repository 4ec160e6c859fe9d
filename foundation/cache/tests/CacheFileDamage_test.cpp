/*
 * Feeds the .ylk reader a small valid frame, every shorter prefix of it, randomly overwritten
 * copies, and paths that are no regular file. ValidFile builds the bytes in memory, so a test can
 * cut or alter them before LoadBytes hands them to a frame. A failed load may leave part of a
 * frame behind, so after each damaged load ExpectBoundedBy measures its arrays against the file
 * size and ReadEverything then uses the frame as a reader would.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

using ylktest::Bytes;
using ylktest::FileParts;
using ylktest::GroupParts;

// Channels of grids beyond this are legitimate but not worth decoding here.
constexpr int kMaxCellsToDecode = 1 << 16;
// A damaged count can be far larger than the data behind it, and the particle loop runs once per
// channel, so it needs a cap.
constexpr int kMaxParticlesToRead = 1 << 12;
constexpr int kFlippedFiles = 3000;

// Every channel record kind, and groups with ids and without.
Bytes ValidFile()
{
    // 4 * 3 * 2 = 24 cells, the length the constant velocity y array below must have.
    IntPoint size(4, 3, 2);
    FileParts parts;
    ylktest::AppendRecord(parts.blob, GridChannel::kSmoke, ylktest::Compressed(ylktest::Ramp(size, 1, 0), size, 10));
    ylktest::AppendRecord(parts.blob, GridChannel::kVelocityX, ylktest::Compressed(ylktest::Ramp(size, 2, 1), size));
    ylktest::AppendRecord(parts.blob, GridChannel::kVelocityY,
                          ylktest::Compressed(std::vector<float>(24, 3.0f), size));
    ylktest::AppendRecord(parts.blob, GridChannel::kVelocityZ, ylktest::Compressed(ylktest::Ramp(size, -1, 0), size, 6));
    std::vector<float> pool;
    // The groups share these 30 floats: Foam's 5 positions take 0 to 14 and its ages 15 to 19, the
    // one splash has its position at 20 to 22 and its size at 29, the last float.
    for (int i = 0; i < 30; ++i)
        pool.push_back(0.1f * float(i));
    GroupParts foam;
    foam.count = 5;
    foam.offsets = {{ParticleChannel::kPosition, 0}, {ParticleChannel::kAge, 15}};
    // The step from 9 to 2^33 is wider than 32 bits, so its delta has a nonzero high word.
    foam.ids = ylktest::CodedIds({3, 4, 9, 1LL << 33, (1LL << 33) + 7});
    GroupParts splashes;
    splashes.name = "Splashes";
    splashes.offsets = {{ParticleChannel::kPosition, 20}, {ParticleChannel::kSize, 29}};
    splashes.count = 1;
    parts.particles = ylktest::ParticleSection(pool, {foam, splashes});
    return ylktest::CanonicalFile(parts);
}

// What the frame holds may never exceed what the file could describe.
void ExpectBoundedBy(const IFluidCore::VisualData& frame, size_t fileBytes)
{
    int64_t bytes = int64_t(fileBytes);
    EXPECT_LE(int64_t(frame.blob.Count()) * 4, bytes);
    EXPECT_LE(int64_t(frame.particlePool.Count()) * 4, bytes);
    EXPECT_LE(int64_t(frame.particleGroups.Count()) * 140, bytes);
    for (int g = 0; g < frame.particleGroups.Count(); ++g) {
        const IFluidCore::VisualData::PGroup& group = frame.particleGroups[g];
        EXPECT_LE(group.codedIds.Count(), bytes);
        // An id is two symbols of at least one bit each, so a byte codes at most 4 ids: 10 coded
        // bytes allow 40.
        EXPECT_LE(int64_t(group.decodedIds.Count()), 4 * int64_t(group.codedIds.Count()));
    }
}

// Asks for everything a reader could ask for.
void ReadEverything(IFluidCore::VisualData& frame)
{
    bool decode = frame.CellCount() <= kMaxCellsToDecode;
    // Starts one below the first id and ends one past the last, so out-of-range ids are asked for
    // too.
    for (int id = -1; id <= GridChannel::kFrameChannels; ++id) {
        frame.HasChannel(id);
        if (decode)
            frame.GetChannel(id);
    }
    float sample[4];
    const float middle[3] = {1.5f, 1.0f, 0.5f};
    frame.SampleTrilinear(middle, GridChannel::kVelocityX, 4, sample);
    for (int g = 0; g < frame.GetParticleGroupCount(); ++g) {
        IFluidCore::VisualData::PGroup& group = *frame.GetParticleGroup(g);
        int particles = std::min(group.GetCount(), kMaxParticlesToRead);
        for (int c = 0; c < ParticleChannel::kGroupSlots; ++c) {
            group.HasChannel(c);
            for (int i = 0; i < particles; ++i) {
                float value[9];
                // Velocity that is not stored is sampled from the grid, so it is left out along
                // with the decoding of large grids.
                if (c != ParticleChannel::kVelocity || decode)
                    group.GetChannelValue(i, c, value);
                frame.GetParticleChannel(g, c, i);
            }
        }
        group.FindIndex(4);
    }
}

class CacheFileDamageTest : public ylktest::CacheFileTest {};

TEST_F(CacheFileDamageTest, TheValidFileLoadsWhole)
{
    IFluidCore::VisualData frame;
    ASSERT_TRUE(LoadBytes(frame, ValidFile()));
    // Id 3 is speed, which has no record in the file and is built from the velocity channels.
    for (int id : {2, 3, 4, 5, 6})
        EXPECT_NE(frame.GetChannel(id), nullptr) << id;
    EXPECT_EQ(frame.FindParticleGroup("Foam")->FindIndex((1LL << 33) + 7), 4);
    // Checked after the channel requests, because a record that does not decode is logged only
    // when its channel is first asked for.
    EXPECT_EQ(Log().find("broken"), std::string::npos);
    EXPECT_EQ(Log().find("Invalid"), std::string::npos);
}

TEST_F(CacheFileDamageTest, EveryTruncationIsBroken)
{
    Bytes file = ValidFile();
    // Starts with the empty file and stops one byte short of the whole one, which would load.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        IFluidCore::VisualData frame;
        EXPECT_FALSE(LoadBytes(frame, Bytes(file.begin(), file.begin() + long(cut)))) << cut;
        ExpectBoundedBy(frame, cut);
        ReadEverything(frame);
    }
    std::string log = Log();
    size_t broken = 0;
    for (size_t at = log.find("broken file"); at != std::string::npos; at = log.find("broken file", at + 1))
        ++broken;
    // The log gathers over the whole loop, so equal counts mean one message per cut.
    EXPECT_EQ(broken, file.size());
}

TEST_F(CacheFileDamageTest, RandomByteFlipsNeitherCrashNorOverAllocate)
{
    Bytes file = ValidFile();
    // The fixed seed repeats the same damage on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> position(0, file.size() - 1);
    std::uniform_int_distribution<int> flips(1, 4), byte(0, 255);
    int loaded = 0;
    for (int n = 0; n < kFlippedFiles; ++n) {
        Bytes damaged = file;
        // Positions may repeat and a byte may get its old value back, so 1 to 4 writes can change
        // fewer bytes, or none.
        for (int f = flips(random); f > 0; --f)
            damaged[position(random)] = uint8_t(byte(random));
        IFluidCore::VisualData frame;
        loaded += LoadBytes(frame, damaged) ? 1 : 0;
        ExpectBoundedBy(frame, damaged.size());
        ReadEverything(frame);
    }
    EXPECT_GT(loaded, 0);  // most flips hit channel data or the pool, which still load
}

}  // namespace

namespace {

// A frame name that is no regular file is refused at once, never waited on:
// a FIFO without a writer, a folder; .vdb names go the same way.
TEST_F(CacheFileDamageTest, AFrameThatIsNoRegularFileIsRefusedAtOnce)
{
    for (const char* name : {"fifo_1.ylk", "fifo_2.vdb"}) {
        // Opening a FIFO for reading normally blocks until a writer appears, so a reader that
        // waited would hang the test here.
        ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0);
        IFluidCore::VisualData frame;
        // The log is compared as a whole below, so earlier messages must be gone.
        ForgetLog();
        EXPECT_FALSE(frame.Load(Path(name).c_str(), true)) << name;
        EXPECT_EQ(frame.CellCount(), 0) << name;
        if (std::string(name).ends_with(".ylk")) {
            EXPECT_EQ(Log(), "VisualData::Import " + Path(name) + ": not a regular file\n");
        }
    }
    std::filesystem::create_directory(Path("folder_3.ylk"));
    IFluidCore::VisualData frame;
    ForgetLog();
    EXPECT_FALSE(frame.Load(Path("folder_3.ylk").c_str(), true));
    // Only the path and separator are checked, leaving the stated reason open.
    EXPECT_NE(Log().find(Path("folder_3.ylk") + ": "), std::string::npos) << Log();
}

}  // namespace
