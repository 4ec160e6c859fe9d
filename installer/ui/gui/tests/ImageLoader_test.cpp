/*
 * Checks the decoders against ImageMagick's reading of the same files and against bytes built by
 * hand. The fixture's tests make their pictures with convert and are skipped where it is missing;
 * the raw, detection and buffer tests need no outside program. Pixels are checked through
 * LoadImage, while error codes are read from LoadPNGArray and LoadJPGArray directly, because
 * LoadImage reports a failure only as an invalid image.
 */
#include "installer/ui/gui/ImageLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/image.h>
#include <zlib.h>

#include "installer/ui/gui/tests/ImageMagick.h"
#include "installer/ui/gui/wxImageBuffer.h"

namespace {

const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Lays the pixels out row by row as R, G, B, A bytes, so that they compare directly with
// ImageMagick's output. An image without alpha counts as opaque.
std::vector<unsigned char> RgbaOf(const wxImage& image)
{
    std::vector<unsigned char> pixels;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            pixels.push_back(image.GetRed(x, y));
            pixels.push_back(image.GetGreen(x, y));
            pixels.push_back(image.GetBlue(x, y));
            pixels.push_back(image.HasAlpha() ? image.GetAlpha(x, y) : 255);
        }
    return pixels;
}

// The colour type a PNG file declares in its header.
int PngColourType(const std::string& bytes)
{
    // The signature takes 8 bytes, the chunk's length and type 8, width and height 8 and the bit
    // depth 1, which puts the colour type at offset 25.
    return bytes.size() > 25 ? static_cast<unsigned char>(bytes[25]) : -1;
}

class ImageLoaderMagick : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!magick::Available())
            GTEST_SKIP() << "ImageMagick's convert is not installed";
    }
    // Makes a picture with convert and returns its bytes.
    // `format` is an output prefix such as "PNG8:".
    std::string Make(const char* name, const std::string& arguments, const char* format = "")
    {
        const std::string file = folder.File(name);
        // ASSERT cannot be used in a function that returns a value, so a failed convert is
        // recorded and the test goes on.
        EXPECT_TRUE(magick::Run(arguments + " '" + format + file + "'")) << arguments;
        return ReadFileBytes(file);
    }
    ScratchFolder folder;
};

struct MagickCase {
    const char* name;
    const char* arguments;
    int pngColourType;  // -1 for a JPEG
    // Empty leaves the file type to the extension in the name.
    const char* format = "";
};

// One picture for each PNG colour type the decoder can show, and a JPEG. The palette picture has
// see-through entries, so its expansion must produce alpha as well as colour.
const MagickCase kSameAsMagick[] = {
    {"palette.png",
     "-size 6x5 xc:none -fill 'rgba(255,0,0,0.5)' -draw 'point 1,1' -fill 'rgba(0,0,255,1)' "
     "-draw 'point 2,3' -fill 'rgba(0,128,0,0.25)' -draw 'rectangle 3,0 5,1'",
     3, "PNG8:"},
    {"grey.png", "-size 17x9 gradient:white-black -colorspace Gray -depth 8 -define png:color-type=0", 0},
    {"rgb.png", "-size 13x11 gradient:red-blue -depth 8 -define png:color-type=2", 2},
    {"rgba.png",
     "-size 13x11 gradient:'rgba(255,0,0,0.1)'-'rgba(0,255,0,0.9)' -depth 8 -define png:color-type=6", 6},
    {"baseline.jpg", "-size 37x21 plasma:fractal -seed 4 -quality 85", -1},
};

TEST_F(ImageLoaderMagick, PicturesDecodeToTheSamePixelsAsImageMagick)
{
    for (const MagickCase& c : kSameAsMagick) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Make(c.name, c.arguments, c.format);
        if (c.pngColourType >= 0) {
            // Guards the case itself: had convert chosen another colour type, the comparison would
            // pass without testing the intended path.
            ASSERT_EQ(PngColourType(bytes), c.pngColourType);
        }
        wxImage image;
        ImageLoader::LoadImage(image, Bytes(bytes), static_cast<int64_t>(bytes.size()));
        ASSERT_TRUE(image.IsOk());
        // Holds for the grey, RGB and JPEG cases too, since the decoders fill in an alpha of 255.
        EXPECT_TRUE(image.HasAlpha());
        // The match is exact, with no tolerance, for the JPEG as well.
        EXPECT_EQ(RgbaOf(image), magick::Rgba(folder.File(c.name)));
    }
}

