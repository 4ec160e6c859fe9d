// libFuzzer target of the INI reader: any bytes become the file whose
// lines, sections and keys are read.

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "installer/engine/util/IniFile.h"
#include "installer/engine/util/TextLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/kvq-ini-fuzz-" + std::to_string(getpid()) + ".ini";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if ((f = std::fopen(path.c_str(), "rb"))) {
        TextLines lines;
        lines.Read(f);
        std::fclose(f);
    }
    char buffer[512];
    ReadIniValue(path.c_str(), nullptr, nullptr, nullptr, buffer, sizeof buffer);
    ReadIniValue(path.c_str(), "S", nullptr, nullptr, buffer, sizeof buffer);
    ReadIniValue(path.c_str(), "S", "k", "d", buffer, sizeof buffer);
    return 0;
}
