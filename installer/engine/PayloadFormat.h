#pragma once

#include <bit>
#include <cstdint>

// The payload archive appended to the setup program: a 64-byte outer header,
// then a striped solid block or the file records themselves. Numbers are
// little-endian; the records are read by copying them into these structs.
static_assert(std::endian::native == std::endian::little, "the archive is read in place as little-endian");

namespace payload {

constexpr uint32_t kMagic[3] = {0x63276327u, 0x75092612u, 0x78011813u};
constexpr int kOuterHeaderSize = 64;

constexpr uint32_t kFileTag = 0x63270010u;
constexpr uint32_t kEndTag = 0x63270003u;
constexpr int kNameBytes = 300;
constexpr int kKeyBytes = 276;

constexpr char kSolidMarker[8] = "SolidHD";
constexpr int32_t kSolidVersion = 100;
constexpr int32_t kSolidStamp = 0x20121111;
constexpr int kSolidHeaderSize = 20;
constexpr int kMaxStripes = 256;
// deflate never packs more than about 1032 bytes into one.
constexpr int64_t kMaxInflateRatio = 1032;

constexpr char kTrailerText[8] = {'M', 'D', '5', 'S', 'U', 'M', ':', ' '};
constexpr int kTrailerSize = 24;

struct OuterHeader {
    uint32_t magic[3];
    uint32_t dataTotal;
    uint32_t secondDataTotal;
    uint32_t recordCount;
    unsigned char zero[40];
};
static_assert(sizeof(OuterHeader) == kOuterHeaderSize);

struct StripeEntry {
    int32_t destinationOffset;
    int32_t destinationLength;
    int32_t sourceOffset;
    int32_t sourceLength;
};
static_assert(sizeof(StripeEntry) == 16);

}  // namespace payload

// One file record's header; its stored data follows it.
struct RECORDHEADER {
    uint32_t tag;
    uint32_t fullSize;
    uint32_t storedSize;
    uint32_t flags;
    unsigned char md5[16];
    char name[payload::kNameBytes];
    char key[payload::kKeyBytes];
};
static_assert(sizeof(RECORDHEADER) == 608);

// A directory entry: where the record's header sits in the archive buffer.
struct COMPFILEINFO {
    int32_t offset;
    RECORDHEADER header;
};
