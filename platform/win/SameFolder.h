#pragma once

#include <string>

namespace win {

// True when both paths name the same existing folder or file (same device
// and inode), however they are spelled; writes nothing.
bool SameFolder(const std::string& a, const std::string& b);

}  // namespace win
