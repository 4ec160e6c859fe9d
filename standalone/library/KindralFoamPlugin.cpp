/*
 * Gathers particles from the scene's sources each frame, filters, resizes and moves them, and
 * hands them to the foam shader as points, particle records or a fog grid. frameBegin drives the
 * chain: SetUp locks the liquid and fills the shader's settings, Collect fills the lists, MakeFog
 * builds the grid, and Finish drops tiny records and builds the tree or bounds. A stop request
 * during collecting or fog building ends the chain early. The shader points at the liquid and the
 * geometry trees until FreeFrame, which frameEnd calls for an enabled frame.
 */
#include "standalone/library/KindralFoamPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "foundation/FloatMath.h"
#include "foundation/MemoryStatus.h"
#include "foundation/ProgressCallback.h"
#include "foundation/Random.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/KindralFrameData.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/GlimraCore.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/ProgressiveQuery.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "platform/glimra/sdk/TextureInterface.h"
#include "render/foam/FoamFog.h"
#include "standalone/objectmodel/PerParticleDataSource.h"

using GlimraUtils::Color;
using GlimraUtils::GlimraRenderer;
using GlimraUtils::PerParticleDataSourceInterface;
using GlimraUtils::ProgressCallback;
using GlimraUtils::Transform;
using GlimraUtils::Vector;
using foam::RenderMode;

namespace Kindral {

namespace {

constexpr int kLevelWarning = ProgressCallback::kLevelError;  // 9998
constexpr int kLevelFrame = ProgressCallback::kLevelInfo;     // 20000
constexpr int kLevelMemory = ProgressCallback::kLevelDetail;  // 39998
// An assumed size per cached hit, used for the memory figure that frameEnd reports and for no
// allocation.
constexpr double kHitRecordBytes = 600.0;
// Sizes of a source beyond its sizes array.
constexpr float kDefaultSize = 0.1f;
// Records below these sizes are dropped: points, then particles.
constexpr float kLeastPointSize = 1e-8f;
// Squared, this is 1e-36, still a normal float, so the radiusSquared of a kept record does not
// collapse to zero.
constexpr float kLeastParticleSize = 1e-18f;
// The liquid moves a particle only where it holds more than this.
constexpr float kLeastLiquid = 0.001f;
constexpr float kLeastVariation = 1e-6f;
// "subgroup" values.
constexpr int32_t kUnderWater = 1, kAboveWater = 2, kAboveSizeLimit = 3, kBelowSizeLimit = 4;
// "moblur" values.
constexpr int32_t kForceOn = 1, kForceOff = 2;

Transform TransformOf(const GlimraUtils::TraceTransform& t)
{
    return Transform(t.m, Vector(float(t.offs.x), float(t.offs.y), float(t.offs.z)));
}

// a + (b - a) u with u uniform in [0, 1] after one step of state.
float LcgRandomRange(uint32_t& state, float a, float b) { return float(a + (b - a) * RandomUniform(state)); }

// Callers static_cast the result, so the id asked for must be the one that belongs to the type
// they cast to. A null plug-in gives null, which lets them pass the result of a parameter lookup
// straight in.
PluginInterface* PartOf(PluginBase* plugin, GlimraUtils::InterfaceId id)
{
    return plugin ? plugin->getInterface(id) : nullptr;
}

// The gizmo and glass trees' per-thread records follow the marching thread.
struct MarchingThread final : GlimraUtils::ThreadIndexSource {
    int32_t threadIndex() override { return KindralRenderer::CallingThread(); }
};
// It holds no state, so the gizmo and the glass tree can share the one object.
MarchingThread marchingThread;

}  // namespace

// The per-frame state of a collection run.
struct KindralFoamPlugin::Collection {
    ProgressCallback* progress = nullptr;
    int32_t step = 1;  // keep every step-th particle
    // Two separate random states: a drives the jitter of blurred points and the weight variation,
    // b the size variation. Drawing a size therefore does not advance the sequence used for the
    // jitter.
    uint32_t a = 0, b = 0;
    int32_t done = 0, total = 0;
    bool pointMode = false, fogMode = false;

