#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ScriptHost.h"

// Any bytes as a script (one character a byte): a run or an error, never a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    Interface& core = *GetCOREInterface();
    if (!ready) {
        RegisterBuiltinClasses(core.GetClassDirectory());
        ready = true;
    }
    core.CreateObjectNode(nullptr, L"Box001");
    std::wstring text(data, data + size);
    ExecuteMAXScriptScript(text.c_str(), true);
    ScriptHost::Get().Clear();
    core.ResetScene();
    return 0;
}
