#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/glimra/RendererMessage.h"
#include "platform/glimra/sdk/Image.h"

namespace GlimraUtils {

namespace {

uint8_t ToSrgbByte(float linear)
{
    const float v = linear <= 0.0f ? 0.0f : (linear >= 1.0f ? 1.0f : linear);
    const float encoded = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(encoded * 255.0f));
}

std::vector<uint8_t> Rgb8Rows(const Image& image)
{
    std::vector<uint8_t> bytes(size_t(image.width) * size_t(image.height) * 3);
    size_t i = 0;
    for (const Color& c : image.pixels) {
        bytes[i++] = ToSrgbByte(c.r);
        bytes[i++] = ToSrgbByte(c.g);
        bytes[i++] = ToSrgbByte(c.b);
    }
    return bytes;
}

// libpng's errors end in a jump back to WriteRows, keeping the system's
// reason of a failed write and printing nothing.
[[noreturn]] void JumpOnError(png_structp png, png_const_charp)
{
    int* savedErrno = static_cast<int*>(png_get_error_ptr(png));
    if (*savedErrno == 0)
        *savedErrno = errno;
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; nothing here owns resources that the
// jump would skip except the two handles, freed by the caller. False with
// the system's reason (0 when it gave none) in writeErrno.
bool WriteRows(FILE* file, const Image& image, const std::vector<uint8_t>& bytes, int& writeErrno)
{
    errno = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writeErrno, JumpOnError, IgnoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(size_t(image.height));
    volatile bool ok = false;  // set after setjmp, read after a jump
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        for (int y = 0; y < image.height; ++y)
            rows[size_t(y)] = const_cast<png_bytep>(&bytes[size_t(y) * size_t(image.width) * 3]);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folder's entry of a renamed file reaches the disk only with the
// folder itself.
bool SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    close(fd);
    return synced;
}

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

}  // namespace

bool SavePng(const Image& image, const std::string& path, std::string* reason)
{
    std::string ignored;
    std::string& why = reason ? *reason : ignored;
    if (image.width <= 0 || image.height <= 0) {
        why = "empty image";
        RendererMessage("[Glimra] Cannot write an empty image to %s\n", path.c_str());
        return false;
    }
    // Written under a short name of its own in the final folder, opened
    // exclusively, then synced and renamed: a stopped or failed write never
    // leaves a partial image under the final name, two writers never share
    // a file, and a long final name still has a temporary one.
    const std::string folder = FolderOf(path);
    std::string partial = folder + "/" + kPartialImagePrefix + "XXXXXX" + kPartialImageSuffix;
    const int fd = mkstemps(partial.data(), int(std::strlen(kPartialImageSuffix)));
    if (fd < 0) {
        why = std::strerror(errno);
        RendererMessage("[Glimra] Cannot open a file in %s for writing: %s\n", folder.c_str(), why.c_str());
        return false;
    }
    fchmod(fd, 0644);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        why = std::strerror(errno);
        close(fd);
        unlink(partial.c_str());
        return false;
    }
    int error = 0;
    bool ok = WriteRows(file, image, Rgb8Rows(image), error);
    if (ok && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
        error = errno;
        ok = false;
    }
    if (std::fclose(file) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && std::rename(partial.c_str(), path.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        why = Reason(error);
        RendererMessage("[Glimra] Could not write %s: %s\n", path.c_str(), why.c_str());
        unlink(partial.c_str());
        return false;
    }
    if (!SyncFolder(folder)) {
        why = std::strerror(errno);
        RendererMessage("[Glimra] Could not sync the folder of %s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    return true;
}

}  // namespace GlimraUtils
