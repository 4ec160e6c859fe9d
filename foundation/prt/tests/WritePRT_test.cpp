#include <sys/resource.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <csignal>
#include <filesystem>

#include "foundation/prt/PrtCompress.h"
#include "foundation/prt/PrtFormat.h"
#include "foundation/prt/WritePRT.h"
#include "foundation/prt/tests/PrtTestSupport.h"

namespace {

using prttest::TableGroup;
using ylktest::ByteWriter;
using ylktest::Bytes;

iArray<int> Ids(std::initializer_list<int> ids)
{
    iArray<int> list;
    for (int id : ids)
        list.Append(id);
    return list;
}

// Header and table bytes as the published layout has them.
Bytes Table(int64_t count, const std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>>& channels)
{
    ByteWriter w;
    w.Raw(PrtIO::kMagic, 8).Put(int32_t(56));
    std::string signature = "Extensible Particle Format";
    signature.resize(32, '\0');
    w.Text(signature).Put(int32_t(1)).Put(count).Put(int32_t(4)).Put(int32_t(channels.size())).Put(int32_t(44));
    for (const auto& [name, type, arity, offset] : channels) {
        std::string padded = name;
        padded.resize(32, '\0');
        w.Text(padded).Put(type).Put(arity).Put(offset);
    }
    return w.bytes;
}

// The zlib stream after the table, inflated; fails the test when it is
// not one whole stream reaching the end of the file.
Bytes Inflated(const Bytes& file, size_t tableSize, size_t expected)
{
    Bytes raw(expected + 1);
    uLongf produced = uLongf(raw.size());
    uLong consumed = uLong(file.size() - tableSize);
    EXPECT_EQ(uncompress2(raw.data(), &produced, file.data() + tableSize, &consumed), Z_OK);
    EXPECT_EQ(consumed, file.size() - tableSize) << "bytes after the stream";
    raw.resize(produced);
    return raw;
}

class WritePRTTest : public ylktest::CacheFileTest {
protected:
    int Write(TableGroup& group, const iArray<int>& ids, const GlimraUtils::Transform& tm = GlimraUtils::Transform(1))
    {
        return PrtIO::WritePRT(Path("out.prt").c_str(), &group, ids, tm, errorFlags);
    }
    Bytes File() const { return ylktest::ReadFileBytes(Path("out.prt")); }

    // Writes 20000 sizes, which hardly compress, while the process may write
    // only 600 bytes to any file (the log forgotten first); -1 when the
    // limit could not be set.
    int WriteBeyondTheFileSizeLimit()
    {
        TableGroup group(20000);
        std::vector<float> sizes(20000);
        for (size_t i = 0; i < sizes.size(); ++i)
            sizes[i] = std::sqrt(float(i) + 0.5f);
        group.Set(ParticleChannel::kSize, sizes);
        rlimit old{};
        if (getrlimit(RLIMIT_FSIZE, &old) != 0)
            return -1;
        rlimit small = old;
        small.rlim_cur = 600;
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return -1;
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ForgetLog();
        const int written = Write(group, Ids({ParticleChannel::kSize}));
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        return written;
    }

    int errorFlags[ParticleChannel::kGroupSlots] = {};
};

// Positions through a scale of 2 and an offset of (1, 0, -1); the id as the
// group's 64-bit value, bit for bit. Level 9 gives the zlib header 78 DA.
TEST_F(WritePRTTest, FileHasThePublishedLayout)
{
    TableGroup group(2);
    group.Set<float>(ParticleChannel::kPosition, {1, 2, 3, 0.5f, -4, 8});
    group.Set<int64_t>(ParticleChannel::kId, {7, -1});
    GlimraUtils::Transform tm(GlimraUtils::Matrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2}), {1, 0, -1});
    ASSERT_EQ(Write(group, Ids({ParticleChannel::kPosition, ParticleChannel::kId}), tm), 1);

    const Bytes table = Table(2, {{"Position", 4, 3, 0}, {"ID", 8, 1, 12}});
    const Bytes file = File();
    ASSERT_GT(file.size(), table.size() + 2);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + table.size()), table);
    EXPECT_EQ(file[table.size()], 0x78);
    EXPECT_EQ(file[table.size() + 1], 0xDA);
    ByteWriter records;
    records.Put(3.0f).Put(4.0f).Put(5.0f).Put(uint64_t(7));
    records.Put(2.0f).Put(-8.0f).Put(15.0f).Put(~uint64_t(0));
    EXPECT_EQ(Inflated(file, table.size(), 40), records.bytes);
}

