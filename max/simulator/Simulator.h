#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/cache/FramePlayer.h"
#include "max/framework/BaseComponent.h"
#include "max/framework/ClassDescriptors.h"
#include "max/framework/ISimulatorNode.h"
#include "max/framework/SceneEffect.h"
#include "max/simulator/IKindralis.h"
#include "platform/glimra/sdk/GlimraRenderInstance.h"
#include "platform/glimra/sdk/GlimraRenderObject.h"
#include "platform/maxsdk/sdk/Atmospheric.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/SaveLoad.h"
#include "platform/maxsdk/sdk/TimeChange.h"
#include "platform/maxsdk/sdk/ViewExp.h"
#include "shading/KindralParams.h"

class CFluidSimW;
class ITabbedDialog;
class Editor;
class INode;
class Renderer;
namespace GlimraUtils {
class RenderChannelList;
}

// The fluid simulator as a scene object: the box-shaped grid container
// whose settings drive the solver and whose cache frames the viewport and
// the renderers show. Its settings live in three blocks, references 0 to 2;
// reference 3 is the render gizmo's mesh tree.
class CSimulator : public CBaseComponent,
                   public KindralParams,
                   public IKindralis,
                   public ISimulatorNode,
                   public GlimraUtils::GlimraRenderObject {
public:
    class Descriptor;
    class MCAccessor;
    class CMCB;
    class IEValidator;
    class Atmos;
    class Light;
    class NodeExtender;
    class PostLoad;
    class Particles;
    class CommandPanel;
    class ResPanel;
    class GridPanel;
    class InteractPanel;
    class RendDlgProc;
    class AboutPanel;
    class WATER;
    class TXTscan;
    class MeshCache;
    class Preview;
    // Redraws the open rollouts of animated blocks at each time change;
    // unregisters itself when it goes.
    class TCC : public TimeChangeCallback {
    public:
        explicit TCC(CSimulator& owner) : owner_(owner) {}
        ~TCC() override;
        void TimeChanged(TimeValue t) override;
        void Register(bool on);

    private:
        CSimulator& owner_;
        bool registered_ = false;
    };

    // State flag bits.
    enum : uint32_t {
        kFlagSimulating = 1u << 0,
        // The rollouts are open in the command panel.
        kFlagRolloutsOpen = 1u << 1,
        kFlagRenderDialog = 1u << 6,
        // The render-curves dialog's rollouts were open when it closed.
        kFlagFireOpen = 1u << 7,
        kFlagSmokeColorOpen = 1u << 8,
        kFlagSmokeDensityOpen = 1u << 9,
        kFlagLoading = 1u << 2,
        kFlagRendering = 1u << 3,
        kFlagMaterialEditor = 1u << 4,
        kFlagCellSizeRule = 1u << 10,
        kFlagPreviewStale = 1u << 11,
        kFlagMeshValid = 1u << 12,
    };
    static constexpr int32_t kRevision = 24510;
    static constexpr int32_t kFormatVersion = 6;
    static constexpr int kRolloutSlots = 40;
    static constexpr Class_ID kClassID{0x36CE56E3, 0x293601BD};
    // The interface ids GetInterface answers.
    static constexpr ULONG kRenderObjectInterface = GlimraUtils::kGlimraRenderObjectInterface;
    static constexpr ULONG kParticleObjectInterface = 4304;

    explicit CSimulator(bool loading);
    ~CSimulator() override;

    // The simulator the node's object stack ends in, or null.
    static CSimulator* OfNode(INode* node);

    ClassDesc2* GetDescriptor() override;
    const wchar_t* GetObjectName() override { return L"KindralSimulator"; }
    void InitNodeName(std::wstring& name) override { name = L"Kindralis"; }
    // Unlike the other components, the simulator renders.
    int IsRenderable() override { return 1; }

    // References and blocks.
    int NumRefs() override { return 4; }
    ReferenceTarget* GetReference(int i) override;
    int NumSubs() { return 3; }
    Animatable* SubAnim(int i) { return GetReference(i >= 0 && i < 3 ? i : -1); }
    int NumParamBlocks() override { return 3; }
    IParamBlock2* GetParamBlock(int i) override;
    IParamBlock2* GetParamBlockByID(BlockID id) override;
    IParamBlock2* RendPB() const { return blocks_[0]; }
    IParamBlock2* SimPB() const { return blocks_[1]; }
    IParamBlock2* CommonPB() const { return blocks_[2]; }

    void* GetInterface(ULONG id) override;
    void* GetInterface(const Interface_ID& id) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;

    // IKindralis.
    IYlk* GetSimData(INode* node) override;
    KindralParams* getKindralParams() override { return this; }
    std::wstring GetResultPath(int flags) override;
    int isSimStarted() override;
    int frameTime2contentTime(double t, int flags = 0) override;

    // ISimulatorNode.
    bool FrameShownOn(INode* node, IYlk*& frame) override;
    bool CachePathOn(INode* node, std::string& prefix) override;
    bool PrepareSampling(INode* node, TimeValue t, bool shading, const VolumeShader*& shader,
                         KindralFrameData*& frame) override;
    bool PrepareLiquid(INode* node, TimeValue t, LiquidView& view, OceanFade& fade) override;

    // The render object: an instance for the simulator's own node while the
    // render mode is a geometric one.
    GlimraUtils::GlimraRenderInstance* newRenderInstance(INode* node, GlimraUtils::GlimraCore* core,
                                                         int renderID) override;
    // The last channel of the list with that type, or -1.
    static int FindRenderChannel(GlimraUtils::RenderChannelList& channels, int type);

    // KindralParams: settings by internal name, searched in "Rend PB",
    // "Sim PB", "Common PB"; each read is logged.
    int GetParamInt(const wchar_t* name, double time, int index) override;
    float GetParamFloat(const wchar_t* name, double time, int index) override;
    void GetParamPoint3(GlimraUtils::Vector& out, const wchar_t* name, double time, int index) override;
    Texmap* GetParamMap(const wchar_t* name, double time, int index) override;
    INode* GetParamNode(const wchar_t* name, double time, int index) override;
    int GetParamCount(const wchar_t* name) override;
    float GetCoreTimeValue(double time) override;
    float GetGridScale() override;

    // Scene file.
    IOResult Save(ISave* save) override;
    IOResult Load(ILoad* load) override;
    // Once the whole scene has loaded: brings the settings of an older
    // format (formatVersion) to their current meaning, binds the simulator
    // to its node and replaces what no longer exists. A current scene
    // changes only in its derived sizes, node binding and effect.
    void PostLoadConvert();

    // The rules that keep the settings consistent.
    RefResult NotifyRefChanged(const Interval& changed, ReferenceTarget* target, int message) override;
    void OnParamSet(ParamID id, IParamBlock2* block, PB2Value& value, int tabIndex, TimeValue t) override;
    void ApplyRenderMode();
    // The particle-group node "PG [group] of system [node]" of the
    // simulator's node; with create a new one, hidden, on this object.
    INode* FindGroupNode(const char* group, bool create);
    // kind 0: the "Foam" group, 2: "Splashes".
    void OfferGroupShader(int kind);

    // A render pauses a running simulation for its length and shows the
    // frame of t; the material editor's render (flags bit 0) only marks
    // itself. Both answer 1.
    int RenderBegin(TimeValue t, ULONG flags = 0) override;
    int RenderEnd(TimeValue t) override;

    // The liquid surface as the object's mesh at t: in the viewports while
    // showmesh is on, in a render while the render mode is a mesh mode.
    // Builds less than half a frame after a render's last one move the
    // vertices for motion blur instead of meshing again.
    void BuildMesh(TimeValue t) override;
    // The velocity at a cell-space point of the shown frame, cells per
    // second times mbmult; outside the grid the container's own motion,
    // unscaled; zero without a frame.
    GlimraUtils::Vector& SampleMeshVelocity(GlimraUtils::Vector& out, const GlimraUtils::Vector& p) const;
    MeshCache& GetMeshCache() { return *meshCache_; }

    // Prepares the simulator's volume for a render at t: the cache frame,
    // the render settings, the precomputation passes, the transforms and
    // the fire's lights. asFinal: as inside a final render even outside
    // one; noDisplacement leaves the displacement out. 0 when nothing was
    // done (no node, or t is prepared already), else 1.
    int BeginRendFrame(NodeExtender& ext, TimeValue t, int asFinal, int noDisplacement);

    // Recomputes the render shader's grid, object and world transforms from the
    // shown frame and the node at t; nothing without both. A grid that
    // cannot be inverted leaves the transforms and empties the volume.
    void UpdateGridTransform(TimeValue t);
    // Hands the extender's shown frame at t to the GPU preview's engine:
    // shading, light, the volume when the frame or its settings changed,
    // and the grid's place. Nothing without an engine or a shown frame.
    void UpdateGpuPreview(TimeValue t, NodeExtender& extender);

    // The render-curve defaults: emission, diffuse and transparency curves
    // of one source (0 temperature, 1 smoke, 2 velocity, 3 fuel) or, with
    // -1, of all four.
    void ResetRenderCurves();
    void ResetEmission(int source);
    void ResetDiffuse(int source);
    void ResetTransparency(int source);
    // Opens the floating render-curves dialog unless it is open, at its
    // remembered place with its rollouts open as they were.
    void OpenRendDlg();
    // Closes it, remembering its place and its open rollouts; byUser (its
    // own close button) also forgets that it was open.
    void CloseRendDlg(bool byUser);
    void ForwardToCurveRollouts(ParamID id);
    // The simulation script's editor, made with the first use.
    Editor& ScriptEditor();
    // "Edit...": the editor shows the script with the node's name.
    void OpenScriptEditor();
    // Turns a "Rend PB" table of N keys into 3N curve points: each key with
    // handles along a spline through the keys. Flags: 0x04 monotone spline,
    // 0x20 flat ends, 0x40 handles from a central difference.
    void ConvertCurveTable(ParamID id, int conversionFlags);
    // The cell count along axis at t, within 1 .. 10000.
    int GetGridCellCount(int axis, TimeValue t);
    // The simulated frames: "Sim PB" startframe, and the stop frame, never
    // before the start. Returns the start.
    int GetFrameParams(int* start, int* end);
    // The product of the three cell counts at t.
    int64_t GetGridCellTotal(TimeValue t);
    // The cells of the grid grown to its expansion limits at t, while both
    // the adaptive grid and its maximum expansion are on; else none.
    std::optional<int64_t> GetMaxAdaptiveCells(TimeValue t);
    // The expansion limits in cells, (x-, y-, z-, x+, y+, z+) at t, while
    // both the adaptive grid and its maximum expansion are on; else zeros.
    void GetAdaptiveLimits(TimeValue t, int32_t limits[6]);
    // Shrinks the expansion limits, in the order of GetAdaptiveLimits, to
    // the part of the limits box that the camera node sees at t; never
    // raises one nor makes one negative. n: cell counts at t, s: cell size.
    void FitLimitsToCamera(NodeExtender& extender, int32_t limits[6], INode* camera, TimeValue t, int nx, int ny,
                           int nz, float s);
    // The expansion limits at t, fitted to the camera chosen for the grid
    // (usegridfitcamera and grid_fit_camera) when that is a camera.
    void GetFittedLimits(TimeValue t, int32_t limits[6]);
    // The grid box in object units at t, the pivot at the centre of its
    // bottom face; with limits, grown by them.
    void GetGridBox(TimeValue t, Box3* box, const int32_t* limits = nullptr);
    // The viewport: the grid box with its limits and, with a cache frame
    // shown, the frame's box, a section, the coloured-point preview, the
    // particles and the markers of the fire's lights. Every way out leaves
    // the window's render limits as they came.
    int Display(TimeValue t, INode* node, ViewExp* view, int flags) override;
    // A hit on the edges of the grid box, the limits box or the shown
    // frame's box (each collapsed to the pivot when not drawn), or with
    // showmesh on the mesh.
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* point, ViewExp* view) override;
    // The grid box, grown by the shown frame's box with its particles while
    // a preview shows it.
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
    // The local box, 4 units wider a side with the velocity preview, in world.
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
    // A box's twelve edges and, unless style is 2, cell lines on the three
    // faces through its minimum corner (style 1) or ticks along its edges
    // (style 0).
    static void DrawGridBox(GraphicsWindow* window, const Box3& box, float cellSize, const Point3& colour, int style);
    // An octahedron of tips radius away from centre; colour 0x00BBGGRR.
    static void DrawLightMarker(GraphicsWindow* window, const Point3& centre, float radius, uint32_t colour);
    // The sizes in scene units from the cell counts and the cell size.
    void RebuildSizeTables();
    // Ends the run, if any, and returns the command panel to idle.
    void StopSim();
    // The ticks a run covers: the animation range, or the "Sim PB" start
    // and stop frames where they are set.
    void GetSimulationRange(Interval* range);

    // The command panel: creating shows the Grid rollout alone, open;
    // editing shows all fifteen, rolled up. The Simulation rollout outlives
    // EndEditParams while a run goes on and is reused by the next opening.
    void BeginEditParams(Interface* ip, ULONG flags, Animatable* previous) override;
    void EndEditParams(Interface* ip, ULONG flags, Animatable* next) override;
    // Asks for a cache file (input: an open dialog, else a save dialog;
    // filters as BrowseCacheFile's) and stores its sequence prefix as the
    // input or output path, of the resimulation with resim. False on cancel.
    bool PickCachePath(bool input, bool resim, int filters);
    // The Input rollout's playback controls as animmode allows: speed,
    // offset, start and length unless 1, the frame number with 1, the loop
    // joint with 2.
    static void EnablePlaybackControls(IParamMap2* map);
    // Rewrites the statistics, size and path texts of the open rollouts.
    void UpdateInfo();
    // The Simulation rollout, or null when it is closed.
    IParamMap2* SimulationPanel() const { return CommandPanelMap(); }
    // The Simulation rollout, opened when closed, as a script's start needs
    // the window a run reports to.
    IParamMap2* OpenSimulationPanel();
    // Rollout slots by use.
    enum RolloutSlot : int {
        kSlotGrid = 0, kSlotOutput = 1, kSlotRendering = 2, kSlotPreview = 3, kSlotInteraction = 4,
        kSlotPresets = 5, kSlotInput = 6, kSlotFuel = 12, kSlotLiquids = 13, kSlotDynamics = 14,
        kSlotFire = 7, kSlotSmokeColor = 8, kSlotSmokeDensity = 9,
        kSlotResimulation = 16, kSlotFoam = 17, kSlotSplash = 18, kSlotAttraction = 19,
    };

    NodeExtender& GetNodeExtender() { return *extender_; }
    Particles& GetParticles() { return *particles_; }
    uint32_t flags = 0;
    int32_t formatVersion = 0;
    int32_t revision = kRevision;
    // The scene file this simulator was made in or last saved to (UTF-8).
    std::string scenePath;
    IParamMap2* rollouts[kRolloutSlots] = {};
    int renderDialogLeft = 200, renderDialogTop = 200;
    // The floating render-curves dialog; null while it is closed.
    ITabbedDialog* renderDialog = nullptr;
    std::unique_ptr<Editor> scriptEditor;
    uint64_t processorMask = 0;
    // The processors of the NUMA nodes chosen in the Simulation rollout; 0
    // for no choice.
    uint64_t numaMask = 0;
    TCC tcc{*this};
    TimeValue lastMeshTime = TIME_NegInfinity;
    // mbmult at the last build's time, and its blur time in seconds.
    float blurMultiplier = 1.0f;
    float blurTime = 0.0f;

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    void TransferImplicitCache();
    // Holds map as the Simulation rollout, its progress bars in percent.
    void AdoptSimulationPanel(IParamMap2* map);
    void DrawContainer(TimeValue t, GraphicsWindow& window, int style);
    // The expansion limits the display draws at t, fitted to the camera
    // where one is chosen; none without the adaptive grid's maximum.
    std::optional<std::array<int32_t, 6>> DisplayedLimits(TimeValue t);
    void DrawFrameParticles(TimeValue t, NodeExtender& extender, GraphicsWindow& window, int stride);
    void DrawPointPreview(TimeValue t, INode* node, GraphicsWindow& window, KindralFrameData& frame, int stride,
                          int style);
    void DrawLightMarkers(TimeValue t, NodeExtender& extender, GraphicsWindow& window);
    // The display's part of the GPU preview: the selected simulator's frame
    // at the scene's time, seen in the active view, goes to the engine.
    void HandOverToGpuPreview(TimeValue t, INode* node, ViewExp& view, NodeExtender& extender);
    // The twelve edges of a box, as segments.
    static void DrawBoxLines(GraphicsWindow& window, const Box3& box);
    // The steps of PostLoadConvert that need more than a line.
    void BindLoadedNodes();
    void ConvertMapsToMappers();
    void MoveInteractionSettings();
    void MakeSourceGeometrySolid();
    static void RemoveLastListed(IParamBlock2& sim, INode* node);
    void ResampleEmissionCurve();
    // The block of this simulator that declares name, with the name's id.
    IParamBlock2* FindParam(const wchar_t* name, ParamID& id) const;

    IParamBlock2* blocks_[3] = {nullptr, nullptr, nullptr};
    // The run RenderBegin paused, which RenderEnd resumes; null otherwise.
    CFluidSimW* renderPaused_ = nullptr;
    std::unique_ptr<Particles> particles_;
    NodeExtender* extender_;
    std::unique_ptr<MeshCache> meshCache_;
};

