#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/glimra/RendererMessage.h"
#include "platform/glimra/sdk/Image.h"

namespace GlimraUtils {

namespace {

uint8_t ToSrgbByte(float linear)
{
    const float v = linear <= 0.0f ? 0.0f : (linear >= 1.0f ? 1.0f : linear);
    const float encoded = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(encoded * 255.0f));
}

std::vector<uint8_t> Rgb8Rows(const Image& image)
{
    std::vector<uint8_t> bytes(size_t(image.width) * size_t(image.height) * 3);
    size_t i = 0;
    for (const Color& c : image.pixels) {
        bytes[i++] = ToSrgbByte(c.r);
        bytes[i++] = ToSrgbByte(c.g);
        bytes[i++] = ToSrgbByte(c.b);
    }
    return bytes;
}

// libpng reports errors by longjmp; nothing here owns resources that the
// jump would skip except the two handles, freed by the caller.
bool WriteRows(FILE* file, const Image& image, const std::vector<uint8_t>& bytes)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(size_t(image.height));
    volatile bool ok = false;  // set after setjmp, read after a jump
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        for (int y = 0; y < image.height; ++y)
            rows[size_t(y)] = const_cast<png_bytep>(&bytes[size_t(y) * size_t(image.width) * 3]);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}

}  // namespace

bool SavePng(const Image& image, const std::string& path)
{
    if (image.width <= 0 || image.height <= 0) {
        RendererMessage("[Glimra] Cannot write an empty image to %s\n", path.c_str());
        return false;
    }
    // Written beside the final name and renamed once complete, so a stopped
    // or failed write never leaves a partial image under that name.
    const std::string partial = path + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        RendererMessage("[Glimra] Cannot open %s for writing\n", partial.c_str());
        return false;
    }
    const bool written = WriteRows(file, image, Rgb8Rows(image));
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(partial.c_str(), path.c_str()) != 0) {
        RendererMessage("[Glimra] Could not write %s\n", path.c_str());
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace GlimraUtils
