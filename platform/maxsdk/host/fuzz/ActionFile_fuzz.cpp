#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/Interface.h"

// Any bytes as an action file: a clear error or a run, never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool registered = false;
    Interface& core = *GetCOREInterface();
    if (!registered) {
        RegisterBuiltinClasses(core.GetClassDirectory());
        core.SetQuietMode(1);
        registered = true;
    }
    std::ostringstream out;
    std::string error;
    ActionRunner(core, out).Run(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", error);
    core.ResetScene();
    return 0;
}
