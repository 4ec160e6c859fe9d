/*
 * Builds cache files in memory, byte by byte, and checks what VisualData and KindralFrameData read
 * from them and write back. A typical test takes the canonical file or its first 84 bytes,
 * appends, swaps or cuts sections, loads the result through LoadBytes and compares fields or the
 * log. Broken files go through ExpectBroken, which compares the whole log since the last
 * ForgetLog, so a test that tries several files calls ForgetLog before each. The last tests empty
 * a frame slot and lower the address space limit of the process to see an oversized grid refused.
 */
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cache/KindralFrameData.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

using ylktest::ByteWriter;
using ylktest::Bytes;
using ylktest::FileParts;
using ylktest::GroupParts;

// The magic and the sections add up as 4 + 8 (tag 1) + 52 (2) + 20 (3) + 8 (4) + 8 (5) + 12 (9) +
// 20 (10) + 156 (11) + 400 (12) + 4 (end) = 692, with an empty blob. Each blob word adds 4 bytes.
constexpr int64_t kFileWithoutGroupsBytes = 692;

class CacheFileFormatTest : public ylktest::CacheFileTest {
protected:
    // A blob of smoke and velocity x over the default 4 x 3 x 2 grid.
    static std::vector<int32_t> SampleBlob()
    {
        // Must equal the default FileParts::size, or the streams would not fit the grid that the
        // file declares.
        IntPoint size(4, 3, 2);
        std::vector<int32_t> blob;
        // Smoke is stored at quality 8, velocity at the default 20 that keeps floats exact, so the
        // blob mixes both kinds of stream.
        ylktest::AppendRecord(blob, GridChannel::kSmoke, ylktest::Compressed(ylktest::Ramp(size, 1, 0), size, 8));
        ylktest::AppendRecord(blob, GridChannel::kVelocityX, ylktest::Compressed(ylktest::Ramp(size, 2, 1), size));
        return blob;
    }

    // Two groups: foam with positions, ages and ids, and one without ids.
    static Bytes SampleParticles()
    {
        // Floats 0 to 5 are the two foam positions, 6 and 7 their ages, 8 to 10 the single
        // position of the second group. The offsets below index this pool, so moving a value means
        // changing them too.
        std::vector<float> pool = {0.5f, 1.5f, 0.25f, 3.5f, 2.0f, 1.75f, 0.1f, 0.2f, 1.0f, 1.0f, 1.0f};
        GroupParts foam;
        foam.count = 2;
        foam.offsets = {{ParticleChannel::kPosition, 0}, {ParticleChannel::kAge, 6}};
        foam.ids = ylktest::CodedIds({10, 31});
        // One past the greatest id in use, 31.
        foam.nextId = 32;
        GroupParts geometry;
        geometry.name = "Particles of Box01";
        geometry.type = 0x30000;
        geometry.count = 1;
        geometry.offsets = {{ParticleChannel::kPosition, 8}};
        geometry.nextId = 1;
        return ylktest::ParticleSection(pool, {foam, geometry});
    }

    // Loads the bytes, expecting the broken-file message after the given
    // number line.
    void ExpectBroken(const Bytes& bytes, const std::string& number)
    {
        // The log must match exactly, from the number line to the message, so a stray line or one
        // left by an earlier load fails the check. A failed load must also leave the file name
        // empty.
        IFluidCore::VisualData frame;
        EXPECT_FALSE(LoadBytes(frame, bytes));
        EXPECT_EQ(Log(), number + "VisualData::Import broken file " + Path("frame_1.ylk") + "\n");
        EXPECT_STREQ(frame.fileName, "");
    }

    // The canonical file up to the end of tag 3.
    static Bytes Head()
    {
        // Default parts have an empty blob, which is what makes tag 3 exactly 20 bytes here: the
        // tag, three sizes and a word count of 0. The head is then 84 bytes and has no end tag, so
        // a caller must append one for the file to load.
        FileParts parts;
        Bytes full = ylktest::CanonicalFile(parts);
        return Bytes(full.begin(), full.begin() + 4 + 8 + 52 + 20);
    }

    // Takes the bytes by value, so the caller's head stays as it was and can be extended again for
    // the next case.
    static Bytes With(Bytes bytes, const ByteWriter& tail)
    {
        bytes.insert(bytes.end(), tail.bytes.begin(), tail.bytes.end());
        return bytes;
    }
};