// The simulator's runtime part: the node that shows it, its frame player,
// the running worker and the render-time shader state.
class CSimulator::NodeExtender {
public:
    class Shader;
    class Descriptor;
    class RigidBody;
    class SimData;

    explicit NodeExtender(CSimulator& owner);
    ~NodeExtender();

    // The extender of the simulator the node shows; null for a node whose
    // object is no simulator and for a second node of one (a particle group).
    static NodeExtender* FromNode(INode* node);
    CSimulator& GetSimulator() { return owner_; }
    INode* GetNode() const { return node; }
    // The cache path of the owner, macros expanded, as the cache code
    // computes it over the host's scene; scenePathOverride stands in for
    // the current scene file when not null.
    std::string GetCachePath(bool input, bool resim, const char* scenePathOverride = nullptr);
    // Shows the cache frame of scene time t (ticks); FramePlayer's result,
    // 0 (nothing shown) without a node.
    int LoadFrame(TimeValue t);
    // Object space to cell coordinates of the grid at time 0: the box's
    // minimum corner to (0, 0, 0), its maximum to the cell counts (those of
    // the running run's resolution).
    void ObjectToGridTM(Matrix3* out);
    // The cell counts at t, times the running run's resolution scale and
    // rounded up; returns the last.
    int GetGridResolution(int32_t out[3], TimeValue t);
    // Whether the simulator takes the node into account: the hidden-node
    // rule and the include/exclude list; 0 or 1.
    int Interacts(INode* node);
    // The include/exclude list's verdict on a fuel source object.
    bool IsSourceIncluded(Object* source);
    // The simulation part, made on first use.
    SimData& Sim();
    // Releases the shown frame's channels and forgets the frame. With
    // kClearFiles also deletes cache frames of the output sequence: all of
    // them with kClearAll, else those after limitFrame. Files whose names
    // carry no frame number stay.
    enum ClearFlags : int { kClearAll = 1, kClearFiles = 2 };
    void ClearResult(int clearFlags, int limitFrame);

