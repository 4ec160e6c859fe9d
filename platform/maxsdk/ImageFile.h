#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/maxsdk/sdk/Bitmap.h"

// The image files the host's bitmap texture reads: PNG and JPEG, told apart
// by their first bytes. Colours come back linear (the files' 8-bit codes
// are sRGB), with alpha 1 where the file has none. On failure: null, and
// error holds one line naming the file and the reason.
std::unique_ptr<Bitmap> ReadImageFile(const std::string& path, std::string& error);

// The decoders behind it, on a whole file in memory; on failure null and
// the reason alone in error.
std::unique_ptr<Bitmap> DecodePng(const unsigned char* bytes, size_t size, std::string& error);
std::unique_ptr<Bitmap> DecodeJpeg(const unsigned char* bytes, size_t size, std::string& error);

// Images past this many pixels are refused before anything is allocated.
constexpr long long kMaxImagePixels = 1LL << 26;

// The linear value of an 8-bit sRGB code.
float SrgbByteToLinear(unsigned char code);

// An image of width x height from 8-bit sRGB pixels of the given channel
// count (1 grey, 3 RGB, 4 RGBA), rows from the top.
std::unique_ptr<Bitmap> BitmapFromSrgb(const unsigned char* pixels, int width, int height, int channels);