// No requested channel: an empty record; no particle: an empty block. Both
// bodies are the empty level-9 zlib stream.
TEST_F(WritePRTTest, EmptyRecordsAndEmptyGroupsGiveTheEmptyStream)
{
    const Bytes emptyStream = {0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    TableGroup noChannels(3);
    ASSERT_EQ(Write(noChannels, Ids({ParticleChannel::kPosition, ParticleChannel::kAge})), 1);
    Bytes expected = Table(3, {});
    expected.insert(expected.end(), emptyStream.begin(), emptyStream.end());
    EXPECT_EQ(File(), expected);

    TableGroup noParticles(0);
    noParticles.Set<float>(ParticleChannel::kSize, {});
    ASSERT_EQ(Write(noParticles, Ids({ParticleChannel::kSize})), 1);
    expected = Table(0, {{"Size", 4, 1, 0}});
    expected.insert(expected.end(), emptyStream.begin(), emptyStream.end());
    EXPECT_EQ(File(), expected);
}

// Ids the format has no channel for leave no trace and no flag, even when
// the group holds them; an id asked twice is stored twice.
TEST_F(WritePRTTest, OnlyWritableIdsAreStoredAndRepeatsTwice)
{
    TableGroup group(1);
    group.Set<float>(ParticleChannel::kAge, {2.5f});
    group.Set<float>(ParticleChannel::kWetness, {0.75f});
    group.Set<float>(4, std::vector<float>(9, 1.0f));
    ASSERT_EQ(Write(group, Ids({4, 5, 9, ParticleChannel::kAge, 11, 12, 31, 64, -1, ParticleChannel::kAge})), 1);
    const Bytes table = Table(1, {{"Age", 4, 1, 0}, {"Age", 4, 1, 4}});
    const Bytes file = File();
    EXPECT_EQ(Bytes(file.begin(), file.begin() + table.size()), table);
    EXPECT_EQ(Inflated(file, table.size(), 8), ByteWriter().Put(2.5f).Put(2.5f).bytes);
    for (int flag : errorFlags)
        EXPECT_EQ(flag, 0);
    for (int id = -2; id < 70; ++id)
        EXPECT_EQ(PrtIO::IsWritableChannel(id), id == 0 || id == 1 || id == 2 || id == 3 || id == 10) << id;
}

// A quarter turn about z with an offset moves positions; velocities keep
// the group's bytes.
TEST_F(WritePRTTest, ATurningTransformMovesPositionsNotVelocities)
{
    TableGroup group(1);
    group.Set<float>(ParticleChannel::kPosition, {1, 2, 3});
    group.Set<float>(ParticleChannel::kVelocity, {1, 2, 3});
    GlimraUtils::Transform tm(GlimraUtils::Matrix({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), {10, 20, 30});
    ASSERT_EQ(Write(group, Ids({ParticleChannel::kVelocity, ParticleChannel::kPosition}), tm), 1);
    const Bytes table = Table(1, {{"Velocity", 4, 3, 0}, {"Position", 4, 3, 12}});
    EXPECT_EQ(Inflated(File(), table.size(), 24),
              ByteWriter().Put(1.0f).Put(2.0f).Put(3.0f).Put(8.0f).Put(21.0f).Put(33.0f).bytes);
}

// A failed value is stored as zero bytes, never as the particle before it,
// and flags its channel; the file is still written. Flags are never cleared.
TEST_F(WritePRTTest, AFailedValueIsZeroAndFlagged)
{
    TableGroup group(3);
    group.Set<float>(ParticleChannel::kPosition, {1, 1, 1, 2, 2, 2, 3, 3, 3});
    group.Set<float>(ParticleChannel::kSize, {0.5f, 0.25f, 0.125f});
    group.Fail(1, ParticleChannel::kPosition);
    group.Fail(2, ParticleChannel::kSize);
    errorFlags[ParticleChannel::kAge] = 1;
    GlimraUtils::Transform shifted(GlimraUtils::Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), {5, 5, 5});
    ASSERT_EQ(Write(group, Ids({ParticleChannel::kPosition, ParticleChannel::kSize}), shifted), 1);
    ByteWriter records;
    records.Put(6.0f).Put(6.0f).Put(6.0f).Put(0.5f);
    records.Put(0.0f).Put(0.0f).Put(0.0f).Put(0.25f);
    records.Put(8.0f).Put(8.0f).Put(8.0f).Put(0.0f);
    EXPECT_EQ(Inflated(File(), Table(3, {{"Position", 4, 3, 0}, {"Size", 4, 1, 12}}).size(), 48), records.bytes);
    for (int id = 0; id < ParticleChannel::kGroupSlots; ++id)
        EXPECT_EQ(errorFlags[id], id == ParticleChannel::kPosition || id == ParticleChannel::kSize ||
                                      id == ParticleChannel::kAge)
            << id;
}

// The reader written from the published format alone accepts our file and
// reads every value back.
TEST_F(WritePRTTest, TheReferenceReaderReadsOurFile)
{
    constexpr int kCount = 50;
    TableGroup group(kCount);
    std::vector<float> positions, velocities, sizes, ages;
    std::vector<int64_t> ids;
    for (int i = 0; i < kCount; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            positions.push_back(0.37f * float(i) - 1.5f * float(axis));
            velocities.push_back(std::sin(float(i + axis)) * 3.0f);
        }
        sizes.push_back(0.01f * float(i + 1));
        ages.push_back(1.0f / float(i + 3));
        ids.push_back((int64_t(1) << 40) + 17 * i);
    }
    group.Set(ParticleChannel::kPosition, positions);
    group.Set(ParticleChannel::kVelocity, velocities);
    group.Set(ParticleChannel::kSize, sizes);
    group.Set(ParticleChannel::kAge, ages);
    group.Set(ParticleChannel::kId, ids);
    GlimraUtils::Transform tm(GlimraUtils::Matrix({0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 0.5f}), {1, 2, 3});
    ASSERT_EQ(Write(group, Ids({0, 1, 2, 3, 10}), tm), 1);

    prttest::ReferenceRead read = prttest::RunReference(Path("out.prt"));
    ASSERT_EQ(read.exitCode, 0) << read.text;
    EXPECT_EQ(read.count, kCount);
    EXPECT_EQ(read.record, 40);
    ASSERT_EQ(read.channels.size(), 5u);
    const char* names[] = {"Position", "Velocity", "Size", "Age", "ID"};
    const int types[] = {4, 4, 4, 4, 8}, arities[] = {3, 3, 1, 1, 1}, offsets[] = {0, 12, 24, 28, 32};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(read.channels[c].name, names[c]);
        EXPECT_EQ(read.channels[c].type, types[c]);
        EXPECT_EQ(read.channels[c].arity, arities[c]);
        EXPECT_EQ(read.channels[c].offset, offsets[c]);
    }
    for (int i = 0; i < kCount; ++i) {
        GlimraUtils::Vector p = tm.PointTransform({positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]});
        const std::vector<double> position = {p.x, p.y, p.z};
        const std::vector<double> velocity = {velocities[3 * i], velocities[3 * i + 1], velocities[3 * i + 2]};
        EXPECT_EQ(read.Floats(i, "Position"), position) << i;
        EXPECT_EQ(read.Floats(i, "Velocity"), velocity) << i;
        EXPECT_EQ(read.Floats(i, "Size"), std::vector<double>(1, sizes[i])) << i;
        EXPECT_EQ(read.Floats(i, "Age"), std::vector<double>(1, ages[i])) << i;
        EXPECT_EQ(read.Unsigned(i, "ID"), std::vector<uint64_t>(1, uint64_t(ids[i]))) << i;
    }

    // The reference is strict: one byte after the stream fails it.
    Bytes longer = File();
    longer.push_back(0);
    ylktest::WriteFileBytes(Path("longer.prt"), longer);
    read = prttest::RunReference(Path("longer.prt"));
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_NE(read.text.find("1 bytes after the zlib stream"), std::string::npos) << read.text;
}

