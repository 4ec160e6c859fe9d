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
#include <exception>
#include <string>

#include "foundation/cache/FrameImportData.h"
#include "platform/openvdbio/OpenVDBFrameReader.h"

// OpenVDB's topology reader leaves the node it was filling unattached when a
// read inside it throws; that is OpenVDB's own, outside this library.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:openvdb::v10_0::tree::RootNode<*>::readTopology\n";
}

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
