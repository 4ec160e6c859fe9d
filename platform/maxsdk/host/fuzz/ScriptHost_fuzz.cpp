#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/MenuManager.h"
#include "platform/maxsdk/sdk/ScriptHost.h"

// Any bytes as a script (one character a byte): a run or an error, never a
// crash. Run it with XDG_DOCUMENTS_DIR set to a scratch folder: scripts may
// register menu contexts, which the host keeps there.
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
    MenuManager::Get().Reload();
    core.ResetScene();
    return 0;
}
