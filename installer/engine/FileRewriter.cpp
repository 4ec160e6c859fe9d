/*
 * Replaces a text file's content through a temporary file beside it and a final rename. A caller
 * runs Open, then ReadLine and WriteLine in any mix, then Commit; a line that is read but not
 * written back is absent from the new text. Read and write errors collect in one flag, so the
 * copying loop needs no checks of its own and Commit gives the verdict.
 */
#include "installer/engine/FileRewriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "installer/engine/ModificationRules.h"
#include "installer/engine/util/HostPath.h"
#include "installer/engine/util/ReplacementTemporary.h"
#include "installer/engine/util/Utf8Files.h"
#include "platform/win/FailureInjector.h"

FileRewriter::~FileRewriter() { Discard(); }

// Resets what it releases, so a repeated call does nothing. The destructor, a reopening and the
// failure paths share it.
void FileRewriter::Discard()
{
    if (input != nullptr)
        std::fclose(input);
    if (output != nullptr)
        std::fclose(output);
    input = output = nullptr;
    if (!temp.empty())
        ::unlink(temp.c_str());
    temp.clear();
}

bool FileRewriter::Open(const char* target, std::string* error)
{
    Discard();
    failed = false;
    // Links are resolved first because rename would otherwise replace the link itself, not the
    // file it names.
    const std::string given = HostPath(target);
    char* real = ::realpath(given.c_str(), nullptr);
    if (real == nullptr) {
        *error = given + ": " + std::strerror(errno);
        return false;
    }
    host = real;
    std::free(real);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = host + ": not a file";
        return false;
    }
    input = OpenFileUtf8(host.c_str(), "rt");
    if (input == nullptr) {
        *error = host + ": cannot read";
        return false;
    }
    // Under the name beside the target that the next run knows, should
    // this one end inside.
    const std::optional<std::string> made = CreateReplacementTemporary(host);
    if (!made) {
        *error = host + ": no temporary file beside it";
        Discard();
        return false;
    }
    temp = *made;
    // The mask drops the file type: 0100644 becomes 0644. EPERM is tolerated since an ordinary
    // user may not give files away; the temporary then keeps its present owner.
    if (::chmod(temp.c_str(), st.st_mode & 07777) != 0 ||
        (::chown(temp.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) ||
        (output = OpenFileUtf8(temp.c_str(), "wt")) == nullptr) {
        *error = temp + ": cannot write";
        Discard();
        return false;
    }
    return true;
}

bool FileRewriter::ReadLine(std::string* line)
{
    if (input == nullptr)
        return false;
    if (ReadTextLine(input, line))
        return true;
    // A false from ReadTextLine may be the end or an error; only the error must block Commit.
    if (std::ferror(input))
        failed = true;
    return false;
}

void FileRewriter::WriteLine(const std::string& line)
{
    if (output == nullptr || failed)
        return;
    if (std::fwrite(line.data(), 1, line.size(), output) != line.size() || std::fputc('\n', output) == EOF)
        failed = true;
}

bool FileRewriter::Commit(std::string* error)
{
    if (output == nullptr) {
        *error = "nothing to commit";
        return false;
    }
    bool ok = !failed && std::fflush(output) == 0 && !std::ferror(output) && !std::ferror(input);
    // Closing comes first in the expression so that it happens even after an earlier failure.
    ok = std::fclose(output) == 0 && ok;
    output = nullptr;
    if (ok) {
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on incomplete text.
        const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    ok = ok && !win::FailureInjector::ShouldFail(win::InjectedFailure::Rename) &&
         std::rename(temp.c_str(), host.c_str()) == 0;
    if (!ok) {
        *error = host + ": the new text could not be written; the file is unchanged";
        Discard();
        return false;
    }
    // The temporary's name is gone after the rename, so Discard has only the input left to close.
    temp.clear();
    Discard();
    return true;
}
