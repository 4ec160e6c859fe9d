#pragma once

// The files a render writes, read back by the tests: PNG images decoded by
// libpng itself, and any file whole.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace glimratest {

// 8-bit RGB pixels, rows from the top.
struct RgbImage {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* At(int x, int y) const { return &bytes[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    bool IsBlack(int x, int y) const { return At(x, y)[0] == 0 && At(x, y)[1] == 0 && At(x, y)[2] == 0; }
};

inline RgbImage ReadPng(const std::filesystem::path& path)
{
    RgbImage out;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGB;
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr) != 0;
    out.width = int(image.width);
    out.height = int(image.height);
    png_image_free(&image);
    return out;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace glimratest
