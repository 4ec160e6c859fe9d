// The foam's preparation of a render frame: its settings, its liquid, its
// meshes, then the particles collected, the fog, the sizes and the tree.

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/MemoryStatus.h"
#include "foundation/ProgressCallback.h"
#include "max/framework/ParamLog.h"
#include "max/framework/ProgressWindow.h"
#include "max/framework/SceneHelpers.h"
#include "max/framework/TransformConversion.h"
#include "max/objects/Foam.h"
#include "max/objects/MeshTree.h"
#include "max/objects/PFExpander.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/InterfaceIds.h"
#include "platform/glimra/sdk/RenderChannelType.h"
#include "platform/glimra/sdk/RenderChannels.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"
#include "render/foam/FoamFog.h"
#include "ui/framework/KindralProgressWnd.h"

using foam::RenderMode;
using P = Foam::Param;

namespace {

constexpr int kTreeProgressTotal = 65536;

// Also false when there is no current renderer. TakeRenderer relies on it so that it asks for the
// renderer's global context only while Glimra is the one rendering.
bool GlimraIsCurrent()
{
    Renderer* renderer = GetCOREInterface()->GetCurrentRenderer();
    return renderer && renderer->ClassID() == kGlimraRendererClassID;
}

// One phase on the shared progress window, when there is one.
class Phase {
public:
    // Begin here is paired with End in the destructor, so each way out of the enclosing scope
    // closes the phase, the early returns through Abort included. Without a window both do
    // nothing.
    Phase(const std::string& text, int total) : window_(GetProgressWnd())
    {
        if (!window_)
            return;
        window_->Begin();
        window_->SetText(text.c_str());
        window_->SetTotal(total);
    }
    ~Phase()
    {
        if (window_)
            window_->End();
    }
    // A copy would call End a second time on the same window.
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;
    GlimraUtils::ProgressCallback* Callback() const { return window_; }
    // Without a window there is nobody to cancel, so the phase counts as not aborted.
    bool Aborted() const { return window_ && window_->GetAbort(); }

private:
    KindralProgressWnd* window_;
};

}  // namespace

