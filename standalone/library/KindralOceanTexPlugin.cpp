#include "standalone/library/KindralOceanTexPlugin.h"

#include <cmath>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/sdk/GlimraRenderer.h"

using GlimraUtils::AColor;
using GlimraUtils::GlimraContext;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::Matrix;
using GlimraUtils::Vector;

namespace Kindral {

namespace {

// The ocean plane is spanned by x and y with this up axis, else by x and z.
constexpr int32_t kZUp = 2;

}  // namespace

KindralOceanTexPlugin::KindralOceanTexPlugin(KindralPluginDesc* descriptor) : MappedTexture(descriptor, kBind3dMapping)
{
    parameters.Bind("vector", &vectorMode);
    parameters.Bind("usewind", &useWind);
    parameters.Bind("wind", &wind);
    parameters.Bind("lod", &lod);
    parameters.Bind("sharpness", &sharpness);
    parameters.Bind("velmult", &velMult);
    parameters.Bind("velcoh", &velCoherence);
    parameters.Bind("rgbmult", &rgbMult);
    parameters.Bind("rgboffset", &rgbOffset);
    parameters.Bind("meter_scale", &meterScale);
    parameters.Bind("up_vector", &upVector);
    parameters.Bind("seed", &seed);
    parameters.Bind("bell", &bell);
}

void KindralOceanTexPlugin::frameBegin(GlimraRenderer* renderer)
{
    MappedTexture::frameBegin(renderer);
    // A scale of zero, below zero or not finite divides the waves by nothing
    // and renders a black frame without a word: it is named, and 1 is used.
    scale = meterScale;
    if (useWind && !(std::isfinite(meterScale) && meterScale > 0)) {
        if (GlimraUtils::ProgressCallback* progress = renderer ? renderer->SequenceProgress() : nullptr)
            progress->Message(0, GlimraUtils::ProgressCallback::kLevelWarning,
                              "[KindralisOceanTex] meter_scale %g is no positive scale: 1 is used\n",
                              double(meterScale));
        scale = 1.0f;
    }
    ocean.vectorMode = vectorMode;
    ocean.sharpness = sharpness;
    ocean.directionSpread = -std::log(1e-6f + velCoherence);
    ocean.seed = seed;
    ocean.cellScale = 1.5f - bell;
    ocean.wind[0] = useWind ? wind * scale : 0.5f;
    ocean.wind[1] = 0.0f;
    ocean.BuildWaves(lod, useWind ? velMult : velMult / 0.57f);
    if (useWind) {
        ocean.heightScale = rgbMult;
        ocean.heightOffset = rgbOffset;
    } else {
        ocean.Normalize(rgbMult, rgbOffset);
    }
    // The stand-in renderer has no scene settings, no scene origin and no
    // shutter interval: one frame is the default duration, the origin is 0
    // and a frame is one instant.
    frameDuration = kDefaultFrameDuration;
    sceneOrigin = Vector(0, 0, 0);
    frameStart = frameEnd = renderer ? renderer->FrameTime() : 0.0;
}

double KindralOceanTexPlugin::SecondsAt(const GlimraContext& context) const
{
    return (frameStart + (frameEnd - frameStart) * context.rayTime) * frameDuration;
}

void KindralOceanTexPlugin::GetUVW(const GlimraContext& context, Vector& uvw, Vector& derivs, bool& valid, bool)
{
    valid = true;
    derivs = Vector(0, 0, 0);
    if (generator == nullptr) {
        uvw = context.shadingPoint.ToFloat() + sceneOrigin;
        return;
    }
    int32_t ok = 1;
    uvw = generator->getUVW(context, ok);
    valid = ok != 0;
    Vector a[3];
    if (generator->getUVWAxes(a))
        StoreGeneratorAxes(context, Matrix(a[0], a[1], a[2]));
}

void KindralOceanTexPlugin::UVWBounds(AColor& lower, AColor& upper)
{
    lower = AColor(-kBound, -kBound, -kBound, -kBound);
    upper = AColor(kBound, kBound, kBound, kBound);
}

AColor KindralOceanTexPlugin::ColorAtUVW(const GlimraContext& context, const Vector& uvw)
{
    Vector p = uvw;
    if (useWind)
        p = p * scale;
    Vector r;
    ocean.Eval(r, p.x, upVector == kZUp ? p.y : p.z, float(SecondsAt(context)));
    if (useWind)
        r = Vector(r.x / scale, r.y / scale, r.z / scale);
    if (vectorMode && generator) {
        // A singular generator matrix maps as the identity does.
        Matrix inverse;
        if (InvertAxes(GeneratorAxes(context), inverse)) {
            double out[3];
            for (int k = 0; k < 3; ++k) {
                auto c = [&](const Vector& v) { return double(v[k]); };
                out[k] = r.x * c(inverse.axis[0]) + r.y * c(inverse.axis[1]) + double(r.z) * c(inverse.axis[2]);
            }
            r = Vector(float(out[0]), float(out[1]), float(out[2]));
        }
    }
    return AColor(r.x, r.y, r.z, (r.x + r.y + r.z) * 0.33333334f);
}

}  // namespace Kindral
