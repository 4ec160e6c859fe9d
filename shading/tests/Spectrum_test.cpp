/*
 * Checks ComplexFFT against a slow double-precision DFT, and CosSpectrum through round trips and
 * single coefficients. An inverse straight after a forward transform returns the half-sample
 * average of the input, not the input itself, so round trips are compared with that average and
 * the soft low-pass with an unfiltered round trip. The filters run between the two transforms, on
 * coefficients kept in the CosSpectrum object. Random inputs use fixed seeds, so a failure can be
 * repeated.
 */
#include "shading/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "shading/ComplexFFT.h"
#include "shading/LowPassTable.h"

namespace {

using Spectrum3 = CosSpectrum<3>;

// The textbook DFT in double: scale * sum y[m] e^(sign 2 pi i k m / N).
std::vector<std::complex<double>> NaiveDFT(const std::vector<Complex>& y, int sign, double scale)
{
    const size_t n = y.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t m = 0; m < n; ++m) {
            // The exponential repeats every n steps, so reducing k * m modulo n changes nothing
            // mathematically but keeps the angle within one turn, where rounding is smallest.
            const double angle = sign * 2.0 * std::numbers::pi * double((k * m) % n) / double(n);
            sum += std::complex<double>(y[m].re, y[m].im) * std::polar(1.0, angle);
        }
        out[k] = sum * scale;
    }
    return out;
}

TEST(ComplexFFT, EqualsTheNaiveDFTInBothDirections)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int log2N = 1; log2N <= 10; ++log2N) {
        const int n = 1 << log2N;
        std::vector<Complex> input(n);
        for (Complex& c : input)
            c = {value(random), value(random)};
        for (int direction : {1, -1}) {
            // The two directions differ in scale as well as sign: direction 1 carries the factor
            // 1/n and direction -1 carries none, so applying both gives the input back.
            const auto expected = NaiveDFT(input, direction, direction == 1 ? 1.0 / n : 1.0);
            // ComplexFFT works in place, so each direction starts from a fresh copy of the input.
            std::vector<Complex> y = input;
            ComplexFFT(y.data(), log2N, direction);
            double error = 0.0, norm = 0.0;
            for (int k = 0; k < n; ++k) {
                error += std::norm(std::complex<double>(y[k].re, y[k].im) - expected[k]);
                norm += std::norm(expected[k]);
            }
            // The error is relative to the energy of the whole spectrum, so one bound serves all
            // sizes from 2 to 1024 and both scales, and a bin that happens to be near zero cannot
            // fail the test by itself.
            EXPECT_LT(std::sqrt(error / norm), 1e-5) << "N " << n << " direction " << direction;
        }
    }
}

// Both transforms run on one Spectrum3, since the inverse reads the coefficients the forward
// transform left there.
std::vector<float> RoundTrip(const std::vector<float>& field, const int sizes[3])
{
    Spectrum3 spectrum;
    spectrum.ForwardTransform(field.data(), sizes, 1);
    std::vector<float> out(field.size());
    spectrum.InverseTransform(out.data(), sizes, 1);
    return out;
}

TEST(CosSpectrum, LinePairAveragesHalfASampleDown)
{
    const int sizes[3] = {8, 1, 1};
    const std::vector<float> out = RoundTrip({1, 0, 0, 0, 5, 2, 3, 0}, sizes);
    // Each value is the mean of a sample and the one before it: entry 5 is (2 + 5) / 2 = 3.5 and
    // entry 7 is (0 + 3) / 2 = 1.5. Entry 0 has no predecessor and is averaged with itself, giving
    // 1.
    const float expected[8] = {1, 0.5f, 0, 0, 2.5f, 3.5f, 2.5f, 1.5f};
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-5f) << i;
}

// x'[j] = (x[j] + x[j - 1]) / 2 with x[-1] = x[0], along each axis in turn.
std::vector<float> HalfSampleAverage(std::vector<float> f, const int n[3])
{
    const int stride[3] = {1, n[0], n[0] * n[1]};
    for (int a = 0; a < 3; ++a) {
        // The averages go into a copy so that f[i - stride] is still the old value; updating f in
        // place would feed each result into the next one.
        std::vector<float> g = f;
        for (int i = 0; i < int(f.size()); ++i) {
            const int coordinate = (i / stride[a]) % n[a];
            // The coordinate test keeps the average inside its own line. In a 5 x 3 x 6 grid,
            // index 5 is x = 0 of the second row, and index 4 would be the end of the first row.
            g[i] = 0.5f * (f[i] + f[coordinate > 0 ? i - stride[a] : i]);
        }
        f = g;
    }
    return f;
}