// The writer's file is the canonical layout byte for byte: tags 1, 2, 3, 4,
// 5, 7 only with groups, 9, 10, 11, 12, 0.
TEST_F(CacheFileFormatTest, WrittenFileIsTheCanonicalLayout)
{
    // Each of the four files is loaded and written back, so a byte can differ through a fault in
    // either direction. Groups and blob vary independently because both are of variable length and
    // shift what follows.
    for (bool withGroups : {false, true}) {
        for (const std::vector<int32_t>& blob : {std::vector<int32_t>{}, SampleBlob()}) {
            FileParts parts;
            parts.blob = blob;
            if (withGroups)
                parts.particles = SampleParticles();
            Bytes canonical = ylktest::CanonicalFile(parts);
            IFluidCore::VisualData frame;
            ASSERT_TRUE(LoadBytes(frame, canonical));
            ASSERT_TRUE(frame.Write(Path("out.ylk").c_str(), parts.mask));
            Bytes written = ylktest::ReadFileBytes(Path("out.ylk"));
            EXPECT_EQ(written, canonical) << withGroups << " " << blob.size();
            if (!withGroups) {
                EXPECT_EQ(int64_t(written.size()), kFileWithoutGroupsBytes + 4 * int64_t(blob.size()));
            }
        }
    }
}

// Checks the writer without the loader, by fixed offsets: the mask's tag is at 4, the tag 3
// section at 64 and its words at 84. Three blob words end at 96, where tag 4 begins.
TEST_F(CacheFileFormatTest, FrameBuiltInMemoryWritesItsFields)
{
    IFluidCore::VisualData frame;
    frame.gridSize.Set(2, 2, 1);
    frame.blob.SetCount(3, nullptr, true);
    frame.time = 320;
    frame.parameterBlock.cycle = 5;
    ASSERT_TRUE(frame.Write(Path("mem.ylk").c_str(), 0x14));
    Bytes written = ylktest::ReadFileBytes(Path("mem.ylk"));
    ASSERT_EQ(int64_t(written.size()), kFileWithoutGroupsBytes + 12);
    auto field = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, written.data() + at, 4);
        return v;
    };
    EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "YELK");
    EXPECT_EQ(field(4), 1);
    EXPECT_EQ(field(8), 0x14);
    EXPECT_EQ(field(64), 3);
    EXPECT_EQ(field(68), 2);
    EXPECT_EQ(field(80), 3);                      // W
    EXPECT_EQ(field(96), 4);                      // after the three words
    EXPECT_EQ(field(100), 320);
    // Counted from the end, the last 4 bytes are the end tag, the 392 before them the solver
    // state, and the 4 before those its length.
    EXPECT_EQ(field(written.size() - 4), 0);
    EXPECT_EQ(field(written.size() - 4 - 392 - 4), 392);
}

TEST_F(CacheFileFormatTest, LoadedFrameHoldsEverySection)
{
    FileParts parts;
    parts.blob = SampleBlob();
    parts.particles = SampleParticles();
    KindralFrameData frame;
    ASSERT_TRUE(LoadBytes(frame, ylktest::CanonicalFile(parts)));
    EXPECT_STREQ(frame.fileName, Path("frame_1.ylk").c_str());
    EXPECT_EQ(frame.resumable, 1);
    // Packs the three sizes into one number: 4, 3, 2 gives 432, so swapped axes would show.
    EXPECT_EQ(frame.gridSize.x * 100 + frame.gridSize.y * 10 + frame.gridSize.z, 432);
    EXPECT_EQ(std::memcmp(&frame.gridTransform, parts.transform, 48), 0);
    EXPECT_EQ(frame.time, 4800);
    EXPECT_EQ(frame.frameDuration, 0.04f);
    EXPECT_EQ(frame.simulationStep, 0.002f);
    // 144 bytes are the 36 floats of tag 11, compared in one run from containerMotion on, so the
    // members that follow it must stay contiguous and in file order.
    EXPECT_EQ(std::memcmp(&frame.containerMotion, parts.motion, 144), 0);
    EXPECT_EQ(std::memcmp(&frame.parameterBlock, &parts.block, 392), 0);
    EXPECT_EQ(frame.blob.Count(), int(parts.blob.size()));
    EXPECT_TRUE(frame.HasChannel(GridChannel::kSmoke));
    EXPECT_NE(frame.GetChannel(GridChannel::kVelocityX), nullptr);

    ASSERT_EQ(frame.GetParticleGroupCount(), 2);
    IFluidCore::VisualData::PGroup* foam = frame.FindParticleGroup("Foam");
    ASSERT_NE(foam, nullptr);
    EXPECT_EQ(foam->type, 0x10000);
    EXPECT_EQ(foam->nextId, 32);
    // Ids 10 and 31 decode to positions 0 and 1, and the age read at index 1 below is pool float
    // 7, 0.2.
    EXPECT_EQ(foam->FindIndex(31), 1);
    float age = 0;
    EXPECT_EQ(foam->GetChannelValue(1, ParticleChannel::kAge, &age), 1);
    EXPECT_EQ(age, 0.2f);
    EXPECT_FALSE(frame.GetParticleGroup(1)->HasChannel(ParticleChannel::kId));
    // The foam positions are (0.5, 1.5, 0.25) and (3.5, 2.0, 1.75). The other group's point (1, 1,
    // 1) lies inside these four limits, so they come from foam alone.
    EXPECT_EQ(frame.particleBounds.min.x, 0.5f);
    EXPECT_EQ(frame.particleBounds.max.x, 3.5f);
    EXPECT_EQ(frame.particleBounds.min.z, 0.25f);
    EXPECT_EQ(frame.particleBounds.max.y, 2.0f);
}

