#include "foundation/FopenUtf8.h"

#include <cerrno>

FILE* FopenUtf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(path, mode);
}
