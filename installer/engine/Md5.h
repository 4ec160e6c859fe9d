#pragma once

#include <cstddef>
#include <cstdint>

// MD5 message digest (RFC 1321), fed in pieces or over one block.
class Md5 {
public:
    Md5();
    void Update(const void* data, size_t length);
    // Writes the 16-byte digest; the object is spent afterwards.
    void Final(unsigned char digest[16]);

private:
    void Transform(const unsigned char block[64]);

    uint32_t state[4];
    uint64_t bitCount = 0;
    unsigned char pending[64];
};

void Md5Buffer(const void* data, size_t length, unsigned char digest[16]);
