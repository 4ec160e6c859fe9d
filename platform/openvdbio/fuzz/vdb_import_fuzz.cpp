// Any bytes as a .vdb file through the importer, read in a child process as
// the plug-in reads it: a frame or a reason, never a crash of this process,
// and every array a read handed over is freed here as the plug-in frees it.
// A crash of OpenVDB's own readers on a hostile file ends the child only.
// Run it with a memory limit: the importer's own memory check must refuse a
// frame the limit cannot hold.
#include <openvdb/openvdb.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "foundation/cache/ChildImport.h"
#include "foundation/cache/FrameImportData.h"
#include "platform/openvdbio/OpenVDBFrameReader.h"

// The importer relies on new throwing std::bad_alloc for a size no memory
// holds (OpenVDB reads sizes from the file); the sanitizer's new aborts
// instead. These throw, as the C++ runtime's do; a single allocation of more
// than 64 MB stands for what the memory cannot hold, so that every input
// stays small and fast.
namespace {
constexpr size_t kMaxAllocation = size_t(64) << 20;

void* Allocate(size_t n)
{
    if (n > kMaxAllocation)
        throw std::bad_alloc();
    if (void* p = std::malloc(n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return n <= kMaxAllocation ? std::malloc(n ? n : 1) : nullptr; }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return n <= kMaxAllocation ? std::malloc(n ? n : 1) : nullptr; }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {
// The library's entry without its report of every refusal. It runs in the
// child, where a crash is the result under test: the fuzzer's own crash
// handling, inherited from this process, must not take it for one of its
// own and write it out.
int32_t Import(const char* path, FrameImportData* data, int32_t)
{
    __sanitizer_set_death_callback(nullptr);
    for (int signal : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV})
        std::signal(signal, SIG_DFL);
    std::string why;
    try {
        return openvdbio::ReadFrame(path, *data, why) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;  // a reason, as the library's entry reports it
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = (openvdb::initialize(), true);
    (void)initialised;
    // The importer reads a path; the bytes live in a memory file.
    const int fd = memfd_create("vdb_import_fuzz", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != ssize_t(size)) {
        std::perror("vdb_import_fuzz");
        std::abort();
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    FrameImportData frame;
    ImportInChildProcess(Import, "vdb_import_fuzz", path.c_str(), frame);
    for (auto it = frame.channels.begin(); it != frame.channels.end(); ++it)
        delete[] it.Value();
    close(fd);
    return 0;
}