    // A run's life on the host's thread. Begin starts, resumes, restores
    // (restoreFrame other than kNoRestoreFrame) or continues from the cache
    // file loadPath (null or empty for none); panel is the Simulation
    // rollout's window, which receives the worker's messages 1025 and 1026.
    static constexpr int kNoRestoreFrame = INT32_MIN;
    void OnSimulationBegin(HWND panel, const wchar_t* loadPath, int restoreFrame);
    // Message 1025: the scene into the solver before a step.
    void OnSimulationStep();
    // Message 1026: the frame just finished into the cache.
    void OnNewFrame();
    // The rest of OnNewFrame from the resimulation input on: again at every
    // tick of the wait for that input.
    void FinishFrame();
    // Stops and joins the threads and frees the worker.
    void OnSimulationEnd();

    // The node that shows the simulator; cleared when the scene deletes it,
    // since a particle-group node may keep the object alive without it.
    INode* node = nullptr;
    CFluidSimW* worker = nullptr;
    // The running run's grid amplification (1 + resim_ampres in a grid
    // resimulation), set when a run starts; read only while worker is set.
    float resolutionScale = 1.0f;
    FramePlayer player;
    TimeValue frameTime = TIME_NegInfinity;
    // The slot a blend reads its source frame from; -1 while none.
    int blendSource = -1;
    // Taken whenever LoadFrame shows another frame (strictly increasing),
    // so the GPU preview knows its uploaded volume is out of date.
    int64_t frameLoadStamp = 0;
    // Reference 3, the render gizmo's mesh tree.
    ReferenceTarget* meshTree = nullptr;
    // What the render-instance shader keeps of the render.
    GlimraUtils::GlimraCore* renderCore = nullptr;
    // The render-side volume; lives as long as the extender.
    std::unique_ptr<Shader> shader;
    // The render's preparation of one time (frame set-up).
    TimeValue preparedTime = TIME_NegInfinity;
    Point3 nodePosition;
    // The fire's light of a render with the Glimra renderer; its node is
    // the shader's one light node. Null outside such a render.
    Light* fireLight = nullptr;

