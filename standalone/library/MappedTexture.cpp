/*
 * Evaluates a texture's colour and gradient by first finding a uvw for the shading point, then
 * cropping or placing it, then shifting it with noise, and last asking the subclass for the colour
 * there. The frame set-up must run before any evaluation: it finds the generator, derives the
 * noise frequency and sizes the per-thread caches. Those caches hold the surface's uvw transform,
 * so that repeated lookups at one cache entry ask the surface once. A cleared valid flag ends the
 * evaluation at whichever stage it happens, and the result is then zero.
 */
#include "standalone/library/MappedTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/MappedSurface.h"
#include "platform/glimra/sdk/ThreadData.h"

using GlimraUtils::AColor;
using GlimraUtils::GlimraContext;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::Matrix;
using GlimraUtils::Vector;
namespace Ids = GlimraUtils::InterfaceIds;

namespace Kindral {

namespace {

// A context with this shade flag neither reads nor fills the cache of surface transforms.
constexpr uint32_t kNoUvwCache = 0x80;
// A generator's uvw outside this box does not apply without wrapping.
constexpr float kUnwrappedLimit = 1.000001f;

// The step of the tile jitter's generator.
int64_t JitterStep(int64_t t)
{
    // The sum is made unsigned, where wrapping is defined; the result is cut to 48 bits, which
    // TileJitter relies on when it shifts.
    const int64_t u = int64_t(uint64_t(t) + 11u);
    const double s = std::sin(double(u >> 16));
    uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    return int64_t((uint64_t(bits >> 32) + uint64_t(u)) & ((uint64_t(1) << 48) - 1));
}

int64_t Times(int64_t t, int64_t a) { return int64_t(uint64_t(t) * uint64_t(a)); }

}  // namespace

// A parameter whose flag is absent keeps its member's default. Without kBindWrap, wrap therefore
// stays 1 and GetUVW never rejects a generator's uvw for its range.
MappedTexture::MappedTexture(KindralPluginDesc* descriptor, int32_t flags) : CommonTexture(descriptor, flags | kUsesNoise)
{
    if (flags & kBindTile)
        parameters.Bind("tile", &tile);
    if (flags & kBind3dMapping)
        parameters.Bind("use_3d_mapping", &use3dMapping);
    if (flags & kBindWrap)
        parameters.Bind("wrap", &wrap);
    parameters.Bind("placement_type", &placementType);
    parameters.Bind("u", &placeU);
    parameters.Bind("v", &placeV);
    parameters.Bind("w", &placeW);
    parameters.Bind("h", &placeH);
    parameters.Bind("jitter", &jitter);
    parameters.Bind("tile_u", &tileU);
    parameters.Bind("tile_v", &tileV);
    parameters.Bind("uv_noise_on", &noiseOn);
    parameters.Bind("uv_noise_animate", &noiseAnimate);
    parameters.Bind("uv_noise_amount", &noiseAmount);
    parameters.Bind("uv_noise_levels", &noiseLevels);
    parameters.Bind("uv_noise_size", &noiseSize);
    parameters.Bind("un_noise_phase", &noisePhase);
}

PluginInterface* MappedTexture::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == Ids::kRTTex)
        return &rtPart;
    return CommonTexture::getInterface(id);
}

void MappedTexture::renderBegin(GlimraRenderer* renderer)
{
    CommonTexture::renderBegin(renderer);
    boundRenderer = renderer;
}

void MappedTexture::renderEnd(GlimraRenderer* renderer)
{
    CommonTexture::renderEnd(renderer);
    boundRenderer = nullptr;
    uvwCaches.clear();
}

void MappedTexture::frameBegin(GlimraRenderer* renderer)
{
    CommonTexture::frameBegin(renderer);
    // A size of 0 gives an infinite frequency here, which NoiseActive turns away before any noise
    // is summed.
    noiseFrequency = 1.0f / noiseSize;
    generatorPlugin = parameters.Plugin("uvwgen", TimeOf(renderer));
    generator = generatorPlugin
                    ? static_cast<GlimraUtils::UvwGeneratorInterface*>(generatorPlugin->getInterface(Ids::kUvwGenerator))
                    : nullptr;
    // A plug-in that lacks the generator interface counts as no generator, so GetUVW falls through
    // to the surface's own mapping.
    if (generator == nullptr) {
        generatorPlugin = nullptr;
        if (GlimraUtils::ProgressCallback* progress = renderer ? renderer->SequenceProgress() : nullptr)
            progress->Message(0, GlimraUtils::ProgressCallback::kLevelWarning,
                              "[CommonMappedTexture] No uvw generator specified.\n");
    }
    const size_t threads = size_t(renderer ? std::max(renderer->ThreadCount(), 1) : 1);
    if (uvwCaches.size() < threads)
        uvwCaches.resize(threads);
    // Stamp 0 marks an entry as empty, since SurfaceUVW does not cache for a context of stamp 0.
    // Without this reset, an entry of an earlier frame could match a stamp that comes round again.
    for (ThreadUvw& block : uvwCaches)
        for (UvwEntry& e : block.entries)
            e.stamp = 0;
}