    // Advances the progress; true when it asks to stop.
    bool Advance()
    {
        ++done;
        if (!progress)
            return false;
        progress->SetProgress(done);
        return progress->GetAbort() != 0;
    }
};

// Gives 1 up to the level and falls linearly to 0 across the band above it, measured along up from
// the origin. With level 5 and band 2, a point 6 along up gets (5 + 2 - 6) / 2 = 0.5.
float KindralFoamPlugin::Liquid::OceanWeight(const Vector& p) const
{
    if (!frame)
        return 1.0f;
    return std::clamp((level + band - Dot(p - origin, up)) / band, 0.0f, 1.0f);
}

KindralFoamPlugin::KindralFoamPlugin(KindralPluginDesc* descriptor) : KindralPlugin(descriptor)
{
    BindParameters();
}

KindralFoamPlugin::~KindralFoamPlugin() { FreeFrame(); }

// Ties scalar parameter names to the members that hold them. The store is given member addresses,
// so the plug-in must stay where it is while the store is in use. Colours, plug-ins, transforms
// and lists are not bound; the methods below look them up by name.
void KindralFoamPlugin::BindParameters()
{
    ParameterStore& p = parameters;
    const struct {
        const char* name;
        int32_t* member;
    } ints[] = {{"enabled", &enabled},
                {"geommode", &geomMode},
                {"ignoresize", &ignoreSize},
                {"rendstep", &renderStep},
                {"optimize", &optimize},
                {"moblur", &moblur},
                {"mblimit", &mbLimit},
                {"subgroup", &subgroup},
                {"nolqshadows", &noLiquidShadows},
                {"usereflmap", &useReflMap},
                {"useenvmap", &useEnvMap},
                {"usegizmo", &useGizmo},
                {"invgizmo", &invGizmo},
                {"useliquid", &useLiquid},
                {"useglass", &useGlass},
                {"lightcache", &lightCache},
                {"pmprimary", &pmPrimary},
                {"generate_gi", &generateGI},
                {"receive_gi", &receiveGI},
                {"generate_caust", &generateCaustics},
                {"receive_caust", &receiveCaustics},
                {"camera_visibility", &cameraVisibility},
                {"reflections_visibility", &reflectionsVisibility},
                {"refractions_visibility", &refractionsVisibility},
                {"gi_visibility", &giVisibility},
                {"shadows_visibility", &shadowsVisibility},
                {"use_progressive", &useProgressive},
                {"volzdepth", &volZDepth},
                {"part_age", &partAge},
                {"mode", &mode},
                {"bounces", &bounces},
                {"scattering", &scattering}};
    for (const auto& e : ints)
        p.Bind(e.name, e.member);
    const struct {
        const char* name;
        float* member;
    } floats[] = {{"reduction", &reduction},
                  {"pvar", &pressureVariation},
                  {"szmul", &sizeMul},
                  {"szadd", &sizeAdd},
                  {"szvar", &sizeVariation},
                  {"szdist", &sizeDistribution},
                  {"fogres", &fogResolution},
                  {"fogmult", &fogMultiplier},
                  {"szlimit", &sizeLimit},
                  {"mbstep", &mbStep},
                  {"velmult", &velocityMul},
                  {"oceanlevel", &oceanLevel},
                  {"gen_gi_mult", &genGIMul},
                  {"rec_gi_mult", &recGIMul},
                  {"minw", &minWeight},
                  {"ri", &refractiveIndex},
                  {"difmul", &diffuseMul},
                  {"hlwidth", &highlightWidth},
                  {"hlmult", &highlightMul}};
    for (const auto& e : floats)
        p.Bind(e.name, e.member);
}

PluginInterface* KindralFoamPlugin::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == KindralSimInterface::kId)
        return &simPart;
    if (id == GlimraUtils::FrameDataReport::kId)
        return &frameReport;
    return KindralPlugin::getInterface(id);
}

// Formats into a fixed buffer, so text beyond 511 characters is cut. Without a renderer or a
// progress object the message is dropped.
void KindralFoamPlugin::Message(int level, const char* format, ...) const
{
    ProgressCallback* progress = renderer ? renderer->SequenceProgress() : nullptr;
    if (!progress)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format a
    // second time.
    progress->Message(0, level, "%s", text);
}

void KindralFoamPlugin::renderBegin(GlimraRenderer* r)
{
    renderer = r;
    // An end event goes out before the begin event, so the shader gets one between two renders
    // even if renderEnd was not called. With a null renderer it gets the end event alone.
    shader.OnRenderEvent(CGlimraBridge::kRenderEnd, nullptr);
    if (r)
        shader.OnRenderEvent(CGlimraBridge::kRenderBegin, &r->Core());
}

void KindralFoamPlugin::renderEnd(GlimraRenderer*) { shader.OnRenderEvent(CGlimraBridge::kRenderEnd, nullptr); }

int32_t KindralFoamPlugin::IsVisible(GlimraUtils::GlimraContext& context) const
{
    const uint8_t flags = VisibilityFlagsOf(context);
    // Shadow rays are decided by their own switch and return here; the camera, reflection,
    // refraction and GI switches have no say over them.
    if (flags & RayFlag::kShadow)
        return shadowsVisibility != 0 ? 1 : 0;
    VisibilitySettings s;
    s.camera = cameraVisibility != 0;
    s.reflections = reflectionsVisibility != 0;
    s.refractions = refractionsVisibility != 0;
    s.gi = giVisibility != 0;
    return IsVisibleTo(s, flags, context.rayLevel, false) ? 1 : 0;
}

