#include "platform/win/FailureInjector.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace win {

namespace {

constexpr int kinds = 5;
std::atomic<int> remaining[kinds];  // 0: unarmed; 1: the next one fails
std::atomic<int> untilExit;         // the same, for the end of the process

// True when the counter was armed and this operation is its n-th.
bool CountDown(std::atomic<int>& counter)
{
    int now = counter.load();
    while (now > 0 && !counter.compare_exchange_weak(now, now - 1)) {
    }
    return now == 1;
}

}  // namespace

void FailureInjector::FailNth(InjectedFailure kind, int n) { remaining[static_cast<int>(kind)] = n > 0 ? n : 0; }

void FailureInjector::ExitAtNth(int n) { untilExit = n > 0 ? n : 0; }

void FailureInjector::Reset()
{
    for (auto& counter : remaining)
        counter = 0;
    untilExit = 0;
}

bool FailureInjector::ShouldFail(InjectedFailure kind)
{
    if (CountDown(untilExit))
        _exit(kKilledStatus);
    return CountDown(remaining[static_cast<int>(kind)]);
}

bool FailureInjector::IsArmed(InjectedFailure kind) { return remaining[static_cast<int>(kind)].load() > 0; }

namespace {

ssize_t ReadThrough(void* cookie, char* buffer, size_t size)
{
    size_t n = std::fread(buffer, 1, size, static_cast<FILE*>(cookie));
    return n == 0 && std::ferror(static_cast<FILE*>(cookie)) ? -1 : static_cast<ssize_t>(n);
}

ssize_t WriteCounted(void* cookie, const char* buffer, size_t size)
{
    if (FailureInjector::ShouldFail(InjectedFailure::Write)) {
        errno = EIO;
        return -1;
    }
    // Passed on at once, as the stream's own flush would: a process that
    // ends after it leaves the bytes in the file.
    FILE* stream = static_cast<FILE*>(cookie);
    const size_t written = std::fwrite(buffer, 1, size, stream);
    return std::fflush(stream) == 0 ? static_cast<ssize_t>(written) : -1;
}

int SeekThrough(void* cookie, off64_t* offset, int whence)
{
    FILE* stream = static_cast<FILE*>(cookie);
    if (fseeko(stream, *offset, whence) != 0)
        return -1;
    *offset = ftello(stream);
    return 0;
}

int CloseThrough(void* cookie) { return std::fclose(static_cast<FILE*>(cookie)); }

}  // namespace

FILE* FailureInjector::CountWrites(FILE* stream)
{
    if (stream == nullptr || (!IsArmed(InjectedFailure::Write) && untilExit.load() == 0))
        return stream;
    FILE* counted = fopencookie(stream, "r+", {ReadThrough, WriteCounted, SeekThrough, CloseThrough});
    if (counted == nullptr)
        std::fclose(stream);
    return counted;
}

}  // namespace win
