/*
 * Computes MD5 digests over data that arrives in pieces of any length. Update gathers bytes into
 * 64-byte blocks and passes each full one to Transform, which mixes it into the four state words;
 * Final pads the rest, appends the message length and writes out the state. The fill level of the
 * pending block is not stored but derived from bitCount, so the two must advance together.
 */
#include "installer/engine/Md5.h"

#include <cstring>

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One row per round; the four shifts of a row repeat every four steps.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Needs n from 1 to 31, as a shift by 32 is undefined; the shifts in kShift run from 4 to 23.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t LoadLittle(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLittle(uint32_t x, unsigned char* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(x >> (8 * i));
}

}  // namespace

Md5::Md5() : state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Transform(const unsigned char block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittle(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int word;
        switch (round) {
        case 0: f = (b & c) | (~b & d); word = i; break;
        // Each round visits all 16 words in its own order: step 16 takes word 81 % 16 = 1, step 17
        // word 86 % 16 = 6.
        case 1: f = (b & d) | (c & ~d); word = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; word = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); word = (7 * i) % 16; break;
        }
        const uint32_t rotated = b + RotateLeft(a + f + x[word] + kSine[i], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5::Update(const void* data, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t used = (bitCount / 8) % 64;
    bitCount += uint64_t(length) * 8;
    // Tops up a partly filled block first. With 60 bytes pending and 10 new ones, 4 complete the
    // block and 6 go on to the code below.
    if (used > 0) {
        const size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(pending + used, p, take);
        p += take;
        length -= take;
        used += take;
        if (used < 64)
            return;
        Transform(pending);
    }
    for (; length >= 64; p += 64, length -= 64)
        Transform(p);
    // Fewer than 64 bytes are left; they wait at the start of pending for the next call.
    std::memcpy(pending, p, length);
}

void Md5::Final(unsigned char digest[16])
{
    unsigned char length[8];
    // Saved before padding, because the Update calls below also raise bitCount.
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(bitCount >> (8 * i));
    static const unsigned char kPadding[64] = {0x80};
    const size_t used = (bitCount / 8) % 64;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes used it adds 53; with 56
    // used it adds 64 and spills into another block, since at least one padding byte is required.
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    Update(length, 8);
    for (int i = 0; i < 4; ++i)
        StoreLittle(state[i], digest + 4 * i);
}

void Md5Buffer(const void* data, size_t length, unsigned char digest[16])
{
    Md5 md5;
    md5.Update(data, length);
    md5.Final(digest);
}
