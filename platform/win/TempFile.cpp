/*
 * Claims a free file name by creating the file itself, so no gap lies between finding a name and
 * taking it. The caller's counter carries on between calls, which spares retrying names already
 * used.
 */
#include "platform/win/TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/win/FailureInjector.h"

namespace win {

namespace {

constexpr unsigned maximumTries = 65536;

}  // namespace

std::optional<std::string> CreateTempFile(const std::string& folder, const std::string& prefix, unsigned* counter)
{
    for (unsigned tries = 0; tries < maximumTries; ++tries) {
        ++*counter;
        char number[16];
        std::snprintf(number, sizeof number, "%X", *counter);
        std::string path = folder + "/" + prefix + number + ".TMP";
        if (FailureInjector::ShouldFail(InjectedFailure::Create))
            return std::nullopt;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        // Only a taken name is worth another number; an error such as a missing folder would come
        // back on every try.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace win
