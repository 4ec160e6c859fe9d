#include "platform/glimra/standalone/FileText.h"

#include <fstream>
#include <sstream>

namespace GlimraUtils {

bool ReadFileText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

}  // namespace GlimraUtils
