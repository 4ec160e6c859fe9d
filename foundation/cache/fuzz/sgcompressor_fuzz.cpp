// libFuzzer target of the grid-channel stream reader. The first two bytes
// of an input give the frame's cell count (1 to 65536), the rest is the
// stream; the same bytes are also read as a bare StreamCoder block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/cache/SGCompressor.h"
#include "foundation/cache/StreamCoder.h"

namespace {

// Reads up to maxSymbols symbols, as the particle-id reader does.
void ReadBlock(const uint8_t* data, size_t size, int64_t maxSymbols)
{
    StreamCoder coder;
    if (!coder.BeginRead(data, size, maxSymbols))
        return;
    int32_t symbol = 0;
    for (int64_t i = 0; i < maxSymbols && coder.ReadSymbol(symbol); ++i) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    int64_t cells = 1 + (int64_t(data[0]) | int64_t(data[1]) << 8);
    // one decoder for the run, as the cache frames share one: its zone
    // pool follows the zone counts of the inputs
    static SGCompressor<3> decoder;
    std::vector<float> out(static_cast<size_t>(cells));
    decoder.Decompress(data + 2, size - 2, out.data(), cells);
    ReadBlock(data + 2, size - 2, cells);
    return 0;
}
