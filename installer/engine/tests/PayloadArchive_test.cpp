/*
 * Checks how payload files are opened, unpacked and searched, and which code each kind of damage
 * gives. A payload is an outer header followed either by a solid block, whose stripes are zlib
 * streams, or by a plain list of records; the stripe count given to Payload chooses, with 0 for
 * plain records. Unpack drives the block decompressor alone, while Open and Lookup go through an
 * Installer and a file on disk. The damage tests start from sound bytes and alter or cut them, so
 * the code can be tied to one fault. Two tests use the zlib-flate command as an independent check
 * in both directions.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>

#include "installer/engine/Installer.h"
#include "installer/engine/Md5.h"
#include "installer/engine/SolidDecompressor.h"
#include "installer/engine/tests/PayloadFixture.h"
#include "installer/engine/tests/Shell.h"

namespace {

// Length of the outer header; the solid block or the first record begins right after it.
constexpr size_t kHeader = 64;
// Length of the header in front of a record's content.
constexpr size_t kRecordHeader = 608;

class PayloadArchive : public ::testing::Test, public PayloadFixture {};

// The decompressor hands over an array that the caller must delete. When no buffer comes back, the
// result is an empty string, so callers look at the code to tell a failure from empty output.
std::string Unpack(const std::string& block, int* code)
{
    ZlibSolidDecompressor decompressor;
    unsigned char* out = nullptr;
    int64_t size = 0;
    *code = decompressor.Decompress(reinterpret_cast<const unsigned char*>(block.data()), block.size(), &out, &size);
    std::string bytes(reinterpret_cast<char*>(out), out ? size : 0);
    delete[] out;
    return bytes;
}

TEST_F(PayloadArchive, SolidAndRecordByRecordGiveEveryFileBackWithItsDigest)
{
    const auto records = SampleRecords();
    // Eight stripes, one stripe and plain records must all give the same answers to the same
    // lookups.
    for (const int stripes : {8, 1, 0}) {
        Installer engine;
        ASSERT_EQ(Open(engine, Payload(records, stripes)), 0) << stripes << " stripes";
        EXPECT_EQ(engine.PayloadDirectory().Count(), int(records.size()));
        for (const PackRecord& r : records) {
            // Starts at -1 so that the empty record has to set it to 0 to pass.
            int64_t size = -1;
            unsigned char* data = nullptr;
            unsigned char md5[16];
            ASSERT_EQ(engine.ReadPayloadFile(r.key.c_str(), &size, &data, md5), 0) << r.key;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), r.content) << r.key;
            // The extra byte is outside the reported size. It is there for the empty file too,
            // which therefore still gets a buffer.
            EXPECT_EQ(data[size], 0) << "a zero byte follows the content";
            unsigned char expected[16];
            Md5Buffer(r.content.data(), r.content.size(), expected);
            EXPECT_EQ(Hex(md5, 16), Hex(expected, 16));
            delete[] data;
        }
    }
}

TEST_F(PayloadArchive, KeysAreCaseSensitiveAndTheLaterOfTwoWins)
{
    std::vector<PackRecord> records = SampleRecords();
    // Appended after the sample record with the same key, so the expected text tells which of the
    // two was found.
    records.push_back({"install.xml", "install.xml", "<later/>"});
    for (const int stripes : {8, 0}) {
        Installer engine;
        ASSERT_EQ(Open(engine, Payload(records, stripes)), 0);
        EXPECT_EQ(Lookup(engine, "install.xml"), "<later/>");
        EXPECT_EQ(Lookup(engine, "INSTALL.XML"), "<none>");
        // GetPayloadFile reports an unknown key with a null pointer and accepts a null size.
        EXPECT_EQ(engine.GetPayloadFile("INSTALL.XML", nullptr), nullptr);
        int64_t size = 0;
        unsigned char* data = engine.GetPayloadFile("AppIcon", &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, 70000);
        delete[] data;
    }
}

TEST_F(PayloadArchive, EachStripeIsAZlibStreamThatZlibFlateInflates)
{
    const auto records = SampleRecords();
    // The outer header is cut off because the offsets in the stripe table count from the start of
    // the block.
    const std::string block = Payload(records, 8).substr(kHeader);
    int code = 0;
    const std::string archive = Unpack(block, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(archive, RecordList(records, false));
    for (int i = 0; i < 8; ++i) {
        // The table starts at byte 20 with 16 bytes per stripe: destination, destination length,
        // source, source length. For stripe 1 these lie at 36, 40, 44 and 48, the offsets that the
        // damage cases below use.
        const size_t entry = 20 + 16 * i;
        const std::string stream = block.substr(GetI32(block, entry + 8), GetI32(block, entry + 12));
        WriteBytes(folder.File("stripe"), stream);
        const ShellResult inflated = Shell("zlib-flate -uncompress < '" + folder.File("stripe") + "'");
        ASSERT_EQ(inflated.status, 0) << "stripe " << i;
        EXPECT_EQ(inflated.out, archive.substr(GetI32(block, entry), GetI32(block, entry + 4))) << "stripe " << i;
    }
}

TEST_F(PayloadArchive, ReadsASolidBlockWhoseStripesZlibFlateDeflated)
{
    const auto records = SampleRecords();
    const std::string list = RecordList(records, false);
    std::vector<PackedStripe> stripes;
    // Rounding up gives at most three pieces that cover the whole list. A list of 10 bytes would
    // have length 4 and be cut into 4, 4 and 2, since substr shortens the last piece.
    for (size_t at = 0, length = list.size() / 3 + 1; at < list.size(); at += length) {
        const std::string piece = list.substr(at, length);
        WriteBytes(folder.File("piece"), piece);
        const ShellResult deflated = Shell("zlib-flate -compress < '" + folder.File("piece") + "'");
        ASSERT_EQ(deflated.status, 0);
        // A stripe carries its unpacked length beside the compressed bytes, as the table needs
        // both.
        stripes.push_back({int(piece.size()), deflated.out});
    }
    Installer engine;
    ASSERT_EQ(Open(engine, OuterHeader(0, 0, 0) + SolidBlock(stripes)), 0);
    for (const PackRecord& r : records)
        EXPECT_EQ(Lookup(engine, r.key.c_str()), r.content);
}

// The block of a two-stripe archive, changed by one case.
struct BlockCase {
    // Printed when the case fails, to tell which one it was.
    const char* what;
    // Edits a copy of the sound block in place; it may overwrite fields or shorten the block.
    std::function<void(std::string&)> change;
    // What Decompress must return for the changed block, 0 for success.
    int code;
};

TEST_F(PayloadArchive, DamagedSolidBlocksGetTheCodeOfTheirFault)
{
    const std::string sound = Payload(SampleRecords(), 2).substr(kHeader);
    const int32_t source0 = GetI32(sound, 28), length0 = GetI32(sound, 32);
    const int32_t source1 = GetI32(sound, 44);
    // The stamp is at 12 and the stripe count at 16; two stripes make the table end at 20 + 2 * 16
    // = 52, so a source of 20 lies inside it. Stripes must touch exactly: moving the second
    // destination one byte down shares a byte (-24), one byte up leaves a gap (-25). Deflate
    // expands at most about 1032 to 1, so a destination length of the source length times 1032
    // plus 1 cannot be filled (-29).
    const BlockCase kCases[] = {
        {"touching stripes", [](std::string&) {}, 0},
        {"under 20 bytes", [](std::string& b) { b.resize(19); }, -11},
        {"table past the block", [](std::string& b) { b.resize(40); }, -11},
        {"wrong stamp", [](std::string& b) { PutI32(b, 12, 0x20121112); }, -21},
        {"no stripes", [](std::string& b) { PutI32(b, 16, 0); }, -21},
        {"257 stripes", [](std::string& b) { PutI32(b, 16, 257); }, -21},
        {"source inside the table", [](std::string& b) { PutI32(b, 28, 20); }, -22},
        {"negative destination", [](std::string& b) { PutI32(b, 20, -1); }, -23},
        {"negative destination length", [](std::string& b) { PutI32(b, 24, -5); }, -23},
        {"shared source byte", [&](std::string& b) { PutI32(b, 44, source0 + length0 - 1); }, -24},
        {"shared destination byte", [](std::string& b) { PutI32(b, 36, GetI32(b, 24) - 1); }, -24},
        {"gap", [](std::string& b) { PutI32(b, 36, GetI32(b, 36) + 1); }, -25},
        {"overflowing destination", [](std::string& b) { PutI32(b, 36, INT32_MAX - 10); }, -25},
        {"source outside the block", [](std::string& b) { PutI32(b, 44, int32_t(b.size()) + 1); }, -27},
        {"short source", [](std::string& b) { PutI32(b, 48, GetI32(b, 48) + 1); }, -28},
        {"negative source length", [](std::string& b) { PutI32(b, 48, -1); }, -28},
        {"overflowing source length", [](std::string& b) { PutI32(b, 48, INT32_MAX); }, -28},
        {"more than the source can yield", [](std::string& b) { PutI32(b, 40, GetI32(b, 48) * 1032 + 1); }, -29},
        {"broken stream", [&](std::string& b) { b[source1 + 2] ^= 0x55; b[source1 + 40] ^= 0x55; }, -29},
    };
    for (const BlockCase& c : kCases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        std::string block = sound;
        c.change(block);
        // No case expects 1, so a code that was not written would show.
        int code = 1;
        Unpack(block, &code);
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST_F(PayloadArchive, DamagedPayloadsGetTheCodeOfTheirFault)
{
    const std::string solid = Payload(SampleRecords(), 2);
    const std::string records = Payload(SampleRecords(), 0);
    std::string fourGiB = RecordList(SampleRecords(), false);
    // Byte 4 of a record holds a length; -1 read as unsigned is 4294967295, one short of 4 GiB.
    PutI32(fourGiB, 4, -1);
    // Cuts at 40 and 63 bytes end inside the 64-byte header and give -4. Exactly 64 bytes pass
    // that check but have no records and no end record, which gives -9, as does losing just the
    // last byte of the end record.
    const struct {
        const char* what;
        std::string bytes;
        int code;
    } kCases[] = {
        {"first magic", std::string(solid).replace(0, 1, "x"), -5},
        {"second magic", std::string(solid).replace(4, 1, "x"), -6},
        {"third magic", std::string(solid).replace(8, 1, "x"), -7},
        {"unknown tag", std::string(records).replace(kHeader, 1, "x"), -8},
        {"version 99 read as records", std::string(solid).replace(kHeader + 8, 1, "c"), -8},
        {"cut tail", records.substr(0, records.size() - 100), -9},
        {"cut end record", records.substr(0, records.size() - 1), -9},
        {"40 bytes", records.substr(0, 40), -4},
        {"ends inside its header", records.substr(0, 63), -4},
        {"only the header", records.substr(0, 64), -9},
        {"solid record claiming 4 GiB", OuterHeader(0, 0, 0) + SolidBlock(DeflateStripes(fourGiB, 2)), -9},
        {"refused block read as records", std::string(solid).replace(kHeader + 12, 1, "x"), -8},
    };
    for (const auto& c : kCases) {
        Installer engine;
        EXPECT_EQ(Open(engine, c.bytes), c.code) << c.what;
        // A refused payload leaves no entries behind, even when sound records came before the
        // damage.
        EXPECT_EQ(engine.PayloadDirectory().Count(), 0) << c.what;
    }
}

TEST_F(PayloadArchive, ABadRecordFailsOnlyItsOwnLookup)
{
    std::string records = Payload(SampleRecords(), 0);
    // Start of the second record: the outer header, the first record's header, and the content
    // length stored at byte 8 of that first record.
    const size_t icon = kHeader + kRecordHeader + GetI32(records, kHeader + 8);
    std::string claims4GiB = records;
    PutI32(claims4GiB, icon + 4, -1);
    std::string flipped = records;
    // Flips one bit within the icon's content and leaves the lengths as they were.
    flipped[icon + kRecordHeader + 1000] ^= 0x10;
    for (const std::string* bytes : {&claims4GiB, &flipped}) {
        Installer engine;
        // Opening succeeds with both kinds of damage; the fault comes out when the record itself
        // is read.
        ASSERT_EQ(Open(engine, *bytes), 0);
        // Size and pointer start with values other than 0 and null, so the failing read has to
        // reset them.
        int64_t size = 7;
        unsigned char* data = reinterpret_cast<unsigned char*>(&size);
        EXPECT_EQ(engine.ReadPayloadFile("AppIcon", &size, &data, nullptr), -1);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(data, nullptr);
        // This record comes after the damaged one, so the false length must not have thrown off
        // the walk through the file.
        EXPECT_EQ(Lookup(engine, "readme.rtf"), std::string(5000, 'r'));
    }
}

TEST_F(PayloadArchive, OpenFailuresOfTheFileItself)
{
    Installer engine;
    EXPECT_EQ(engine.OpenPayload(folder.File("missing").c_str(), 0, 0), -2);
    WriteBytes(folder.File("short"), std::string(100, 'x'));
    // The file has 100 bytes, so offset 101 lies past its end.
    EXPECT_EQ(engine.OpenPayload(folder.File("short").c_str(), 101, 0), -3);
    EXPECT_EQ(engine.OpenPayload(folder.File("missing").c_str(), 0, Installer::kUninstallFlag), -1);
    // With the uninstall flag the same 100 bytes open without any payload header, and the file is
    // kept as the action log. The earlier failures do not stop this engine from opening it.
    ASSERT_EQ(engine.OpenPayload(folder.File("short").c_str(), 0, Installer::kUninstallFlag), 0);
    EXPECT_NE(engine.ActionLogFile(), nullptr);
    EXPECT_EQ(engine.GetInitFlag(), 1);
}

}  // namespace
