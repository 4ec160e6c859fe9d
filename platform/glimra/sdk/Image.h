#pragma once

#include <string>
#include <vector>

#include "foundation/Color.h"

namespace GlimraUtils {

// A linear RGB image, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Color> pixels;

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), Color(0, 0, 0)) {}

    Color& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Color& At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Writes the image as an 8-bit sRGB PNG (no time stamp, fixed compression),
// so equal images give equal files. The file appears under path only once
// complete. False, with a log line, on failure.
bool SavePng(const Image& image, const std::string& path);

}  // namespace GlimraUtils