// Settings, liquid, renderer and mesh transforms are taken for each frame with a particle system,
// even when the content is locked. Only then is the old content freed and rebuilt: collect, fog,
// sizes, tree. The steps hand values on through frame_ and settings, so their order matters.
void Foam::BeginFrame(TimeValue t)
{
    IParamBlock2& pb = *pblock2;
    const std::string name = NodeName();
    RenderRecorder().LogChanges(pb, t, node ? node->GetName() : L"");
    LogPrintf("BeginFrame of %s\n", name.c_str());
    // TakeSettings fills just the slots whose switch is on, so a map used in the last frame would
    // otherwise linger in the others.
    std::fill(std::begin(frame_.textures), std::end(frame_.textures), nullptr);
    frame_.time = t;
    stats.Reset();
    // TakeSettings and TakeRenderer only add bits to these flags, so they have to start from zero.
    settings.flags = 0;
    frame_.velocityChannel = false;
    // This is the state for a foam drawn from its particles. SetFogFlags turns both bits round
    // once a fog grid exists.
    flags |= VolumeShader::identityTransform;
    flags &= ~uint32_t(VolumeShader::foamOption);
    // Geometry mode counts only under Glimra: with geommode on and another renderer current, the
    // foam still renders as a volume.
    SetFlag(VolumeShader::volumetricMode, !(pb.GetInt(P::geommode, 0) && GlimraIsCurrent()));
    flags |= VolumeShader::pmBounces;
    SetFlag(VolumeShader::invertGizmo, pb.GetInt(P::invgizmo, t) != 0);
    if (!pb.GetINode(P::system, 0))
        return;
    // TakeSettings sets velocityStep, TakeRenderer scales it by the blur duration, and
    // TakeMeshTransforms uses the result to place the second transform. Swapping them would give
    // the meshes a different motion from the particles.
    TakeSettings(pb, t);
    TakeLiquid(pb, t);
    TakeRenderer(t);
    TakeMeshTransforms(t);
    // A lock holds only if an earlier frame ran to its end; otherwise there is nothing complete to
    // keep and the frame is built as usual. The fog flags are set again because the reset above
    // put back those of a foam without fog.
    if (pb.GetInt(P::lockcontent, 0) && contentKept_) {
        LogPrintf("content locked...\n");
        if (settings.mode == RenderMode::Fog && fogGrid)
            SetFogFlags();
        return;
    }
    // The last frame's trees, light cache and fog go too: a frame with
    // nothing to draw must not show them.
    FreeFrameData();
    // Stays false until the last line of the frame, so that a skipped or aborted frame is never
    // kept by the content lock.
    contentKept_ = false;
    fogIndices_.SetCount(0);
    // When indices comes back empty, CollectRange takes the positions 0 to n - 1 as the particle
    // numbers themselves; living then decides which of them count.
    const int n =
        PFExpander::GetParticleRange(pb.GetINode(P::system, 0), frame_.source, t, frame_.indices, frame_.living);
    if (n <= 0 || !frame_.source || !frame_.living.Any(n)) {
        LogPrintf("#skip foam\n");
        return;
    }
    const RenderMode mode = settings.mode;
    frame_.pressureVariation = pb.GetFloat(P::pvar, t);
    frame_.sizeMultiplier = pb.GetFloat(P::szmul, t);
    frame_.sizeVariation = pb.GetFloat(P::szvar, t);
    frame_.sizeDistribution = pb.GetFloat(P::szdist, t);
    frame_.ignoreSize = mode == RenderMode::Point && pb.GetInt(P::ignoresize, 0);
    frame_.sizeByAge = pb.GetInt(P::szmul_pa, 0) != 0;
    // Subgroup 3 gives filter 1, which keeps sizes above szlimit; 4 gives filter 2, which keeps
    // sizes up to and including it. Values 0 to 2 give 0, no size filter. CollectParticle compares
    // the source's own size, before any multiplier.
    frame_.sizeFilter = std::max(pb.GetInt(P::subgroup, 0) - 2, 0);
    frame_.sizeLimit = pb.GetFloat(P::szlimit, t);
    // PlaceRanges only widens this box, so it has to be emptied before Collect.
    particleBox_.Init();
    if (!Collect(n))
        return Abort();
    // Only the fog mode collects indices. MakeFog returns false for a cancelled build alone; a bad
    // cell size or too little memory lets the frame go on without fog.
    if (fogIndices_.Count() > 0 && !MakeFog(pb, t))
        return Abort();
    if (mode < RenderMode::Point && pb.GetInt(P::optimize, 0)) {
        Phase phase(name + " - optimize particle sizes", n);
        OptimizeSizes(phase.Callback());
        if (phase.Aborted())
            return Abort();
    }
    // The count stays as it is; what matters is the room left unused. With n = 8000, more than
    // 1000 spare records trigger the call.
    if (mode < RenderMode::Point && particles.Capacity() - particles.Count() > n / 8)
        particles.SetCount(particles.Count(), nullptr, true);
    // Fog is held in its grid, so this mode has no particles to put in a tree.
    if (mode != RenderMode::Fog) {
        Phase phase(name + " - build tree", kTreeProgressTotal);
        BuildTree();
        if (phase.Aborted())
            return Abort();
    }
    contentKept_ = true;
    LogPrintf("~beginframe %s ^^^^^^^^^\n", name.c_str());
}

void Foam::TakeSettings(IParamBlock2& pb, TimeValue t)
{
    settings.bounces = pb.GetInt(P::bounces, t);
    settings.minimumWeight = pb.GetFloat(P::minw, t);
    const Point3 colour = pb.GetPoint3(P::color, 0);
    settings.colour = GlimraUtils::Color(colour.x, colour.y, colour.z);
    settings.refractiveIndex = pb.GetFloat(P::ri, t);
    noScatter = pb.GetInt(P::scattering, t);
    diffuseMultiplier = pb.GetFloat(P::difmul, t);
    // A value outside the known modes goes to the nearest end, so 7 becomes 4 and -1 becomes 0.
    settings.mode = RenderMode(std::clamp(pb.GetInt(P::mode, 0), 0, 4));
    settings.highlightWidth = pb.GetFloat(P::hlwidth, t);
    settings.highlightMultiplier = pb.GetFloat(P::hlmult, t);
    const struct {
        ParamID use, map;
        uint8_t flag;
    } maps[] = {{P::usereflmap, P::reflmap, foam::kReflectionMap}, {P::useenvmap, P::envmap, foam::kEnvironmentMap}};
    for (int slot = 0; slot < 2; ++slot) {
        if (!pb.GetInt(maps[slot].use, 0))
            continue;
        settings.flags |= maps[slot].flag;
        frame_.textures[slot] = pb.GetTexmap(maps[slot].map, 0);
    }
    frame_.motionBlurStep = pb.GetFloat(P::mbstep, t);
    frame_.motionBlurLimit = pb.GetInt(P::mblimit, t);
    // A 3ds Max texture map must be updated for the frame's time before it is evaluated.
    for (Texmap* map : frame_.textures)
        if (map) {
            Interval valid;
            map->Update(t, valid);
        }
    const int subgroup = pb.GetInt(P::subgroup, t);
    // Splashes keep to the space above the water whatever the subgroup says. Should both water
    // flags be set, CollectParticle looks at this one first, so it wins.
    if (subgroup == kAboveWater || settings.mode == RenderMode::Splashes)
        settings.flags |= foam::kAboveWaterOnly;
    if (subgroup == kUnderWater)
        settings.flags |= foam::kUnderWaterOnly;
    SetFlag(VolumeShader::volumeListOn, pb.GetInt(P::nolqshadows, t) != 0);
    SetFlag(VolumeShader::lightCacheOn, pb.GetInt(P::lightcache, t) != 0);
    // Particle velocities are per tick, so this step turns one into the motion over a frame. At 30
    // frames a second a frame has 160 ticks: velmult 1 gives 160, velmult 0.5 gives 80.
    frame_.velocityStep = pb.GetFloat(P::velmult, t) * float(::Interface::GetTicksPerFrame());
    tree.exitBeyondEnd = settings.mode == RenderMode::Bubbles ? 1 : 0;
}

