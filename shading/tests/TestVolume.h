#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "foundation/IntPoint.h"
#include "foundation/Vector.h"
#include "shading/VolumeShader.h"

namespace shadingtest {

// A channel of n cells filled from f(x, y, z) at the cell centres.
inline std::vector<float> MakeField(const IntPoint& n, const std::function<float(float, float, float)>& f)
{
    std::vector<float> data(size_t(n.x) * n.y * n.z);
    for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
            for (int x = 0; x < n.x; ++x)
                data[x + size_t(n.x) * (y + size_t(n.y) * z)] = f(float(x), float(y), float(z));
    return data;
}

// f = a + b x + c y + d z.
struct LinearField {
    float a, b, c, d;
    float operator()(float x, float y, float z) const { return a + b * x + c * y + d * z; }
    float At(const GlimraUtils::Vector& p) const { return (*this)(p.x, p.y, p.z); }
};

// One slot of a sample at p.
inline float SampleOne(const VolumeShader& shader, const GlimraUtils::Vector& p, int slot, int mode,
                       uint32_t extra = 0)
{
    SampleRecord r;
    shader.Sample(p, r, SampleFlags::Slot(slot) | extra, nullptr, 0.0f, mode);
    return r.value[slot];
}

}  // namespace shadingtest
