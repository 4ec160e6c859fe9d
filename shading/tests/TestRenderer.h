#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "shading/Shade.h"
#include "shading/tests/TestIlluminator.h"

namespace shadingtest {

// An orthographic camera looking along +z in world space: pixel (i, j) is
// the segment from (x, y, zNear) to (x, y, zFar) with x, y the pixel centre
// in the window [x0, x1] x [y0, y1]. Each pixel is one Shade call over the
// volumes on a black background, so an image shows exactly what the shader
// returns.
struct OrthoCamera {
    int width = 64;
    int height = 48;
    float x0 = 0.0f, x1 = 1.0f, y0 = 0.0f, y1 = 1.0f;
    float zNear = -1.0f, zFar = 1.0f;
};

// 8-bit RGBA, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

inline uint8_t ToByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Renders rows [first, last) with an illuminator of the calling thread.
inline void RenderRows(const OrthoCamera& cam, VolumeShader* const* shaders, int count, const GlimraUtils::Color& light,
                       int first, int last, Image& image)
{
    TestIlluminator illum(light);
    for (int j = first; j < last; ++j)
        for (int i = 0; i < cam.width; ++i) {
            const float x = cam.x0 + (cam.x1 - cam.x0) * (float(i) + 0.5f) / float(cam.width);
            const float y = cam.y1 - (cam.y1 - cam.y0) * (float(j) + 0.5f) / float(cam.height);
            GlimraUtils::Color colour(0.0f, 0.0f, 0.0f), alpha;
            illum.imagePos[0] = float(i);
            illum.imagePos[1] = float(j);
            Shade(GlimraUtils::Vector(x, y, cam.zNear), GlimraUtils::Vector(x, y, cam.zFar), &colour, alpha, &illum,
                  0.0f, shaders, count);
            uint8_t* px = &image.rgba[(size_t(j) * cam.width + i) * 4];
            px[0] = ToByte(colour.r);
            px[1] = ToByte(colour.g);
            px[2] = ToByte(colour.b);
            px[3] = ToByte(alpha.Average());
        }
}

// Interleaved bands of rows over `threads` threads; the result does not
// depend on the thread count.
inline Image RenderFrame(const OrthoCamera& cam, VolumeShader* const* shaders, int count,
                         const GlimraUtils::Color& light, int threads)
{
    Image image;
    image.width = cam.width;
    image.height = cam.height;
    image.rgba.assign(size_t(cam.width) * cam.height * 4, 0);
    std::vector<std::thread> workers;
    const int band = (cam.height + threads - 1) / threads;
    for (int t = 0; t < threads; ++t) {
        const int first = t * band, last = std::min(cam.height, first + band);
        if (first < last)
            workers.emplace_back([&, first, last] { RenderRows(cam, shaders, count, light, first, last, image); });
    }
    for (std::thread& w : workers)
        w.join();
    return image;
}

namespace detail {

inline void AppendPng(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline void FlushPng(png_structp) {}

// libpng reports errors by longjmp: nothing with a destructor lives here.
inline bool WritePng(const Image& image, std::vector<uint8_t>* out, png_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendPng, FlushPng);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace detail

// The image as PNG file bytes; empty when libpng failed.
inline std::vector<uint8_t> EncodePng(const Image& image)
{
    std::vector<uint8_t> bytes;
    std::vector<png_bytep> rows(size_t(image.height));
    for (int j = 0; j < image.height; ++j)
        rows[size_t(j)] = const_cast<png_bytep>(&image.rgba[size_t(j) * image.width * 4]);
    if (!detail::WritePng(image, &bytes, rows.data()))
        bytes.clear();
    return bytes;
}

inline bool WriteFile(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace shadingtest
