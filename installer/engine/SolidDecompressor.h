#pragma once

#include <cstdint>

// Readers of the solid block: a stripe table, then each stripe one zlib
// stream inflating into its own range of the decompressed archive.
class SolidDecompressor {
public:
    virtual ~SolidDecompressor() = default;
};

class StripedSolidDecompressor : public SolidDecompressor {};

class ZlibSolidDecompressor : public StripedSolidDecompressor {
public:
    // 0 and a new[] buffer holding the decompressed archive, or a negative code.
    virtual int Decompress(const unsigned char* block, int64_t length, unsigned char** out, int64_t* size);
    // zlib's uncompress: destinationLength is the room in, the length made out.
    virtual int InflateStripe(unsigned char* destination, uint64_t* destinationLength, const unsigned char* source,
                              uint64_t sourceLength);
};

// A decompressor when the body starts a solid block of a known version and
// stamp with 1..256 stripes, else null.
ZlibSolidDecompressor* CreateSolidDecompressor(const unsigned char* body, int64_t length);