Matrix MappedTexture::GeneratorAxes(const GlimraContext& context) const
{
    const int32_t thread = ThreadOf(context);
    if (thread >= 0 && size_t(thread) < uvwCaches.size())
        return uvwCaches[size_t(thread)].axes;
    Matrix axes(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
    if (generator) {
        Vector a[3];
        if (generator->getUVWAxes(a))
            axes = Matrix(a[0], a[1], a[2]);
    }
    return axes;
}

void MappedTexture::StoreGeneratorAxes(const GlimraContext& context, const Matrix& axes)
{
    const int32_t thread = ThreadOf(context);
    if (thread >= 0 && size_t(thread) < uvwCaches.size())
        uvwCaches[size_t(thread)].axes = axes;
}

bool MappedTexture::NoiseActive() const
{
    // A size of 0 (or one that makes no finite frequency) turns the noise off.
    return noiseOn && noise != nullptr && noiseSize != 0.0f && std::isfinite(noiseFrequency);
}

// For levels 2.5 and amount 3 the weights are 3, 1.5 and 0.125: two whole octaves of 3/1 and 3/2,
// then the remainder 0.5 over 4, which the amount does not scale. Levels of 0 or less give no
// octaves.
std::vector<float> MappedTexture::OctaveWeights(float levels, float amount)
{
    std::vector<float> weights;
    float f = 1.0f, l = levels;
    // Far more octaves than a float coordinate resolves are never summed;
    // a huge level count would otherwise never count down in floats.
    while (l >= 1.0f && weights.size() < 64) {
        weights.push_back(amount / f);
        f *= 2.0f;
        l -= 1.0f;
    }
    if (l > 0.0f && l < 1.0f)
        weights.push_back(l / f);
    return weights;
}

// Each octave doubles both coordinates while its weight halves. The noise pointer is not checked
// here, so callers go through NoiseActive first.
float MappedTexture::NoiseSum(float along, float phase) const
{
    float s = 0.0f, f = 1.0f;
    for (float w : OctaveWeights(noiseLevels, noiseAmount)) {
        s += noise->noise.PerlinNoise3(Vector(0.0f, along * f, phase * f), noiseFrequency) * w;
        f *= 2.0f;
    }
    return s;
}

// The absolute value makes both shifts point the same way, towards larger coordinates. The order
// matters: v's noise is read at the u already shifted but not yet folded back. Folding happens
// only above 1, so 1.25 becomes 0.25 while exactly 1 stays.
void MappedTexture::ApplyNoise(Vector& uvw) const
{
    const float p = noiseAnimate ? noisePhase : 0.0f;
    uvw.x += std::fabs(NoiseSum(uvw.y, p) / 25.0f);
    const float t = NoiseSum(uvw.x, p);
    if (uvw.x > 1.0f)
        uvw.x -= std::floor(uvw.x);
    uvw.y += std::fabs(t / 25.0f);
    if (uvw.y > 1.0f)
        uvw.y -= std::floor(uvw.y);
}

// The offsets depend on the tile's indices alone, so every sample in one tile gets the same pair
// without anything being stored.
void MappedTexture::TileJitter(float fx, float fy, float& r1, float& r2)
{
    double h = double(fx) * 0.9205048680305481 - double(fy) * (-0.3907311260700226);
    h -= std::trunc(h);
    if (h < 0.0)
        h += 1.0;
    // The mask keeps 24 bits and also turns a negative product into a non-negative seed.
    const int64_t s = int64_t(std::floor(std::sin(h * 713.1415522098541) * 16777215.0)) & 0xFFFFFF;
    constexpr int64_t kA = 25214903917;
    const int64_t t1 = JitterStep(Times(s, kA));
    const int64_t t2 = JitterStep(Times(t1, kA));
    const int64_t t3 = JitterStep(Times(t2, kA));
    // The shift leaves the top 30 of the 48 bits, and the factor scales them to a fraction. The
    // first step, t1, only feeds the later ones.
    r1 = float(double(t2 >> 18) * 0x1.0p-30);
    r2 = float(double(t3 >> 18) * 0x1.0p-30);
}

void MappedTexture::ComputeUVW(const GlimraContext& context, Vector& uvw, Vector& derivs, bool& valid, bool withDerivs)
{
    GetUVW(context, uvw, derivs, valid, withDerivs);
    if (!valid)
        return;
    // GetUVW leaves the derivatives at zero for a generator, so they are fetched here, before the
    // placement scales them.
    if (generator && withDerivs)
        derivs = generator->getUVWDerivs(context);
    // placeV counts down from the top edge while uvw.y grows upwards. With placeV 0.1 and placeH
    // 0.5, uvw.y from 0 to 1 lands on 0.4 to 0.9.
    if (placementType == kCrop) {
        uvw.x = placeU + uvw.x * placeW;
        uvw.y = (1.0f - placeV - placeH) + uvw.y * placeH;
        derivs.x *= placeW;
        derivs.y *= placeH;
    } else if (placementType == kPlace) {
        // The tile indices are taken before wrapping, because the jitter is keyed by them. An axis
        // that does not tile keeps its full coordinate and fails the rectangle test below once it
        // leaves the rectangle.
        const float fx = std::floor(uvw.x), fy = std::floor(uvw.y);
        if (tileU)
            uvw.x -= fx;
        if (tileV)
            uvw.y -= fy;
        float r1, r2;
        TileJitter(fx, fy, r1, r2);
        // A non-zero jitter shift replaces the placement offset instead of adding to it. With
        // placeW 0.25, jitter 1 and r1 0.5, du is 0.375 and the image covers 0.375 to 0.625.
        const float du = (1.0f - placeW) * jitter * r1, dv = (1.0f - placeH) * jitter * r2;
        const float u = du != 0.0f ? du : placeU, v = dv != 0.0f ? dv : placeV;
        // Written as a negated inclusion so that a NaN coordinate is rejected too.
        if (!(uvw.x >= u && uvw.x <= u + placeW && uvw.y >= 1.0f - v - placeH && uvw.y <= 1.0f - v)) {
            valid = false;
            return;
        }
        uvw.x = (uvw.x - u) / placeW;
        uvw.y = (uvw.y - (1.0f - v - placeH)) / placeH;
        // A sector of no width or height places nothing.
        if (!std::isfinite(uvw.x) || !std::isfinite(uvw.y)) {
            valid = false;
            return;
        }
        // Shrinking the image widens the footprint of a sample inside it, hence a division where
        // the crop multiplies.
        derivs.x /= placeW;
        derivs.y /= placeH;
    }
    // Noise comes last, so it shifts the placed coordinates and can carry a sample past the crop
    // or rectangle; the derivatives do not follow it.
    if (NoiseActive())
        ApplyNoise(uvw);
}

// 3D mapping wins over a generator, and a generator over the surface's mapping.
void MappedTexture::GetUVW(const GlimraContext& context, Vector& uvw, Vector& derivs, bool& valid, bool withDerivs)
{
    valid = true;
    derivs = Vector(0, 0, 0);
    if (use3dMapping) {
        uvw = context.shadingPoint.ToFloat();
        return;
    }
    if (generator) {
        int32_t ok = 1;
        uvw = generator->getUVW(context, ok);
        valid = ok != 0;
        // The test is on magnitude and covers all three axes: -0.5 passes, while 1.2 on any axis,
        // w included, makes the texture not apply.
        if (valid && !wrap)
            for (int k = 0; k < 3; ++k)
                if (std::fabs(uvw[k]) > kUnwrappedLimit)
                    valid = false;
        return;
    }
    valid = SurfaceUVW(context, uvw, derivs, withDerivs);
}

// What is cached is the transform, not the uvw, because the shading point may differ between
// lookups that share an entry. Failures are cached as well, so a surface without a mapping is not
// asked again under the same stamp.
bool MappedTexture::SurfaceUVW(const GlimraContext& context, Vector& uvw, Vector& derivs, bool withDerivs)
{
    const int32_t thread = ThreadOf(context);
    const bool cached = !(context.shadeFlags & kNoUvwCache) && context.cacheStamp != 0 && thread >= 0 &&
                        size_t(thread) < uvwCaches.size() && context.cacheEntryIndex >= 0;
    const size_t slot = size_t(std::max(context.cacheEntryIndex, 0));
    GlimraUtils::Transform t(0);
    bool found = false;
    if (cached) {
        const std::vector<UvwEntry>& entries = uvwCaches[size_t(thread)].entries;
        if (slot < entries.size() && entries[slot].stamp == context.cacheStamp) {
            if (!entries[slot].valid)
                return false;
            t = entries[slot].transform;
            found = true;
        }
    }
    bool ok = found;
    if (!found) {
        PluginBase* object = context.hit.shadeInstance;
        auto* surface = object ? static_cast<GlimraUtils::MappedSurfaceInterface*>(object->getInterface(Ids::kMappedSurface))
                               : nullptr;
        ok = surface != nullptr;
        if (ok)
            t = surface->getLocalUVWTransform(context);
        if (cached) {
            std::vector<UvwEntry>& entries = uvwCaches[size_t(thread)].entries;
            if (slot >= entries.size()) {
                // Capacity is reserved in whole steps, so slots that arrive in rising order do not
                // reallocate one by one.
                entries.reserve((slot / kGrowStep + 1) * kGrowStep);
                entries.resize(slot + 1);
            }
            entries[slot] = UvwEntry{context.cacheStamp, t, uint8_t(ok ? 1 : 0)};
        }
        if (!ok)
            return false;
    }
    // The points are subtracted before the narrowing to float, which keeps the precision of a
    // small offset far from the origin.
    const GlimraUtils::DVector d = context.shadingPoint - context.referencePoint;
    uvw = t.matrix.Apply(d.ToFloat()) + t.offset;
    if (withDerivs) {
        const Vector a = t.matrix.Apply(context.rayDerivs[0]), b = t.matrix.Apply(context.rayDerivs[1]);
        for (int k = 0; k < 3; ++k) {
            const float ak = a[k], bk = b[k];
            // The extent along the axis of the footprint spanned by 0 and both ray derivatives,
            // and so never negative: 0.2 and -0.1 give 0.3.
            derivs[k] = std::max({0.0f, ak, bk}) - std::min({0.0f, ak, bk});
        }
    }
    return true;
}

AColor MappedTexture::EvalAtUVW(const GlimraContext& context, bool& valid)
{
    Vector uvw, derivs;
    ComputeUVW(context, uvw, derivs, valid, true);
    if (!valid)
        return AColor(0.0f, 0.0f, 0.0f, 0.0f);
    // The stand-in renderer never asks for filtered lookups.
    return ColorAtUVW(context, uvw);
}

bool MappedTexture::InvertAxes(const Matrix& m, Matrix& inverse)
{
    double a[3][3];
    // Axis c becomes column c, and the inverse is written back the same way.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            a[r][c] = m.axis[c][r];
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    inverse = Matrix(Vector(0, 0, 0), Vector(0, 0, 0), Vector(0, 0, 0));
    if (det == 0.0 || !std::isfinite(det))
        return false;
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Taking the indices cyclically builds the cofactor's sign into the order of the
            // products, so no separate sign is needed.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    for (int c = 0; c < 3; ++c)
        inverse.axis[c] = Vector(float(inv[0][c]), float(inv[1][c]), float(inv[2][c]));
    return true;
}

// The derivatives double as the step sizes of the default gradient. Without axes from a generator,
// the uvw-space gradient is returned unchanged.
Vector MappedTexture::EvalGradientWorld(const GlimraContext& context, bool& valid)
{
    Vector uvw, derivs;
    ComputeUVW(context, uvw, derivs, valid, true);
    if (!valid)
        return Vector(0, 0, 0);
    const Vector g = GradientAtUVW(context, uvw, derivs);
    Vector axes[3];
    if (!generator || !generator->getUVWAxes(axes))
        return g;
    Matrix inverse;
    // The result may be ignored: singular axes leave the inverse all zero, the length test below
    // skips them, and the gradient comes out as zero.
    InvertAxes(Matrix(axes[0], axes[1], axes[2]), inverse);
    for (Vector& v : inverse.axis) {
        const double x = v.x, y = v.y, z = v.z;
        const double largest = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
        // In double the squares of float components can neither overflow nor vanish. Normalising
        // keeps the axes' directions but drops their scale from the gradient.
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length > 1e-18 * largest && length > 0.0)
            v = Vector(float(x / length), float(y / length), float(z / length));
    }
    return inverse.Apply(g);
}

// Takes four lookups, as the three axes share the base value. Intensities of 0.5 at the base and
// 0.7 one step of 0.1 along give a slope of 2.
Vector MappedTexture::EvalIntensityGradient(const GlimraContext& context, const Vector& uvw, const Vector& step)
{
    const float i0 = ColorAtUVW(context, uvw).Average();
    Vector g(0, 0, 0);
    for (int k = 0; k < 3; ++k) {
        Vector p = uvw;
        p[k] = p[k] + step[k];
        float d = ColorAtUVW(context, p).Average() - i0;
        // A zero step compares a point with itself; skipping the division keeps the difference
        // instead of making 0/0.
        if (step[k] != 0.0f)
            d /= step[k];
        g[k] = d;
    }
    return g;
}

}  // namespace Kindral
