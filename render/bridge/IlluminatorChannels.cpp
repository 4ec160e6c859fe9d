/*
 * Gathers a marched ray's light in an array of accumulators and hands it to the renderer's channel
 * and fragment writers. BeginChannels clears the array and sets a request bit for each channel to
 * keep, ScatterChannels splits a lit sum into the lighting channels, and FlushChannels writes what
 * the bits ask for. Those bits join the three, so BeginChannels comes first for a ray. Beginning
 * and flushing do nothing at cache entries above 0.
 */
#include <algorithm>
#include <cmath>

#include "platform/glimra/sdk/GlimraContext.h"
#include "render/bridge/Illuminator.h"
#include "shading/MarchStepCommon.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraContext;
using GlimraUtils::Vector;

namespace CGlimraBridge {

namespace {

struct DVec {
    double x, y, z;
};

DVec ToD(const Vector& v) { return DVec{v.x, v.y, v.z}; }

// v normalised, unless it is too short to tell a direction.
DVec Normalized(DVec v)
{
    const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (len * 1e18 > std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}))
        return DVec{v.x / len, v.y / len, v.z / len};
    return v;
}

double Det(const DVec& a, const DVec& b, const DVec& c)
{
    // The determinant with a, b and c as columns. It is zero when they lie in one plane, which
    // WriteCustomNormal checks before dividing by it.
    return a.x * (b.y * c.z - b.z * c.y) - b.x * (a.y * c.z - a.z * c.y) + c.x * (a.y * b.z - a.z * b.y);
}

}  // namespace

void Illuminator::ClearAccumulators()
{
    for (Color& e : elements)
        e = Color(0, 0, 0);
}

void Illuminator::BeginChannels(bool withLighting)
{
    if (!context || context->cacheEntryIndex > 0)
        return;
    GlimraUtils::RenderChannelWriter* writer = context->channelWriter;
    const bool own = shader && !shader->Has(VolumeShader::volumetricMode);
    if (!writer) {
        if (!own || !context->fragmentWriter)
            return;
        // The shader's own ray without channels still hands its light sum
        // to the fragment writer.
        if (!shader->Has(VolumeShader::lightCacheOn))
            requests |= ElementBit(kAccDiffuseFilter);
    }
    ClearAccumulators();
    if (writer) {
        for (int k = kAccDirectLighting; k <= kAccVelocity; ++k) {
            // These are the shadow and global illumination channels. The march passes withLighting
            // as false while the light cache is on, and they are then not requested.
            const bool lighting = k >= kAccShadow && k <= kAccRawGlobalIllumination;
            if ((!lighting || withLighting) && writer->hasChannel(kChannelIds[k]))
                requests |= ElementBit(k);
        }
    }
    if (!(context->rayTypeBits & GlimraUtils::RayType::kCamera) || context->rayDepth != GlimraUtils::RayDepth::kCamera)
        return;
    if (customB != -1)
        requests |= kCustomB;
    // The shader's own ray asks for the normal even without an index; FlushChannels then writes
    // nothing for it.
    if ((own || customA != -1) && context->rayLevel == 0)
        requests |= kCustomA;
    if (customC != -1)
        requests |= kCustomC;
}

void Illuminator::FlushChannels()
{
    if (!context || context->cacheEntryIndex > 0 || !context->channelWriter)
        return;
    GlimraUtils::RenderChannelWriter& writer = *context->channelWriter;
    for (int k = kAccDirectLighting; k < kFlushedChannels; ++k) {
        if (!(requests & ElementBit(k)))
            continue;
        // This bit can be set with no render channel behind it, as the opacity march does, so the
        // writer is asked again.
        if (k == kAccDiffuseFilter && !writer.hasChannel(kChannelIds[k]))
            continue;
        writer.writeColor(kChannelIds[k], elements[k]);
    }
    GlimraUtils::FragmentWriter* fragments = context->fragmentWriter;
    if (!fragments)
        return;
    if ((requests & kCustomB) && customB >= 0) {
        // The excess over 1 keeps the divisor above zero at full transmittance. With g = 0.5 and
        // an accumulated r of -5, about 10 and 0.5 are written.
        const float keep = 1.00001f - transmittance.g;
        const float values[2] = {-elements[kAccCustom].r / keep, keep};
        fragments->writeValues(customB, values, 2);
    }
    // An index below 0 names no channel: nothing is written for it.
    if ((requests & kCustomA) && customA >= 0)
        WriteCustomNormal();
    if ((requests & kCustomC) && customC >= 0) {
        const float values[2] = {elements[kAccCustom].g, elements[kAccCustom].b};
        fragments->writeValues(customC, values, 2);
    }
}

// The accumulated normal in the camera-aligned basis of the ray's
// differentials, negated; (0, 0, 1) when there is no normal to express.
void Illuminator::WriteCustomNormal()
{
    const Vector* d = context->rayDerivs;
    const Color& normal = elements[kAccNormal];
    const DVec n{normal.r, normal.g, normal.b};
    const DVec x = Normalized(ToD(d[0] + d[2]));
    const DVec y = Normalized(ToD(d[1] + d[3]));
    const DVec z = Normalized(ToD(context->rayDir));
    float values[3] = {0.0f, 0.0f, 1.0f};
    const double det = Det(x, y, z);
    if (n.x * n.x + n.y * n.y + n.z * n.z >= 1e-6 && std::fabs(det) >= 1e-12) {
        // Cramer's rule gives the normal's components along x, y and z, which need not be
        // perpendicular. With z = (0, 0, -1) and a normal of (0, 0, 1) facing the ray, the last
        // component is -1, and its negation gives 1.
        const DVec v = Normalized(DVec{-Det(n, y, z) / det, -Det(x, n, z) / det, -Det(x, y, n) / det});
        values[0] = float(v.x);
        values[1] = float(v.y);
        values[2] = float(v.z);
    }
    context->fragmentWriter->writeValues(customA, values, 3);
}

void Illuminator::ScatterChannels(const Color& lit)
{
    if (requests & ElementBit(kAccDirectLighting))
        elements[kAccDirectLighting] = lit - elements[kAccGlobalIllumination];
    if (requests & ElementBit(kAccLighting))
        elements[kAccLighting] = lit;
    // Raw direct light is derived from raw lighting, so a request for either fills both. Lit 0.6,
    // filter 0.5 and raw global illumination 0.2 give 1.2 and 1.0.
    if (requests & (ElementBit(kAccRawDirectLighting) | ElementBit(kAccRawLighting))) {
        elements[kAccRawLighting] = march::DivideOrZero(lit, elements[kAccDiffuseFilter]);
        elements[kAccRawDirectLighting] = elements[kAccRawLighting] - elements[kAccRawGlobalIllumination];
    }
}

}  // namespace CGlimraBridge