// Cycle, times and the last transform time are stored twice, in tags 9 to 11 and again in tag 12.
// The test makes the two copies disagree and expects the block of tag 12.
TEST_F(CacheFileFormatTest, SolverStateSectionPrevailsOverTheTagsBeforeIt)
{
    FileParts parts;
    Bytes canonical = ylktest::CanonicalFile(parts);
    // Copied before the changes below, since this is the state that the first file's tag 12 holds.
    SolverState written = parts.block;
    parts.block.cycle = 9;
    parts.block.time = 7.0;
    parts.block.nextFrameTime = 8.0;
    parts.block.lastTransformTime = 6.0;
    Bytes bytes = ylktest::CanonicalFile(parts);
    // tag 12 as in the first file, after tags 9 to 11 of the second
    std::copy(canonical.end() - 4 - 392, canonical.end(), bytes.end() - 4 - 392);
    IFluidCore::VisualData frame;
    ASSERT_TRUE(LoadBytes(frame, bytes));
    EXPECT_EQ(std::memcmp(&frame.parameterBlock, &written, 392), 0);
}

// Without tag 12 the block is pieced together from the earlier tags, and whatever they do not
// carry must stay zero, as the comparison of all 392 bytes demands.
TEST_F(CacheFileFormatTest, StepTimesAndMotionFillTheBlockWithoutTag12)
{
    ByteWriter tail;
    float motion[36] = {};
    motion[35] = 3.0f;
    // Put writes the type it is given, so the f suffix decides the layout: 0.004f takes 4 bytes,
    // while 2.5 and 2.75 take 8 each, as tag 10 needs.
    tail.Put(int32_t(9)).Put(int32_t(41)).Put(0.004f);
    tail.Put(int32_t(10)).Put(2.5).Put(2.75);
    tail.Put(int32_t(11)).Put(motion).Put(1.125);
    tail.Put(int32_t(0));
    IFluidCore::VisualData frame;
    ASSERT_TRUE(LoadBytes(frame, With(Head(), tail)));
    SolverState expected{};
    expected.cycle = 41;
    expected.time = 2.5;
    expected.nextFrameTime = 2.75;
    expected.lastTransformTime = 1.125;
    EXPECT_EQ(std::memcmp(&frame.parameterBlock, &expected, 392), 0);
    EXPECT_EQ(frame.simulationStep, 0.004f);
    // Float 35 is the last of the third group of 12 (2 * 12 + 11), which lands in the z offset of
    // the inverse grid transform.
    EXPECT_EQ(frame.inverseGridTransform.offset.z, 3.0f);
}

// Tag 6 carries 12 floats where tag 11 has 36, and tag 8 a float where the block keeps the time as
// a double. The value 0.5 is exact in both, so plain equality works.
TEST_F(CacheFileFormatTest, OlderTagsSixAndEight)
{
    ByteWriter tail;
    float motion[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1};
    tail.Put(int32_t(6)).Put(motion).Put(int32_t(8)).Put(0.5f).Put(int32_t(0));
    IFluidCore::VisualData frame;
    ASSERT_TRUE(LoadBytes(frame, With(Head(), tail)));
    EXPECT_EQ(std::memcmp(&frame.containerMotion, motion, 48), 0);
    EXPECT_EQ(frame.parameterBlock.time, 0.5);
}