void KindralFoamPlugin::frameBegin(GlimraRenderer* r)
{
    KindralPlugin::frameBegin(r);
    renderer = r;
    if (!r)
        return;
    shader.OnRenderEvent(CGlimraBridge::kFrameBegin, &r->Core());
    shader.renderCore = &r->Core();
    const double t = r->FrameTime();
    // Has to come before the override below, so that the forced 0 is what the later test of
    // enabled sees.
    parameters.Cache(t);
    // Switched off for a progressive renderer, it stays off for the render.
    if (progressiveOff)
        enabled = 0;
    shader.settings.mode = RenderMode(std::clamp(mode, 0, 4));
    if (!enabled)
        return;
    // A progressive renderer refines the image pass after pass, which the
    // surface modes' caches do not follow: they stay off unless asked for.
    auto* query = static_cast<GlimraUtils::ProgressiveQuery*>(r->Shared().find(GlimraUtils::InterfaceIds::kProgressiveQuery));
    // Point and Fog modes carry on under a progressive renderer; the other modes return here,
    // before SetUp has locked or built anything.
    if (query && query->isProgressive() && !useProgressive) {
        progressive = true;
        if (mode != int32_t(RenderMode::Point) && mode != int32_t(RenderMode::Fog)) {
            enabled = 0;
            progressiveOff = true;
            return;
        }
    }
    SetUp(*r, t);
    // A false result means the progress object asked to stop. The lists are emptied, but the
    // liquid stays locked and the trees stay built until frameEnd, which still finds enabled set
    // and calls FreeFrame.
    if (!Collect(*r, t)) {
        EmptyLists();
        shader.FreeFrameData();
        return;
    }
    if (!MakeFog(*r, t)) {
        shader.FreeFrameData();
        return;
    }
    Finish(*r);
}

// The order matters. TakeSettings reads the liquid bridge and the gizmo pointer that the two steps
// before it set, and it replaces the shader's whole flag word. The lists are emptied here so that
// Collect appends to nothing left from the last frame.
void KindralFoamPlugin::SetUp(GlimraRenderer& r, double t)
{
    sceneOrigin = Vector(0, 0, 0);  // the stand-in renderer has no scene origin of its own
    shader.BindRenderer(&r);
    TakeLiquid(r, t);
    // The geometry is taken at both ends of an interval centred on t: a duration of 1 at time 10
    // gives 9.5 and 10.5. Without renderer motion blur both times are t.
    const double half = r.Settings().motionBlur ? 0.5 * r.Settings().motionBlurDuration : 0.0;
    TakeGeometry(r, t - half, t + half);
    EmptyLists();
    TakeSettings(r, t);
}

// Locks the liquid simulator's frame and keeps what collecting needs from it. The old state is
// dropped here without an unlock, so FreeFrame must have run since the last successful lock. When
// it returns early, liquid.bridge stays unset and the water and displacement steps are skipped.
void KindralFoamPlugin::TakeLiquid(GlimraRenderer& r, double t)
{
    liquid = Liquid();
    liquidLocked = false;
    PluginBase* plugin = useLiquid ? parameters.Plugin("liquid_sim", t) : nullptr;
    KindralSimInterface* sim = SimInterfaceOf(plugin);
    if (!sim || !sim->lockFrame())
        return;
    sim->prepareDisplacement(1);
    auto* bridge = dynamic_cast<KindralRenderer*>(sim->getRenderer(0));
    if (!bridge) {
        // A simulator whose renderer is of another type is of no use here, so its lock is given
        // back at once; FreeFrame unlocks only when liquidLocked is set.
        sim->unlockFrame();
        return;
    }
    liquidLocked = true;
    liquid.sim = sim;
    liquid.bridge = bridge;
    liquid.frame = bridge->frame;
    if (liquid.frame)
        liquid.frame->GetChannel(GridChannel::kTemperature);
    bridge->GetTransform(0.0f, liquid.worldToCells, 0);
    bridge->GetTransform(0.0f, liquid.cellsToWorld, 1);
    liquid.displaces = bridge->Has(VolumeShader::displacementOn);
    if (liquid.displaces && liquid.frame) {
        const int axis = bridge->axisMode == 2 ? 2 : 1;
        const Vector column = liquid.cellsToWorld.matrix.axis[axis];
        const float length = column.Length();
        // A column of zero length cannot be normalised, so up falls back to the z axis.
        liquid.up = length > 0.0f ? column / length : Vector(0, 0, 1);
        liquid.origin = liquid.cellsToWorld.offset - sceneOrigin;
        IntPoint size;
        liquid.frame->GetGridSize(size);
        const float height = float(size.z) * liquid.worldToCells.matrix.axis[2].Length();
        // oceanLevel is a percentage of the height: with height 10 and oceanLevel 50, the level is
        // 5 and the band 2. The band has a floor above zero because OceanWeight divides by it.
        liquid.level = height * oceanLevel * 0.01f;
        liquid.band = std::max(height * 0.2f, 1e-6f);
    }
    (void)r;
}

