#include "shading/ocean/Ocean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using GlimraUtils::Vector;

namespace {

constexpr double kG = 9.8;
constexpr double kPi = 3.141592653589793;

Ocean MakeOcean(float windX, float windY, int bands, float timeFactor = 1.0f)
{
    Ocean ocean;
    ocean.wind[0] = windX;
    ocean.wind[1] = windY;
    ocean.cellScale = 1.5f;
    ocean.BuildWaves(bands, timeFactor);
    return ocean;
}

// Points spread over a few hundred metres, away from the lattice's origin.
std::vector<Vector> SamplePoints(int n)
{
    std::vector<Vector> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(37.3f * i - 911.0f, 0.61f * i * i - 5.5f * i + 17.0f, 0.05f * i);
    return points;
}

bool SameBits(const Vector& a, const Vector& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The first band sits at the peak of the Pierson-Moskowitz spectrum,
// w_p = (4 * 0.74 / 5)^(1/4) g / U, and the bands step by 1.3.
TEST(OceanSpectrum, TheFirstBandIsThePiersonMoskowitzPeak)
{
    Ocean ocean;  // wind (20, 0), 5 bands
    ASSERT_EQ(ocean.Count(), 5);
    double peak = std::pow(4 * 0.74 / 5, 0.25) * kG / 20;
    EXPECT_NEAR(ocean[0].w / peak, 1.0, 1e-3);
    EXPECT_NEAR(ocean[0].w, 0.42973, 0.42973 * 1e-5);
    for (int i = 1; i < ocean.Count(); ++i)
        EXPECT_NEAR(ocean[i].w / ocean[i - 1].w, 1.3, 1e-6);
}

// s w^5 / dw follows exp(-0.74 (g / (U w))^4): the same constant for every band.
TEST(OceanSpectrum, BandEnergiesFollowTheSpectrumShape)
{
    for (float wind : {3.0f, 20.0f}) {
        Ocean ocean = MakeOcean(wind, 0, 12);
        std::vector<double> ratio;
        for (int i = 0; i < ocean.Count(); ++i) {
            double w = ocean[i].w;
            double s = double(ocean[i].amplitude) * ocean[i].amplitude;
            double shape = std::exp(-0.74 * std::pow(kG / (wind * w), 4));
            ratio.push_back(s * std::pow(w, 5) / (0.3 * w) / shape);
        }
        for (double r : ratio)
            EXPECT_NEAR(r / ratio[0], 1.0, 1e-5) << "wind " << wind;
    }
}

// Deep water: k = w^2 / g, with w before the time factor.
TEST(OceanSpectrum, EveryBandObeysDeepWaterDispersion)
{
    const float timeFactor = 2.5f;
    Ocean ocean = MakeOcean(7, 2, 20, timeFactor);
    for (int i = 0; i < ocean.Count(); ++i) {
        double w = ocean[i].w / timeFactor;
        EXPECT_NEAR(ocean[i].k / (w * w / kG), 1.0, 1e-6) << "band " << i;
    }
}

// One plain band (no spread, no sharpening) is periodic in time with 2 pi / w.
TEST(OceanSurface, OneBandRepeatsAfterItsPeriod)
{
    Ocean ocean;
    ocean.vectorMode = 0;
    ocean.sharpness = 0;
    ocean.directionSpread = 0;
    ocean.BuildWaves(1, 1.0f);
    float period = static_cast<float>(2 * kPi / ocean[0].w);
    for (const Vector& p : SamplePoints(50)) {
        Vector now, later;
        ocean.Eval(now, p.x, p.y, 0.3f);
        ocean.Eval(later, p.x, p.y, 0.3f + period);
        EXPECT_NEAR(now.z, later.z, 1e-5 * ocean[0].amplitude);
    }
}

TEST(OceanSurface, IsTheSameOnEveryThreadAndInAnyOrder)
{
    Ocean ocean = MakeOcean(12, -5, 10);
    std::vector<Vector> points = SamplePoints(400);
    std::vector<Vector> serial(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        ocean.Eval(serial[i], points[i].x, points[i].y, points[i].z);

    const int threads = 8;
    std::vector<Vector> parallel(points.size());
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread walks its share backwards.
            for (size_t i = points.size(); i-- > 0;)
                if (static_cast<int>(i % threads) == t)
                    ocean.Eval(parallel[i], points[i].x, points[i].y, points[i].z);
        });
    for (std::thread& t : pool)
        t.join();
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_TRUE(SameBits(serial[i], parallel[i])) << "point " << i;
}

TEST(OceanSurface, TheSeedChangesEveryWavelet)
{
    Ocean a = MakeOcean(20, 0, 5);
    Ocean b = MakeOcean(20, 0, 5);
    b.seed = a.seed + 1;
    int same = 0;
    for (const Vector& p : SamplePoints(200)) {
        Vector va, vb;
        a.Eval(va, p.x, p.y, p.z);
        b.Eval(vb, p.x, p.y, p.z);
        same += va.z == vb.z;
    }
    EXPECT_EQ(same, 0);
}

// Without spread every wavelet travels along the wind, so the horizontal
// displacement is parallel to it everywhere.
TEST(OceanSurface, NoSpreadDisplacesAlongTheWind)
{
    for (auto [wx, wy] : {std::pair{20.0f, 0.0f}, std::pair{3.0f, 4.0f}}) {
        Ocean ocean;
        ocean.directionSpread = 0;
        ocean.wind[0] = wx;
        ocean.wind[1] = wy;
        ocean.BuildWaves(8, 1.0f);
        double length = std::hypot(wx, wy);
        // Float rounding of the at most 9 wavelets per band.
        double bound = 0;
        for (int i = 0; i < ocean.Count(); ++i)
            bound += 9 * ocean[i].amplitude * ocean.displacementFactor * 1e-6;
        for (const Vector& p : SamplePoints(100)) {
            Vector v;
            ocean.Eval(v, p.x, p.y, p.z);
            double across = v.x * (wy / length) - v.y * (wx / length);
            if (wy == 0) {
                EXPECT_EQ(v.y, 0.0f);
            }
            EXPECT_NEAR(across, 0.0, bound);
        }
    }
}

// Sharpness 0 leaves the crests unsharpened: scalar mode's height is the same
// plain sum of sines as vector mode's.
TEST(OceanSurface, SharpnessZeroGivesPlainSines)
{
    Ocean scalar = MakeOcean(9, 1, 8);
    scalar.vectorMode = 0;
    scalar.sharpness = 0;
    Ocean vector = MakeOcean(9, 1, 8);
    Ocean sharp = MakeOcean(9, 1, 8);
    sharp.vectorMode = 0;
    int sharpened = 0;
    for (const Vector& p : SamplePoints(100)) {
        Vector s, v, c;
        scalar.Eval(s, p.x, p.y, p.z);
        vector.Eval(v, p.x, p.y, p.z);
        sharp.Eval(c, p.x, p.y, p.z);
        EXPECT_EQ(s.z, v.z);
        EXPECT_EQ(s.x, s.z);
        sharpened += c.z != v.z;
    }
    EXPECT_GT(sharpened, 90);
}

// Normalize gives the 1000 measuring points the deviation a / 2.
TEST(OceanNormalize, GivesTheAskedSpreadOverItsSamplePoints)
{
    for (int vectorMode : {1, 0}) {
        Ocean ocean;
        ocean.vectorMode = vectorMode;
        ocean.wind[0] = 0.5f;  // the fixed wind of the texture's non-physical mode
        ocean.cellScale = 1.5f;
        ocean.BuildWaves(10, 1 / 0.57f);
        const float a = 0.8f;
        ocean.Normalize(a, 0.25f);

        uint32_t state = 3032414u;
        auto draw = [&] {
            state = state * 1103515245u + 12345u;
            return static_cast<float>(state / 4294967295.0 * 200000);
        };
        double sum = 0, squares = 0;
        for (int i = 0; i < 1000; ++i) {
            float x = draw();
            float y = draw();
            Vector v;
            ocean.Eval(v, x, y, 0);
            sum += v.z;
            squares += double(v.z) * v.z;
        }
        double mean = sum / 1000;
        double sigma = std::sqrt(squares / 1000 - mean * mean);
        EXPECT_NEAR(sigma / (a / 2), 1.0, 1e-4) << "vector mode " << vectorMode;
    }
}

// No wind and no bands leave a flat sea; far bands that overflow are dropped.
TEST(OceanDegenerate, StaysFiniteAndFlatWhereTheSpectrumBreaksDown)
{
    struct Case {
        float wind;
        int bands;
        bool flat;
    };
    for (Case c : {Case{0, 5, true}, Case{20, 0, true}, Case{0.5f, 1000, false}, Case{20, 1000, false}}) {
        for (int vectorMode : {1, 0}) {
            Ocean ocean = MakeOcean(c.wind, 0, c.bands);
            ocean.vectorMode = vectorMode;
            ocean.Normalize(0.6f, 0.3f);
            for (const Vector& p : SamplePoints(20)) {
                for (float scale : {1.0f, 1e5f}) {
                    Vector v;
                    ocean.Eval(v, p.x * scale, p.y * scale, p.z);
                    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
                        << "wind " << c.wind << " bands " << c.bands;
                    if (c.flat) {
                        EXPECT_EQ(v.z, 0.3f);
                    }
                }
            }
        }
    }
}

// A level of detail past the bands a surface can hold costs no more than
// those, and loses nothing: the bands past them store nothing for any wind.
TEST(OceanDegenerate, BandsPastTheMostAddNothing)
{
    for (float wind : {0.5f, 20.0f, 1e19f}) {
        Ocean most = MakeOcean(wind, 0, Ocean::kMaxBands);
        Ocean huge = MakeOcean(wind, 0, 1000000000);
        EXPECT_EQ(huge.Count(), Ocean::kMaxBands);
        EXPECT_EQ(MakeOcean(wind, 0, -5).Count(), 0);
        EXPECT_EQ(most[Ocean::kMaxBands - 1].amplitude, 0.0f) << "wind " << wind;
        for (const Vector& p : SamplePoints(20)) {
            Vector a, b;
            most.Eval(a, p.x, p.y, p.z);
            huge.Eval(b, p.x, p.y, p.z);
            EXPECT_TRUE(SameBits(a, b)) << "wind " << wind;
        }
    }
}