TEST_F(ImageLoaderMagick, SixteenBitSamplesAreScaledByTwoHundredFiftySix)
{
    // A two-pixel 16-bit grey picture with samples 32768 and 65535.
    const char samples[] = {'\x80', '\x00', '\xFF', '\xFF'};
    // With a maximum of 65535, PGM samples take two bytes, high byte first. The explicit length
    // matters because the samples contain a zero byte, which would end a C string.
    const std::string pgm = std::string("P5 2 1 65535\n") + std::string(samples, sizeof samples);
    WriteFileBytes(folder.File("deep.pgm"), pgm);
    const std::string bytes = Make("deep.png", "'" + folder.File("deep.pgm") + "' -depth 16 -define png:color-type=0");
    ASSERT_EQ(static_cast<unsigned char>(bytes[24]), 16);  // bit depth
    wxImage image;
    ImageLoader::LoadImage(image, Bytes(bytes), static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(image.IsOk());
    // 32768 / 65535 * 256 is just over 128 and rounds down to it; a factor of 255 would give 127.
    // The full sample reaches 256 and is clamped to 255.
    EXPECT_EQ(image.GetRed(0, 0), 128);
    EXPECT_EQ(image.GetRed(1, 0), 255);
    EXPECT_EQ(image.GetAlpha(0, 0), 255);
}

TEST_F(ImageLoaderMagick, GreyWithAlphaIsNotSupported)
{
    const std::string bytes =
        Make("greyalpha.png", "-size 4x4 gradient:'graya(100%,0.2)'-'graya(0%,0.8)' -define png:color-type=4");
    ASSERT_EQ(PngColourType(bytes), 4);
    wxImageBuffer buffer;
    // Code 5 tells an unsupported layout from a broken file, which gives 3; the image below cannot
    // show that difference.
    EXPECT_EQ(ImageLoader::LoadPNGArray(Bytes(bytes), static_cast<int64_t>(bytes.size()), buffer).GetCode(), 5);
    wxImage image;
    ImageLoader::LoadImage(image, Bytes(bytes), static_cast<int64_t>(bytes.size()));
    EXPECT_FALSE(image.IsOk());
}

TEST_F(ImageLoaderMagick, CmykJpegComponentsAreTakenAsRgba)
{
    const std::string bytes = Make("cmyk.jpg", "-size 9x7 gradient:cyan-yellow -colorspace CMYK -quality 95");
    wxImage image;
    ImageLoader::LoadImage(image, Bytes(bytes), static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(image.IsOk());
    // ImageMagick's own reading of the same components, as stored.
    std::vector<unsigned char> stored;
    // Writes four bytes per pixel, in the same row order as RgbaOf, so 9 by 7 pixels make 252
    // bytes on both sides.
    FILE* out = popen(("convert '" + folder.File("cmyk.jpg") + "' -depth 8 cmyk:- 2>/dev/null").c_str(), "r");
    ASSERT_NE(out, nullptr);
    unsigned char chunk[1024];
    // A pipe may deliver less than a full chunk, so reading goes on until nothing comes.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        stored.insert(stored.end(), chunk, chunk + n);
    pclose(out);
    const std::vector<unsigned char> ours = RgbaOf(image);
    ASSERT_EQ(ours.size(), stored.size());
    // The file keeps its components inverted (the usual Adobe form), which
    // ImageMagick undoes and the loader does not.
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_EQ(ours[i], 255 - stored[i]) << "byte " << i;
}

TEST_F(ImageLoaderMagick, BrokenFilesGiveEmptyImagesAndCodeThree)
{
    const std::string jpeg = Make("cut.jpg", "-size 64x64 plasma:fractal -seed 2");
    const std::string png = Make("cut.png", "-size 64x64 plasma:fractal -seed 2 -define png:color-type=2");
    std::string badCrc = png;
    // A PNG chunk is its length, its type, its data and its CRC; finding the type gives the place
    // of the other three.
    const size_t idat = badCrc.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The length is stored high byte first. The casts to uint8_t keep bytes above 127 from being
    // extended as negative numbers.
    const uint32_t length = (uint32_t(uint8_t(badCrc[idat - 4])) << 24) | (uint32_t(uint8_t(badCrc[idat - 3])) << 16) |
                            (uint32_t(uint8_t(badCrc[idat - 2])) << 8) | uint8_t(badCrc[idat - 1]);
    // Skips the four type letters and the data. The XOR is sure to change the byte, whatever its
    // value.
    badCrc[idat + 4 + length] ^= 0x55;  // first CRC byte of the chunk

    struct Broken {
        const char* name;
        std::string bytes;
        bool png;
    } cases[] = {
        {"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2), false},
        {"PNG cut in half", png.substr(0, png.size() / 2), true},
        {"PNG with a wrong IDAT CRC", badCrc, true},
        {"PNG signature only", png.substr(0, 8), true},
    };
    // The cases fail at different points. The bare signature passes the signature and size checks,
    // since no header means no declared pixels, and fails when the library asks for more bytes.
    // The cut files run out further on, and the wrong CRC is found by the library.
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        wxImageBuffer buffer;
        const int64_t size = static_cast<int64_t>(c.bytes.size());
        const ErrorResult result = c.png ? ImageLoader::LoadPNGArray(Bytes(c.bytes), size, buffer)
                                         : ImageLoader::LoadJPGArray(Bytes(c.bytes), size, buffer);
        EXPECT_EQ(result.GetCode(), 3);
        wxImage image;
        ImageLoader::LoadImage(image, Bytes(c.bytes), size);
        EXPECT_FALSE(image.IsOk());
    }
}

// Overwrites count bytes in place, high byte first: 6401 in two bytes becomes 0x19 0x01. The
// string must already reach past the last of them.
void PutBe(std::string& bytes, size_t at, uint32_t value, int count)
{
    for (int k = 0; k < count; ++k)
        bytes[at + k] = static_cast<char>(value >> (8 * (count - 1 - k)));
}

// Real files with the size in their headers raised one pixel past the bound
// each way; the PNG's header CRC is made right again so only the size is wrong.
TEST_F(ImageLoaderMagick, PicturesDeclaringMoreThanTheBoundAreRefusedWithCodeFour)
{
    std::string jpeg = Make("big.jpg", "-size 16x16 plasma:fractal -seed 3");
    std::string png = Make("big.png", "-size 16x16 plasma:fractal -seed 3 -define png:color-type=2");
    // Baseline frame marker. Two length bytes and one precision byte follow it, so the height is
    // at offset 5 and the width at 7.
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // 6401 * 6400 is 40,966,400, one row of 6400 pixels above the bound of 40,960,000.
    PutBe(jpeg, frame + 5, 6401, 2);  // height
    PutBe(jpeg, frame + 7, 6400, 2);  // width
    PutBe(png, 16, 6400, 4);          // width
    PutBe(png, 20, 6401, 4);          // height
    // The CRC covers the type and the data but not the length: 4 + 13 = 17 bytes from offset 12,
    // with the result stored right after them at 29.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    PutBe(png, 29, static_cast<uint32_t>(crc), 4);

    for (const bool isPng : {false, true}) {
        SCOPED_TRACE(isPng ? "PNG" : "JPEG");
        const std::string& bytes = isPng ? png : jpeg;
        const int64_t size = static_cast<int64_t>(bytes.size());
        wxImageBuffer buffer;
        const ErrorResult result = isPng ? ImageLoader::LoadPNGArray(Bytes(bytes), size, buffer)
                                         : ImageLoader::LoadJPGArray(Bytes(bytes), size, buffer);
        EXPECT_EQ(result.GetCode(), 4);
        // Shows that the refusal came before the buffer was given the declared size.
        EXPECT_EQ(buffer.Width(), 0);
        wxImage image;
        ImageLoader::LoadImage(image, Bytes(bytes), size);
        EXPECT_FALSE(image.IsOk());
    }
}

// The header states width and height whatever pixelsWritten says, so a block can promise more
// pixels than it holds.
std::string RawBlock(uint32_t width, uint32_t height, size_t pixelsWritten)
{
    std::string bytes;
    auto put = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<char>(v >> (8 * k)));
    };
    put(width);
    put(height);
    // Each pixel carries its own index: alpha 0x80, red i, green 0xAA, blue 255 - i. Pixel 4 is
    // 0x8004AAFB, so a swapped channel or a wrong row shows up in the checks. Past 255 the index
    // spills into alpha, which matters only if the pixels are compared.
    for (size_t i = 0; i < pixelsWritten; ++i)
        put(0x80000000u | uint32_t(i) << 16 | 0x00AA00u | uint32_t(255 - i));
    return bytes;
}

