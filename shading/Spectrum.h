#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/MTJobs.h"

struct Complex;

template <int Dimensions>
class Spectrum;

// The threaded machinery of a separable spectral transform of a 3D grid. A
// field of (nx, ny, nz) cells is loaded into the corner of a zero-padded
// grid of power-of-two sizes and transformed along x, then y, then z; the
// lines of each axis are shared out over one persistent worker per
// processor. The subclass supplies the coefficient storage and the 1D
// transform of a line (the job body). One caller at a time.
template <>
class Spectrum<3> : public MTJobs {
public:
    using MTJobs::Run;

    // Lays out the padded grid for sizes, loads values (nx * ny * nz floats,
    // x fastest, one every `step` floats; null loads nothing and leaves all
    // coefficients 0) and transforms forward. A size below 1 or of 2^30 and
    // more, a padded grid of more than INT32_MAX cells or a failed
    // allocation leaves the transform invalid.
    void ForwardTransform(const float* values, const int sizes[3], int step);
    // Transforms back and writes the real corner of sizes into values (same
    // layout). Does nothing while the transform is invalid or when sizes do
    // not fit the padded grid of the forward transform.
    void InverseTransform(float* values, const int sizes[3], int step);
    bool IsValid() const { return valid; }

    virtual float GetValue(int index) const = 0;
    virtual void SetValue(int index, float value) = 0;
    // Makes room for paddedCount coefficients, all 0; false when it cannot.
    virtual bool Allocate() = 0;

    int32_t paddedCount = 0;
    int32_t paddedSize[3] = {0, 0, 0};  // each size rounded up to a power of two
    int32_t log2Size[3] = {0, 0, 0};
    int32_t stride[3] = {0, 0, 0};  // 1, px, px * py

protected:
    // Pass codes: axis + kForwardPass, or axis - kForwardPass for the inverse.
    static constexpr int kForwardPass = 0x10000;
    static int PassAxis(int pass) { return pass & 0xFFFF; }
    static int PassDirection(int pass) { return pass >> 16; }

    // fx^2 + fy^2 + fz^2 of padded coefficient i, each f = k * 0.5 / p.
    float SquaredFrequency(int i) const;
    bool Fits(const int sizes[3]) const;

    bool valid = false;
    // Set by a job body that could not get its work buffer.
    std::atomic<bool> jobFailed{false};

private:
    bool SetGeometry(const int sizes[3]);
    bool TransformAxes(int direction);
};

template <int Dimensions>
class CosSpectrum;

// The cosine-type transform: each line is mirrored to twice its length and
// run through ComplexFFT. A forward and inverse pair without a filter leaves
// x'[j] = (x[j] + x[j - 1]) / 2 (x[-1] = x[0]) along every axis: a half-cell
// average towards lower indices, which callers that divide by a weight
// smoothed the same way cancel out.
template <>
class CosSpectrum<3> : public Spectrum<3> {
public:
    using Spectrum<3>::Run;

    float GetValue(int index) const override { return coefficients[index]; }
    void SetValue(int index, float value) override { coefficients[index] = value; }
    bool Allocate() override;
    void Run(Job& job) override;

    // Multiplies every coefficient by s^2 / (f^2 + s^2), s = 1 / (length 2 pi).
    void SoftLowPass(float length);
    // Multiplies every coefficient by LowPassTable at radius |f| * 512.
    void TableLowPass();

    std::unique_ptr<float[]> coefficients;  // paddedCount values

private:
    void TransformLine(Complex* work, int axis, int direction, int64_t base);
};
