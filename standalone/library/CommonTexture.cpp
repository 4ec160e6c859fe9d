/*
 * Turns the colour a subclass samples into the finished texture colour and serves it as colour,
 * transparency, alpha and intensity. renderBegin sizes one result cache per render thread and
 * takes the shared noise if asked for; frameBegin resolves the modifier inputs at the frame's time
 * and invalidates the caches; renderEnd lets go of caches and noise. During shading, EvalColor
 * answers from the cache or runs Sample, the rules for missing coordinates and missing alpha, and
 * Finish. The derived outputs call back into EvalColor, so outputs read at one shading slot can
 * share an evaluation.
 */
#include "standalone/library/CommonTexture.h"

#include <algorithm>

#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/sdk/ThreadData.h"

using GlimraUtils::AColor;
using GlimraUtils::GlimraContext;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::Vector;
namespace Ids = GlimraUtils::InterfaceIds;

namespace Kindral {

namespace {

// Alphas below this mark a sample that has no alpha at all.
constexpr float kNoAlpha = -5e17f;

// Looks for a plug-in behind the parameter: plugin stays null for a plain value, an empty
// parameter or none. p comes back unchanged, null included, so the callers test it themselves.
const GlimraUtils::SceneParameter* Reference(const GlimraUtils::SceneParameter* p, double t, PluginBase*& plugin)
{
    plugin = nullptr;
    if (p != nullptr && p->count() > 0 && p->kind() == GlimraUtils::ValueKind::kReference)
        plugin = p->getPlugin(0, t);
    return p;
}

float Luminance(const AColor& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

}  // namespace

void ColorInput::Bind(const ParameterStore& params, const char* name, double t)
{
    *this = ColorInput();
    PluginBase* plugin = nullptr;
    const GlimraUtils::SceneParameter* p = Reference(params.Given(name), t, plugin);
    if (p == nullptr || p->count() == 0)
        return;
    set = true;
    if (plugin != nullptr)
        texture = static_cast<GlimraUtils::TextureInterface*>(plugin->getInterface(Ids::kTexture));
    else
        constant = p->getAColor(0, t);
    // A referenced plug-in without a colour interface leaves the input unset, so it neither
    // modifies the colour nor is read as a constant.
    set = plugin == nullptr || texture != nullptr;
}

void FloatInput::Bind(const ParameterStore& params, const char* name, double t)
{
    *this = FloatInput();
    PluginBase* plugin = nullptr;
    const GlimraUtils::SceneParameter* p = Reference(params.Given(name), t, plugin);
    if (p == nullptr || p->count() == 0)
        return;
    if (plugin == nullptr) {
        constant = p->getFloat(0, t);
        set = true;
        return;
    }
    // The float interface wins when a plug-in offers both; the colour one is asked for only as a
    // substitute and read as its average.
    floatTexture = static_cast<GlimraUtils::TextureFloatInterface*>(plugin->getInterface(Ids::kTextureFloat));
    if (floatTexture == nullptr)
        colorTexture = static_cast<GlimraUtils::TextureInterface*>(plugin->getInterface(Ids::kTexture));
    set = floatTexture != nullptr || colorTexture != nullptr;
}

float FloatInput::At(const GlimraContext& context) const
{
    if (floatTexture)
        return floatTexture->getTexFloat(context);
    if (colorTexture)
        return colorTexture->getTexColor(context).Average();
    return constant;
}

void FloatInput::Bounds(float& lower, float& upper) const
{
    if (floatTexture) {
        floatTexture->getTexFloatBounds(lower, upper);
    } else if (colorTexture) {
        AColor l, u;
        colorTexture->getTexColorBounds(l, u);
        lower = l.Average();
        upper = u.Average();
    } else {
        lower = upper = constant;
    }
}

CommonTexture::CommonTexture(KindralPluginDesc* descriptor, int32_t flags)
    : KindralPlugin(descriptor), constructionFlags(flags)
{
    parameters.Bind("alpha_from_intensity", &alphaSource);
    parameters.Bind("invert", &invert);
    parameters.Bind("invert_alpha", &invertAlpha);
    parameters.Bind("compatibility_with", &compatibility);
}

CommonTexture::~CommonTexture() = default;

int32_t CommonTexture::ThreadOf(const GlimraContext& context)
{
    return context.threadData ? context.threadData->threadIndex : -1;
}

double CommonTexture::TimeOf(GlimraRenderer* renderer) { return renderer ? renderer->FrameTime() : 0.0; }

void CommonTexture::renderBegin(GlimraRenderer* renderer)
{
    KindralPlugin::renderBegin(renderer);
    scratch.assign(size_t(renderer ? std::max(renderer->ThreadCount(), 1) : 1), ThreadScratch());
    // A noise still held from a render begin without its end is given back here, before the
    // pointer is overwritten.
    if (noise)
        NoiseInterface::Release(renderer, noise);
    noise = (constructionFlags & kUsesNoise) ? NoiseInterface::Acquire(renderer) : nullptr;
}

void CommonTexture::renderEnd(GlimraRenderer* renderer)
{
    scratch.clear();
    NoiseInterface::Release(renderer, noise);
    noise = nullptr;
    KindralPlugin::renderEnd(renderer);
}

void CommonTexture::frameBegin(GlimraRenderer* renderer)
{
    KindralPlugin::frameBegin(renderer);
    const double t = TimeOf(renderer);
    parameters.Cache(t);
    colorMult.Bind(parameters, "color_mult", t);
    colorOffset.Bind(parameters, "color_offset", t);
    noUvwColor.Bind(parameters, "nouvw_color", t);
    alphaMult.Bind(parameters, "alpha_mult", t);
    alphaOffset.Bind(parameters, "alpha_offset", t);
    const size_t threads = size_t(renderer ? std::max(renderer->ThreadCount(), 1) : 1);
    if (scratch.size() < threads)
        scratch.resize(threads);
    // Stamp 0 is never looked up, so a colour of the previous frame cannot answer even if its ray
    // stamp comes round again. The entries keep their memory.
    for (ThreadScratch& block : scratch)
        for (CacheEntry& e : block)
            e.stamp = 0;
}

// Negative results are cut to 0: 0.25 becomes 0.75, 1.5 becomes 0. Alpha follows only when both
// switches are set.
AColor CommonTexture::Invert(AColor c) const
{
    if (!invert)
        return c;
    c.r = std::max(0.0f, 1.0f - c.r);
    c.g = std::max(0.0f, 1.0f - c.g);
    c.b = std::max(0.0f, 1.0f - c.b);
    if (invertAlpha)
        c.a = std::max(0.0f, 1.0f - c.a);
    return c;
}

AColor CommonTexture::Finish(const GlimraContext& context, AColor c) const
{
    if (compatibility == kCompatibilityMaya) {
        c = Invert(c);
        if (alphaSource == kAlphaFromIntensity)
            c.a = Luminance(c);
        else if (alphaSource == kAlphaOpaque)
            c.a = 1.0f;
    }
    if (colorMult.set) {
        const AColor m = colorMult.At(context);
        c.r *= m.r;
        c.g *= m.g;
        c.b *= m.b;
    }
    if (colorOffset.set) {
        const AColor o = colorOffset.At(context);
        c.r += o.r;
        c.g += o.g;
        c.b += o.b;
    }
    if (alphaMult.set)
        c.a *= alphaMult.At(context);
    if (alphaOffset.set)
        c.a += alphaOffset.At(context);
    if (compatibility != kCompatibilityMaya) {
        c = Invert(c);
        if (alphaSource == kAlphaFromIntensity)
            c.a = (c.r + c.g + c.b) * 0.33333334f;
        else if (alphaSource == kAlphaOpaque)
            c.a = 1.0f;
    }
    return c;
}

AColor CommonTexture::EvalColor(const GlimraContext& context)
{
    // A ray stamp of 0 is no ray's: such contexts are never cached, or a
    // zeroed entry would answer them.
    const int32_t thread = ThreadOf(context);
    const bool cached = !(context.shadeFlags & kNoTextureCache) && context.cacheStamp != 0 && thread >= 0 &&
                        size_t(thread) < scratch.size() && context.cacheEntryIndex >= 0;
    if (cached) {
        const ThreadScratch& block = scratch[size_t(thread)];
        const size_t slot = size_t(context.cacheEntryIndex);
        if (slot < block.size() && block[slot].stamp == context.cacheStamp)
            return AColor(block[slot].r, block[slot].g, block[slot].b, block[slot].a);
    }
    bool valid = true;
    AColor c = Sample(context, valid);
    // Without coordinates the result is the substitute colour or mid grey; neither passes through
    // Finish or enters the cache.
    if (!valid) {
        if (!noUvwColor.set)
            return AColor(0.5f, 0.5f, 0.5f, 1.0f);
        AColor n = noUvwColor.At(context);
        if (compatibility == kCompatibilityMaya)
            n.a = Luminance(n);
        return n;
    }
    // In Max mode a sample without alpha is black and transparent at once; otherwise its colour is
    // kept with alpha 0 and goes on.
    if (c.a < kNoAlpha) {
        if (compatibility == kCompatibilityMax)
            return AColor(0.0f, 0.0f, 0.0f, 0.0f);
        c.a = 0.0f;
    }
    // Raw colours skip Finish; inversion is a bare sign change here, with no 1 - c and no cut at
    // 0, and alpha stays.
    if (context.shadeFlags & kRawTextureColor)
        return invert ? AColor(-c.r, -c.g, -c.b, c.a) : c;
    c = Finish(context, c);
    if (cached) {
        // No lock is taken: this relies on a thread index being in use by one thread at a time.
        ThreadScratch& block = scratch[size_t(thread)];
        const size_t slot = size_t(context.cacheEntryIndex);
        if (slot >= block.size()) {
            // Slot 30 reserves (30 / 30 + 1) * 30 = 60 entries and sizes the block to 31; new
            // entries start with stamp 0 and so match nothing.
            block.reserve((slot / kGrowStep + 1) * kGrowStep);
            block.resize(slot + 1);
        }
        block[slot] = CacheEntry{context.cacheStamp, c.r, c.g, c.b, c.a};
    }
    return c;
}

void CommonTexture::EvalColorBounds(AColor& lower, AColor& upper)
{
    SampleBounds(lower, upper);
    lower = Invert(lower);
    upper = Invert(upper);
}

Vector CommonTexture::EvalGradient(const GlimraContext& context)
{
    bool valid = true;
    Vector g = SampleGradient(context, valid);
    if (!valid)
        return noUvwColor.texture ? noUvwColor.GradientAt(context) : Vector(0, 0, 0);
    if (invert)
        g = -g;
    if (compatibility == kCompatibilityMaya && colorMult.set) {
        const float own = EvalColor(context).Average();
        g = g * colorMult.At(context).Average() + colorMult.GradientAt(context) * own;
    }
    return g;
}

AColor CommonTexture::TransparencyTex::getTexColor(const GlimraContext& c)
{
    // Taken from the finished colour, so alpha modifiers and inversion are already in it: alpha
    // 0.75 gives grey 0.25 with alpha 1.
    const float t = 1.0f - owner.EvalColor(c).a;
    return AColor(t, t, t, 1.0f);
}

void CommonTexture::TransparencyTex::getTexColorBounds(AColor& l, AColor& u) { owner.EvalColorBounds(l, u); }

Vector CommonTexture::TransparencyTex::getColorGradient(const GlimraContext& c) { return -owner.EvalGradient(c); }

PluginInterface* CommonTexture::FloatOutput::getInterface(GlimraUtils::InterfaceId id)
{
    // The parts are members, so the pointers handed out last as long as the output itself.
    if (id == Ids::kTextureFloat)
        return &floatPart;
    if (id == Ids::kRTTex)
        return &rtPart;
    return PluginBase::getInterface(id);
}

float CommonTexture::FloatOutput::FloatPart::getTexFloat(const GlimraContext& c)
{
    return output.Value(output.owner.EvalColor(c));
}

void CommonTexture::FloatOutput::FloatPart::getTexFloatBounds(float& l, float& u)
{
    AColor lower, upper;
    output.owner.EvalColorBounds(lower, upper);
    l = output.Value(lower);
    u = output.Value(upper);
}

Vector CommonTexture::FloatOutput::FloatPart::getFloatGradient(const GlimraContext& c)
{
    return output.intensity ? output.owner.EvalGradient(c) : Vector(0, 0, 0);
}

int CommonTexture::FloatOutput::RTPart::getRTTexInterfaceSource(const char* kind, std::string& out)
{
    // Null is ruled out first, as a std::string cannot be built from it. For another kind out
    // stays untouched.
    if (kind == nullptr || std::string(kind) != "MaterialDescriptor")
        return 0;
    // Every output has its owner, so the source is always the owner's.
    output.owner.getRTTexInterfaceSource(kind, out);
    out += "subtex\n";
    out += output.intensity ? "bitmap -973\n" : "bitmap -974\n";
    return 1;
}

}  // namespace Kindral
