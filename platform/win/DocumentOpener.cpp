#include "platform/win/DocumentOpener.h"

#include <cstdlib>
#include <thread>

#include "platform/win/Processes.h"

namespace win {

bool OpenDocument(const std::string& path)
{
    const char* opener = std::getenv("KVQ_OPENER");
    auto pid = StartProgram({opener != nullptr && *opener != 0 ? opener : "xdg-open", path});
    if (!pid)
        return false;
    // Reaped in the background, so that a run that opens documents leaves
    // no zombies and never waits for the viewer.
    std::thread([child = *pid] { WaitProgram(child, -1); }).detach();
    return true;
}

}  // namespace win
