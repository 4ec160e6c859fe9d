/*
 * Checks what reading a PRT file yields, for files from the project's writer, from the reference
 * script and from bytes crafted or damaged here. Most tests go through the fixture's Load, which
 * reads the same bytes with ReadPRT and with PRTLoader and demands the same result from both.
 * Tests then look at the loader's fields and GetFloats, or, after a refusal, at its empty state
 * and the reason in the log. One loader serves all loads of a test, so a refused file must also
 * clear what an earlier one left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "foundation/prt/PRTLoader.h"
#include "foundation/prt/ReadPRT.h"
#include "foundation/prt/WritePRT.h"
#include "foundation/prt/tests/PrtTestSupport.h"

namespace {

using prttest::CraftFile;
using prttest::Definition;
using ylktest::ByteWriter;
using ylktest::Bytes;

// Widens byte by byte, which is right for ASCII only; a name beyond ASCII has to be spelled as
// UTF-16 by the test.
std::u16string Wide(const std::string& path)
{
    return std::u16string(path.begin(), path.end());
}

class ReadPRTTest : public ylktest::CacheFileTest {
protected:
    // Reads bytes as a file; the loader's result, with the reader's own
    // result and outputs checked to agree with it.
    int Load(const Bytes& bytes)
    {
        const std::string path = Path("in.prt");
        ylktest::WriteFileBytes(path, bytes);
        PrtIO::PRTHeader header;
        iArray<PrtIO::PRTChannelDefinition> definitions;
        // The outputs start out filled, three definitions and a non-null pointer, so that a
        // refused read passes only if the reader resets them itself.
        definitions.SetCount(3);
        char* data = reinterpret_cast<char*>(&header);
        const int read = PrtIO::ReadPRT(path.c_str(), &header, &definitions, &data);
        // The block is non-null exactly when the read succeeded.
        EXPECT_EQ(read == 0, data == nullptr);
        if (!read) {
            EXPECT_EQ(definitions.Count(), 0);
            // Capacity as well as count must be zero: the list gives its memory back and is not
            // merely emptied.
            EXPECT_EQ(definitions.Capacity(), 0);
        }
        // The block belongs to the caller, who frees it with delete[]; after a refusal the pointer
        // is null and this does nothing.
        delete[] data;
        const int loaded = loader.Load(Wide(path).c_str());
        EXPECT_EQ(loaded, read);
        return loaded;
    }

    // The state expected after every refused load, whatever the loader held before.
    void ExpectEmpty() const
    {
        EXPECT_EQ(loader.particleCount, 0);
        EXPECT_EQ(loader.recordSize, 0);
        EXPECT_EQ(loader.data, nullptr);
        EXPECT_EQ(loader.definitions.Count(), 0);
        EXPECT_EQ(loader.positionIndex, -1);
    }

    // Two particles of position and size.
    static Bytes ValidFile()
    {
        // Each record is 16 bytes, three position floats at 0 and the size at 12, so the body
        // inflates to 32 bytes.
        ByteWriter records;
        records.Put(1.0f).Put(2.0f).Put(3.0f).Put(0.5f).Put(4.0f).Put(5.0f).Put(6.0f).Put(0.25f);
        return CraftFile(2, {{"Position", 4, 3, 0}, {"Size", 4, 1, 12}}, records.bytes);
    }

    PRTLoader loader;
};

TEST_F(ReadPRTTest, ReadsWhatTheWriterWrote)
{
    prttest::TableGroup group(2);
    group.Set<float>(ParticleChannel::kPosition, {1, 2, 3, 4, 5, 6});
    group.Set<float>(ParticleChannel::kAge, {0.5f, 1.5f});
    group.Set<int64_t>(ParticleChannel::kId, {3, 9});
    iArray<int> ids;
    // The order of ids sets the order of channels: id at byte 0, position at 8, age at 20, 24
    // bytes in all. That is why position has index 1 and age index 2 below.
    for (int id : {ParticleChannel::kId, ParticleChannel::kPosition, ParticleChannel::kAge})
        ids.Append(id);
    int flags[ParticleChannel::kGroupSlots] = {};
    // A name beyond ASCII reaches the file system as its UTF-8 bytes.
    const std::string path = Path("\xc3\xa9t\xc3\xa9.prt");
    ASSERT_EQ(PrtIO::WritePRT(path.c_str(), &group, ids, GlimraUtils::Transform(1), flags), 1);
    // The loader takes UTF-16 and the writer took UTF-8, so both spellings must lead to the same
    // file.
    ASSERT_EQ(loader.Load((Wide(Path("")) + u"\u00e9t\u00e9.prt").c_str()), 1);
    EXPECT_EQ(loader.particleCount, 2);
    EXPECT_EQ(loader.recordSize, 24);
    EXPECT_EQ(loader.positionIndex, 1);
    EXPECT_EQ(loader.ageIndex, 2);
    EXPECT_EQ(loader.velocityIndex, -1);
    EXPECT_EQ(loader.sizeIndex, -1);
    float values[3] = {};
    ASSERT_EQ(loader.GetFloats(loader.positionIndex, 1, values, 3), 1);
    EXPECT_EQ(std::vector<float>(values, values + 3), (std::vector<float>{4, 5, 6}));
    ASSERT_EQ(loader.GetFloats(loader.ageIndex, 0, values, 3), 1);
    EXPECT_EQ(values[0], 0.5f);
    EXPECT_EQ(loader.GetFloats(0, 0, values, 3), 0) << "the id is not float32";
    EXPECT_EQ(loader.GetFloats(-1, 0, values, 3), 0);
    EXPECT_EQ(loader.GetFloats(loader.positionIndex, 2, values, 3), 0) << "past the last particle";

    // The caller's capacity bounds the copy, whatever the file's arity.
    float two[3] = {-1, -1, -1};
    // Room for two of the three floats still counts as success; the third element keeps its -1.
    ASSERT_EQ(loader.GetFloats(loader.positionIndex, 0, two, 2), 1);
    EXPECT_EQ(std::vector<float>(two, two + 3), (std::vector<float>{1, 2, -1}));
    // A null path is a failed load like any other and drops the particles loaded above.
    EXPECT_EQ(loader.Load(nullptr), 0);
    ExpectEmpty();
}

// Files of the reference writer: a 60-byte header, channels listed in
// another order than their offsets, uint16 and float64 channels, and
// zlib's default level.
TEST_F(ReadPRTTest, ReadsOtherWritersFiles)
{
    // By offset the channels are Mass at 0, Size at 8, MtlIndex at 12, Velocity at 14 and Color at
    // 26, which ends at 26 + 2 x 4 = 34, the record size. Indices follow the listed order instead,
    // so Velocity is 0 and Size 3.
    const std::string layout = R"({"count": 2, "header_length": 60, "level": -1, "channels": [
        {"name": "Velocity", "type": 4, "arity": 3, "offset": 14, "values": [[1, 2, 3], [4, 5, 6]]},
        {"name": "Mass", "type": 5, "arity": 1, "offset": 0, "values": [[0.1], [1e300]]},
        {"name": "MtlIndex", "type": 6, "arity": 1, "offset": 12, "values": [[7], [65535]]},
        {"name": "Size", "type": 4, "arity": 1, "offset": 8, "values": [[0.5], [2.5]]},
        {"name": "Color", "type": 4, "arity": 2, "offset": 26, "values": [[0.25, 0.75], [1, 0]]}]})";
    ASSERT_TRUE(prttest::WriteReference(Path("other.prt"), Path("layout.json"), layout));
    ASSERT_EQ(Load(ylktest::ReadFileBytes(Path("other.prt"))), 1);
    EXPECT_EQ(loader.particleCount, 2);
    EXPECT_EQ(loader.recordSize, 34);
    EXPECT_EQ(loader.velocityIndex, 0);
    EXPECT_EQ(loader.sizeIndex, 3);
    EXPECT_EQ(loader.positionIndex, -1);
    float v[3];
    ASSERT_EQ(loader.GetFloats(loader.velocityIndex, 1, v, 3), 1);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{4, 5, 6}));
    ASSERT_EQ(loader.GetFloats(loader.sizeIndex, 1, v, 3), 1);
    EXPECT_EQ(v[0], 2.5f);
    ASSERT_EQ(loader.GetFloats(4, 0, v, 3), 1);
    EXPECT_EQ(v[0], 0.25f);
    EXPECT_EQ(v[1], 0.75f);
    EXPECT_EQ(loader.GetFloats(1, 0, v, 3), 0) << "float64";
    double mass;
    // The second record starts at byte 34, which is not a multiple of 8, so the double is copied
    // out and not read through a cast pointer. The value 1e300 is beyond float32, which shows that
    // the stored bytes are kept as they are.
    std::memcpy(&mass, loader.data + loader.recordSize + 0, 8);
    EXPECT_EQ(mass, 1e300);
    uint16_t index;
    std::memcpy(&index, loader.data + loader.recordSize + 12, 2);
    EXPECT_EQ(index, 65535);
}

// A longer header is skipped only from version 1 on: at version 0 its
// extra bytes are taken for the table words, which then do not hold.
TEST_F(ReadPRTTest, HeaderLengthCountsFromVersionOne)
{
    ByteWriter records;
    records.Put(1.0f).Put(2.0f).Put(3.0f);
    ASSERT_EQ(Load(CraftFile(1, {{"Position", 4, 3, 0}}, records.bytes, 60, 1)), 1);
    EXPECT_EQ(loader.positionIndex, 0);
    ForgetLog();
    // At version 0 the table words are read from byte 56, where the four padding bytes lie. Every
    // word moves by one place: the channel count becomes 4 and the definition length becomes 1,
    // the real channel count, hence the reason expected below.
    EXPECT_EQ(Load(CraftFile(1, {{"Position", 4, 3, 0}}, records.bytes, 60, 0)), 0);
    ExpectEmpty();
    EXPECT_NE(Log().find("channel definitions shorter than 44 bytes"), std::string::npos) << Log();
    // Longer definitions are read by their first 44 bytes.
    EXPECT_EQ(Load(CraftFile(1, {{"Position", 4, 3, 0}}, records.bytes, 56, 1, 52)), 1);
    EXPECT_EQ(loader.definitions.Count(), 1);
}

// Names are exact and the first of a name wins; a float64 position is
// found but gives no floats; a type the format lacks occupies no bytes.
TEST_F(ReadPRTTest, ChannelsAreFoundByExactNameAndType)
{
    ByteWriter records;
    // Three floats and three doubles make 12 + 24 = 36 bytes. "Odd" shares offset 12 with the
    // position, and the velocity starts at 36, the very end of the record; both are accepted
    // because their types take no bytes.
    records.Put(0.25f).Put(0.5f).Put(0.75f).Put(1.0).Put(2.0).Put(3.0);
    const Bytes file = CraftFile(1,
                                 {{"position", 4, 1, 0},
                                  {"Size", 4, 1, 4},
                                  {"Size", 4, 1, 8},
                                  {"Odd", 11, 5, 12},
                                  {"Position", 5, 3, 12},
                                  {"Velocity", 12, 1, 36}},
                                 records.bytes);
    ASSERT_EQ(Load(file), 1);
    EXPECT_EQ(loader.recordSize, 36);
    EXPECT_EQ(loader.sizeIndex, 1);
    // The lower-case "position" at index 0 is not a match.
    EXPECT_EQ(loader.positionIndex, 4);
    // The index is found by name alone; the type matters only when GetFloats is asked for values,
    // and it refuses below.
    EXPECT_EQ(loader.velocityIndex, 5);
    float v[3];
    ASSERT_EQ(loader.GetFloats(loader.sizeIndex, 0, v, 3), 1);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(loader.GetFloats(loader.positionIndex, 0, v, 3), 0);
    EXPECT_EQ(loader.GetFloats(loader.velocityIndex, 0, v, 3), 0);
    EXPECT_EQ(PrtIO::DataTypeSize(11), 0);
    EXPECT_EQ(PrtIO::DataTypeSize(-1), 0);
}

// Each kind of damage is refused, with its reason in the log, and nothing
// is allocated beyond what the body could inflate to (ASan would stop a
// block of 2^40 records).
TEST_F(ReadPRTTest, DamageIsRefusedWithItsReason)
{
    // Patches below rely on this layout: header length at byte 8, signature at 12, channel count
    // at 60, first definition at 68. Two definitions of 44 bytes put the compressed body at 68 +
    // 88 = 156.
    const Bytes valid = ValidFile();
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    // Overwrites bytes in a copy of the valid file without changing its length, so at plus the
    // number of bytes must stay within it.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes file = valid;
        std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
        return file;
    };
    ByteWriter record;
    record.Put(1.0f).Put(2.0f).Put(3.0f);
    // Lengths are little-endian: FF FF FF 0F is 268435455, positive but far past the end of the
    // file, and four FF bytes are -1. For "fewer bytes", two records of 12 bytes need 24 and the
    // body has 12; for "more bytes", an arity of 2 needs only 8 of them. The damaged body differs
    // in the last byte of zlib's closing checksum, so the data itself still inflates and only the
    // check can refuse it.
    const std::vector<Case> cases = {
        {"magic", patched(0, {0xC1}), "wrong magic"},
        {"signature", patched(12, {'e'}), "wrong signature"},
        {"count 2^40", CraftFile(int64_t(1) << 40, {{"Position", 4, 3, 0}}, Bytes(12 * 1000, 0)),
         "more particles than the compressed body can hold"},
        {"negative count", CraftFile(-1, {{"Position", 4, 3, 0}}, {}), "negative particle count"},
        {"offset past the record", CraftFile(1, {{"Position", 4, 3, 4}}, record.bytes),
         "a channel outside the particle record"},
        {"negative offset", CraftFile(1, {{"Position", 4, 3, -4}}, record.bytes),
         "a channel outside the particle record"},
        {"name without zero", CraftFile(1, {{std::string(32, 'P'), 4, 3, 0}}, record.bytes),
         "a channel name without its terminating zero"},
        {"negative arity", CraftFile(1, {{"Position", 4, -3, 0}}, {}), "a channel of negative arity"},
        {"definition length 43", CraftFile(1, {{"Position", 4, 3, 0}}, record.bytes, 56, 1, 43),
         "channel definitions shorter than 44 bytes"},
        {"channel count past the file", patched(60, {0xFF, 0xFF, 0xFF, 0x0F}), "the channel table is cut short"},
        {"header past the file", patched(8, {0xFF, 0xFF, 0xFF, 0x0F}), "the header is cut short"},
        {"negative header length", patched(8, {0xFF, 0xFF, 0xFF, 0xFF}), "a header shorter than 56 bytes"},
        {"header length 55", patched(8, {55, 0, 0, 0}), "a header shorter than 56 bytes"},
        {"negative header length at version 0", CraftFile(1, {{"Position", 4, 3, 0}}, record.bytes, -1, 0),
         "a header shorter than 56 bytes"},
        {"fewer bytes", CraftFile(2, {{"Position", 4, 3, 0}}, record.bytes),
         "fewer particle bytes than count x record size"},
        {"more bytes", CraftFile(1, {{"Position", 4, 2, 0}}, record.bytes),
         "more particle bytes than count x record size"},
        {"damaged body", patched(valid.size() - 1, {uint8_t(valid.back() ^ 1)}),
         "the compressed particles are damaged"},
        {"no body", Bytes(valid.begin(), valid.begin() + 68 + 88), "no compressed particles"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a reason logged by an earlier one cannot satisfy the
        // search.
        ForgetLog();
        EXPECT_EQ(Load(c.file), 0) << c.what;
        ExpectEmpty();
        EXPECT_NE(Log().find(c.reason), std::string::npos) << c.what << ": " << Log();
    }
}

TEST_F(ReadPRTTest, EveryTruncationIsRefused)
{
    const Bytes valid = ValidFile();
    // Shows that the whole file loads, so the refusals below come from the cut alone, and leaves
    // the loader filled for the first of them to clear.
    ASSERT_EQ(Load(valid), 1);
    // Runs from an empty file to one that lacks only the last checksum byte.
    for (size_t size = 0; size < valid.size(); ++size) {
        EXPECT_EQ(Load(Bytes(valid.begin(), valid.begin() + long(size))), 0) << size;
        ExpectEmpty();
    }
}

TEST_F(ReadPRTTest, NothingToReadFrom)
{
    PrtIO::PRTHeader header;
    iArray<PrtIO::PRTChannelDefinition> definitions;
    char* data = nullptr;
    EXPECT_EQ(PrtIO::ReadPRT(nullptr, &header, &definitions, &data), 0);
    EXPECT_EQ(PrtIO::ReadPRT(Path("in.prt").c_str(), &header, &definitions, nullptr), 0);
    ForgetLog();
    EXPECT_EQ(PrtIO::ReadPRT(Path("missing.prt").c_str(), &header, &definitions, &data), 0);
    // The log names the path and gives the system's own error text.
    EXPECT_NE(Log().find("missing.prt: No such file or directory"), std::string::npos) << Log();
    // A directory exists but is no file to read, and is refused too.
    EXPECT_EQ(PrtIO::ReadPRT(dir.c_str(), &header, &definitions, &data), 0);
    EXPECT_EQ(data, nullptr);
}

// A FIFO without a writer would block an open for reading for ever: it is
// refused before anything waits on it.
TEST_F(ReadPRTTest, AFifoIsRefusedWithoutWaiting)
{
    const std::string fifo = Path("pipe.prt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ForgetLog();
    EXPECT_EQ(loader.Load(Wide(fifo).c_str()), 0);
    // This reason shows that the kind of file was checked; a reader that simply opened the FIFO
    // would hang the test instead of failing it.
    EXPECT_NE(Log().find("pipe.prt: not a regular file"), std::string::npos) << Log();
    ExpectEmpty();
}

}  // namespace
