#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/Color.h"
#include "foundation/Vector.h"
#include "shading/Illuminator.h"

namespace shadingtest {

// An illuminator for the tests: a constant light, an inverse-square point
// light, a light that is a linear function of the point, or a far light
// dimmed by uniform smoke (exponential in the point), optionally with
// a jitter drawn from Random(). Random() is deterministic: while a
// light-cache cell is evaluated it draws from `seed`, as the real one does,
// otherwise from its own stream. It counts its Illuminate calls and records
// what it was asked. One per thread, like the real one.
class TestIlluminator final : public VolumeShader::Illuminator {
public:
    enum class Kind { Constant, Point, Linear, ThroughSmoke };

    explicit TestIlluminator(const GlimraUtils::Color& constant) : base(constant) {}

    TestIlluminator(const GlimraUtils::Vector& position, float power)
        : kind(Kind::Point), lightPosition(position), power(power)
    {
    }

    // base + slope * (x + 2 y + 3 z), each channel with its own slope.
    TestIlluminator(const GlimraUtils::Color& base, const GlimraUtils::Color& slope)
        : kind(Kind::Linear), base(base), slope(slope)
    {
    }

    // Kind::ThroughSmoke: base * e^(-extinction * (x + 2 y + 3 z)), each
    // channel with its own extinction: Beer-Lambert along the path to a far
    // light.
    TestIlluminator(Kind k, const GlimraUtils::Color& base, const GlimraUtils::Color& extinction)
        : kind(k), base(base), slope(extinction)
    {
    }

    // The light at p without jitter, through a white reflectance.
    GlimraUtils::Color LightAt(const GlimraUtils::Vector& p) const
    {
        switch (kind) {
        case Kind::Point:
            return GlimraUtils::Color(1, 1, 1) * (power / (p - lightPosition).LengthSquared());
        case Kind::Linear:
            return base + slope * (p.x + 2.0f * p.y + 3.0f * p.z);
        case Kind::ThroughSmoke: {
            const float d = p.x + 2.0f * p.y + 3.0f * p.z;
            return GlimraUtils::Color(base.r * std::exp(-slope.r * d), base.g * std::exp(-slope.g * d),
                                      base.b * std::exp(-slope.b * d));
        }
        case Kind::Constant:
            break;
        }
        return base;
    }

    void Illuminate(GlimraUtils::Color& out, const GlimraUtils::Vector& p, const GlimraUtils::Color& diffuse,
                    GlimraUtils::Vector* dirOut) override
    {
        ++calls;
        points.push_back(p);
        seedsSeen.push_back(seed);
        requestsSeen.push_back(requests);
        out = LightAt(p) * diffuse;
        if (jitter != 0.0f)
            out += GlimraUtils::Color(1, 1, 1) * (jitter * Random());
        if (dirOut) {
            const GlimraUtils::Vector d = lightPosition - p;
            *dirOut = d / d.Length();
        }
    }

    int Depth() override { return 0; }

    float Random() override
    {
        uint32_t& state = (requests & kLightCacheCell) ? seed : stream;
        state = state * 1103515245u + 12345u;
        return float(state >> 8) * (1.0f / 16777216.0f);
    }

    void SetShader(VolumeShader* s) override { shader = s; }

    float jitter = 0.0f;
    int calls = 0;
    std::vector<GlimraUtils::Vector> points;
    std::vector<uint32_t> seedsSeen;
    std::vector<uint32_t> requestsSeen;

private:
    Kind kind = Kind::Constant;
    GlimraUtils::Color base{0.0f, 0.0f, 0.0f};
    GlimraUtils::Color slope{0.0f, 0.0f, 0.0f};
    GlimraUtils::Vector lightPosition{0.0f, 0.0f, 0.0f};
    float power = 0.0f;
    uint32_t stream = 12345u;
};

}  // namespace shadingtest
