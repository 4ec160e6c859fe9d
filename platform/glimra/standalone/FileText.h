#pragma once

#include <string>

namespace GlimraUtils {

// The whole file as bytes into text; false when it cannot be opened or read.
bool ReadFileText(const std::string& path, std::string& text);

}  // namespace GlimraUtils
