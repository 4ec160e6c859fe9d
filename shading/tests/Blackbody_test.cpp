/*
 * Checks the black-body colour functions against reference numbers, a known approximation of the
 * locus, and their behaviour at the ends of the temperature range and under threads. Each test
 * gets its tristimulus colour through one small wrapper, which supplies the scratch colour the
 * function asks for. Colours with known values are compared within a tolerance, while two calls
 * that must agree are compared bit for bit. Conversion to RGB then overwrites the colour in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "shading/Blackbody.h"

using GlimraUtils::Color;

namespace {

Color XYZ(float kelvin)
{
    Color c;
    return BlackbodyXYZ(kelvin, c);
}

// The tolerance scales with each expected channel, so an expected 0 allows no deviation at all.
void ExpectRelative(const Color& actual, const Color& expected, float tolerance)
{
    EXPECT_NEAR(actual.r, expected.r, std::fabs(expected.r) * tolerance);
    EXPECT_NEAR(actual.g, expected.g, std::fabs(expected.g) * tolerance);
    EXPECT_NEAR(actual.b, expected.b, std::fabs(expected.b) * tolerance);
}

// Comparing raw bytes tells -0 from 0, which == would not, and accepts two identical NaNs.
bool SameBits(const Color& a, const Color& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Blackbody, ReferenceTristimulus)
{
    struct Case {
        float kelvin;
        Color xyz;
    };
    // X carries the colour-matching function's blue lobe near 442 nm.
    const Case cases[] = {{1000.0f, Color(7.506e-3f, 4.435e-3f, 2.315e-5f)},
                          {3000.0f, Color(5.010e4f, 4.526e4f, 1.661e4f)},
                          {6500.0f, Color(4.588e6f, 4.522e6f, 4.877e6f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kelvin);
        ExpectRelative(XYZ(c.kelvin), c.xyz, 1e-3f);
    }
}

TEST(Blackbody, ToRGB)
{
    Color c = XYZ(1000.0f);
    const float y = c.g;
    Color plain = c;
    XYZToRGB(plain, 0);
    // linear sRGB
    ExpectRelative(plain, Color(0.017495f, 0.0010458f, 0.0f), 1e-3f);
    EXPECT_EQ(plain.b, 0.0f);  // negative before the clamp
    // With the flag at 1 the result is scaled until its channel average is 683 times Y: 683 *
    // 4.435e-3 = 3.029, which is also (8.5752 + 0.51259 + 0) / 3. Red to green stays 16.73, as in
    // the unscaled colour.
    XYZToRGB(c, 1);
    ExpectRelative(c, Color(8.5752f, 0.51259f, 0.0f), 1e-3f);
    EXPECT_NEAR(c.Average(), 683.0f * y, 683.0f * y * 1e-6f);

    // Black has an average of 0, so a scale found by dividing by it would turn the channels into
    // NaN and fail the bit comparison.
    Color black(0.0f, 0.0f, 0.0f);
    XYZToRGB(black, 1);
    EXPECT_TRUE(SameBits(black, Color(0.0f, 0.0f, 0.0f)));
}

TEST(Blackbody, LimitsOfTheTable)
{
    // Temperatures go to the nearest whole kelvin before the lower limit applies: 499.4 counts as
    // 499 and is black, 499.6 counts as 500 and has a colour.
    EXPECT_TRUE(SameBits(XYZ(499.4f), Color(0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(SameBits(XYZ(-20.0f), Color(0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(SameBits(XYZ(std::nanf("")), Color(0.0f, 0.0f, 0.0f)));
    const Color low = XYZ(499.6f);
    EXPECT_GT(low.r, 0.0f);
    EXPECT_GT(low.g, 0.0f);
    // one whole kelvin, one colour: that of the kelvin itself
    EXPECT_TRUE(SameBits(low, XYZ(500.0f)));
    EXPECT_TRUE(SameBits(XYZ(1000.4f), XYZ(1000.0f)));
    const Color top = XYZ(9999.0f);
    // 3e9 is beyond a 32-bit int and infinity fits no integer, so the upper limit has to hold for
    // them too.
    for (float t : {9999.4f, 10000.0f, 12000.0f, 50000.0f, 3e9f, INFINITY})
        EXPECT_TRUE(SameBits(XYZ(t), top)) << t;
}

// Wien's displacement: as the body heats, its colour moves from red to blue
// (chromaticity x falls) and it grows brighter (Y rises).
TEST(Blackbody, ChromaticityFollowsTheTemperature)
{
    // The strict comparisons demand a distinct colour for each whole kelvin, so the loop stops at
    // 9999, whose colour 10000 repeats.
    float lastX = 1.0f, lastY = 0.0f;
    for (int k = 1000; k <= 9999; ++k) {
        const Color c = XYZ(float(k));
        const float x = c.r / (c.r + c.g + c.b);
        ASSERT_LT(x, lastX) << k;
        ASSERT_GT(c.g, lastY) << k;
        lastX = x;
        lastY = c.g;
    }
}

// The chromaticity of the colours lies on the CIE 1931 Planckian locus, as
// Kim et al.'s cubic approximation gives it, 1667 K to 10000 K.
TEST(Blackbody, ChromaticityLiesOnThePlanckianLocus)
{
    double worstX = 0.0, worstY = 0.0;
    for (int k = 1667; k <= 10000; k += 7) {
        const Color c = XYZ(float(k));
        const double sum = double(c.r) + c.g + c.b;
        const double t = k;
        // The fit is piecewise: x changes polynomial at 4000 K, and y, a cubic in the x just
        // found, at 2222 K and 4000 K.
        const double xc = k <= 4000 ? -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910
                                    : -3.0258469e9 / (t * t * t) + 2.1070379e6 / (t * t) + 0.2226347e3 / t + 0.240390;
        const double yc = k <= 2222   ? -1.1063814 * xc * xc * xc - 1.34811020 * xc * xc + 2.18555832 * xc - 0.20219683
                          : k <= 4000 ? -0.9549476 * xc * xc * xc - 1.37418593 * xc * xc + 2.09137015 * xc - 0.16748867
                                      : 3.0817580 * xc * xc * xc - 5.87338670 * xc * xc + 3.75112997 * xc - 0.37001483;
        worstX = std::max(worstX, std::fabs(c.r / sum - xc));
        worstY = std::max(worstY, std::fabs(c.g / sum - yc));
    }
    EXPECT_LT(worstX, 0.015);
    EXPECT_LT(worstY, 0.015);
}

// Eight threads in shuffled orders get the colours one thread gets alone.
TEST(Blackbody, SameColoursFromConcurrentCallers)
{
    std::vector<float> temperatures;
    for (float t = 450.0f; t < 10100.0f; t += 7.3f)
        temperatures.push_back(t);
    // Sized in full before the threads start, so nothing reallocates under them; each thread
    // writes only its own row and needs no lock.
    std::vector<std::vector<Color>> results(8, std::vector<Color>(temperatures.size()));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            std::vector<size_t> order(temperatures.size());
            for (size_t j = 0; j < order.size(); ++j)
                order[j] = j;
            std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(i + 1)));
            for (size_t j : order) {
                Color c = XYZ(temperatures[j]);
                XYZToRGB(c, i % 2);
                results[size_t(i)][j] = c;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        for (size_t j = 0; j < temperatures.size(); ++j) {
            Color expected = XYZ(temperatures[j]);
            XYZToRGB(expected, i % 2);
            ASSERT_TRUE(SameBits(results[size_t(i)][j], expected)) << i << " " << temperatures[j];
        }
}

}  // namespace
