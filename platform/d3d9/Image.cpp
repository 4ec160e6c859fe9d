/*
 * Allocates the memory of an image and writes colours into it in the image's own format. Allocate
 * fixes the format, size and pitches, and Store relies on them to find and encode a texel, so it
 * must come first. Store does not check x and y against the size.
 */
#include "platform/d3d9/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace d3d9sw {

int BytesPerTexel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return 4;
    case D3DFMT_A16B16G16R16: return 8;
    case D3DFMT_A32B32G32R32F: return 16;
    // A size of 0 marks an unsupported format, which Allocate refuses.
    default: return 0;
    }
}

bool Image::Allocate(D3DFORMAT newFormat, int newWidth, int newHeight, int newDepth)
{
    const int texel = BytesPerTexel(newFormat);
    if (texel == 0 || newWidth <= 0 || newHeight <= 0 || newDepth <= 0)
        return false;
    const uint64_t total = uint64_t(texel) * uint64_t(newWidth) * uint64_t(newHeight) * uint64_t(newDepth);
    // The slice limit lets both pitches fit an int: 16384 x 16384 texels of 4 bytes pass, but at 8
    // bytes they reach 2^31, one too many.
    if (total > (uint64_t(1) << 34) || uint64_t(texel) * uint64_t(newWidth) * uint64_t(newHeight) > INT32_MAX)
        return false;
    try {
        bytes.assign(size_t(total), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Set only once the memory is there, so a refused call leaves the format, size and pitches
    // unchanged.
    format = newFormat;
    width = newWidth;
    height = newHeight;
    depth = newDepth;
    rowPitch = texel * width;
    slicePitch = rowPitch * height;
    return true;
}

namespace {

template <typename T>
T Quantise(float v, float steps)
{
    const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN becomes 0
    // Halves round away from zero: 0.5 * 255 = 127.5 is stored as 128.
    return T(std::lround(clamped * steps));
}

}  // namespace

void Image::Store(int x, int y, const Float4& colour)
{
    uint8_t* at = bytes.data() + size_t(y) * size_t(rowPitch) + size_t(x) * size_t(BytesPerTexel(format));
    switch (format) {
    case D3DFMT_A8R8G8B8: {
        const uint8_t c[4] = {Quantise<uint8_t>(colour[2], 255.0f), Quantise<uint8_t>(colour[1], 255.0f),
                              Quantise<uint8_t>(colour[0], 255.0f), Quantise<uint8_t>(colour[3], 255.0f)};
        std::memcpy(at, c, sizeof c);
        break;
    }
    case D3DFMT_A16B16G16R16: {
        uint16_t c[4];
        for (size_t k = 0; k < 4; ++k)
            c[k] = Quantise<uint16_t>(colour[k], 65535.0f);
        std::memcpy(at, c, sizeof c);
        break;
    }
    case D3DFMT_A32B32G32R32F: std::memcpy(at, colour.data(), sizeof colour); break;
    default: break;
    }
}

}  // namespace d3d9sw