// Builds the gizmo and glass trees for the two shutter times and stores one transform for each
// time. The shader's pointers are cleared first, so a switched off, absent or failed part stays
// null rather than keeping last frame's tree.
void KindralFoamPlugin::TakeGeometry(GlimraRenderer& r, double start, double end)
{
    shader.gizmo = nullptr;
    shader.settings.glass = nullptr;
    const double times[2] = {start, end};
    PluginBase* gizmo = useGizmo ? parameters.Plugin("gizmo", start) : nullptr;
    if (gizmo && gizmoTree.Build(gizmo, r.SequenceProgress(), start, end, &marchingThread, r.ThreadCount())) {
        const GlimraUtils::SceneParameter* given = parameters.Given("gizmo_transform");
        bool inverted = true;
        for (int k = 0; k < 2; ++k) {
            Transform worldToGizmo =
                TransformOf(given ? given->getTransform(0, times[k]) : GlimraUtils::TraceTransform::Identity());
            worldToGizmo.offset -= sceneOrigin;
            // The given transform places the gizmo in the world, and the shader gets its inverse.
            // If either of the two cannot be inverted, shader.gizmo stays null and the gizmo is
            // ignored. The glass transforms below are stored without inversion.
            inverted = inverted && worldToGizmo.MakeInverse();
            shader.gizmoTm[k] = worldToGizmo;
        }
        if (inverted) {
            shader.gizmo = &gizmoTree;
            shader.flags = invGizmo ? (shader.flags | VolumeShader::invertGizmo)
                                    : (shader.flags & ~uint32_t(VolumeShader::invertGizmo));
        }
    }
    PluginBase* glass = useGlass ? parameters.Plugin("glass", start) : nullptr;
    if (glass && glassTree.Build(glass, r.SequenceProgress(), start, end, &marchingThread, r.ThreadCount())) {
        const GlimraUtils::SceneParameter* given = parameters.Given("glass_transform");
        for (int k = 0; k < 2; ++k) {
            Transform tm = TransformOf(given ? given->getTransform(0, times[k]) : GlimraUtils::TraceTransform::Identity());
            tm.offset -= sceneOrigin;
            shader.settings.glassTm[k] = tm;
        }
        shader.settings.glass = &glassTree;
    }
}

// Copies the frame's parameters into the shader and decides on motion blur and velocities. It must
// follow TakeLiquid and TakeGeometry and precede Collect, which uses velocityFactor, motionBlur
// and velocityWanted.
void KindralFoamPlugin::TakeSettings(GlimraRenderer& r, double t)
{
    foam::FoamSettings& s = shader.settings;
    s.mode = RenderMode(std::clamp(mode, 0, 4));
    s.refractiveIndex = refractiveIndex;
    s.minimumWeight = minWeight;
    s.bounces = bounces;
    s.highlightWidth = highlightWidth;
    s.highlightMultiplier = highlightMul;
    s.colour = parameters.Colour("color", t);
    s.liquid = liquid.bridge;
    s.flags = 0;
    if (subgroup == kAboveWater || s.mode == RenderMode::Splashes)
        s.flags |= foam::kAboveWaterOnly;
    if (subgroup == kUnderWater)
        s.flags |= foam::kUnderWaterOnly;
    // The texture pointers are looked up anew for each frame, so a map that was switched off
    // leaves no old pointer behind.
    for (GlimraUtils::TextureInterface*& texture : shader.textures)
        texture = nullptr;
    const auto texture = [&](const char* name) {
        return static_cast<GlimraUtils::TextureInterface*>(
            PartOf(parameters.Plugin(name, t), GlimraUtils::InterfaceIds::kTexture));
    };
    // The condition assigns as well as tests: the flag is set only when the parameter's plug-in
    // really has a texture interface, so a flagged map has a pointer. The environment map works
    // the same way.
    if (useReflMap && (shader.textures[0] = texture("reflmap")))
        s.flags |= foam::kReflectionMap;
    if (useEnvMap && (shader.textures[1] = texture("envmap")))
        s.flags |= foam::kEnvironmentMap;

    // The flag word starts clear but for the switches the foam always has.
    uint32_t flags = VolumeShader::identityTransform | VolumeShader::pmBounces;
    // Set again although TakeGeometry has already done so, because the whole flag word is rebuilt
    // here and replaces the old one.
    if (shader.gizmo && invGizmo)
        flags |= VolumeShader::invertGizmo;
    if (geomMode == 0)
        flags |= VolumeShader::volumetricMode;
    if (lightCache)
        flags |= VolumeShader::lightCacheOn;
    if (liquid.bridge && geomMode == 0)
        flags |= VolumeShader::liquid;
    if (noLiquidShadows)
        flags |= VolumeShader::volumeListOn;
    shader.diffuseMultiplier = diffuseMul;
    shader.noScatter = scattering;
    shader.materialId = parameters.Colour("material_id", t);
    shader.volumeZDepth = volZDepth;
    shader.tree.exitBeyondEnd = s.mode == RenderMode::Bubbles ? 1 : 0;

    // Light links: the lights of the list, or null where a plug-in is none.
    lightLinks.clear();
    if (parameters.Given("lightlinks"))
        for (int32_t i = 0; i < parameters.Count("lightlinks"); ++i)
            lightLinks.push_back(static_cast<GlimraUtils::LightInterface*>(
                PartOf(parameters.Plugin("lightlinks", t, i), GlimraUtils::InterfaceIds::kLight)));

    const bool rendererBlur = r.Settings().motionBlur;
    // The values 1 and 2 force blur on and off; any other value follows the renderer.
    motionBlur = moblur == kForceOn ? true : moblur == kForceOff ? false : rendererBlur;
    if (motionBlur)
        flags |= VolumeShader::motionBlurOn;
    // With blur forced on and the renderer's off, SetUp has used the same time twice, so the gizmo
    // and glass stand still while the particles still get their motion from velocityFactor.
    if (moblur == kForceOn && !rendererBlur)
        s.flags |= foam::kOwnMotionTime;
    // Turns a source velocity into the movement over the shutter: a duration of 0.5 and a
    // velocityMul of 2 give a factor of 1.
    velocityFactor = r.Settings().motionBlurDuration * velocityMul;
    shader.flags = flags;

    auto* channels = static_cast<GlimraUtils::RenderChannelList*>(
        r.Core().getInterface(GlimraUtils::InterfaceIds::kRenderChannelList));
    // Point velocities are kept only if the render has a velocity channel. velocitiesValid stays
    // false until some source delivers velocities in Point mode.
    velocityWanted = channels && foam::FindRenderChannelIndex(*channels, GlimraUtils::kChannelVelocity) >= 0;
    velocitiesValid = false;
}

