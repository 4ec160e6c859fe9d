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

// The temporary files of SavePng: kPartialImagePrefix, six random
// characters, kPartialImageSuffix, beside the final name.
constexpr const char* kPartialImagePrefix = ".glimra.";
constexpr const char* kPartialImageSuffix = ".part";

// Writes the image as an 8-bit sRGB PNG (no time stamp, fixed compression),
// so equal images give equal files. The file appears under path only once
// complete and synced to the disk. False, with a log line and the system's
// reason in *reason when given, on failure.
bool SavePng(const Image& image, const std::string& path, std::string* reason = nullptr);

}  // namespace GlimraUtils
