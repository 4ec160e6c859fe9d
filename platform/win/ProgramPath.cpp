/*
 * Resolves the calling process's executable by handing its own pid to ProcessExecutable.
 */
#include "platform/win/ProgramPath.h"

#include <unistd.h>

#include "platform/win/Processes.h"

namespace win {

std::string ProgramPath() { return ProcessExecutable(getpid()); }

}  // namespace win