// Velocities and ages run parallel to the points or particles, so they are emptied together;
// Compact compares their counts before it uses them.
void KindralFoamPlugin::EmptyLists()
{
    shader.particles.SetCount(0);
    shader.points.SetCount(0);
    shader.pointVelocities.SetCount(0);
    ages.clear();
    fogIndices.SetCount(0);
}

// Asks the sources for their counts first, then reads them one after another through
// CollectSource. Returns false only on a stop request; having no particles is a normal result, and
// the frame goes on with empty lists.
bool KindralFoamPlugin::Collect(GlimraRenderer& r, double t)
{
    const int32_t sources = parameters.Count("particle_source");
    std::vector<PerParticleDataSourceInterface*> parts(size_t(std::max(sources, 0)), nullptr);
    std::vector<int32_t> counts(parts.size(), 0);
    int64_t sum = 0;
    int32_t answering = 0;
    for (int32_t k = 0; k < sources; ++k) {
        parts[size_t(k)] = static_cast<PerParticleDataSourceInterface*>(
            PartOf(parameters.Plugin("particle_source", t, k), GlimraUtils::InterfaceIds::kPerParticleDataSource));
        if (!parts[size_t(k)])
            continue;
        counts[size_t(k)] = parts[size_t(k)]->getCount(t);
        if (counts[size_t(k)] > 0) {
            // Element 0 of a source is never read, so a count of n stands for n - 1 particles, and
            // a source with a count of 1 adds nothing.
            sum += counts[size_t(k)] - 1;
            ++answering;
        }
    }
    if (sum <= 0)
        return true;

    Collection c;
    c.progress = r.SequenceProgress();
    // CollectSource advances the progress four times when it is not stopped: after positions and
    // sizes, after velocities, after ages and at its end.
    c.total = answering * 4;
    if (c.progress) {
        c.progress->Begin();
        c.progress->SetText("Kindralis Foam - collecting particles");
        c.progress->SetTotal(c.total);
        c.progress->SetProgress(0);
    }
    // Turns a percentage to leave out into a step: a reduction of 0 gives 1, and 75 gives 1 /
    // 0.250001, rounded to 4. The small term avoids a division by zero at 100, and the floor of 1
    // below catches negative results for values above 100.
    c.step = RoundToInt(float(1.0 / ((100.0 - reduction) / 100.0 + 1e-6)));
    c.step = std::max(c.step, 1);
    c.pointMode = mode == int32_t(RenderMode::Point);
    c.fogMode = mode == int32_t(RenderMode::Fog);
    // Both states start from fixed seeds in each frame, so the same particles and settings draw
    // the same random numbers again.
    SeedFromIndex(c.a, 123);
    SeedFromIndex(c.b, 345);
    fogBox.Init();

    sourceTransforms.clear();
    if (const GlimraUtils::SceneParameter* given = parameters.Given("particle_tm"))
        for (int32_t i = 0; i < given->count(); ++i)
            sourceTransforms.push_back(TransformOf(given->getTransform(i, t)));

    bool go = true;
    for (int32_t k = 0; go && k < sources; ++k) {
        if (!parts[size_t(k)])
            continue;
        // Transforms are matched to sources by index, and a null source still takes up its index.
        // A source beyond the end of the list gets no transform.
        const Transform* transform = size_t(k) < sourceTransforms.size() ? &sourceTransforms[size_t(k)] : nullptr;
        go = CollectSource(c, *parts[size_t(k)], parameters.Plugin("particle_source", t, k), counts[size_t(k)],
                           transform, t);
    }
    // The velocities appended so far are all zero if no source delivered any, so they are dropped
    // instead of being passed on as real ones.
    if (velocityWanted && !velocitiesValid)
        shader.pointVelocities.SetCount(0);
    if (c.progress)
        c.progress->End();
    return go;
}