// The old view is dropped first, and settings.liquid is set only after PrepareLiquid has
// succeeded. Every earlier return leaves it null, which makes Collect and SetFogFlags switch the
// liquid flag off.
void Foam::TakeLiquid(IParamBlock2& pb, TimeValue t)
{
    frame_.liquid = LiquidView();
    frame_.fade = OceanFade();
    settings.liquid = nullptr;
    if (!pb.GetInt(P::useliquid, 0))
        return;
    LogPrintf("set liquid \n");
    INode* liquid = pb.GetINode(P::liquid, 0);
    // A missing node and a node whose object is no simulator both end as null here.
    auto* simulator = liquid ? dynamic_cast<ISimulatorNode*>(liquid->GetObjectRef()) : nullptr;
    if (!simulator || !simulator->PrepareLiquid(liquid, t, frame_.liquid, frame_.fade))
        return;
    settings.liquid = frame_.liquid.shader;
}

void Foam::TakeRenderer(TimeValue t)
{
    flags &= ~uint32_t(VolumeShader::motionBlurOn);
    GlimraUtils::GlimraRenderer* sequence = GlimraIsCurrent() ? GlimraUtils::getRenderGlobalContext() : nullptr;
    if (sequence) {
        renderCore = &sequence->Core();
        SetFlag(VolumeShader::motionBlurOn, sequence->Settings().motionBlur);
        // The blur covers only part of a frame: a step of 160 ticks with a duration of 0.5 becomes
        // 80. This multiplies what TakeSettings stored, so it must run once after it.
        if (sequence->Settings().motionBlur)
            frame_.velocityStep *= float(sequence->Settings().motionBlurDuration);
        // With a velocity channel in the render, CollectPoints stores one velocity beside every
        // point it appends.
        if (auto* channels = static_cast<GlimraUtils::RenderChannelList*>(
                renderCore->getInterface(GlimraUtils::InterfaceIds::kRenderChannelList)))
            frame_.velocityChannel = foam::FindRenderChannelIndex(*channels, GlimraUtils::kChannelVelocity) >= 0;
    }
    const int override = pblock2->GetInt(P::moblur, t);
    // The foam's own choice overrides the renderer's. Any value other than "by renderer" and
    // "force on" switches the blur off.
    if (override != kByRenderer) {
        const bool before = Has(VolumeShader::motionBlurOn);
        SetFlag(VolumeShader::motionBlurOn, override == kForceOn);
        // Here the foam blurs although the renderer does not, so no duration has shortened
        // velocityStep.
        if (override == kForceOn && !before)
            settings.flags |= foam::kOwnMotionTime;
    }
    frame_.motionBlur = Has(VolumeShader::motionBlurOn);
}

