// libFuzzer target of the RTF reader: any bytes, without and with wrapping.

#include <cstdint>
#include <string>

#include "installer/engine/util/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    RtfReader plain;
    plain.Parse(text.c_str(), 0);
    RtfReader wrapped;
    wrapped.Parse(text.c_str(), 1 + static_cast<int>(size % 79));
    return 0;
}