    // A render's set-up and end for this simulator: the gizmo, the check
    // of the input path, the lights of its fire; both answer 1.
    int SetupRender();
    int EndRender();
    // A node that renders and is not hidden.
    bool IsRenderVisible() const;

private:
    static void OnNodeDeleted(void* param, NotifyInfo* info);
    // The light nodes of a render: the fire light, or standard omni lights.
    void MakeFireLight();
    void MakeStandardLights(int count, Renderer* renderer);

    CSimulator& owner_;
    std::unique_ptr<SimData> sim_;
};

// The extender's class, kept so that scenes naming it still open: it makes
// a placeholder with no behaviour of its own.
class CSimulator::NodeExtender::Descriptor : public ComponentDescriptor {
public:
    static constexpr Class_ID kClassID{0x3FF5469B, 0x0D187F40};
    class Dmy : public ReferenceTarget {
    public:
        Class_ID ClassID() override { return kClassID; }
        SClass_ID SuperClassID() override { return REF_MAKER_CLASS_ID; }
    };
    Descriptor();
    void* Create(int loading) override;
};

// The scene's atmospheric effect that renders the simulators' volumes in
// atmosphere mode: the render hooks keep its lists, the renderer calls
// Update at each frame's set-up and Shade for every ray segment, from its
// threads. It points at simulators and volumes; it owns none of them.
class CSimulator::Atmos : public Atmospheric {
public:
    static constexpr Class_ID kClassID = kSceneEffectClassID;
    Atmos() { name = L"Kindralis"; }
    SClass_ID SuperClassID() override { return ATMOSPHERIC_CLASS_ID; }
    Class_ID ClassID() override { return kClassID; }
    // The scene's effect; with create a new one added when it has none.
    static Atmos* FindOrCreate(bool create);
    // Prepares every listed simulator for motion blur at t.
    void Update(TimeValue t, Interval& valid) override;
    // The segment through every volume of the frame at once.
    void Shade(ShadeContext& sc, const Point3& p0, const Point3& p1, GlimraUtils::Color& colour, Point3& trans,
               bool background) override;
    // Under the Glimra renderer: the velocity channels a velocity render
    // channel or motion blur needs, and the frame's start and end
    // transforms for motion blur.
    static void PrepareSimulator(NodeExtender& part, TimeValue t);

