/*
 * Tests the resampler from its smallest part up: one line of float pixels and its weights, then
 * whole images, then the choice whether to resample at all. Each test owns a ResampleWeightCache
 * and hands it to every call, so the entry counts it reads come from its own calls. Line and
 * Picture build inputs whose results can be worked out by hand or compared byte for byte.
 */
#include "installer/ui/gui/ImageScaling.h"

#include <gtest/gtest.h>

#include <cstring>

#include <wx/image.h>

namespace {

// Each value fills all four channels, so r and a of a result must come out equal.
std::vector<WorkPixel> Line(std::initializer_list<float> values)
{
    std::vector<WorkPixel> line;
    for (float v : values)
        line.push_back({v, v, v, v});
    return line;
}

TEST(ResampleLine, TargetPixelsAreTheWeightedMeansOfTheSourcePixelsOnThem)
{
    ResampleWeightCache cache;
    // Positions 0, 1/3, 2/3, 1: target 0 gets 0·1 + 1·2/3 + 2·1/3 over weight 2,
    // target 1 gets 1·1/3 + 2·2/3 + 3·1 over weight 2.
    const std::vector<WorkPixel> ramp = Line({0, 1, 2, 3});
    std::vector<WorkPixel> two(2);
    ResampleLine(ramp.data(), 4, two.data(), 2, GetResampleWeights(cache, 4, 2));
    EXPECT_NEAR(two[0].r, 2.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(two[1].r, 7.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(two[1].a, 7.0f / 3.0f, 1e-6f);

    // A flat line stays flat only if the weights on each target add up to 1 after division. The
    // counts include both ends: one target for all 97 pixels, and as many targets as sources.
    const std::vector<WorkPixel> flat(97, WorkPixel{0.3f, 0.6f, 0.9f, 1.0f});
    for (int m : {1, 2, 3, 13, 50, 96, 97}) {
        std::vector<WorkPixel> out(static_cast<size_t>(m));
        ResampleLine(flat.data(), 97, out.data(), m, GetResampleWeights(cache, 97, m));
        for (const WorkPixel& p : out) {
            ASSERT_NEAR(p.r, 0.3f, 1e-5f) << m;
            ASSERT_NEAR(p.b, 0.9f, 1e-5f) << m;
        }
    }
}

TEST(GetResampleWeights, OneCacheEntryPerSizePair)
{
    ResampleWeightCache cache;
    const std::vector<float>& first = GetResampleWeights(cache, 4, 2);
    const std::vector<float>& again = GetResampleWeights(cache, 4, 2);
    // Addresses are compared because the second call must return the stored vector, not an equal
    // one computed again.
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(cache.Count(), 1);
    GetResampleWeights(cache, 4, 3);
    EXPECT_EQ(cache.Count(), 2);
    // Read after the 4 to 3 entry was added, so a reference handed out earlier must stay valid
    // while the cache grows.
    EXPECT_FLOAT_EQ(first[0], 0.5f);
    EXPECT_FLOAT_EQ(first[1], 0.5f);
}

// The casts wrap modulo 256. At 256 pixels red counts up and green down through all byte values,
// and the odd factors 7 and 3 make blue and alpha reach each value once too.
wxImage Picture(int width, int height, bool withAlpha)
{
    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    for (int i = 0; i < width * height; ++i) {
        rgb[3 * i] = static_cast<unsigned char>(i);
        rgb[3 * i + 1] = static_cast<unsigned char>(255 - i);
        rgb[3 * i + 2] = static_cast<unsigned char>(i * 7);
    }
    if (withAlpha) {
        // Without an argument this only allocates the alpha bytes; the loop has to fill them.
        image.SetAlpha();
        for (int i = 0; i < width * height; ++i)
            image.GetAlpha()[i] = static_cast<unsigned char>(i * 3);
    }
    return image;
}

TEST(ResampleImage, EveryByteValueSurvivesTheWorkingPixels)
{
    ResampleWeightCache cache;
    const wxImage source = Picture(256, 1, true);
    wxImage result;
    // With equal sizes each source pixel lies on exactly one target, so any difference comes from
    // converting bytes to floats and back.
    ResampleImage(cache, result, source, 256, 1);
    ASSERT_TRUE(result.IsOk());
    EXPECT_EQ(std::memcmp(result.GetData(), source.GetData(), 256 * 3), 0);
    EXPECT_EQ(std::memcmp(result.GetAlpha(), source.GetAlpha(), 256), 0);
}

TEST(ResampleImage, ShrinksAveragingAndGivesOpaqueAlphaWithoutAlpha)
{
    ResampleWeightCache cache;
    // Two columns of 0 and two of 255 halve into 85 and 170: each target
    // is the mean of the source weights on it (0·1 + 0·2/3 + 255·1/3) / 2.
    wxImage stripes(4, 3, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            stripes.SetRGB(x, y, x < 2 ? 0 : 255, 0, 0);
    wxImage result;
    ResampleImage(cache, result, stripes, 2, 3);
    ASSERT_TRUE(result.IsOk());
    ASSERT_TRUE(result.HasAlpha());
    // The left mean is 1/6 of full scale: 256 / 6 = 42.67, cut to 42. The right one is 5/6,
    // 213.33, cut to 213.
    EXPECT_EQ(result.GetRed(0, 1), static_cast<int>(255.0f / 6.0f / 255.0f * 256.0f));
    EXPECT_EQ(result.GetRed(1, 1), static_cast<int>(255.0f * 5.0f / 6.0f / 255.0f * 256.0f));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(result.GetAlpha(x, y), 255);
}

TEST(ScaleImage, ResamplesOnlyBeyondTwoPixelsAndNeverBeyondTheScale)
{
    ResampleWeightCache cache;
    const wxImage square = Picture(100, 100, false);
    // The wanted size applies to both axes. Losing one or two pixels is not worth resampling, so
    // 98 keeps 100 while 97 is met exactly; 0 and 150 keep the source size at scale 1.0.
    struct Case {
        int wanted;
        int side;
        bool resampled;
    } cases[] = {{99, 100, false}, {98, 100, false}, {97, 97, true}, {0, 100, false}, {150, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        wxImage result;
        ScaleImage(cache, result, square, c.wanted, c.wanted, 1.0);
        ASSERT_TRUE(result.IsOk());
        EXPECT_EQ(result.GetWidth(), c.side);
        EXPECT_EQ(result.GetHeight(), c.side);
        // The resampler always adds alpha; a copy keeps the source's none.
        EXPECT_EQ(result.HasAlpha(), c.resampled);
    }

    // With 0 wanted the scale alone sets the size: 100 × 1.2 = 120 and 50 × 1.2 = 60.
    wxImage enlarged;
    ScaleImage(cache, enlarged, Picture(100, 50, true), 0, 0, 1.2);
    EXPECT_EQ(enlarged.GetWidth(), 120);
    EXPECT_EQ(enlarged.GetHeight(), 60);
    EXPECT_EQ(cache.Count(), 1);  // 100 -> 97 both ways; enlarging uses none
}

}  // namespace
