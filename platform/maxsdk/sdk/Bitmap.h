#pragma once

#include <string>
#include <vector>

#include "foundation/AColor.h"

// A rendered image: linear colours with alpha, rows from the top.
class Bitmap {
public:
    Bitmap(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * size_t(height)) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    GlimraUtils::AColor& At(int x, int y) { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    const GlimraUtils::AColor& At(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    // Writes 8-bit sRGB, each channel clamped to [0, 1]; false with nothing
    // left behind when the file cannot be written.
    bool SavePng(const std::string& path) const;

private:
    int width_, height_;
    std::vector<GlimraUtils::AColor> pixels_;
};

// The 8-bit sRGB code of a linear value, clamped to [0, 1].
unsigned char LinearToSrgbByte(float linear);