// Fetches a source's arrays, then takes each particle through a fixed order: reduction, size limit
// on the raw size, transform, water test, displacement, resizing and appending. Returns false when
// the progress object asks to stop, which is checked between the fetches and at the end but not
// inside the loop.
bool KindralFoamPlugin::CollectSource(Collection& c, PerParticleDataSourceInterface& source, PluginBase* plugin,
                                      int32_t count, const Transform* transform, double t)
{
    // A source that delivers world space itself takes no transform. It is
    // asked with or without one: a particle group then places its cells by
    // its simulator's node, as the simulator places its grid, and the foam
    // stands in its liquid without a "particle_tm".
    auto* second = static_cast<GlimraUtils::PerParticleDataSourceInterface2*>(
        PartOf(plugin, GlimraUtils::InterfaceIds::kPerParticleDataSource2));
    if (second && second->setWorldSpace(1))
        transform = nullptr;
    GlimraUtils::PerParticleData data;
    source.getPositions(data.positions, t);
    source.getSizes(data.sizes, t);
    if (c.Advance())
        return false;
    // Points need velocities only for the velocity channel or for blur; the other modes store the
    // motion in each record, so they fetch them in any case.
    const bool wantVelocities = c.pointMode ? (velocityWanted || motionBlur) : true;
    if (wantVelocities)
        source.getVelocities(data.velocities, t);
    if (c.pointMode && velocityWanted && data.velocities.count > 0)
        velocitiesValid = true;
    if (c.Advance())
        return false;
    if (partAge)
        source.getAges(data, t);
    if (c.Advance())
        return false;

    // A source longer than the count it reported is read only up to it.
    const int32_t n = std::min(data.positions.count, std::max(count, 0));
    const bool water = liquid.bridge && liquid.frame && (subgroup == kUnderWater || subgroup == kAboveWater ||
                                                         mode == int32_t(RenderMode::Splashes));
    const bool displace = liquid.bridge && liquid.frame && liquid.displaces;
    const bool above = subgroup == kAboveWater || mode == int32_t(RenderMode::Splashes);
    // Starts just below 1 so that the first particle read, m = 1, is taken. With a step of 4 the
    // counter then becomes 4.999999, so 2, 3 and 4 are skipped and 5 is next.
    float counter = 0.999999f;
    for (int32_t m = 1; m < n; ++m) {
        const float age = partAge && m < data.ages.count ? data.ages.elements[m] : 0.0f;
        if (counter > float(m))
            continue;
        // Advanced before the tests below, so a particle they reject still uses up its turn and no
        // neighbour replaces it.
        counter += float(c.step);
        float size = m < data.sizes.count ? data.sizes.elements[m] : kDefaultSize;
        // Both limits look at the source's own size, before the multiplier, offset and variation.
        // A size equal to the limit counts as below it.
        if (subgroup == kAboveSizeLimit && !(size > sizeLimit))
            continue;
        if (subgroup == kBelowSizeLimit && size > sizeLimit)
            continue;
        Vector p = data.positions.elements[m];
        if (transform)
            p = transform->PointTransform(p);
        p -= sceneOrigin;
        // One test covers all three coordinates, since a NaN or an infinity in any of them makes
        // the sum non-finite.
        if (!std::isfinite(p.x + p.y + p.z))
            continue;
        if (water || displace) {
            const Vector g = liquid.worldToCells.PointTransform(p);
            const float at[3] = {g.x, g.y, g.z};
            float value = 0.0f;
            liquid.frame->SampleTrilinear(at, GridChannel::kTemperature, 1, &value);
            // Drops the wrong side of the surface. With surfaceLevel 0.5 and a sampled value of
            // 0.8 the comparison is true, so the particle goes when above is wanted and stays when
            // under water is wanted. The test uses the position before displacement.
            if (water && (value > liquid.bridge->surfaceLevel) == above)
                continue;
            if (displace && value > kLeastLiquid) {
                const GlimraUtils::AColor d = liquid.bridge->SampleTexture(kRenderDisplacementMap, g, g);
                // The displacement grows with the root of the sampled value: 0.25 gives half of
                // it, and 1 or more gives all. OceanWeight then fades it out above the ocean
                // level.
                const float w = liquid.bridge->displacementMultiplier * std::sqrt(std::min(value, 1.0f)) *
                                liquid.OceanWeight(p);
                p += Vector(d.r, d.g, d.b) * w;
            }
        }
        if (ignoreSize) {
            size = sizeMul;
        } else {
            size = size * sizeMul + sizeAdd;
            if (std::fabs(sizeVariation) > kLeastVariation) {
                // The factor works out as 1 + sizeVariation * f. With sizeVariation 0.5,
                // sizeDistribution 2 and a draw of 0.5, f is 0.25 and the size grows by 1.125. A
                // higher distribution pushes f towards 0, so fewer particles change much.
                const float f = float(std::pow(RandomUniform(c.b), double(sizeDistribution)));
                size *= 1.0f - f + (sizeVariation + 1.0f) * f;
            }
        }
        // Written as a negated comparison so that a NaN size is dropped too. Negative sizes, which
        // a negative sizeAdd can produce, also end here.
        if (!(size >= kLeastParticleSize))
            continue;
        Vector v(0, 0, 0);
        // A source with fewer velocities than positions leaves the rest at zero motion. The
        // transform is applied as to a direction, without its offset.
        if (m < data.velocities.count) {
            v = data.velocities.elements[m] * velocityFactor;
            if (transform)
                v = transform->VectorTransform(v);
        }
        if (c.pointMode) {
            // Points, velocities and ages are appended together so that the same index means the
            // same point in each list, copies included.
            const auto append = [&](const Vector& at, float radius) {
                shader.points.Append(foam::PointPRT{at, radius});
                if (velocityWanted)
                    shader.pointVelocities.Append(v);
                if (partAge)
                    ages.push_back(age);
            };
            int32_t extra = 0;
            if (motionBlur && mbLimit > 1 && mbStep > 0.0f) {
                // Counts the copies spread along the motion: a length of 3 with mbStep 1 and
                // mbLimit 8 gives 3, and mbLimit caps the total including the point itself. The
                // cap is applied while the value is still a double, so a huge length cannot
                // overflow the integer.
                const double steps = std::floor(double(v.Length()) / mbStep);
                extra = steps > 0.0 ? int32_t(std::min(steps, double(mbLimit - 1))) : 0;
            }
            // Dividing by the root of the count keeps the summed squared radii of the copies equal
            // to that of one full point: three copies each have a third of it.
            if (extra > 0)
                size /= std::sqrt(float(extra));
            append(p, size);
            // Each copy lies at a random place in its own equal part of the motion; with 3 copies,
            // the second falls between one third and two thirds of v.
            for (int32_t j = 0; j < extra; ++j)
                append(p + v / float(extra) * (float(j) + float(RandomUniform(c.a))), size);
            continue;
        }
        foam::PRT record{};
        record.position = p;
        record.radius = size;
        record.radiusSquared = size * size;
        // The weight lies between size and size * (1 + pressureVariation): a size of 2 with 0.5
        // gives 2 to 3. A number is drawn even when the variation is 0, so the sequence does not
        // depend on it.
        record.weight = size * LcgRandomRange(c.a, 1.0f, 1.0f + pressureVariation);
        record.motion = v;
        record.flag = foam::kParticleFree;
        if (c.fogMode) {
            // The box includes each particle with a tenth of its radius to spare: radius 10 around
            // 0 gives -11 to 11.
            const Vector grow(1.1f * size, 1.1f * size, 1.1f * size);
            fogBox.Include(BBox(p - grow, p + grow));
            // The count before the append below is the index the new record will get, so this line
            // must stay ahead of it.
            fogIndices.Append(shader.particles.Count());
        }
        shader.particles.Append(record);
        if (partAge)
            ages.push_back(age);
    }
    return !c.Advance();
}

