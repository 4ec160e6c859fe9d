#pragma once

#include <string>

namespace win {

// The running program's own file (/proc/self/exe); empty when unreadable.
std::string ProgramPath();

}  // namespace win