TEST(CosSpectrum, RoundTripOfAPaddedGridIsTheHalfSampleAverage)
{
    // None of these sizes is a power of two, so every axis is padded. The expected average uses
    // only a cell and its predecessor, so nothing from beyond the last cell may show up in the
    // result.
    const int sizes[3] = {5, 3, 6};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    std::vector<float> field(5 * 3 * 6);
    for (float& v : field)
        v = value(random);
    const std::vector<float> expected = HalfSampleAverage(field, sizes);
    const std::vector<float> out = RoundTrip(field, sizes);
    for (size_t i = 0; i < field.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-5f) << i;
}

TEST(CosSpectrum, PadsEachSizeToAPowerOfTwo)
{
    Spectrum3 spectrum;
    const int sizes[3] = {5, 3, 1};
    std::vector<float> field(15, 1.0f);
    // A null field is valid input and stands for zeros: the sizes are still set up and every
    // coefficient reads 0.
    spectrum.ForwardTransform(nullptr, sizes, 1);
    ASSERT_TRUE(spectrum.IsValid());
    EXPECT_EQ(spectrum.paddedCount, 32);
    EXPECT_EQ(spectrum.paddedSize[0], 8);
    EXPECT_EQ(spectrum.paddedSize[1], 4);
    EXPECT_EQ(spectrum.paddedSize[2], 1);
    EXPECT_EQ(spectrum.stride[1], 8);
    EXPECT_EQ(spectrum.stride[2], 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(spectrum.GetValue(i), 0.0f);

    // On a single cell the average of the value with itself is the value, so the round trip gives
    // it back.
    const int one[3] = {1, 1, 1};
    EXPECT_NEAR(RoundTrip({3.7f}, one)[0], 3.7f, 1e-6f);
}

// A product of cosine modes at (k0, k1, k2) of a power-of-two grid is a
// single coefficient of the forward transform.
std::vector<float> CosineMode(const int n[3], const int k[3])
{
    std::vector<float> f(size_t(n[0]) * n[1] * n[2]);
    for (int z = 0; z < n[2]; ++z)
        for (int y = 0; y < n[1]; ++y)
            for (int x = 0; x < n[0]; ++x) {
                const int m[3] = {x, y, z};
                double v = 1.0;
                // The cosine is taken at half-sample positions (2m + 1) / 2n. An axis with k = 0
                // contributes a factor of 1.
                for (int a = 0; a < 3; ++a)
                    v *= std::cos(std::numbers::pi * k[a] * (2 * m[a] + 1) / (2.0 * n[a]));
                f[x + n[0] * (y + n[1] * z)] = float(v);
            }
    return f;
}

TEST(CosSpectrum, SoftLowPassScalesAModeByItsResponse)
{
    const int n[3] = {16, 8, 8};
    const int k[3] = {3, 2, 5};
    // Coefficient k on an axis of n cells has frequency k * 0.5 / n in cycles per cell. Here the
    // squares add up to about 0.1221.
    const double f2 = std::pow(3 * 0.5 / 16, 2) + std::pow(2 * 0.5 / 8, 2) + std::pow(5 * 0.5 / 8, 2);
    const std::vector<float> mode = CosineMode(n, k);
    for (float length : {0.5f, 2.0f, 8.0f}) {
        const double s = 1.0 / (length * 2.0 * std::numbers::pi);
        // The response is 1 at zero frequency and falls as f2 grows past s * s. For length 2, s is
        // about 0.0796 and the factor about 0.0493.
        const double factor = s * s / (f2 + s * s);
        Spectrum3 spectrum;
        spectrum.ForwardTransform(mode.data(), n, 1);
        const int index = k[0] + 16 * (k[1] + 8 * k[2]);
        const float before = spectrum.GetValue(index);
        spectrum.SoftLowPass(length);
        // Dividing by the value before filtering cancels the scale of the forward transform, so
        // only the filter's response is measured.
        EXPECT_NEAR(spectrum.GetValue(index) / before, factor, 1e-6 * factor) << length;
        std::vector<float> filtered(mode.size());
        spectrum.InverseTransform(filtered.data(), n, 1);
        // The inverse adds its half-sample average to the filtered field too, so the reference is
        // a plain round trip, not the mode itself.
        const std::vector<float> plain = RoundTrip(mode, n);
        for (size_t i = 0; i < mode.size(); ++i)
            ASSERT_NEAR(filtered[i], factor * plain[i], 2e-5) << length << " at " << i;
    }
}

TEST(CosSpectrum, FiltersKeepAConstantField)
{
    // A constant field has only the zero-frequency coefficient, and its half-sample average is
    // itself, so the output stays 2.5 only if both filters have a gain of exactly 1 there.
    const int n[3] = {8, 4, 16};
    const std::vector<float> field(8 * 4 * 16, 2.5f);
    for (bool table : {false, true}) {
        Spectrum3 spectrum;
        spectrum.ForwardTransform(field.data(), n, 1);
        table ? spectrum.TableLowPass() : spectrum.SoftLowPass(2.0f);
        std::vector<float> out(field.size());
        spectrum.InverseTransform(out.data(), n, 1);
        for (float v : out)
            ASSERT_NEAR(v, 2.5f, 1e-5f) << (table ? "table" : "soft");
    }
}

TEST(CosSpectrum, TableLowPassKeepsZeroFrequencyAndZeroesTheCorner)
{
    Spectrum3 spectrum;
    const int n[3] = {8, 8, 8};
    spectrum.ForwardTransform(nullptr, n, 1);
    // The corner is index 511, with frequency 7/16 on each axis. At 512 table steps per unit of
    // frequency its radius is about 388, beyond entry 256, so it must become exactly 0.
    const int corner = 7 + 8 * (7 + 8 * 7);
    const int low = 1;  // f = (1/16, 0, 0): radius 32, table entry 32
    // Coefficients set to 1 turn the values read back after the filter into its gains.
    spectrum.SetValue(0, 1.0f);
    spectrum.SetValue(low, 1.0f);
    spectrum.SetValue(corner, 1.0f);
    spectrum.TableLowPass();
    EXPECT_EQ(spectrum.GetValue(0), 1.0f);
    EXPECT_FLOAT_EQ(spectrum.GetValue(low), LowPassTable[32]);
    EXPECT_EQ(spectrum.GetValue(corner), 0.0f);
}

TEST(LowPassTable, FallsThenDipsBelowZeroAndReturns)
{
    EXPECT_EQ(LowPassTable[0], 1.0f);
    EXPECT_EQ(LowPassTable[256], 0.0f);
    EXPECT_FLOAT_EQ(LowPassTable[128], 0.127709f);
    EXPECT_FLOAT_EQ(LowPassTable[215], -0.00204823f);
    // The table falls strictly up to entry 197, changes sign between 197 and 198, has its minimum
    // at 215 and ends at 0 in entry 256. An edited table has to keep this shape.
    for (int i = 0; i < 197; ++i)
        ASSERT_GT(LowPassTable[i], LowPassTable[i + 1]) << i;
    EXPECT_GT(LowPassTable[197], 0.0f);
    EXPECT_LT(LowPassTable[198], 0.0f);
    for (int i = 198; i < 256; ++i)
        ASSERT_GE(LowPassTable[i], LowPassTable[215]) << i;
}

// A size the padded grid cannot hold leaves the transform invalid: the
// inverse writes nothing and the filters touch nothing, also after an
// earlier valid transform.
TEST(CosSpectrum, InvalidSizesMakeTheInverseANoOp)
{
    const int good[3] = {4, 4, 4};
    // The cases are a zero size, a negative size, one axis that is too long, and two axes whose
    // product of 2^40 cells overflows a 32-bit int.
    const int bad[][3] = {{0, 4, 4}, {4, -1, 4}, {1 << 30, 1, 1}, {1 << 20, 1 << 20, 1}};
    for (const auto& sizes : bad) {
        Spectrum3 spectrum;
        std::vector<float> field(64, 1.0f);
        spectrum.ForwardTransform(field.data(), good, 1);
        // The field has only 64 values, so the sizes have to be rejected before any of it is read.
        spectrum.ForwardTransform(field.data(), sizes, 1);
        EXPECT_FALSE(spectrum.IsValid()) << sizes[0] << " " << sizes[1] << " " << sizes[2];
        spectrum.SoftLowPass(2.0f);
        spectrum.TableLowPass();
        std::vector<float> out(64, -7.0f);
        // The inverse gets the good sizes on purpose: only the invalid state kept in the object
        // can stop it from overwriting the -7 markers.
        spectrum.InverseTransform(out.data(), good, 1);
        for (float v : out)
            ASSERT_EQ(v, -7.0f);
    }
}

}  // namespace
