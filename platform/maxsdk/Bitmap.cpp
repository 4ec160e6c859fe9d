/*
 * Converts linear float colours to 8-bit sRGB and writes an image of them as a PNG.
 */
#include "platform/maxsdk/sdk/Bitmap.h"

#include <cmath>
#include <cstdint>

#include "platform/win/gui/Gdi.h"

unsigned char LinearToSrgbByte(float linear)
{
    const float v = linear <= 0.0f ? 0.0f : (linear >= 1.0f ? 1.0f : linear);
    const float encoded = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return static_cast<unsigned char>(std::lround(encoded * 255.0f));
}

bool Bitmap::SavePng(const std::string& path) const
{
    std::vector<uint32_t> words(pixels_.size());
    for (size_t i = 0; i < pixels_.size(); ++i) {
        const GlimraUtils::AColor& c = pixels_[i];
        // Red goes in the lowest byte, then green, then blue. The top byte stays 0, so the image's
        // alpha does not reach the writer.
        words[i] = uint32_t(LinearToSrgbByte(c.r)) | uint32_t(LinearToSrgbByte(c.g)) << 8 |
                   uint32_t(LinearToSrgbByte(c.b)) << 16;
    }
    return GdiPixels::WritePng(GdiPixels::View{words.data(), width_, height_}, path);
}
