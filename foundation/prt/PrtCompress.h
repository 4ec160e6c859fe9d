#pragma once

#include <cstdint>
#include <vector>

namespace PrtIO {

// Output of the compressor is gathered in pieces of this size.
constexpr uint32_t kCompressBufferBytes = 0x80000;

// Compresses size bytes into out as one zlib stream (zlib header, deflate
// data, Adler-32 trailer) at level 9 with zlib's default window and memory.
// Blocks of any 64-bit size are fed to zlib in pieces its counters take.
// False, with out empty, when zlib fails or memory runs out.
bool Compress(const void* data, uint64_t size, std::vector<unsigned char>& out);

}  // namespace PrtIO
