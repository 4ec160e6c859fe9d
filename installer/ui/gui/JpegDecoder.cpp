// The JPEG half of ImageLoader, on libjpeg (interface 62).

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "installer/ui/gui/ImageLoader.h"
#include "installer/ui/gui/wxImageBuffer.h"

namespace ImageLoader {

namespace {

constexpr const char* kWhere = "ImageLoader::LoadJPGArray";

// The library's structure must stay the first member: JumpBack gets a pointer to it and casts that
// to the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr standard;
    jmp_buf back;
};

// The library requires that this handler does not return. The jump lands in LoadJPGArray, which
// releases the decoder and reports code 3.
void JumpBack(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

// Replaces the library's default, which prints messages to stderr.
void KeepQuiet(j_common_ptr) {}

// The whole block is the input: asking for more means the data has ended.
void NoInit(j_decompress_ptr) {}
boolean NoMoreData(j_decompress_ptr info)
{
    // This leaves through JumpBack, so the return below only satisfies the signature.
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}
void SkipWithinBlock(j_decompress_ptr info, long count)
{
    jpeg_source_mgr* source = info->src;
    if (count <= 0)
        return;
    // A skip past the end, say 500 bytes with 200 left, empties the block. The next read then asks
    // for more data and fails in NoMoreData.
    if (static_cast<size_t>(count) > source->bytes_in_buffer)
        count = static_cast<long>(source->bytes_in_buffer);
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}
void NoTerm(j_decompress_ptr) {}

// Grey is copied to all three colours, and a fourth component is taken as alpha whatever its
// meaning. Decode has already turned away two-component pictures, which would be misread here.
void CopyScanline(const JSAMPLE* row, int y, int width, int components, wxImageBuffer& buffer)
{
    for (int x = 0; x < width; ++x, row += components) {
        const uint32_t r = row[0];
        const uint32_t g = components == 1 ? row[0] : row[1];
        const uint32_t b = components == 1 ? row[0] : row[2];
        const uint32_t a = components == 4 ? row[3] : 255;
        buffer.SetPixel(x, y, a << 24 | r << 16 | g << 8 | b);
    }
}

// 0, or the code of an image the decoder cannot take; library errors jump
// back to the caller's handler.
int Decode(jpeg_decompress_struct& info, wxImageBuffer& buffer)
{
    jpeg_read_header(&info, TRUE);
    // The header alone gives the size, so an oversized picture is refused before anything is
    // allocated for its pixels.
    if (int64_t(info.image_width) * info.image_height > kMaxPixels)
        return 4;
    // Checked before the decoder sizes its buffers; the default colour
    // conversions keep the count.
    if (info.num_components != 1 && info.num_components != 3 && info.num_components != 4)
        return 3;
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    const int width = static_cast<int>(info.output_width);
    // The row belongs to the decoder's image pool, so it is released with the decoder even when an
    // error jumps out of the loop.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * components, 1);
    buffer.SetSize(width, static_cast<int>(info.output_height));
    if (!buffer.Allocate())
        return 4;
    while (info.output_scanline < info.output_height) {
        // Taken before the read, which advances output_scanline.
        const int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, row, 1);
        CopyScanline(row[0], y, width, components, buffer);
    }
    jpeg_finish_decompress(&info);
    return 0;
}

}  // namespace

ErrorResult LoadJPGArray(const unsigned char* data, int64_t size, wxImageBuffer& buffer)
{
    ErrorResult result;
    if (!data || size <= 0) {
        ErrorResult::Create(result, kWhere, 4, "Can't read NULL JPEG data");
        return result;
    }
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = JumpBack;
    errors.standard.output_message = KeepQuiet;
    // Must be set before the first library call that can raise an error, creation included. The
    // buffer may be partly filled when control comes back here.
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        ErrorResult::FromCode(result, 3);
        return result;
    }
    // The macro passes the structure's own size, which the library checks.
    jpeg_create_decompress(&info);
    jpeg_source_mgr source{};
    source.next_input_byte = data;
    source.bytes_in_buffer = static_cast<size_t>(size);
    source.init_source = NoInit;
    source.fill_input_buffer = NoMoreData;
    source.skip_input_data = SkipWithinBlock;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = NoTerm;
    info.src = &source;
    const int code = Decode(info, buffer);
    // Codes that Decode returns arrive here without a jump, so this path has to release the
    // decoder too.
    jpeg_destroy_decompress(&info);
    if (code != 0)
        result = ErrorResult(code);
    return result;
}

}  // namespace ImageLoader
