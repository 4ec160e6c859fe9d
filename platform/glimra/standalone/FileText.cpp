/*
 * Reads a text file by passing the call on to the shared regular-file reader with a fixed size
 * cap.
 */
#include "platform/glimra/standalone/FileText.h"

#include "foundation/ReadRegularFile.h"

namespace GlimraUtils {

bool ReadFileText(const std::string& path, const char* what, std::string& text, std::string& error)
{
    return ReadRegularFile(path, kMaxTextFileBytes, what, text, error);
}

}  // namespace GlimraUtils
