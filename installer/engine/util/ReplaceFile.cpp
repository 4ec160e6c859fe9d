#include "installer/engine/util/ReplaceFile.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FopenUtf8.h"
#include "installer/engine/util/ReplacementTemporary.h"
#include "platform/win/FailureInjector.h"

namespace {

// The file's own bits, or those a newly made file would get.
mode_t PermissionsFor(const char* path)
{
    struct stat st;
    if (::stat(path, &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// A text-mode stream may have no descriptor of its own, so the bits and the
// sync go through the temporary file's name.
bool Finish(FILE* f, const std::string& temp, mode_t permissions, bool written)
{
    bool ok = written && std::fflush(f) == 0 && !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok || ::chmod(temp.c_str(), permissions) != 0)
        return false;
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int ReplaceFileContents(const char* path, const char* mode, const std::function<bool(FILE*)>& write)
{
    if (!path)
        return -1;
    // Under a name the next run knows, should this one end inside.
    const std::optional<std::string> temp = CreateReplacementTemporary(path);
    if (!temp)
        return -1;
    FILE* f = FopenUtf8(temp->c_str(), mode);
    if (!f) {
        ::unlink(temp->c_str());
        return -1;
    }
    const bool written = write(f);
    if (!Finish(f, *temp, PermissionsFor(path), written) ||
        win::FailureInjector::ShouldFail(win::InjectedFailure::Rename) || std::rename(temp->c_str(), path) != 0) {
        ::unlink(temp->c_str());
        return 1;
    }
    return 0;
}
