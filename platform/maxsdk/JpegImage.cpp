// The JPEG half of the image reader, on libjpeg. libjpeg reports a fatal
// error by jumping back to a setjmp; the functions that set one hold only
// plain data, so the jump skips no destructor. Its warnings (a file that
// ends early is one) count as faults: the image would be part grey.

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/maxsdk/ImageFile.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr standard;
    jmp_buf back;
    char text[JMSG_LENGTH_MAX];
};

void JumpBack(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->text);
    longjmp(manager->back, 1);
}

// Keeps the first warning's text instead of printing it.
void KeepMessage(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    if (manager->text[0] == '\0')
        info->err->format_message(info, manager->text);
}

// The header, as RGB output; false on a fatal error.
bool ReadHeader(jpeg_decompress_struct& info, const unsigned char* bytes, size_t size)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info.err);
    if (setjmp(manager->back))
        return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    return true;
}

// Every scanline into pixels (width x height x 3); false on a fatal error.
bool ReadScanlines(jpeg_decompress_struct& info, unsigned char* pixels)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info.err);
    if (setjmp(manager->back))
        return false;
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * 3;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + size_t(info.output_scanline) * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

std::unique_ptr<Bitmap> DecodeJpeg(const unsigned char* bytes, size_t size, std::string& error)
{
    struct Decompressor {
        jpeg_decompress_struct info{};
        ErrorManager manager{};
        ~Decompressor() { jpeg_destroy_decompress(&info); }
    } d;
    d.info.err = jpeg_std_error(&d.manager.standard);
    d.manager.standard.error_exit = JumpBack;
    d.manager.standard.output_message = KeepMessage;
    if (!ReadHeader(d.info, bytes, size)) {
        error = std::string("damaged JPEG image (") + d.manager.text + ")";
        return nullptr;
    }
    const long long width = d.info.image_width, height = d.info.image_height;
    if (width * height > kMaxImagePixels) {
        error = "a JPEG image of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than a bitmap texture takes";
        return nullptr;
    }
    std::vector<unsigned char> pixels(size_t(width * height) * 3);
    if (!ReadScanlines(d.info, pixels.data()) || d.manager.standard.num_warnings > 0) {
        error = std::string("truncated or damaged JPEG image (") + d.manager.text + ")";
        return nullptr;
    }
    return BitmapFromSrgb(pixels.data(), int(d.info.output_width), int(d.info.output_height), 3);
}