// Builds the fog grid from the collected records and returns false only on a stop request. It must
// run before Finish, because Compact moves records and the stored indices would then point at
// others.
bool KindralFoamPlugin::MakeFog(GlimraRenderer& r, double)
{
    if (mode != int32_t(RenderMode::Fog) || fogIndices.Count() == 0)
        return true;
    ProgressCallback* progress = r.SequenceProgress();
    if (progress) {
        progress->Begin();
        progress->SetText("Kindralis Foam - building fog");
        progress->SetTotal(fogIndices.Count());
    }
    foam::FogSettings s;
    s.cellSize = fogResolution;
    s.refractiveIndex = refractiveIndex;
    s.sizeMultiplier = sizeMul;
    s.multiplier = fogMultiplier;
    // Multiplied in 64 bits, since 4096 MB is already 4294967296 bytes, one more than 32 bits can
    // hold.
    const uint64_t available = GetAvailableMemoryMB() * 1024ull * 1024ull;
    const auto particleAt = [&](int j, Vector& p, float& size) {
        const foam::PRT& record = shader.particles[fogIndices[j]];
        p = record.position;
        size = record.radius;
    };
    const auto report = [&](int done, int) {
        if (!progress)
            return false;
        progress->SetProgress(done);
        return progress->GetAbort() != 0;
    };
    const foam::FogOutcome outcome =
        foam::BuildFog(shader, s, fogBox, fogIndices.Count(), particleAt, shader.fogGrid, available, report);
    const Vector extent = fogBox.max - fogBox.min;
    if (progress)
        progress->End();
    switch (outcome.result) {
    case foam::FogResult::kInvalidResolution:
        Message(kLevelWarning, "Kindralis Foam - invalid fog resolution %g, Fog disabled.", double(fogResolution));
        fogIndices.Free();
        // A failed fog build is reported but does not end the frame: Finish still runs, just
        // without a new grid.
        return true;
    case foam::FogResult::kNoMemory:
        // The size is capped before the cast because the message prints it as an int.
        Message(kLevelWarning, "Kindralis Foam - insufficient memory! Trying to allocate %dMB, Fog disabled.",
                int(std::min<int64_t>(outcome.megabytes, INT32_MAX)));
        fogIndices.Free();
        return true;
    case foam::FogResult::kAborted:
        return false;
    case foam::FogResult::kBuilt:
        break;
    }
    Message(kLevelFrame, "Kindralis Foam fog: particles:%d  box %f %f %f resolution: %d %d %d\n", fogIndices.Count(),
            double(extent.x), double(extent.y), double(extent.z), outcome.size.x, outcome.size.y, outcome.size.z);
    // renderStep is a percentage: 50 gives a step of 0.5.
    shader.stepSize = float(renderStep) * 0.01f;
    shader.flags = lightCache ? (shader.flags | VolumeShader::lightCacheOn) : (shader.flags & ~uint32_t(VolumeShader::lightCacheOn));
    fogIndices.SetCount(0);
    return true;
}

