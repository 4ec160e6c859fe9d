#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/maxsdk/host/ActionFile.h"
#include "platform/maxsdk/host/fuzz/ActionFuzzHost.h"

// Any bytes as an action file: a clear error or a run, never a crash. The
// file actions are left out, so that no input writes where it names; the
// scene reader has its own target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (actionfuzz::NamesAFileAction(text))
        return 0;
    Interface& core = actionfuzz::Host();
    std::ostringstream out;
    std::string error;
    ActionRunner(core, out).Run(text, "fuzz", error);
    core.ResetScene();
    return 0;
}
