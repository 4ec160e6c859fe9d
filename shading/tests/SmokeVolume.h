#pragma once

#include <cmath>
#include <vector>

#include "foundation/IntPoint.h"
#include "foundation/RSRay.h"
#include "foundation/Transform.h"
#include "shading/RayData.h"
#include "shading/VolumeShader.h"

namespace shadingtest {

// A shader set up by hand as "Simple smoke": volumetric mode, the density
// in the transparency slot, extinction ln(smokeTransparency) per unit of
// density, no tables, no jitter, no soft border, trilinear sampling and
// the identity as grid transform (world units are cells).
struct SmokeVolume {
    SmokeVolume(const IntPoint& n, float density, float smokeTransparency)
        : size(n), transparency(size_t(n.x) * n.y * n.z, density), emission(transparency.size(), 0.0f)
    {
        shader.InitVolume(n);
        shader.flags = (shader.flags & VolumeShader::volumeReady) | VolumeShader::volumetricMode | VolumeShader::diffuseOn;
        shader.smokeDensity = std::log(smokeTransparency);
        shader.skipTransparency = 0.01f;
        shader.stopTransparency = 0.0f;
        shader.samplerMode = kLinearSampler;
        shader.shadeChannels = SampleFlags::Slot(kTransparencySlot);
        shader.noScatter = 0;
        shader.channels.slot[kTransparencySlot] = transparency.data();
        GlimraUtils::Transform identity;
        identity.MakeIdentity();
        shader.SetTransforms(identity, nullptr);
    }

    // A constant emission colour through the emission table (the grid
    // colour would be weighted by the density).
    void SetEmission(float value)
    {
        std::fill(emission.begin(), emission.end(), 0.5f);
        emissionTable.assign(8000, GlimraUtils::Color(value, value, value));
        shader.channels.slot[kEmissionSlot] = emission.data();
        shader.emissionTable = emissionTable.data();
        shader.shadeChannels |= SampleFlags::Slot(kEmissionSlot);
        shader.flags |= VolumeShader::emissionOn;
    }

    float& At(int x, int y, int z) { return transparency[x + size_t(size.x) * (y + size_t(size.y) * z)]; }

    IntPoint size;
    std::vector<float> transparency;
    std::vector<float> emission;
    std::vector<GlimraUtils::Color> emissionTable;
    VolumeShader shader;
};

// A record for the cell-space ray from `from` along the unit axis direction
// over [t0, t1].
inline CGlimraBridge::RayData MakeRecord(VolumeShader& shader, const GlimraUtils::Vector& from,
                                         const GlimraUtils::Vector& dir, double t0, double t1, bool colour)
{
    GlimraUtils::RSRay ray;
    ray.Init(GlimraUtils::DVector(from), dir, t0, t1);
    CGlimraBridge::RayData rd;
    rd.Set(ray, &shader);
    if (colour)
        rd.flags |= CGlimraBridge::RayData::kColorWanted;
    return rd;
}

}  // namespace shadingtest
