/*
 * Sizes an open file so reads can be bounded, and writes collected fields out in one call.
 */
#include "ui/curves/CurveFile.h"

#include "foundation/FopenUtf8.h"

CurveFileReader::CurveFileReader(FILE* file) : file(file)
{
    long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) {
        good = false;
        return;
    }
    long end = std::ftell(file);
    good = end >= start && std::fseek(file, start, SEEK_SET) == 0;
    size = good ? int64_t(end) : 0;
    position = good ? int64_t(start) : 0;
}

bool CurveFileWriter::WriteTo(const char* path) const
{
    FILE* file = FopenUtf8(path, "wb");
    if (!file)
        return false;
    bool written = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
    // Closing comes first so it happens even after a failed write, and a failing close counts too.
    return std::fclose(file) == 0 && written;
}
