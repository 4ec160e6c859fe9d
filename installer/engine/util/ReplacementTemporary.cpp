/*
 * Derives a hidden temporary name beside a target and creates an empty file under it. The
 * descriptor is closed again, so the caller opens the file by the returned name.
 */
#include "installer/engine/util/ReplacementTemporary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/FailureInjector.h"

namespace {

// Keeps ".name.kvq.TMP" within the longest name a folder holds.
constexpr size_t kNameKept = 200;

}  // namespace

std::string ReplacementTemporary(const std::string& hostTarget)
{
    const size_t slash = hostTarget.find_last_of('/');
    // For /x the folder part is empty, which still gives /.x.kvq.TMP.
    const std::string folder = slash == std::string::npos ? "." : hostTarget.substr(0, slash);
    const std::string name = slash == std::string::npos ? hostTarget : hostTarget.substr(slash + 1);
    return folder + "/." + name.substr(0, kNameKept) + ".kvq.TMP";
}

std::optional<std::string> CreateReplacementTemporary(const std::string& hostTarget)
{
    const std::string path = ReplacementTemporary(hostTarget);
    if (win::FailureInjector::ShouldFail(win::InjectedFailure::Create)) {
        errno = EIO;
        return std::nullopt;
    }
    ::unlink(path.c_str());
    // O_EXCL makes the open fail when something still stands at the name, so a failed unlink shows
    // up here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return path;
}