// The stored length may differ from the 392 bytes of the block. From 400 the last 8 are dropped,
// and from 100 the remaining 292 stay zero. Tag 4 follows to prove that the reader moved on by the
// stored length: a wrong step would miss the time 99.
TEST_F(CacheFileFormatTest, SolverStateLengths)
{
    std::vector<uint8_t> block(400);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 7 + 1);
    for (int32_t length : {400, 392, 100}) {
        ByteWriter tail;
        tail.Put(int32_t(12)).Put(length).Raw(block.data(), size_t(length)).Put(int32_t(4)).Put(int32_t(99));
        tail.Put(int32_t(0));
        IFluidCore::VisualData frame;
        ASSERT_TRUE(LoadBytes(frame, With(Head(), tail))) << length;
        std::vector<uint8_t> expected(block.begin(), block.begin() + std::min(length, 392));
        expected.resize(392, 0);
        EXPECT_EQ(std::memcmp(&frame.parameterBlock, expected.data(), 392), 0) << length;
        EXPECT_EQ(frame.time, 99) << length;
    }
}

// Head has the three required sections, so an end tag is enough to make it load. The values
// checked are those a frame has before a section overrides them.
TEST_F(CacheFileFormatTest, MissingLaterSectionsKeepTheDefaults)
{
    ByteWriter tail;
    tail.Put(int32_t(0));
    IFluidCore::VisualData frame;
    ASSERT_TRUE(LoadBytes(frame, With(Head(), tail)));
    EXPECT_EQ(frame.simulationStep, 0.001f);
    EXPECT_EQ(frame.frameDuration, 0.0333f);
    EXPECT_EQ(std::memcmp(&frame.parameterBlock, std::vector<uint8_t>(392, 0).data(), 392), 0);
    GlimraUtils::Transform identity(1);
    EXPECT_EQ(std::memcmp(&frame.inverseGridTransform, &identity, 48), 0);
    EXPECT_EQ(frame.motionChange.offset.x, 0.0f);
    EXPECT_EQ(frame.resumable, 1);
    EXPECT_EQ(frame.GetParticleGroupCount(), 0);
}

TEST_F(CacheFileFormatTest, TagZeroOrAnyTagOutsideTheRangeEndsTheFile)
{
    for (int32_t end : {0, 13, 99, -1, INT32_MIN}) {
        ByteWriter tail;
        tail.Put(end).Text("anything may follow");
        IFluidCore::VisualData frame;
        EXPECT_TRUE(LoadBytes(frame, With(Head(), tail))) << end;
    }
    // Covers all five loads, since nothing forgets the log between them: ending on an unlisted tag
    // is not even worth a message.
    EXPECT_EQ(Log(), "");
}

// The head is complete but has no end tag, so the read of the next tag fails, and that read
// reports 0.
TEST_F(CacheFileFormatTest, FileCutAfterACompleteSectionIsBroken)
{
    ExpectBroken(Head(), "0\n");
}

// A frame needs its mask, transform and grid: a file ending before one of
// them reports the first that is missing.
TEST_F(CacheFileFormatTest, EndBeforeTheRequiredSectionsIsBroken)
{
    // Slices by section: bytes 4 to 12 are tag 1, 12 to 64 tag 2, 64 to 84 tag 3.
    Bytes head = Head();
    Bytes mask(head.begin() + 4, head.begin() + 12), transform(head.begin() + 12, head.begin() + 64),
        grid(head.begin() + 64, head.end());
    auto file = [](std::initializer_list<const Bytes*> sections) {
        ByteWriter w;
        w.Text("YELK");
        for (const Bytes* s : sections)
            w.Raw(s->data(), s->size());
        // Tag 13 ends the file properly, so the number logged comes from the missing section and
        // not from a short read.
        w.Put(int32_t(13));
        return w.bytes;
    };
    struct Case {
        Bytes bytes;
        const char* number;
    };
    const Case cases[] = {{file({}), "1\n"},
                          {file({&transform, &grid}), "1\n"},
                          {file({&mask, &grid}), "2\n"},
                          {file({&mask, &transform}), "3\n"}};
    for (const Case& c : cases) {
        ForgetLog();
        ExpectBroken(c.bytes, c.number);
    }
}

