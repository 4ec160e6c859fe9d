#include "max/simulator/scripts/ScriptCallback.h"

#include "platform/maxsdk/sdk/ScriptHost.h"

namespace {

// Scripts run on the host's thread only.
CSimulator::NodeExtender* current = nullptr;
// Callbacks running now; a callback may start a run whose begin callback
// runs inside it.
int runningCallbacks = 0;

}  // namespace

bool RunScriptCallback(CSimulator::NodeExtender& extender, const wchar_t* callback, bool quiet)
{
    current = &extender;
    ++runningCallbacks;
    const bool ran = ExecuteMAXScriptScript(callback, quiet);
    --runningCallbacks;
    return ran;
}

bool InScriptCallback() { return runningCallbacks > 0; }

CSimulator::NodeExtender* CurrentScriptSimulator() { return current; }

void ForgetScriptSimulator(const CSimulator::NodeExtender* extender)
{
    if (current == extender)
        current = nullptr;
}
