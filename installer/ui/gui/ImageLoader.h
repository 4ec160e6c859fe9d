#pragma once

#include <cstdint>

#include "installer/engine/util/ErrorResult.h"

class wxImage;
class wxImageBuffer;

// Decodes the pictures a payload carries: PNG, JPEG, or the raw block of
// little-endian width, height and A R G B words (bytes B, G, R, A).
namespace ImageLoader {

enum Format { kRaw = 0, kPng = 1, kJpeg = 2, kNoData = 3 };

// The most pixels a PNG or JPEG may declare: the raw block's largest square.
// A header claiming more is refused before any plane is made, so a few bytes
// cannot ask for gigabytes.
constexpr int64_t kMaxPixels = int64_t(6400) * 6400;

// Looks at no more than `size` bytes.
Format DetectFormat(const unsigned char* data, int64_t size);

// Never fails: bytes that do not decode leave an empty (invalid) image.
void LoadImage(wxImage& image, const unsigned char* data, int64_t size);

// Both size the buffer, allocate it and fill it. Codes: 3 broken file,
// 4 no data, no memory or more than kMaxPixels, 5 unsupported layout, 6 library failure.
ErrorResult LoadPNGArray(const unsigned char* data, int64_t size, wxImageBuffer& buffer);
ErrorResult LoadJPGArray(const unsigned char* data, int64_t size, wxImageBuffer& buffer);

}  // namespace ImageLoader
