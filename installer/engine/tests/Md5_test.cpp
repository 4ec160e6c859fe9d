/*
 * Checks the MD5 code in its two forms, Md5Buffer for a whole buffer and the Md5 object fed piece
 * by piece and then closed with Final. Known digests cover short messages, and the md5sum program
 * is the reference for a large one.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "installer/engine/Md5.h"
#include "installer/engine/tests/Shell.h"
#include "installer/engine/util/tests/TempFolder.h"

namespace {

std::string DigestOf(const std::string& bytes)
{
    unsigned char digest[16];
    Md5Buffer(bytes.data(), bytes.size(), digest);
    return Hex(digest, 16);
}

// The last two messages need a second 64-byte block: 62 bytes plus the padding byte and the 8-byte
// length make 71, and 80 bytes exceed one block by themselves.
TEST(Md5, TestSuiteOfRfc1321)
{
    const struct {
        const char* message;
        const char* digest;
    } kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(DigestOf(c.message), c.digest) << '"' << c.message << '"';
}

TEST(Md5, EqualsMd5sumOnAMebibyteFedWholeAndInUnevenPieces)
{
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(51);
    std::string bytes(1 << 20, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    TempFolder folder;
    WriteBytes(folder.File("random.bin"), bytes);
    const std::string expected = Md5sum(folder.File("random.bin"));
    // Stops here if md5sum gave no digest to compare with.
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(DigestOf(bytes), expected);

    Md5 pieces;
    // The steps run 1, 8, 57, 400, 2801, 3212 and so on, between 1 and 4099, so pieces start and
    // end at varying places within a block. The minimum cuts the last piece to what is left.
    for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step * 7 % 4099 + 1)
        pieces.Update(bytes.data() + at, std::min(step, bytes.size() - at));
    unsigned char digest[16];
    pieces.Final(digest);
    EXPECT_EQ(Hex(digest, 16), expected);
}

}  // namespace
