// The PNG half of ImageLoader, on libpng 1.6.

#include <csetjmp>
#include <cstring>

#include <png.h>

#include "installer/engine/util/PBufStream.h"
#include "installer/ui/gui/ImageLoader.h"
#include "installer/ui/gui/wxImageBuffer.h"

namespace ImageLoader {

namespace {

constexpr int kSignatureBytes = 8;
constexpr const char* kWhere = "ImageLoader::LoadPNGArray";

// A short read means the file was cut: the library must not go on with
// bytes it never got.
void ReadFromStream(png_structp png, png_bytep out, png_size_t length)
{
    auto* stream = static_cast<PBufStream*>(png_get_io_ptr(png));
    int got = 0;
    if (stream->Read(out, static_cast<int>(length), &got) != 0 || got != static_cast<int>(length))
        png_error(png, "PNG data ends early");
}

// Library errors come back to the decoder through its jump buffer instead
// of ending the process.
void ReturnToDecoder(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

float Sample16(png_const_bytep p)
{
    return float((p[0] << 8) | p[1]) / 65535.0f;
}

// Copies the decoded rows; false for a channel count it cannot show.
bool CopyRows(png_bytepp rows, int width, int height, int channels, int depth, wxImageBuffer& buffer)
{
    if (channels != 1 && channels != 3 && channels != 4)
        return false;
    const int step = depth * channels / 8;
    for (int y = 0; y < height; ++y) {
        png_const_bytep p = rows[y];
        for (int x = 0; x < width; ++x, p += step) {
            if (depth == 16) {
                float c[4] = {0, 0, 0, 1.0f};
                for (int k = 0; k < channels; ++k)
                    c[k] = Sample16(p + 2 * k);
                if (channels == 1)
                    c[1] = c[2] = c[0];
                buffer.SetPixelF(x, y, c);
                continue;
            }
            const uint32_t r = p[0];
            const uint32_t g = channels == 1 ? p[0] : p[1];
            const uint32_t b = channels == 1 ? p[0] : p[2];
            const uint32_t a = channels == 4 ? p[3] : 255;
            buffer.SetPixel(x, y, a << 24 | r << 16 | g << 8 | b);
        }
    }
    return true;
}

uint32_t ReadBe32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Width times height of the IHDR chunk, which must follow the signature;
// 0 when it does not, and the library then refuses the file. Reading the
// whole image allocates every row first, so the size is judged here.
uint64_t DeclaredPixels(const unsigned char* data, int64_t size)
{
    constexpr int kIhdrEnd = kSignatureBytes + 16;
    if (size < kIhdrEnd || std::memcmp(data + kSignatureBytes + 4, "IHDR", 4) != 0)
        return 0;
    return uint64_t(ReadBe32(data + kSignatureBytes + 8)) * ReadBe32(data + kSignatureBytes + 12);
}

// Reads the whole image and copies it; 0 or an error code. Nothing here
// lives across the jump but what the caller owns.
int Decode(png_structp png, png_infop info, wxImageBuffer& buffer)
{
    if (setjmp(png_jmpbuf(png)))
        return 3;
    png_read_png(png, info, PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND, nullptr);
    const int type = png_get_color_type(png, info);
    if (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA)
        return 5;
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    buffer.SetSize(width, height);
    if (!buffer.Allocate())
        return 4;
    const bool copied = CopyRows(png_get_rows(png, info), width, height, png_get_channels(png, info),
                                 png_get_bit_depth(png, info), buffer);
    return copied ? 0 : 5;
}

}  // namespace

ErrorResult LoadPNGArray(const unsigned char* data, int64_t size, wxImageBuffer& buffer)
{
    ErrorResult result;
    if (!data || size <= 0) {
        ErrorResult::Create(result, kWhere, 4, "Can't read NULL PNG data");
        return result;
    }
    if (size < kSignatureBytes || png_sig_cmp(data, 0, kSignatureBytes) != 0) {
        ErrorResult::FromCode(result, 3);
        return result;
    }
    if (DeclaredPixels(data, size) > uint64_t(kMaxPixels)) {
        ErrorResult::FromCode(result, 4);
        return result;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ReturnToDecoder, IgnoreWarning);
    if (!png) {
        ErrorResult::FromCode(result, 6);
        return result;
    }
    PBufStream stream;
    stream.SetBuffer(const_cast<unsigned char*>(data) + kSignatureBytes, size - kSignatureBytes);
    stream.Open();
    png_set_read_fn(png, &stream, ReadFromStream);
    png_set_sig_bytes(png, kSignatureBytes);
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
    if (!info || !endInfo) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        ErrorResult::FromCode(result, 6);
        return result;
    }
    ErrorResult::FromCode(result, Decode(png, info, buffer));
    png_destroy_read_struct(&png, &info, &endInfo);
    return result;
}

}  // namespace ImageLoader
