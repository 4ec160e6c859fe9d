// libFuzzer target of the modification-file reader and the two line passes:
// each input is a modification file, applied to a small text and undone.

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/fuzz/FuzzInputFile.h"
#include "installer/engine/Installer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& rules = fuzzinput::MakeInputPath("rules");
    if (!fuzzinput::WriteInput(rules, nullptr, 0, data, size))
        return 0;
    static const std::string target = rules + ".target";
    static const struct Cleanup {
        ~Cleanup() { std::remove(target.c_str()); }
    } cleanup;
    const char text[] = "A\r\nB\r\nA\r\n\r\n1\r\nA";
    if (!fuzzinput::WriteInput(target, nullptr, 0, reinterpret_cast<const uint8_t*>(text), sizeof text - 1))
        return 0;
    Installer engine;
    char record[4096];
    if (engine.ApplyFileModification(target.c_str(), rules.c_str(), Installer::kModifyAddAfter, record,
                                     sizeof record, nullptr) == 1)
        engine.UndoFileModification(record, nullptr);
    return 0;
}
