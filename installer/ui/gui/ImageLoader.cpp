/*
 * Turns a block of bytes into a wxImage by choosing a decoder from its first bytes, letting that
 * decoder fill a wxImageBuffer, and converting the buffer at the end. Error codes stop here: a
 * failed decode empties the buffer, so the caller learns of it through an invalid image.
 */
#include "installer/ui/gui/ImageLoader.h"


#include <wx/image.h>

#include "installer/ui/gui/wxImageBuffer.h"

namespace ImageLoader {

namespace {

constexpr uint32_t kRawLimit = 6400;  // raw sides must stay below this
constexpr int kRawHeaderBytes = 8;

uint32_t ReadLe32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The raw block is taken only when every pixel it declares is in the data.
void LoadRaw(const unsigned char* data, int64_t size, wxImageBuffer& buffer)
{
    if (size < kRawHeaderBytes)
        return;
    const uint32_t width = ReadLe32(data);
    const uint32_t height = ReadLe32(data + 4);
    if (width >= kRawLimit || height >= kRawLimit)
        return;
    // The 2 counts the header's two words: a 3 by 2 block needs (6 + 2) * 4 = 32 bytes. The
    // product is taken in 64 bits, so large sides cannot wrap it.
    if ((int64_t(width) * height + 2) * 4 > size)
        return;
    buffer.SetSize(int(width), int(height));
    if (!buffer.Allocate()) {
        buffer.SetSize(0, 0);
        return;
    }
    const unsigned char* pixel = data + kRawHeaderBytes;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x, pixel += 4)
            buffer.SetPixel(int(x), int(y), ReadLe32(pixel));
}

}  // namespace

Format DetectFormat(const unsigned char* data, int64_t size)
{
    if (!data || size <= 0)
        return kNoData;
    if (size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return kPng;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8)
        return kJpeg;
    // Raw blocks carry no signature, so LoadRaw's size checks settle whether the bytes are a
    // picture.
    return kRaw;
}

void LoadImage(wxImage& image, const unsigned char* data, int64_t size)
{
    if (!data || size <= 0)
        return;
    wxImageBuffer buffer;
    const Format format = DetectFormat(data, size);
    if (format == kPng || format == kJpeg) {
        const ErrorResult result =
            format == kPng ? LoadPNGArray(data, size, buffer) : LoadJPGArray(data, size, buffer);
        // A decoder can fail with some rows already written; they are dropped rather than shown.
        if (result.GetCode() != 0) {
            buffer.Free();
            buffer.SetSize(0, 0);
        }
    } else {
        LoadRaw(data, size, buffer);
    }
    buffer.ToImage(image);
}

}  // namespace ImageLoader