TEST_F(CacheFileFormatTest, WrongMagicIsBroken)
{
    Bytes bytes = Head();
    bytes[3] = 'C';
    ExpectBroken(bytes, "no hdr\n");
}

// Counts beyond the bytes left, and values the frame cannot hold, are
// broken files, reported with the number of the read they came from.
TEST_F(CacheFileFormatTest, CountsAreCheckedAgainstTheFile)
{
    Bytes head = Head();
    Bytes headNoGrid(head.begin(), head.begin() + 64);
    auto grid = [&](int32_t nx, int32_t ny, int32_t nz, int32_t words) {
        ByteWriter tail;
        // The two trailing zeros leave 8 bytes after the word count. A count of 3 needs 12 and
        // fails, which tests the limit closely beside the huge counts.
        tail.Put(int32_t(3)).Put(nx).Put(ny).Put(nz).Put(words).Put(int32_t(0)).Put(int32_t(0));
        return With(headNoGrid, tail);
    };
    auto particles = [&](const Bytes& payload) {
        ByteWriter tail;
        tail.Put(int32_t(7)).Raw(payload.data(), payload.size()).Put(int32_t(0));
        return With(head, tail);
    };
    auto group = [&](const GroupParts& g, std::vector<float> pool = {}) {
        return particles(ylktest::ParticleSection(pool, {g}));
    };
    GroupParts farOffset, idOffset, unknownChannel, negativeCount, shortIds;
    // Two positions need 6 floats. Starting at index 1 they would end at 7, one past the pool of 6
    // given below.
    farOffset.count = 2;
    farOffset.offsets = {{ParticleChannel::kPosition, 1}};
    // This group and the next have a count of 0, so no pool range can be exceeded: they are
    // refused for the channel itself, the id channel or number 20.
    idOffset.offsets = {{ParticleChannel::kId, 0}};
    unknownChannel.offsets = {{20, 0}};
    negativeCount.count = -1;
    shortIds.count = 9;
    shortIds.ids = {0x01, 0x00};
    ByteWriter hugePool, hugeGroups, hugeName;
    hugePool.Put(int32_t(1 << 30));
    hugeGroups.Put(int32_t(0)).Put(int32_t(1 << 24));
    // The 200 filler bytes exceed the 160 of the smallest record GroupRecord makes, so one group
    // is plausible and the name length is what fails.
    hugeName.Put(int32_t(0)).Put(int32_t(1)).Put(int32_t(1 << 30)).Raw(std::vector<uint8_t>(200).data(), 200);
    struct Case {
        Bytes bytes;
        const char* number;
    };
    // 65536 * 65536 is 2^32 and 2^30 cubed is 2^90, so a cell count multiplied in 32 or even 64
    // bits would wrap to 0 and look harmless.
    const Case cases[] = {
        {grid(-1, 2, 2, 0), "3\n"},
        {grid(65536, 65536, 1, 0), "3\n"},
        {grid(1 << 30, 1 << 30, 1 << 30, 0), "3\n"},
        {grid(2, 2, 2, 1 << 28), "4\n"},
        {grid(2, 2, 2, -2), "4\n"},
        {grid(2, 2, 2, 3), "4\n"},
        {particles(hugePool.bytes), "9\n"},
        {particles(hugeGroups.bytes), "11\n"},
        {particles(hugeName.bytes), "8\n"},
        {group(negativeCount), "12\n"},
        {group(farOffset, std::vector<float>(6)), "13\n"},
        {group(idOffset, std::vector<float>(2)), "13\n"},
        {group(unknownChannel, std::vector<float>(2)), "13\n"},
        {group(shortIds), "16\n"},
    };
    for (const Case& c : cases) {
        ForgetLog();
        ExpectBroken(c.bytes, c.number);
    }
}

