/*
 * Encodes small images from bytes in memory into a folder of the test's own, reads them back, and
 * compares the result with values computed from the same bytes. The first two tests call
 * ReadImageFile directly; the third goes through BitmapTex, from SetMapName and Update to
 * EvalColor. The last cuts and patches encoded files with ReadBytes and WriteBytes and checks the
 * error text from both routes. The fixture makes the folder before a test and removes it
 * afterwards, so files do not carry over.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "foundation/tests/FreshFolder.h"
#include "platform/maxsdk/ImageFile.h"
#include "platform/maxsdk/sdk/BitmapTex.h"

// The bitmap texture and its image reader on PNG and JPEG files the tests
// write with libpng and libjpeg: pixels against the sRGB formula, the
// texture's repeat over UVW, and files that cannot be read.

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The sRGB decoding curve (IEC 61966-2-1).
double SrgbToLinear(int code)
{
    // Codes up to 10 (10 / 255 = 0.039) take the straight part and 11 (0.043) already takes the
    // power; code 128 gives about 0.216.
    const double v = code / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// ASSERT macros need a function that returns void, and a failure leaves only this helper: the
// calling test goes on and fails at its own read.
void WritePng(const fs::path& path, const Bytes& pixels, int width, int height, png_uint_32 format)
{
    // The simplified libpng API needs the structure zeroed and the version set before the call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    // The second 0 is the row stride and means rows packed without padding, which is how the tests
    // lay out their pixels.
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0) << image.message;
}

// Quality 100, one colour per 8 x 8 block, so the blocks decode nearly exact.
void WriteJpeg(const fs::path& path, const Bytes& pixels, int width, int height, int components)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error manager must be in place before jpeg_create_compress, which can itself report
    // errors through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    // Set before jpeg_set_defaults, which chooses the file's colour space and chroma sampling from
    // it.
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own. In a
    // 16-pixel RGB image row 2 starts at byte 2 * 16 * 3 = 96. The cast is there because libjpeg's
    // row type is not const, though the encoder only reads the row.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) + size_t(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing writes out the buffered data and the end marker, so it must come before the
    // destroy; libjpeg leaves closing the file to the caller.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

Bytes ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const Bytes& bytes)
{
    // The stream is a temporary: its destructor at the end of the statement flushes and closes the
    // file, so a reader called next sees all the bytes.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A texture at uvw (u, v).
class UvwContext : public ShadeContext {
public:
    UvwContext(float u, float v) { uvw = Point3(u, v, 0); }
};

class BitmapTexTest : public ::testing::Test {
protected:
    void SetUp() override { folder = testsupport::FreshFolder("bitmaptex"); }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

// Two rows, the first the top: red, green, half grey / blue, white, clear.
const Bytes kRgba = {255, 0, 0,   255, 0,   255, 0,   255, 128, 128, 128, 128,
                     0,   0, 255, 255, 255, 255, 255, 255, 10,  20,  30,  0};

}  // namespace

TEST_F(BitmapTexTest, PngPixelsAreTheFilesCodesDecodedFromSrgb)
{
    const fs::path path = folder / "six.png";
    WritePng(path, kRgba, 3, 2, PNG_FORMAT_RGBA);
    std::string error;
    const auto image = ReadImageFile(path, error);
    ASSERT_NE(image, nullptr) << error;
    ASSERT_EQ(image->Width(), 3);
    ASSERT_EQ(image->Height(), 2);
    for (int i = 0; i < 6; ++i) {
        // At takes the column, then the row from the top: pixel 5 is At(2, 1), from bytes 20 to
        // 23.
        const GlimraUtils::AColor& c = image->At(i % 3, i / 3);
        // The last pixel must keep its codes 10, 20, 30 although its alpha is 0, so colour is not
        // multiplied by alpha.
        EXPECT_NEAR(c.r, SrgbToLinear(kRgba[4 * i]), 1e-6) << i;
        EXPECT_NEAR(c.g, SrgbToLinear(kRgba[4 * i + 1]), 1e-6) << i;
        EXPECT_NEAR(c.b, SrgbToLinear(kRgba[4 * i + 2]), 1e-6) << i;
        // Alpha is not put through the curve: 128 reads as 0.502 here, but as 0.216 in a colour
        // channel.
        EXPECT_NEAR(c.a, kRgba[4 * i + 3] / 255.0, 1e-6) << i;
    }
}

// Blocks of one colour in RGB and grey files; without alpha the image is
// opaque.
TEST_F(BitmapTexTest, JpegBlocksDecodeToTheirColours)
{
    const unsigned char colours[2][3] = {{200, 40, 90}, {30, 160, 250}};
    Bytes rgb, grey;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Columns 0 to 7 take the first colour and 8 to 15 the second; the grey file keeps
            // just the first component, 200 and 30.
            const unsigned char* c = colours[x / 8];
            rgb.insert(rgb.end(), c, c + 3);
            grey.push_back(c[0]);
        }
    WriteJpeg(folder / "rgb.jpg", rgb, 16, 8, 3);
    WriteJpeg(folder / "grey.jpeg", grey, 16, 8, 1);
    for (const char* name : {"rgb.jpg", "grey.jpeg"}) {
        std::string error;
        const auto image = ReadImageFile(folder / name, error);
        ASSERT_NE(image, nullptr) << error;
        ASSERT_EQ(image->Width(), 16);
        ASSERT_EQ(image->Height(), 8);
        const bool isGrey = name[0] == 'g';
        for (int block = 0; block < 2; ++block) {
            const unsigned char* c = colours[block];
            // Columns 3 and 11 lie inside the blocks, away from the edge at column 8 where
            // upsampled chroma can mix the two colours.
            const GlimraUtils::AColor& p = image->At(8 * block + 3, 4);
            // Two codes of the chroma's rounding, at most.
            const double tolerance = SrgbToLinear(c[0] + 2) - SrgbToLinear(c[0]);
            // The margin follows the curve's slope: about 0.013 at code 200 but 0.0015 at code 30.
            EXPECT_NEAR(p.r, SrgbToLinear(c[0]), tolerance) << name << block;
            EXPECT_NEAR(p.g, SrgbToLinear(isGrey ? c[0] : c[1]), 0.02) << name << block;
            EXPECT_NEAR(p.b, SrgbToLinear(isGrey ? c[0] : c[2]), 0.02) << name << block;
            EXPECT_EQ(p.a, 1.0f);
        }
    }
}

// The unit square of UVW holds the image, v up, and repeats outside it;
// Update reads the file the texture names, a new name drops the old image.
TEST_F(BitmapTexTest, TheTextureRepeatsTheImageOverUvw)
{
    WritePng(folder / "six.png", kRgba, 3, 2, PNG_FORMAT_RGBA);
    BitmapTex map;
    map.SetMapName((folder / "six.png").wstring().c_str());
    Interval valid;
    map.Update(0, valid);
    ASSERT_NE(map.GetBitmap(0), nullptr) << map.LoadError();
    struct Case {
        float u, v;
        int pixel;  // in kRgba, from the top left
    };
    // For (-0.1, -0.6) the repeat gives (0.9, 0.4): column 0.9 * 3 = 2, and row (1 - 0.4) * 2 = 1
    // from the top, so pixel 5. At (0, 0) the row works out as 2, one past the end, and must still
    // read the bottom row.
    const Case cases[] = {{0.1f, 0.9f, 0}, {0.5f, 0.9f, 1},  {0.9f, 0.6f, 2},   {0.1f, 0.1f, 3},
                          {1.1f, 0.9f, 0}, {-0.9f, 2.9f, 0}, {-0.1f, -0.6f, 5}, {0.0f, 0.0f, 3}};
    for (const Case& c : cases) {
        UvwContext context(c.u, c.v);
        const AColor colour = map.EvalColor(context);
        EXPECT_NEAR(colour.r, SrgbToLinear(kRgba[4 * c.pixel]), 1e-6) << c.u << " " << c.v;
        EXPECT_NEAR(colour.a, kRgba[4 * c.pixel + 3] / 255.0, 1e-6) << c.u << " " << c.v;
    }
    map.SetMapName((folder / "none.png").wstring().c_str());
    EXPECT_EQ(map.GetBitmap(0), nullptr);
    UvwContext context(0.5f, 0.5f);
    // Without an image the colour is zero in alpha too, so it is clear and not opaque black.
    const AColor black = map.EvalColor(context);
    EXPECT_EQ(black.r + black.g + black.b + black.a, 0.0f);
}

// Each fault gives one line naming the file and the reason, and no image.
TEST_F(BitmapTexTest, FilesThatCannotBeReadSayWhy)
{
    WritePng(folder / "six.png", kRgba, 3, 2, PNG_FORMAT_RGBA);
    // Noise, so that most of the file is scan data.
    Bytes jpegPixels(64 * 64 * 3);
    for (size_t i = 0; i < jpegPixels.size(); ++i)
        jpegPixels[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    WriteJpeg(folder / "noise.jpg", jpegPixels, 64, 64, 3);
    const Bytes png = ReadBytes(folder / "six.png");
    const Bytes jpeg = ReadBytes(folder / "noise.jpg");
    // The cuts below index into both files, so files shorter than this would put the iterators
    // past the end.
    ASSERT_GT(png.size(), 60u);
    ASSERT_GT(jpeg.size(), 4000u);

    // A header of 100000 x 100000 pixels, with its checksum right.
    Bytes huge(png.begin(), png.begin() + 33);
    // Width sits at byte 16 and height at byte 20, high byte first: 100000 is 0x000186A0, stored
    // as 00 01 86 A0.
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b)
            huge[16 + 4 * i + b] = (100000u >> (24 - 8 * b)) & 0xFF;
    // The checksum covers the header chunk's type and 13 data bytes, 17 from byte 12 on, and is
    // stored at byte 29. With the old value the file would be refused as damaged, not for its
    // size.
    const uLong crc = crc32(0, huge.data() + 12, 17);
    for (int b = 0; b < 4; ++b)
        huge[29 + b] = (crc >> (24 - 8 * b)) & 0xFF;
    huge.insert(huge.end(), png.begin() + 33, png.end());

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // half.png may break off in the header or in the pixels, so its reason matches either wording.
    // short.jpg lacks just the two-byte end marker; libjpeg merely warns about data that ends
    // early, and the reader has to turn that into a failure.
    const Case cases[] = {
        {"empty.png", {}, "not a PNG or JPEG image"},
        {"text.png", {'h', 'e', 'l', 'l', 'o'}, "not a PNG or JPEG image"},
        {"signature.png", Bytes(png.begin(), png.begin() + 8), "damaged PNG image ("},
        {"header.png", Bytes(png.begin(), png.begin() + 20), "damaged PNG image ("},
        {"half.png", Bytes(png.begin(), png.begin() + png.size() / 2), "PNG image ("},
        {"short.png", Bytes(png.begin(), png.end() - 20), "truncated or damaged PNG image ("},
        {"huge.png", huge, "a PNG image of 100000 x 100000 pixels is larger than a bitmap texture takes"},
        {"start.jpg", Bytes(jpeg.begin(), jpeg.begin() + 3), "damaged JPEG image ("},
        {"header.jpg", Bytes(jpeg.begin(), jpeg.begin() + 100), "damaged JPEG image ("},
        {"half.jpg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), "truncated or damaged JPEG image ("},
        {"short.jpg", Bytes(jpeg.begin(), jpeg.end() - 2), "truncated or damaged JPEG image ("},
    };
    for (const Case& c : cases) {
        const fs::path path = folder / c.name;
        WriteBytes(path, c.bytes);
        std::string error;
        EXPECT_EQ(ReadImageFile(path, error), nullptr) << c.name;
        // rfind from position 0 can match only at the start, so this tests that the message begins
        // with the path.
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }

    // A plain open of a FIFO for reading waits for a writer, and none comes here, so a reader that
    // opened it that way would hang the test.
    ASSERT_EQ(mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    fs::create_directory(folder / "folder.png");
    const std::pair<const char*, const char*> places[] = {{"missing.png", "No such file or directory"},
                                                          {"fifo.png", "not a regular file"},
                                                          {"folder.png", "not a regular file"}};
    for (const auto& [name, reason] : places) {
        BitmapTex map;
        map.SetMapName((folder / name).wstring().c_str());
        EXPECT_EQ(map.LoadMapFiles(0), 0) << name;
        EXPECT_EQ(map.LoadError(), (folder / name).string() + ": " + reason);
    }
    // With no name there is no path to put in front, so this message stands alone.
    BitmapTex unnamed;
    EXPECT_EQ(unnamed.LoadMapFiles(0), 0);
    EXPECT_EQ(unnamed.LoadError(), "the bitmap texture names no file");
}
