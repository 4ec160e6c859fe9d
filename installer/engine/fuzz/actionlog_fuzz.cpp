// libFuzzer target of the action-log readers: each input is a log, read
// back by every reader of its variable section and then rewritten with the
// variables the readers set.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "foundation/fuzz/FuzzInputFile.h"
#include "installer/engine/ActionLog.h"
#include "installer/engine/Installer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzzinput::MakeInputPath("log");
    if (!fuzzinput::WriteInput(path, nullptr, 0, data, size))
        return 0;
    Installer opened;
    if (opened.OpenPayload(path.c_str(), 0, Installer::kUninstallFlag) == 0)
        opened.LoadLogVariables();
    Installer previous;
    try {
        previous.LoadPreviousVariables(path.c_str());
    } catch (const std::runtime_error&) {
    }
    char value[1024];
    FindLogVariable(path.c_str(), "VAR", value, sizeof value);
    FindLogVariable(path.c_str(), "", value, sizeof value);
    // The rewrite reads the same file through the description's log path.
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (previous.Description().Parse(("<QuorvexInstallation><Installation><Uninstall><InstallLogFile>" + folder +
                                      "/" + name + "</InstallLogFile></Uninstall></Installation></QuorvexInstallation>")
                                         .c_str()) == 0) {
        try {
            previous.RewriteLogVariables();
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