TEST_F(WritePRTTest, NothingToWriteWritesNothing)
{
    TableGroup group(1);
    group.Set<float>(ParticleChannel::kSize, {1});
    const std::string path = Path("out.prt");
    const GlimraUtils::Transform tm(1);
    EXPECT_EQ(PrtIO::WritePRT(nullptr, &group, Ids({2}), tm, errorFlags), 0);
    EXPECT_EQ(PrtIO::WritePRT(path.c_str(), nullptr, Ids({2}), tm, errorFlags), 0);
    EXPECT_EQ(PrtIO::WritePRT(path.c_str(), &group, Ids({}), tm, errorFlags), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    ForgetLog();
    EXPECT_EQ(PrtIO::WritePRT(Path("missing/out.prt").c_str(), &group, Ids({2}), tm, errorFlags), 0);
    EXPECT_NE(Log().find("PrtIO::WritePRT cannot write " + Path("missing/out.prt") + ": No such file or directory"),
              std::string::npos)
        << Log();
}

// The process may write only a few hundred bytes to any file: the body
// fails part way, in a write or in the close, and the partial file goes.
TEST_F(WritePRTTest, AFullDiskLeavesNoFile)
{
    EXPECT_EQ(WriteBeyondTheFileSizeLimit(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("out.prt")));
    EXPECT_NE(Log().find("File too large"), std::string::npos) << Log();
}

// A file written earlier stays whole until the new one is: a write that
// fails part way leaves it, and nothing beside it.
TEST_F(WritePRTTest, AFullDiskKeepsTheEarlierFile)
{
    TableGroup small(1);
    small.Set<float>(ParticleChannel::kSize, {1});
    ASSERT_EQ(Write(small, Ids({ParticleChannel::kSize})), 1);
    const Bytes earlier = File();
    EXPECT_EQ(WriteBeyondTheFileSizeLimit(), 0);
    EXPECT_EQ(File(), earlier);
    for (const auto& entry : std::filesystem::directory_iterator(Path("")))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// As the frame writer's: a write killed at any byte (a kill, a crash) leaves
// the earlier file whole under its name, never a cut file.
TEST_F(WritePRTTest, AWriteKilledAtAnyByteLeavesTheEarlierFileWhole)
{
    TableGroup small(1);
    small.Set<float>(ParticleChannel::kSize, {1});
    ASSERT_EQ(Write(small, Ids({ParticleChannel::kSize})), 1);
    const Bytes earlier = File();
    TableGroup large(2000);
    std::vector<float> sizes(2000);
    for (size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = std::sqrt(float(i) + 0.5f);
    large.Set(ParticleChannel::kSize, sizes);
    bool ranWhole = false;
    for (rlim_t limit : {0, 1, 8, 56, 100, 144, 1000, 4096, 4097, 6000, 100000}) {
        SCOPED_TRACE(limit);
        const bool killed =
            ylktest::EndedAfterBytes(limit, [&] { Write(large, Ids({ParticleChannel::kSize})); });
        if (!killed) {
            ranWhole = true;
            EXPECT_GT(File().size(), earlier.size());
            break;
        }
        EXPECT_EQ(File(), earlier);
        for (const auto& entry : std::filesystem::directory_iterator(Path("")))
            if (entry.path().string().find(".tmp") != std::string::npos) {
                EXPECT_LE(std::filesystem::file_size(entry.path()), limit);
                std::filesystem::remove(entry.path());
            }
    }
    EXPECT_TRUE(ranWhole);
}

// A device is written to but never removed.
TEST_F(WritePRTTest, AFailedWriteToADeviceLeavesTheDevice)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TableGroup group(1);
    group.Set<float>(ParticleChannel::kSize, {1});
    EXPECT_EQ(PrtIO::WritePRT("/dev/full", &group, Ids({2}), GlimraUtils::Transform(1), errorFlags), 0);
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// Random bytes compress to more than one output buffer; the pieces make
// one stream that inflates back.
TEST(PrtCompress, OutputLargerThanItsBufferIsOneStream)
{
    Bytes block(3 * PrtIO::kCompressBufferBytes / 2);
    uint32_t state = 12345;
    for (uint8_t& byte : block)
        byte = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    std::vector<unsigned char> compressed;
    ASSERT_TRUE(PrtIO::Compress(block.data(), block.size(), compressed));
    ASSERT_GT(compressed.size(), size_t(PrtIO::kCompressBufferBytes));
    EXPECT_EQ(Inflated(Bytes(compressed.begin(), compressed.end()), 0, block.size()), block);
}

}  // namespace