TEST(ImageLoaderRaw, BlocksThatHoldTheirPixelsLoadOthersGiveEmptyImages)
{
    // 8 + 6 * 4 = 32 bytes, exactly the least a 3 by 2 block may have.
    const std::string good = RawBlock(3, 2, 6);
    wxImage image;
    ImageLoader::LoadImage(image, Bytes(good), static_cast<int64_t>(good.size()));
    ASSERT_TRUE(image.IsOk());
    ASSERT_EQ(image.GetWidth(), 3);
    ASSERT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(image.GetRed(1, 1), 4);  // pixel 4: row 1, column 1
    EXPECT_EQ(image.GetGreen(1, 1), 0xAA);
    EXPECT_EQ(image.GetBlue(1, 1), 251);
    EXPECT_EQ(image.GetAlpha(1, 1), 0x80);

    // Holds every pixel it declares, so the limit on the sides is the only reason to refuse it.
    const std::string tooWide = RawBlock(6400, 1, 6400);
    // One pixel short: 28 bytes where 32 are needed.
    const std::string short1 = RawBlock(3, 2, 5);
    // Seven bytes, one less than the header itself.
    const std::string header = RawBlock(3, 2, 0).substr(0, 7);
    for (const std::string* bad : {&tooWide, &short1, &header}) {
        wxImage empty;
        ImageLoader::LoadImage(empty, Bytes(*bad), static_cast<int64_t>(bad->size()));
        EXPECT_FALSE(empty.IsOk());
    }
}

