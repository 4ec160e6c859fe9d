/*
 * Tests two marks on a self-carrying program: the MD5 trailer at its end, and the field inside it
 * that is patched with the payload's offset. Programs are packed in memory, written to a temporary
 * file and checked there, with single bytes changed to see the check fail.
 */
#include <gtest/gtest.h>

#include "installer/engine/ExecutableChecksum.h"
#include "installer/engine/Md5.h"
#include "installer/engine/tests/PayloadFixture.h"

namespace {

class ExecutableChecksum : public ::testing::Test, public PayloadFixture {
protected:
    int Check(const std::string& bytes)
    {
        WriteBytes(folder.File("setup"), bytes);
        return CheckExecutableChecksum(folder.File("setup").c_str());
    }
};

std::string Trailer(const std::string& before)
{
    // Eight characters of text and 16 raw digest bytes make the 24 bytes of a trailer.
    unsigned char digest[16];
    Md5Buffer(before.data(), before.size(), digest);
    return "MD5SUM: " + std::string(reinterpret_cast<char*>(digest), 16);
}

TEST_F(ExecutableChecksum, PassesASoundProgramAndFailsOneFlippedByte)
{
    // The literal is split after \x7f because the E of ELF would otherwise be read as another hex
    // digit. The zero byte is added by length, as a C string would end at it.
    const std::string program = "\x7f" "ELF program bytes _BINARYIMAGEOFFSET_" + std::string(1, '\0') + "more";
    std::string error;
    const std::string packed = SelfCarryingProgram(program, Payload(SampleRecords(), 8), &error);
    ASSERT_FALSE(packed.empty()) << error;
    EXPECT_EQ(Check(packed), 1);
    // One byte from each region: the start of the program, the payload, the last byte before the
    // 24-byte trailer, and the last byte of the digest.
    for (const size_t at : {size_t(0), program.size() + 70, packed.size() - 25, packed.size() - 1}) {
        std::string damaged = packed;
        damaged[at] ^= 1;
        EXPECT_EQ(Check(damaged), 0) << "byte " << at;
    }
}

TEST_F(ExecutableChecksum, TrailerEdges)
{
    EXPECT_EQ(Check(Trailer("")), 1) << "24 bytes: the trailer of nothing";
    EXPECT_EQ(Check(Trailer("").substr(1)), 0) << "23 bytes";
    EXPECT_EQ(Check(""), 0);
    std::string wrongText = "payload" + Trailer("payload");
    // Seven bytes of payload plus 6 is the colon of the trailer; the digest itself still fits the
    // payload.
    wrongText[7 + 6] = ';';
    EXPECT_EQ(Check(wrongText), 0) << "last 24 bytes not beginning \"MD5SUM: \"";
    EXPECT_EQ(Check("payload" + Trailer("payload")), 1);
    EXPECT_EQ(CheckExecutableChecksum(folder.File("missing").c_str()), 0);
}

TEST(PayloadOffsetField, IsPatchedWhereItOccursOnce)
{
    const std::string field = "_BINARYIMAGEOFFSET_" + std::string(1, '\0');
    const std::string program = "head" + field + "tail";
    EXPECT_EQ(FindOffsetField(program), 4);
    EXPECT_EQ(FindOffsetField("no field"), -1);
    // A second field gives -2, apart from the -1 for none, because it would be unclear which one
    // to patch.
    EXPECT_EQ(FindOffsetField(program + field), -2);
    std::string error;
    EXPECT_EQ(SelfCarryingProgram(program + field, "payload", &error), "");
    EXPECT_FALSE(error.empty());
    const std::string packed = SelfCarryingProgram(program, "payload", &error);
    // 4 bytes of head, 20 of field and 4 of tail make 28, which is 0x1c.
    EXPECT_EQ(packed.substr(4, 4), std::string("\x1c\0\0\0", 4)) << "the program's size, little-endian";
    // Only the first 4 of the field's 20 bytes are overwritten; the other 16 stay.
    EXPECT_EQ(packed.substr(8, 16), field.substr(4));
    EXPECT_EQ(packed.substr(program.size(), 7), "payload");
}

}  // namespace
