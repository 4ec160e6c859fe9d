// Any bytes as a .vdb file through the importer: a frame or a reason, never
// a crash, and every array a read handed over is freed here as the plug-in
// frees it. Run it with a memory limit: the importer's own memory check must
// refuse a frame the limit cannot hold.
#include <openvdb/openvdb.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "foundation/cache/FrameImportData.h"
#include "platform/openvdbio/OpenVDBFrameReader.h"

// OpenVDB's readers leave the node they were filling unattached when a read
// inside them throws (the topology reader, seen by name where the stack
// can be walked, and by the library alone where it cannot); that memory is
// OpenVDB's own and out of this library's reach.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:openvdb::v10_0::tree::RootNode<*>::readTopology\nleak:libopenvdb.so\n";
}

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
    std::string why;
    try {
        openvdbio::ReadFrame(path.c_str(), frame, why);
    } catch (const std::exception&) {
        // a reason, as the library's entry reports it
    }
    for (auto it = frame.channels.begin(); it != frame.channels.end(); ++it)
        delete[] it.Value();
    close(fd);
    return 0;
}