TEST(ImageLoader, DetectsFormatsAndTakesNoDataAsEmpty)
{
    const unsigned char png[] = {0x89, 'P', 'N', 'G'};
    const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF};
    // Cut before the G, so the four-byte signature cannot match and the bytes count as raw.
    const unsigned char other[] = {0x89, 'P', 'N'};
    EXPECT_EQ(ImageLoader::DetectFormat(png, 4), ImageLoader::kPng);
    EXPECT_EQ(ImageLoader::DetectFormat(jpeg, 3), ImageLoader::kJpeg);
    EXPECT_EQ(ImageLoader::DetectFormat(other, 3), ImageLoader::kRaw);
    EXPECT_EQ(ImageLoader::DetectFormat(nullptr, 0), ImageLoader::kNoData);

    wxImage image;
    // The pointer is valid here, so the size alone must stop the load.
    ImageLoader::LoadImage(image, png, 0);
    EXPECT_FALSE(image.IsOk());
    wxImageBuffer buffer;
    EXPECT_EQ(ImageLoader::LoadPNGArray(nullptr, 0, buffer).GetCode(), 4);
    EXPECT_EQ(ImageLoader::LoadJPGArray(nullptr, 0, buffer).GetCode(), 4);
}

TEST(wxImageBuffer, FloatSamplesTimesTwoHundredFiftySixClampedAndRoundedDown)
{
    wxImageBuffer buffer;
    buffer.SetSize(1, 1);
    ASSERT_TRUE(buffer.Allocate());
    // In R, G, B, A order: 256 is clamped to 255, 128 is kept, a negative value becomes 0, and 512
    // is clamped to 255.
    const float colour[4] = {1.0f, 0.5f, -0.2f, 2.0f};
    buffer.SetPixelF(0, 0, colour);
    wxImage image;
    buffer.ToImage(image);
    EXPECT_EQ(image.GetRed(0, 0), 255);
    EXPECT_EQ(image.GetGreen(0, 0), 128);
    EXPECT_EQ(image.GetBlue(0, 0), 0);
    EXPECT_EQ(image.GetAlpha(0, 0), 255);

    wxImageBuffer empty;
    // LoadRaw relies on this refusal: a raw header with a zero side passes its size checks and is
    // turned into an empty image when Allocate fails.
    empty.SetSize(0, 5);
    EXPECT_FALSE(empty.Allocate());
}

}  // namespace
