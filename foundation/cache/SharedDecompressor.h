#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/cache/SGCompressor.h"

// The one grid-channel decompressor that every cache frame of the process
// shares: its zone threads are made once, and decodes from any thread are
// serialised by one process-wide lock.
namespace SharedDecompressor {

// SGCompressor<3>::Decompress of one stream under the process-wide lock.
bool Decompress(const void* stream, size_t bytes, float* out, int64_t cells);

// SGCompressor<3>::DecompressAll of count streams under the same lock.
void DecompressAll(SGCompressor<3>::Stream* streams, int count);

// Streams handed to the decompressor since the process started, decoded or
// not: how many decodes lazy readers actually caused.
int64_t DecodeCount();

}  // namespace SharedDecompressor
