#include "max/simulator/scripts/ScriptCallback.h"

#include "platform/maxsdk/sdk/ScriptHost.h"

namespace {

// Scripts run on the host's thread only.
CSimulator::NodeExtender* current = nullptr;

}  // namespace

bool RunScriptCallback(CSimulator::NodeExtender& extender, const wchar_t* callback, bool quiet)
{
    current = &extender;
    return ExecuteMAXScriptScript(callback, quiet);
}

CSimulator::NodeExtender* CurrentScriptSimulator() { return current; }

void ForgetScriptSimulator(const CSimulator::NodeExtender* extender)
{
    if (current == extender)
        current = nullptr;
}
