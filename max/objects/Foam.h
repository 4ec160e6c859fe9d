#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BBox.h"
#include "foundation/MTJobs.h"
#include "foundation/Transform.h"
#include "foundation/iArray.h"
#include "max/framework/BaseComponent.h"
#include "max/framework/ClassDescriptors.h"
#include "max/framework/ISimulatorNode.h"
#include "max/objects/PFExpander.h"
#include "platform/glimra/sdk/GlimraRenderInstance.h"
#include "platform/glimra/sdk/GlimraRenderObject.h"
#include "render/base/ShadeInterfaces.h"
#include "render/foam/FoamShader.h"
#include "render/mesher/OceanFade.h"

class IParamMap2;
class IParticleObjectExt;
class MeshTree;
class ParticleObject;
class Texmap;

// The foam and splash object: the particles of one particle system drawn
// by the foam shader it derives from, as bubbles, cells, splashes, soft
// points or a fog. The scene's atmospheric effect prepares it for every
// render frame (BeginFrame) and shades it among its volumes; the render
// hooks give it its gizmo and glass meshes for the render's length. In
// geometry mode under the Glimra renderer it is no volume of the
// atmosphere but an object the renderer asks for its render instance.
// Everything runs on the host's UI thread but the collection jobs, which
// fill their own buffers on the pool's threads, and the shader's callbacks,
// which render threads make at once and which only read what BeginFrame
// fixed.
class Foam : public CBaseComponent,
             public FoamShader<CGlimraBridge::Bridge>,
             public MTJobs,
             public GlimraUtils::GlimraRenderObject {
public:
    class Descriptor;
    class GlimraInst;
    static constexpr Class_ID kClassID{0x2CCD1923, 0x342E7058};
    static constexpr int kTextureSlots = 10;
    // Parameter ids of "foam desc"; scoped, since the shader has a mode,
    // a colour and a gizmo of its own.
    struct Param {
        enum : ParamID {
        system = 0, bounces = 1, iconsize = 2, color = 3, minw = 4, ri = 5, scattering = 6, mode = 7, difmul = 8,
        hlwidth = 9, pvar = 10, hlmult = 11, szmul = 12, optimize = 13, subgroup = 14, moblur = 15,
        nolqshadows = 16, fogenable = 17, szlimit = 18, fogres = 19, usereflmap = 20, reflmap = 21,
        szmul_pa = 22, useenvmap = 23, envmap = 24, usegizmo = 25, gizmo = 26, useliquid = 27, liquid = 28,
        szvar = 29, szdist = 30, invgizmo = 31, useglass = 32, glass = 33, fogmult = 34, mbstep = 35,
        mblimit = 36, velmult = 37, ignoresize = 38, lightcache = 39, geommode = 40, lockcontent = 41,
        };
    };
    // Values of "subgroup" and "moblur".
    enum Subgroup : int32_t { kAll = 0, kUnderWater = 1, kAboveWater = 2, kAboveSizeLimit = 3, kBelowSizeLimit = 4 };
    enum MotionBlur : int32_t { kByRenderer = 0, kForceOn = 1, kForceOff = 2 };
    // Reference indices.
    enum Reference : int { kBlockRef = 0, kGizmoRef = 1, kGlassRef = 2 };
    // The rollouts, by dialog id, and the mode rollouts' slots.
    enum Rollout : int { kGeneralRollout = 144, kShellRollout = 153, kFogRollout = 154, kPointRollout = 155 };
    enum ModeSlot : int { kFogSlot = 0, kPointSlot = 1, kShellSlot = 2, kModeSlots = 3 };
    // The preset buttons of "General".
    enum Command : int { kSavePreset = 1040, kLoadPreset = 1041 };

    Foam();
    ~Foam() override;

    // Host object.
    ClassDesc2* GetDescriptor() override;
    const wchar_t* GetObjectName() override { return L"KVQFoam"; }
    // Sized by the creation drag through "iconsize".
    int GetIconType() override { return 0x8001; }
    // A dome of diameter "iconsize" on the construction plane.
    void BuildMesh(TimeValue t) override;
    // Renderable as an object only in geometry mode.
    int IsRenderable() override;
    int NumRefs() override { return 3; }
    ReferenceTarget* GetReference(int i) override;
    // The render-object part for its interface id.
    void* GetInterface(ULONG id) override;
    using CBaseComponent::GetInterface;
    // A node that takes the object gets the caustics properties as false
    // when it has none.
    void RefAdded(ReferenceMaker* maker) override;
    // A picked simulator's particle system offers its simulator as liquid.
    void OnParamSet(ParamID id, IParamBlock2* block, PB2Value& value, int tabIndex, TimeValue t) override;

    // The command panel: "General", and under it the rollout of "mode".
    void BeginEditParams(::Interface* ip, ULONG flags, Animatable* previous) override;
    void EndEditParams(::Interface* ip, ULONG flags, Animatable* next) override;
    IParamMap2* ModeRollout(int slot) const { return slot >= 0 && slot < kModeSlots ? modeRollouts_[slot] : nullptr; }
    // The preset buttons.
    void OnCommand(int control) override;
    // The user's templates folder, where presets live; empty without one.
    static std::wstring TemplatesFolder();

    // The renderer's request in geometry mode: the instance for node, or
    // null while "geommode" is off.
    GlimraUtils::GlimraRenderInstance* newRenderInstance(INode* node, GlimraUtils::GlimraCore* core,
                                                         int renderID) override;

    // The render hooks: the gizmo and glass mesh trees for the render.
    void AttachMeshTrees();
    void DetachMeshTrees();
    // The render data of the frame at t from the particles of "system".
    void BeginFrame(TimeValue t);
    // Whether BeginFrame left the foam to the atmosphere, not the renderer.
    bool InVolumeMode() const { return Has(VolumeShader::volumetricMode); }

    // The shader's callbacks.
    int ReportProgress(int done, int total) override;
    // Texture slot i's colour at vector a and point b, opaque; black without
    // a map.
    GlimraUtils::AColor SampleTexture(int slot, const GlimraUtils::Vector& a,
                                      const GlimraUtils::Vector& b) const override;
    bool HasMap(int slot) const override;
    // Non-zero: this object; 0: its node.
    void* GetOwner(int which) override;
    void SpinLock(std::atomic<uint32_t>* word) override;

    // The collection's two passes: each job collects its range, then copies
    // it to its place in the foam's arrays.
    using MTJobs::Run;
    void Run(Job& job) override;
    Job* NewJob() override;

    // The node the atmospheric effect renders this object for.
    INode* node = nullptr;
    // Pool threads of the collection; -1: one per processor.
    int poolThreads = -1;

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    struct Collected;
    struct CollectingJob;
    // What BeginFrame fixes for the collection jobs of a frame.
    struct Frame {
        TimeValue time = 0;
        Texmap* textures[kTextureSlots] = {};
        ParticleObject* source = nullptr;
        IParticleObjectExt* extended = nullptr;
        std::vector<int> indices;  // empty: all particles that living keeps
        PFExpander::Living living;
        LiquidView liquid;
        OceanFade fade;
        GlimraUtils::Transform liquidTransform{1};  // world to the liquid's cells
        float pressureVariation = 0, sizeMultiplier = 1, sizeVariation = 0, sizeDistribution = 1, sizeLimit = 1;
        bool sizeByAge = false, ignoreSize = false, motionBlur = false, velocityChannel = false;
        int sizeFilter = 0;  // 1: above the size limit, 2: at or below it
        float velocityStep = 0, motionBlurStep = 1;
        int32_t motionBlurLimit = 100;
    };

    void TakeSettings(IParamBlock2& pb, TimeValue t);
    void TakeLiquid(IParamBlock2& pb, TimeValue t);
    void TakeRenderer(TimeValue t);
    void TakeMeshTransforms(TimeValue t);
    // False when the progress window asked to stop.
    bool Collect(int count);
    bool MakeFog(IParamBlock2& pb, TimeValue t);
    void SetFogFlags();
    // Tells the render to stop and releases the frame's data.
    void Abort();
    void CollectParticle(int p, Collected& out) const;
    void CollectPoints(int p, const GlimraUtils::Vector& position, float size, uint32_t& jitter,
                       Collected& out) const;
    void CollectRange(CollectingJob& job);
    // Gives every job its place after the previous ranges' records and sizes
    // the foam's arrays for all of them.
    void PlaceRanges();
    void CopyRange(CollectingJob& job);
    void SetFlag(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
    std::string NodeName() const;
    // Shows the rollout of mode under "General" and removes the others.
    void UpdateModeRollout(int mode);
    void LoadPreset(const wchar_t* folder);

    Frame frame_;
    iArray<int32_t> fogIndices_{0, 4};
    BBox particleBox_;
    std::atomic<bool> collectionAborted_{false};
    // A frame built the particles, points or fog the shader holds.
    bool contentKept_ = false;
    MeshTree* gizmoTree_ = nullptr;
    MeshTree* glassTree_ = nullptr;
    IParamMap2* modeRollouts_[kModeSlots] = {};
    std::unique_ptr<GlimraInst> glimraInst_;
};

// The render instance of geometry mode: each of the renderer's events
// reaches the bridge after the renderer's own handling. Its shade data
// gives the hits the instance's render id.
class Foam::GlimraInst : public GlimraUtils::GlimraRenderInstance {
public:
    explicit GlimraInst(Foam& foam) : foam_(foam) {}
    void renderBegin(int32_t t, GlimraUtils::GlimraCore* core) override;
    void renderEnd(GlimraUtils::GlimraCore* core) override;
    void frameBegin(int32_t t, GlimraUtils::GlimraCore* core) override;
    void registerGeometry(GlimraUtils::GlimraCore* core) override;
    void frameEnd(GlimraUtils::GlimraCore* core) override;

    class ShadeData : public GlimraUtils::GlimraShadeData {
    public:
        explicit ShadeData(GlimraInst& instance) : defaults_(instance, *this) {}
        PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    private:
        class Defaults final : public GlimraUtils::DefaultGlimraShadeData {
        public:
            Defaults(GlimraInst& instance, ShadeData& owner) : instance_(instance), owner_(owner) {}
            PluginBase* getPlugin() override { return &owner_; }
            int32_t getShadeValueA() override { return instance_.renderID; }
            int32_t queryShadingObject(void*) override { return 0; }

        private:
            GlimraInst& instance_;
            ShadeData& owner_;
        };
        Defaults defaults_;
    };
    ShadeData shadeData{*this};

private:
    Foam& foam_;
};

class Foam::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
    // The rollouts' titles and the track names of the animated parameters.
    const wchar_t* GetRsrcString(intptr_t id) override;
};
