/*
 * Reads a PNG or JPEG file into a bitmap of linear colours. ReadImageFile loads the whole file,
 * picks the decoder by the first bytes and turns a failure into one line of text. The sRGB helpers
 * are shared with the decoders' side: BitmapFromSrgb turns rows of 8-bit pixels into a bitmap
 * through a lookup table.
 */
#include "platform/maxsdk/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Compressed images are far smaller than the pixels they hold; a larger
// file is no image this texture could take.
constexpr off_t kMaxFileBytes = off_t(8) * kMaxImagePixels;

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const unsigned char kJpegSignature[3] = {0xFF, 0xD8, 0xFF};

bool StartsWith(const std::vector<unsigned char>& bytes, const unsigned char* signature, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// The whole file; false with the reason. Anything but a regular file is
// refused before a byte is read, so a FIFO never blocks.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& reason)
{
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before its type could
    // be checked.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat status {};
    bool ok = fstat(fd, &status) == 0;
    if (!ok)
        reason = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        reason = "not a regular file";
    else if (status.st_size > kMaxFileBytes)
        reason = "larger than any image a bitmap texture takes";
    // An empty reason is the sign of success here, so the caller must pass the string in empty.
    ok = reason.empty();
    if (ok) {
        // The size is taken once; bytes added to the file later are not read.
        bytes.resize(size_t(status.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            // A read may return fewer bytes than asked for, so the loop continues from done. An
            // interrupted call is simply repeated.
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the end came before the expected size, which is reported rather than
            // returning a buffer with an unfilled tail.
            if (n <= 0) {
                reason = n < 0 ? std::strerror(errno) : "the file shrank while it was read";
                ok = false;
            } else {
                done += size_t(n);
            }
        }
    }
    close(fd);
    return ok;
}

std::unique_ptr<Bitmap> Decode(const std::vector<unsigned char>& bytes, std::string& reason)
{
    if (StartsWith(bytes, kPngSignature, sizeof kPngSignature))
        return DecodePng(bytes.data(), bytes.size(), reason);
    if (StartsWith(bytes, kJpegSignature, sizeof kJpegSignature))
        return DecodeJpeg(bytes.data(), bytes.size(), reason);
    reason = "not a PNG or JPEG image";
    return nullptr;
}

}  // namespace

float SrgbByteToLinear(unsigned char code)
{
    // Built on the first call and then only read, which spares a pow for each channel of each
    // pixel.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            const float v = float(i) / 255.0f;
            // The sRGB curve is a straight line near black and a power above it. Code 128 gives v
            // = 0.502 and a linear value of about 0.216.
            values[size_t(i)] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        }
        return values;
    }();
    return table[code];
}

std::unique_ptr<Bitmap> BitmapFromSrgb(const unsigned char* pixels, int width, int height, int channels)
{
    auto bitmap = std::make_unique<Bitmap>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow one another without padding: with width 4 and 3 channels, pixel (1, 2)
            // starts at (2 * 4 + 1) * 3 = 27.
            const unsigned char* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
            const float r = SrgbByteToLinear(p[0]);
            // With fewer than three channels the first is grey and is copied to all colours.
            const float g = channels >= 3 ? SrgbByteToLinear(p[1]) : r;
            const float b = channels >= 3 ? SrgbByteToLinear(p[2]) : r;
            // Alpha is a plain fraction, so it does not go through the sRGB curve.
            const float a = channels == 4 ? float(p[3]) / 255.0f : 1.0f;
            bitmap->At(x, y) = GlimraUtils::AColor(r, g, b, a);
        }
    return bitmap;
}

std::unique_ptr<Bitmap> ReadImageFile(const std::string& path, std::string& error)
{
    std::vector<unsigned char> bytes;
    std::string reason;
    std::unique_ptr<Bitmap> image;
    try {
        if (ReadWholeFile(path, bytes, reason))
            image = Decode(bytes, reason);
    } catch (const std::bad_alloc&) {
        // Both the file buffer and the decoder may run out of memory; either way the caller gets
        // null and a reason, not an exception.
        image.reset();
        reason = "not enough memory for the image";
    }
    // On success error is left as the caller passed it.
    if (!image)
        error = path + ": " + reason;
    return image;
}
