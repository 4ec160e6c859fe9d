#pragma once

#include <string>

namespace GlimraUtils {

// A scene or mesh file is a few pages of text, long inline lists included:
// anything larger is not one.
constexpr size_t kMaxTextFileBytes = size_t(64) << 20;

// The whole file as bytes into text, read only when it is a regular file of
// at most kMaxTextFileBytes; false with a one-line reason that names the path
// (and the system's reason), the file called `what` in it ("scene file").
bool ReadFileText(const std::string& path, const char* what, std::string& text, std::string& error);

}  // namespace GlimraUtils
