// Hive text of any bytes: parsing must fail cleanly or give a hive whose
// text parses back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win/RegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    auto hive = win::RegistryHive::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!hive)
        return 0;
    std::string text = hive->Serialize();
    auto again = win::RegistryHive::Parse(text, &error);
    if (!again || again->Serialize() != text)
        std::abort();
    return 0;
}
