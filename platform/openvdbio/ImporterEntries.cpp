// The two entries of the OpenVDB importer library. Nothing is thrown out of
// them: every failure, OpenVDB's exceptions included, is a 0 result and one
// line on the standard error.

#include <openvdb/openvdb.h>

#include <cstdio>
#include <exception>
#include <string>

#include "foundation/cache/FrameImportData.h"
#include "platform/openvdbio/OpenVDBFrameReader.h"

#define KINDRALIS_IMPORTER_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

void Report(const char* path, const char* why)
{
    std::fprintf(stderr, "openvdbio_kvq: %s: %s\n", path, why);
}

}  // namespace

// Registers OpenVDB's grid types; nonzero when that worked.
KINDRALIS_IMPORTER_ENTRY int32_t Initialize()
{
    try {
        openvdb::initialize();
        return 1;
    } catch (...) {
        Report("Initialize", "OpenVDB could not be initialised");
        return 0;
    }
}

KINDRALIS_IMPORTER_ENTRY int32_t ImportFrameVDB(const char* path, FrameImportData* data, int32_t)
{
    if (path == nullptr || data == nullptr)
        return 0;
    try {
        openvdb::initialize();  // once per process; a host that skipped Initialize still reads
        std::string why;
        if (openvdbio::ReadFrame(path, *data, why))
            return 1;
        Report(path, why.c_str());
    } catch (const std::exception& error) {
        Report(path, error.what());
    } catch (...) {
        Report(path, "unreadable");
    }
    return 0;
}
