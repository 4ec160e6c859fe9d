// libFuzzer target of the XML reader: any bytes are parsed, then looked up.

#include <cstdint>
#include <string>

#include "installer/engine/util/PXML.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    PXML x;
    if (x.Parse(text.c_str()) != 0)
        return 0;
    for (int i = x.FindPath("/Install/Dialogs/Dialog", -1); i != -1; i = x.FindPath("/Install/Dialogs/Dialog", i))
        x.GetAttribute(i, "Name");
    x.FindChildPath(-1, "a/b/c");
    PList<int> all;
    if (x.Count() > 0)
        x.Walk(0, nullptr, &all);
    return 0;
}
