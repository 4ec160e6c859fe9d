// The PNG half of the image reader, on libpng's simplified interface, which
// reports every fault as a message and never jumps out of our code.

#include <png.h>

#include <string>
#include <vector>

#include "platform/maxsdk/ImageFile.h"

std::unique_ptr<Bitmap> DecodePng(const unsigned char* bytes, size_t size, std::string& error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes, size) == 0) {
        error = std::string("damaged PNG image (") + image.message + ")";
        return nullptr;
    }
    if ((long long)image.width * image.height > kMaxImagePixels) {
        error = "a PNG image of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels is larger than a bitmap texture takes";
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        error = std::string("truncated or damaged PNG image (") + image.message + ")";
        return nullptr;
    }
    return BitmapFromSrgb(pixels.data(), int(image.width), int(image.height), 4);
}
