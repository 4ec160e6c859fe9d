#pragma once

#include <cstdint>

#include "foundation/iArray.h"
#include "foundation/prt/PrtFormat.h"

namespace PrtIO {

// Deflate gives at most this many bytes per compressed byte.
constexpr int64_t kMaxInflationRatio = 1032;

// Reads a PRT file by its UTF-8 path: the first 56 bytes into header, the
// channel definitions into definitions (emptied first, its storage
// released), and a new block of count x record-size bytes of particle
// records into *data, which the caller owns and releases with delete[].
//
// The file must hold what it claims: the magic and the signature; a header
// length above 56 is skipped over when the version is above 0; definitions
// of at least 44 bytes (the rest of a longer one is skipped), each name
// zero-terminated within its 32 bytes and each channel inside the record (a
// type code the format does not define occupies no bytes); a block no larger
// than kMaxInflationRatio times the compressed body, nor than the memory
// available; and a zlib stream that ends with exactly the block's bytes.
// Bytes after the stream are ignored.
//
// Returns 1 when all of that holds. Otherwise returns 0 with a log line that
// says why, *data null and definitions empty; a null argument gives 0 too.
int ReadPRT(const char* path, PRTHeader* header, iArray<PRTChannelDefinition>* definitions, char** data);

}  // namespace PrtIO
