#include "platform/win/FailureInjector.h"

#include <sys/types.h>

#include <atomic>
#include <cerrno>

namespace win {

namespace {

constexpr int kinds = 4;
std::atomic<int> remaining[kinds];  // 0: unarmed; 1: the next one fails

}  // namespace

void FailureInjector::FailNth(InjectedFailure kind, int n) { remaining[static_cast<int>(kind)] = n > 0 ? n : 0; }

void FailureInjector::Reset()
{
    for (auto& counter : remaining)
        counter = 0;
}

bool FailureInjector::ShouldFail(InjectedFailure kind)
{
    std::atomic<int>& counter = remaining[static_cast<int>(kind)];
    int now = counter.load();
    while (now > 0 && !counter.compare_exchange_weak(now, now - 1)) {
    }
    return now == 1;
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
    return static_cast<ssize_t>(std::fwrite(buffer, 1, size, static_cast<FILE*>(cookie)));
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
    if (stream == nullptr || !IsArmed(InjectedFailure::Write))
        return stream;
    FILE* counted = fopencookie(stream, "r+", {ReadThrough, WriteCounted, SeekThrough, CloseThrough});
    if (counted == nullptr)
        std::fclose(stream);
    return counted;
}

}  // namespace win
