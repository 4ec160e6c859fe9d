// A stand-in importer library for the loader tests. With
// STUB_IMPORTER_LACKS_IMPORT it exports only "Initialize". Otherwise both
// import entries hand over a 2 x 3 x 4 frame with an identity matrix and the
// offset (1, 2, 3), with channels 2, 4, 5 and 6 holding id * 1000 + cell and
// channel 40, which no frame has; for a path containing "fail" they keep
// channel 2 in the map and return 0; one containing "crash" aborts the
// process, as a hostile file may make an importer do, and one containing
// "chatty" prints on the standard output first.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/cache/FrameImportData.h"

extern "C" int32_t Initialize()
{
    return 1;
}

#ifndef STUB_IMPORTER_LACKS_IMPORT

namespace {

constexpr int kSize[3] = {2, 3, 4};
constexpr int kCells = kSize[0] * kSize[1] * kSize[2];
constexpr int32_t kChannels[] = {2, 4, 5, 6, 40};

float* Channel(int32_t id)
{
    auto* values = new float[kCells + 4]();
    for (int i = 0; i < kCells; ++i)
        values[i] = float(id * 1000 + i);
    return values;
}

int32_t Import(const char* path, FrameImportData* data)
{
    if (std::strstr(path, "crash") != nullptr) {
        data->channels.Insert(2, Channel(2));
        std::abort();
    }
    if (std::strstr(path, "chatty") != nullptr) {
        std::printf("stub importer: reading %s\n", path);
        std::fflush(stdout);
    }
    if (std::strstr(path, "fail") != nullptr) {
        data->channels.Insert(2, Channel(2));
        return 0;
    }
    data->nx = kSize[0];
    data->ny = kSize[1];
    data->nz = kSize[2];
    data->transform.MakeIdentity();
    data->transform.offset = GlimraUtils::Vector(1, 2, 3);
    for (int32_t id : kChannels)
        data->channels.Insert(id, Channel(id));
    return 1;
}

}  // namespace

extern "C" int32_t ImportFrameF3D(const char* path, FrameImportData* data, int32_t)
{
    return Import(path, data);
}

extern "C" int32_t ImportFrameVDB(const char* path, FrameImportData* data, int32_t)
{
    return Import(path, data);
}

#endif
