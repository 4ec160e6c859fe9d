/*
 * Checks that an executable is whole: it hashes everything before the fixed-size trailer and
 * compares the result with the digest stored there. One forward pass serves both steps, since
 * DigestPrefix leaves the file positioned at the trailer, which is read next.
 */
#include "installer/engine/ExecutableChecksum.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

#include "foundation/FopenUtf8.h"
#include "installer/engine/Md5.h"
#include "installer/engine/PayloadFormat.h"

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

int64_t SizeOf(FILE* file)
{
    struct stat st;
    return fstat(fileno(file), &st) == 0 ? st.st_size : -1;
}

bool DigestPrefix(FILE* file, int64_t length, unsigned char digest[16])
{
    Md5 md5;
    unsigned char block[4096];
    for (int64_t left = length; left > 0;) {
        // The last block is cut to what is left: a length of 5000 is read as 4096 and then 904
        // bytes, so no trailer byte enters the digest.
        const size_t want = left < int64_t(sizeof block) ? size_t(left) : sizeof block;
        if (std::fread(block, 1, want, file) != want)
            return false;
        md5.Update(block, want);
        left -= int64_t(want);
    }
    md5.Final(digest);
    return true;
}

}  // namespace

int CheckExecutableChecksum(const char* path)
{
    const File file(FopenUtf8(path, "rb"), std::fclose);
    if (!file)
        return 0;
    const int64_t size = SizeOf(file.get());
    if (size < payload::kTrailerSize)
        return 0;
    unsigned char digest[16];
    if (!DigestPrefix(file.get(), size - payload::kTrailerSize, digest))
        return 0;
    unsigned char trailer[payload::kTrailerSize];
    if (std::fread(trailer, 1, sizeof trailer, file.get()) != sizeof trailer)
        return 0;
    // The digest follows the text directly, as 16 raw bytes rather than hex digits.
    return std::memcmp(trailer, payload::kTrailerText, sizeof payload::kTrailerText) == 0 &&
                   std::memcmp(trailer + sizeof payload::kTrailerText, digest, sizeof digest) == 0
               ? 1
               : 0;
}