// Removes records that are too small by moving the kept ones forward in place, without changing
// their order. Radii of 1, 0 and 2 leave two records, the third moved to slot 1. It matters mostly
// for points, which CollectSource tests against the smaller particle limit before blur shrinks
// them.
void KindralFoamPlugin::Compact()
{
    const bool pointMode = mode == int32_t(RenderMode::Point);
    int32_t kept = 0;
    const int32_t n = pointMode ? shader.points.Count() : shader.particles.Count();
    // Velocities and ages are moved along only if their count matches the records, as they may be
    // empty when nobody asked for them or no source had them.
    const bool withVelocities = pointMode && shader.pointVelocities.Count() == n;
    const bool withAges = ages.size() == size_t(n);
    for (int32_t i = 0; i < n; ++i) {
        const float radius = pointMode ? shader.points[i].radius : shader.particles[i].radius;
        if (!(radius >= (pointMode ? kLeastPointSize : kLeastParticleSize)))
            continue;
        if (kept != i) {
            if (pointMode)
                shader.points[kept] = shader.points[i];
            else
                shader.particles[kept] = shader.particles[i];
            if (withVelocities)
                shader.pointVelocities[kept] = shader.pointVelocities[i];
            if (withAges)
                ages[size_t(kept)] = ages[size_t(i)];
        }
        ++kept;
    }
    if (pointMode)
        shader.points.SetCount(kept);
    else
        shader.particles.SetCount(kept);
    if (withVelocities)
        shader.pointVelocities.SetCount(kept);
    if (withAges)
        ages.resize(size_t(kept));
}

// Compacts first, then optimizes the sizes, and builds the tree last, so the tree covers the final
// records with their final radii.
void KindralFoamPlugin::Finish(GlimraRenderer& r)
{
    const bool pointMode = mode == int32_t(RenderMode::Point);
    const bool fogMode = mode == int32_t(RenderMode::Fog);
    Compact();
    ProgressCallback* progress = r.SequenceProgress();
    if (optimize && mode < int32_t(RenderMode::Point) && shader.particles.Count() > 0) {
        if (progress) {
            progress->Begin();
            progress->SetText("Kindralis Foam - optimize particle sizes...");
            progress->SetTotal(shader.particles.Count());
        }
        shader.OptimizeSizes(progress);
        if (progress)
            progress->End();
    }
    if (pointMode)
        Message(kLevelFrame, "Kindralis Foam - total %d points.", shader.points.Count());
    else
        Message(kLevelFrame, "Kindralis Foam - total %d particles.", shader.particles.Count());
    if (progress) {
        progress->Begin();
        progress->SetText("Kindralis Foam - building tree...");
        progress->SetTotal(65536);
    }
    // Fog needs only the bounds; the other modes, Point included, get a tree.
    if (fogMode)
        shader.UpdateBounds();
    else
        shader.BuildTree();
    if (progress)
        progress->End();
}

// The cache usage is added up before FreeFrame releases the shader's contexts. It is an estimate:
// 10000 records at 600 bytes are reported as 5.72MB.
void KindralFoamPlugin::frameEnd(GlimraRenderer* r)
{
    KindralPlugin::frameEnd(r);
    renderer = r;
    double bytes = 0.0;
    for (int set = 0; set < CGlimraBridge::Bridge::kLaneSets; ++set) {
        const CGlimraBridge::HitCacheSet& caches = shader.CacheSet(set);
        for (int32_t thread = 0; thread < caches.Count(); ++thread)
            if (const CGlimraBridge::HitCache* cache = caches.CacheOf(thread))
                bytes += double(cache->Count()) * kHitRecordBytes;
    }
    if (bytes != 0.0)
        Message(kLevelMemory, "Kindralis Foam cache usage %.2fMB", bytes / (1024.0 * 1024.0));
    // A frame with enabled at 0 left frameBegin before SetUp, so it has no lock or tree to give
    // back.
    if (enabled)
        FreeFrame();
}

// Gives back everything a frame took; both frameEnd and the destructor call it. Clearing
// liquidLocked makes a second call skip the unlock, so each lock is released once.
void KindralFoamPlugin::FreeFrame()
{
    shader.ReleaseContexts();
    if (liquidLocked && liquid.sim)
        liquid.sim->unlockFrame();
    liquidLocked = false;
    liquid = Liquid();
    shader.settings.liquid = nullptr;
    shader.FreeFrameData();
    shader.fogGrid.reset();
    // The shader's pointers to the trees are cleared before the trees are released, so it is not
    // left pointing at freed geometry.
    shader.gizmo = nullptr;
    shader.settings.glass = nullptr;
    gizmoTree.Release();
    glassTree.Release();
    ages.clear();
    fogIndices.Free();
}

}  // namespace Kindral
