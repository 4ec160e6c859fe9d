#pragma once

#include <string>

#include "platform/win/gui/WinTypes.h"

// The plug-in's start in a process: its log, the renderer check, its record
// of the system, the scene notifications, the components' registrations with
// the host and the importer libraries. Runs after the library is
// loaded, never under the loader's lock.
void AttachPlugin(HINSTANCE instance);

// The log file under a documents folder: <documents>/Kindralis/
// kindral_maxver17.log, of any length.
std::string LogFilePathUnder(const std::string& documents);
