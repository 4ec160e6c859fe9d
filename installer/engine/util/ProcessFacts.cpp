/*
 * Answers questions about the running program and its surroundings. The only state is the program
 * path: SetProgramPath fills a static buffer and GetProgramPath returns a pointer to it, empty
 * until then and changed by a later call.
 */
#include "installer/engine/util/ProcessFacts.h"

#include <cstring>
#include <string>

#include "foundation/StrCopyN.h"
#include "platform/win/ConsoleSize.h"
#include "platform/win/ProgramPath.h"
#include "platform/win/SystemRoot.h"

namespace {

constexpr int pathSize = 1560;
char programPath[pathSize];

}  // namespace

void SetProgramPath(const char* path) { StrCopyN(programPath, path, pathSize); }

const char* GetProgramPath() { return programPath; }

int GetProgramDirectory(char* buffer, int size)
{
    std::string path = win::ProgramPath();
    // /opt/app/setup has its last separator at 8, so nine characters, /opt/app/, are kept.
    size_t separator = path.find_last_of("/\\");
    // A name without a separator keeps its first character, as the module
    // name query of the original platform did.
    StrCopyN(buffer, path.substr(0, separator == std::string::npos ? 1 : separator + 1).c_str(), size);
    return 1;
}

int GetTempDirectory(char* buffer, int size)
{
    if (size <= 0)
        return 0;
    win::SystemRoot root = win::SystemRoot::Current();
    std::string error;
    const std::string folder = root.TempFolder() + "/";
    // The length must stay below size to leave room for the terminator. Folders that cannot be
    // made also lead to "/".
    bool usable = root.EnsureFolders(&error) && static_cast<int>(folder.size()) < size;
    return StrCopyN(buffer, usable ? folder.c_str() : "/", size) - 1;
}

int GetConsoleWindowSize(int* width, int* height) { return win::ConsoleSize(width, height) ? 1 : 0; }