// Each mesh gets two inverted transforms, one for the frame's time and one a velocity step later,
// which take points into the mesh's space. Both pointers start as null and are set only for a mesh
// that has a node and can be inverted at both times.
void Foam::TakeMeshTransforms(TimeValue t)
{
    gizmo = nullptr;
    settings.glass = nullptr;
    const struct {
        MeshTree* tree;
        const char* log;
        GlimraUtils::Transform* transforms;
        bool glass;
    } meshes[] = {{gizmoTree_, "set gizmo \n", gizmoTm, false}, {glassTree_, "set glass \n", settings.glassTm, true}};
    for (const auto& m : meshes) {
        if (!m.tree || !m.tree->GetNode())
            continue;
        LogPrintf("%s", m.log);
        m.tree->Update(t);
        bool inverted = true;
        for (int k = 0; k < 2; ++k) {
            // With t = 1600 and a step of 160 the two times are 1600 and 1760; the cast drops
            // fractions of a tick.
            const TimeValue at = TimeValue(float(t) + float(k) * frame_.velocityStep);
            m.transforms[k] = ToTransform(m.tree->GetNode()->GetObjectTM(at));
            // MakeInverse stands on the left of && so that the second transform is inverted even
            // when the first has failed.
            inverted = m.transforms[k].MakeInverse() && inverted;
        }
        // A mesh whose placement cannot be inverted limits nothing.
        if (!inverted)
            continue;
        if (m.glass)
            settings.glass = m.tree;
        else
            gizmo = m.tree;
    }
}

// Builds fogGrid from the collected indices and particleBox_. False means that the user cancelled,
// and BeginFrame then aborts; every other outcome returns true, with or without a grid.
bool Foam::MakeFog(IParamBlock2& pb, TimeValue t)
{
    const std::string name = NodeName();
    foam::FogSettings s;
    s.cellSize = pb.GetFloat(P::fogres, t);
    s.refractiveIndex = settings.refractiveIndex;
    s.sizeMultiplier = frame_.sizeMultiplier;
    s.multiplier = pb.GetFloat(P::fogmult, t);
    Phase phase(name + " - build fog", fogIndices_.Count());
    // Collection kept only the particle numbers, so position and size are read from the source
    // again. The size is the unscaled one; the multiplier travels separately in the settings.
    const auto particleAt = [&](int j, GlimraUtils::Vector& p, float& size) {
        const int i = fogIndices_[j];
        const Point3 at = frame_.source->ParticlePosition(t, i);
        p = GlimraUtils::Vector(at.x, at.y, at.z);
        size = frame_.source->ParticleSize(t, i);
    };
    const auto report = [&](int done, int total) { return ReportProgress(done, total) != 0; };
    // The limit is passed in bytes. The ull factors keep the product in 64 bits: 4096 MB is
    // already 4294967296, one more than 32 bits can hold.
    const foam::FogOutcome outcome = foam::BuildFog(*this, s, particleBox_, fogIndices_.Count(), particleAt, fogGrid,
                                                    GetAvailableMemoryMB() * 1024ull * 1024ull, report);
    const GlimraUtils::Vector extent = particleBox_.max - particleBox_.min;
    LogPrintf("#Foam fog: res:%f particles:%d  box %f %f %f (%d %d %d)\n", double(s.cellSize), fogIndices_.Count(),
              double(extent.x), double(extent.y), double(extent.z), outcome.size.x, outcome.size.y, outcome.size.z);
    // The log line above still needs the count; after it the indices have served, whatever the
    // outcome.
    fogIndices_.SetCount(0);
    switch (outcome.result) {
    case foam::FogResult::kInvalidResolution:
        LogPrintf("#Foam fog: the resolution %g is no cell size, no fog\n", double(s.cellSize));
        return true;
    case foam::FogResult::kNoMemory:
        LogPrintf("#Foam fog: %lld MB do not fit the memory, no fog\n", static_cast<long long>(outcome.megabytes));
        return true;
    case foam::FogResult::kAborted:
        return false;
    case foam::FogResult::kBuilt:
        break;
    }
    SetFogFlags();
    return true;
}

// The fog's cells have a place of their own, and no motion.
void Foam::SetFogFlags()
{
    // TakeRenderer may have just switched motion blur on, so this has to come after it.
    flags &= ~uint32_t(VolumeShader::identityTransform | VolumeShader::motionBlurOn);
    flags |= VolumeShader::foamOption;
    // Collect sets this flag too, but it does not run while the content is locked.
    SetFlag(VolumeShader::liquid, settings.liquid && InVolumeMode());
}

// Passes the stop on to the renderer, if it offers a callback, and drops everything half built, so
// the next frame starts from nothing even with the content lock on.
void Foam::Abort()
{
    if (GlimraUtils::ProgressCallback* renderer = GetRendererProgressCallback(*GetCOREInterface()))
        renderer->SetAbort(1);
    fogIndices_.SetCount(0);
    FreeFrameData();
    contentKept_ = false;
    LogPrintf("~beginframe %s ^^^^^^^^^\n", NodeName().c_str());
}