    // The simulators of the render, and the volumes of the frame.
    std::vector<NodeExtender*> simulators;
    std::vector<VolumeShader*> volumes;
    int renderChannel = -1;
};

// Refuses in the interaction list the simulator's own node and a node
// listed twice.
class CSimulator::IEValidator : public PBValidator {
public:
    bool Validate(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex) override;
    static IEValidator instance;
};

// Creation by mouse: press and drag for the base, move and click for the
// height. The creation state is process-wide, one creation at a time.
class CSimulator::CMCB : public CreateMouseCallBack {
public:
    int proc(ViewExp* view, int message, int point, int flags, IPoint2 mouse, Matrix3& matrix) override;
    CSimulator* simulator = nullptr;
    static int counter;
};

// Binds the loaded simulator to its node once the scene is in place.
class CSimulator::PostLoad : public PostLoadCallback {
public:
    explicit PostLoad(CSimulator* simulator) : simulator_(simulator) {}
    void proc(ILoad* load) override;

private:
    CSimulator* simulator_;
};

// Binds a simulator node made or loaded to the simulator's runtime part,
// unless it is a particle-group node.
void BindNewSimulatorNode(INode* node);

// One visible parameter (B) shows, for the channel picked by a list
// parameter (A), one of several hidden per-channel parameters, whose ids
// are a base id plus the picked item's index. A set of B is kept in the
// hidden parameter of the picked channel; a set of A shows that
// channel's hidden value in B. Every call then goes on to next.
class CSimulator::MCAccessor : public PBAccessor {
public:
    MCAccessor(int32_t selectorId, int32_t baseId, int32_t firstIndex, int32_t lastIndex, int32_t blockIndex,
               int32_t shownId, PBAccessor* next);
    void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;

    int32_t selectorId;
    int32_t shownId;
    int32_t baseId;
    int32_t firstIndex;
    int32_t lastIndex;
    // The owner's reference that holds the block worked on.
    int32_t blockIndex;
    PBAccessor* next;
};
