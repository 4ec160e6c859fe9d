#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/preview/VolumeVis.h"

// What the engine shows, written by SaveImage with alpha as the owner's
// save writes it and read back by libpng: RGBA bytes, top row first. Width
// and height 0 and no bytes when the file cannot be written or read.
struct SavedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

inline SavedImage SaveAndRead(VolumeVis& vis, const std::string& path)
{
    SavedImage saved;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!vis.SaveImage(path, true) || !png_image_begin_read_from_file(&image, path.c_str()))
        return saved;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return saved;
    saved.width = int(image.width);
    saved.height = int(image.height);
    saved.rgba = std::move(rgba);
    return saved;
}
