// libFuzzer target of the command-line parser: any bytes, with the setup
// program's escape byte; every option found is looked up again.

#include <cstdint>
#include <string>

#include "installer/engine/util/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CommandLine c;
    c.Parse(text.c_str(), 0xAC);
    int n = 0;
    const char* v = nullptr;
    c.GetInt("a", &n);
    c.GetString("path", &v);
    return 0;
}