// Reads that come up short, sections the writer makes included.
TEST_F(CacheFileFormatTest, ShortReadsAreBroken)
{
    FileParts parts;
    parts.blob = SampleBlob();
    parts.particles = SampleParticles();
    Bytes full = ylktest::CanonicalFile(parts);
    // After the blob come tags 4 and 5 with 8 bytes each, then tag 7, the pool count and 11 floats
    // of 4 bytes. A change to the pool in SampleParticles must be repeated in poolEnd.
    size_t blobEnd = 4 + 8 + 52 + 20 + parts.blob.size() * 4;
    size_t poolEnd = blobEnd + 8 + 8 + 4 + 4 + 11 * 4;
    size_t tag11End = full.size() - 4 - 400;
    struct Case {
        size_t cut;
        const char* number;
    };
    // A cut inside a section reports that read's number. At 6 the file ends within the first tag,
    // hence 0; at 10 within the mask; at 30 within the transform. Cutting 5 bytes from the end
    // takes the end tag and one byte of the solver state.
    const Case cases[] = {
        {blobEnd - 1, "4\n"}, {poolEnd - 1, "9\n"}, {tag11End - 1, "11\n"}, {tag11End - 8, "11\n"},
        {full.size() - 5, "12\n"}, {6, "0\n"}, {10, "1\n"}, {30, "2\n"},
    };
    for (const Case& c : cases) {
        ForgetLog();
        ExpectBroken(Bytes(full.begin(), full.begin() + long(c.cut)), c.number);
    }
}

TEST_F(CacheFileFormatTest, UnknownGroupSubTagIsBroken)
{
    Bytes record = ylktest::GroupRecord(GroupParts{});
    // The last 4 bytes of a record are its closing sub-tag 0, replaced here by a little-endian 5.
    std::memcpy(record.data() + record.size() - 4, "\x05\0\0\0", 4);
    ByteWriter payload;
    payload.Put(int32_t(0)).Put(int32_t(1)).Raw(record.data(), record.size());
    ByteWriter tail;
    // The extra zeros keep data behind the bad sub-tag, so the failure cannot be a short read.
    tail.Put(int32_t(7)).Raw(payload.bytes.data(), payload.bytes.size()).Put(int32_t(0)).Put(int32_t(0));
    ExpectBroken(With(Head(), tail), "19\n");
}

TEST_F(CacheFileFormatTest, LoadPicksTheReaderByName)
{
    FileParts parts;
    Bytes file = ylktest::CanonicalFile(parts);
    IFluidCore::VisualData frame;
    EXPECT_TRUE(LoadBytes(frame, file, "a.ylk.vdb"));
    EXPECT_STREQ(frame.fileName, Path("a.ylk.vdb").c_str());

    EXPECT_FALSE(LoadBytes(frame, file, "b.vdb"));
    EXPECT_STREQ(frame.fileName, "");
    EXPECT_FALSE(LoadBytes(frame, file, "c.f3d"));
    EXPECT_FALSE(LoadBytes(frame, file, "d.bin"));
    EXPECT_FALSE(frame.Load(nullptr, true));
    EXPECT_EQ(Log(), "VisualData::Load no OpenVDB importer for " + Path("b.vdb") +
                         "\nVisualData::Load no Field3D importer for " + Path("c.f3d") + "\n");
}

TEST_F(CacheFileFormatTest, LoadEmptiesTheFrameFirst)
{
    FileParts parts;
    parts.blob = SampleBlob();
    parts.particles = SampleParticles();
    IFluidCore::VisualData frame;
    ASSERT_TRUE(LoadBytes(frame, ylktest::CanonicalFile(parts)));
    // Decodes the smoke before the second load, so a decoded channel that outlived its blob would
    // be noticed below.
    ASSERT_NE(frame.GetChannel(GridChannel::kSmoke), nullptr);
    EXPECT_FALSE(frame.Load(Path("missing.ylk").c_str(), true));
    EXPECT_EQ(frame.GetChannel(GridChannel::kSmoke), nullptr);
    EXPECT_EQ(frame.blob.Count(), 0);
    EXPECT_EQ(frame.GetParticleGroupCount(), 0);
    EXPECT_EQ(frame.particlePool.Count(), 0);
}

