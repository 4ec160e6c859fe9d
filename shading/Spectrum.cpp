/*
 * Pads a 3D field to power-of-two sizes and transforms it axis by axis on worker threads, forward
 * or back. The subclass supplies the storage and the line transform, while this code fixes the
 * geometry, hands out lines and keeps the valid flag. A forward transform has to succeed before an
 * inverse does anything.
 */
#include "shading/Spectrum.h"

#include <climits>

#include "foundation/Log.h"

namespace {

// Sizes of 2^30 and more would overflow the doubling of their line.
constexpr int kSizeLimit = 1 << 30;

}  // namespace

void Spectrum<3>::ForwardTransform(const float* values, const int sizes[3], int step)
{
    valid = false;
    if (!SetGeometry(sizes)) {
        LogPrintf("Spectrum: grid %d %d %d cannot be transformed\n", sizes[0], sizes[1], sizes[2]);
        return;
    }
    if (!Allocate()) {
        LogPrintf("Spectrum: not enough memory for %d coefficients\n", paddedCount);
        return;
    }
    valid = true;
    // Allocate left all coefficients 0, so there is nothing to transform and the result is already
    // valid.
    if (values == nullptr)
        return;
    int64_t j = 0;
    for (int z = 0; z < sizes[2]; ++z)
        for (int y = 0; y < sizes[1]; ++y)
            for (int x = 0; x < sizes[0]; ++x, ++j)
                SetValue(x * stride[0] + y * stride[1] + z * stride[2], values[j * step]);
    valid = TransformAxes(1);
}

void Spectrum<3>::InverseTransform(float* values, const int sizes[3], int step)
{
    if (!valid || !Fits(sizes))
        return;
    if (!TransformAxes(-1)) {
        // Some axes may already be transformed back, so the coefficients are no longer usable;
        // values is left untouched.
        valid = false;
        return;
    }
    int64_t j = 0;
    for (int z = 0; z < sizes[2]; ++z)
        for (int y = 0; y < sizes[1]; ++y)
            for (int x = 0; x < sizes[0]; ++x, ++j)
                values[j * step] = GetValue(x * stride[0] + y * stride[1] + z * stride[2]);
}

bool Spectrum<3>::SetGeometry(const int sizes[3])
{
    int64_t count = 1;
    for (int k = 0; k < 3; ++k) {
        if (sizes[k] < 1 || sizes[k] >= kSizeLimit)
            return false;
        paddedSize[k] = 1;
        log2Size[k] = 0;
        while (paddedSize[k] < sizes[k]) {
            paddedSize[k] *= 2;
            ++log2Size[k];
        }
        count *= paddedSize[k];
        // Tested per axis, so the 64-bit product cannot overflow before the check. Sizes 5, 8, 1
        // pad to 8, 8, 1 with strides 1, 8, 64.
        if (count > INT32_MAX)
            return false;
    }
    paddedCount = int32_t(count);
    stride[0] = 1;
    stride[1] = paddedSize[0];
    stride[2] = paddedSize[0] * paddedSize[1];
    return true;
}

bool Spectrum<3>::Fits(const int sizes[3]) const
{
    for (int k = 0; k < 3; ++k)
        if (sizes[k] < 1 || sizes[k] > paddedSize[k])
            return false;
    return true;
}

// Every line of an axis is written by one job only; the caller waits for
// the whole axis before the next one starts.
bool Spectrum<3>::TransformAxes(int direction)
{
    Start(-1);
    if (threadCount < 1) {
        LogPrintf("Spectrum: no worker threads\n");
        return false;
    }
    jobFailed = false;
    for (int axis = 0; axis < 3; ++axis) {
        Split(paddedCount / paddedSize[axis]);
        // The code packs axis and direction: inverse axis 1 is 1 - 0x10000, from which PassAxis
        // gets 1 and PassDirection -1.
        Run(axis + direction * kForwardPass, nullptr);
    }
    if (jobFailed) {
        LogPrintf("Spectrum: not enough memory for the line buffers\n");
        return false;
    }
    return true;
}

float Spectrum<3>::SquaredFrequency(int i) const
{
    // Power-of-two sizes let masks and shifts split the index: in an 8, 8, 1 grid i = 10 is x = 2,
    // y = 1, so f2 = 0.125^2 + 0.0625^2.
    const int k[3] = {i & (paddedSize[0] - 1), (i >> log2Size[0]) & (paddedSize[1] - 1),
                      (i >> (log2Size[0] + log2Size[1])) & (paddedSize[2] - 1)};
    float f2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float f = float(k[a]) * 0.5f / float(paddedSize[a]);
        f2 += f * f;
    }
    return f2;
}