// A missing file fails with ENOENT, not EINVAL, so it is not waited for.
TEST_F(CacheFileFormatTest, MissingFileIsNotWaitedFor)
{
    // This is the one load here that passes false as its second argument; the others pass true.
    // The steady clock keeps the measured time free of changes to the system time.
    IFluidCore::VisualData frame;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(frame.Load(Path("missing.ylk").c_str(), false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(Log(), "");
}

TEST_F(CacheFileFormatTest, ResetEmptiesAFrameSlot)
{
    FileParts parts;
    parts.blob = SampleBlob();
    KindralFrameData frame;
    // The smallest 32-bit integer marks a slot with no loaded time, and Reset must bring it back.
    EXPECT_EQ(frame.loadedTime, int32_t(0x80000000u));
    ASSERT_TRUE(LoadBytes(frame, ylktest::CanonicalFile(parts)));
    frame.loadedTime = 1600;
    frame.loadedPattern = "frames/fire_";
    ASSERT_NE(frame.GetChannel(GridChannel::kSmoke), nullptr);
    frame.Reset();
    EXPECT_EQ(frame.loadedTime, int32_t(0x80000000u));
    EXPECT_STREQ(frame.loadedPattern, "");
    EXPECT_FALSE(frame.HasChannel(GridChannel::kSmoke));
    EXPECT_EQ(frame.blob.Count(), 0);
}

// Channel records of a few words each: valid by the format, whatever the
// grid they claim to fill.
std::vector<int32_t> SmallRecords(const std::vector<int>& ids)
{
    // A 12-byte stream gives n = 12 / 4 + 1 = 4, so each record takes 6 words, or 24 bytes. Five
    // of them add 120 bytes to the 692 of an empty file, which gives the 812 checked below.
    std::vector<int32_t> blob;
    for (int id : ids)
        ylktest::AppendRecord(blob, id, ylktest::Bytes(12, 0));
    return blob;
}

// The bytes of address space this process holds now.
rlim_t AddressSpaceInUse()
{
    // Linux reports the size in kB after "VmSize:"; stoull skips the blanks before the number and
    // stops at the unit. If the line is not found the result is 0, which the caller's ASSERT_GT
    // catches, as the limit would then be exactly 1 GB.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "VmSize:") == 0)
            return rlim_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// An 812-byte frame declares 700^3 cells in five channels (and speed from
// its velocity): 7.9 GB once decoded, while the process may reserve 1 GB
// more. A grid no machine holds is refused without any limit.
TEST_F(CacheFileFormatTest, AGridWhoseChannelsWouldNotFitTheMemoryIsRefused)
{
    IFluidCore::VisualData frame;
    frame.gridSize.Set(700, 700, 700);
    ylktest::SetBlob(frame, SmallRecords({1, 2, 4, 5, 6}));
    const std::string path = Path("huge_1.ylk");
    // 0x76 sets bits 1, 2, 4, 5 and 6, the same ids as the records.
    ASSERT_TRUE(frame.Write(path.c_str(), 0x76));
    ASSERT_EQ(ylktest::ReadFileBytes(path).size(), 812u);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered; with the hard limit unchanged, the process may raise it
    // again without privileges.
    small.rlim_cur = AddressSpaceInUse() + (rlim_t(1) << 30);
    ASSERT_GT(small.rlim_cur, rlim_t(1) << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &small), 0);
    IFluidCore::VisualData loaded;
    // The result is kept and checked after the old limit is back. An assertion that returned in
    // between would leave the rest of the run under the small limit.
    const bool refused = !loaded.Load(path.c_str(), true);
    setrlimit(RLIMIT_AS, &old);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(loaded.HasChannel(GridChannel::kSmoke));
    // Rounds up to whole megabytes: 343,000,000 cells * 4 bytes * 6 channels is 8,232,000,000
    // bytes, hence 7851. The sixth channel is the speed derived from velocity.
    const uint64_t megabytes = (uint64_t(700 * 700 * 700) * 4 * 6 + (1 << 20) - 1) >> 20;
    EXPECT_NE(Log().find("VisualData::Import not enough memory for " + path + ": its 700 x 700 x 700 grid needs " +
                         std::to_string(megabytes) + " MB for 6 channels, "),
              std::string::npos)
        << Log();

    std::vector<int> every(GridChannel::kFrameChannels);
    for (int id = 0; id < GridChannel::kFrameChannels; ++id)
        every[size_t(id)] = id;
    // 1290 cubed is 2,146,689,000, just below 2^31, so the cell count still fits a signed 32-bit
    // integer and the refusal has to come from the memory check.
    frame.gridSize.Set(1290, 1290, 1290);  // 274 GB in 32 channels
    ylktest::SetBlob(frame, SmallRecords(every));
    ASSERT_TRUE(frame.Write(path.c_str(), 0x76));
    EXPECT_FALSE(loaded.Load(path.c_str(), true));
    EXPECT_NE(Log().find("its 1290 x 1290 x 1290 grid needs"), std::string::npos) << Log();
}

}  // namespace
