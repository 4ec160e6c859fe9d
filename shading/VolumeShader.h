#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/AColor.h"
#include "foundation/Color.h"
#include "foundation/IntPoint.h"
#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "foundation/iArray.h"
#include "shading/ChannelSampler.h"
#include "shading/DisplacementSample.h"
#include "shading/LightQuerySettings.h"

namespace GlimraUtils {
class ProgressCallback;
}
class iKDTree;
struct ClearCellsInput;
template <typename T>
class iBuffer;
namespace CGlimraBridge {
struct RayData;
}
namespace GlimraUtils {
struct RSRay;
}

// The texture map indices of SampleTexture and HasMap.
enum TextureMapIndex : int {
    kEmissionMap = 0,
    kDiffuseMap = 1,
    kTransparencyMap = 2,
    kSurfaceMap = 3,
    kFirstDisplacementMap = 4,
    kRenderDisplacementMap = 6  // read at render time for the displacement of a point
};

// The shading object of one renderable fluid volume: the render settings of
// the frame, its grid transforms, the channel samplers and the per-cell
// buffers of the precomputation passes. The set-up writes it on the host's
// main thread between renders; during a render any number of threads read it
// without locks, and only the light cache is written (cell by cell, see
// SampleLightCache).
class VolumeShader {
public:
    class Illuminator;

    // One additional light of the fire: 28 bytes, copied word by word.
    struct ALight {
        GlimraUtils::Color color;
        GlimraUtils::Vector position;  // world space
        float size;                    // world units; kDark marks a light that must not shine
        static constexpr float kDark = -1.0f;
    };
    static_assert(sizeof(ALight) == 28);

    // Bits of `flags`.
    enum Flag : uint32_t {
        emissionOn = 1u << 0,
        diffuseOn = 1u << 1,
        heatHazeOn = 1u << 2,
        solidMode = 1u << 3,
        volumetricMode = 1u << 4,
        displacementOn = 1u << 5,
        emissionFromMap = 1u << 6,
        diffuseFromMap = 1u << 7,
        transparencyFromMap = 1u << 8,
        surfaceFromMap = 1u << 9,
        lightCacheOn = 1u << 10,
        jitterOn = 1u << 11,
        volumeReady = 1u << 12,
        motionBlurOn = 1u << 13,
        emissionModulated = 1u << 14,
        diffuseModulated = 1u << 15,
        transparencyModulated = 1u << 16,
        noAlphaEmission = 1u << 17,
        pmBounces = 1u << 18,
        identityTransform = 1u << 19,
        invertGizmo = 1u << 20,
        liquid = 1u << 21,
        volumeListOn = 1u << 22,
        opacityMarchMode = 1u << 23,  // set only by the stand-alone renderer's simulator plug-in
        foamOption = 1u << 24,
        curvedMotion = 1u << 25,
        additionalLightsOn = 1u << 26
    };

    // Bits of a cellFlags byte.
    enum CellFlag : uint8_t {
        kCellLightStored = 0x01,    // the cell's lightCache colour is published
        kCellSuppressedSeen = 0x02, // a lighting-suppressed lookup passed the cell
        kCellLightClaimed = 0x04    // one thread has taken the store of the colour
    };

    // offset and scale of the linear map of a raw slot value: value * scale + offset.
    struct ChannelMapping {
        float offset;
        float scale;
        // A channel's stored value as the shading reads it.
        float Apply(float value) const { return value * scale + offset; }
    };

    static constexpr int kSamplerTableSize = kSamplerModes * 8;

    VolumeShader();
    VolumeShader(const VolumeShader&) = delete;
    VolumeShader& operator=(const VolumeShader&) = delete;
    virtual ~VolumeShader();

    // --- Hooks an owner overrides (progress, texture maps, motion, owner).
    virtual void SetProgressText(const char* caption);
    // Non-zero once the user cancelled.
    virtual int ReportProgress(int done, int total);
    virtual void EndProgress();
    virtual GlimraUtils::ProgressCallback* BeginProgress();
    // Colour and alpha of texture map `map` with the grid colour (or another
    // point) first and the point in cell coordinates second.
    virtual GlimraUtils::AColor SampleTexture(int map, const GlimraUtils::Vector& gridColor, const GlimraUtils::Vector& p) const;
    virtual bool HasMap(int map) const;
    // The three sampling hooks are called from the render threads at once.
    // The motion of the fluid at a point in cell coordinates, in cells per frame.
    virtual GlimraUtils::Vector GetCellMotion(const GlimraUtils::Vector& p) const;
    virtual void* GetOwner(int which);

    // --- March steps (cell space; the record and illuminator belong to the
    // calling thread). One step of emission, opacity and light along the
    // record: 1 when its color and opacity hold a result to composite.
    virtual int MarchShade(CGlimraBridge::RayData& rd, Illuminator* illum, float time, int first);
    // Walks until the ray's transmittance falls to illum.threshold: 1 with
    // the hit at rd.ray.tMin and its shading in the record, 0 when the
    // interval ended first. Keeps checkpoints in rd.memo for later calls.
    virtual int MarchOpacity(CGlimraBridge::RayData& rd, Illuminator& illum, float time, int first);
    // The opacity of a step of s cells at a sample.
    void OpacityStep(GlimraUtils::Color& out, const SampleRecord& rec, float s) const;

    // --- Surface search (cell space). Finds where the surface slot passes
    // surfaceLevel along the ray: 1 with the hit in ray.tMax. sideMask bit 0
    // accepts leaving the liquid, bit 1 entering it; step is in ray units.
    int FindSurface(GlimraUtils::RSRay& ray, GlimraUtils::Vector* normal, float step, int sideMask, float time,
                    int* startState) const;
    // Refines a crossing bracketed by ray.tMin (value a) and ray.tMax (value
    // b) into ray.tMax.
    void RefineSurface(GlimraUtils::RSRay& ray, float a, float b, GlimraUtils::Vector* normal, float time) const;

    // --- Grid buffers.
    // Sets up the per-cell buffers for a grid of `size` cells and sets
    // volumeReady. A grid of more than INT32_MAX cells, a negative size or a
    // failed flag-buffer allocation is logged and leaves the shader empty
    // (volumeReady clear); a grid without cells leaves it empty too. Returns
    // whether the volume is ready.
    bool InitVolume(const IntPoint& size);
    // Frees the owned cell buffers and clears volumeReady. Harmless twice.
    void FreeVolume();
    // nx * ny * nz of gridSize, counted in 64 bits.
    int64_t CellCount() const;
    // Marks the cells whose smoke absorbs nothing, so that a transmittance
    // step read from the nearest cell can pass one without sampling it.
    // After the channels and tables are set; a later change of the
    // transparency channel leaves the marks unused. An owner may make the
    // marks on a thread of its own from a copy of what they are made of,
    // and then takes them before any ray marches.
    virtual void FindClearCells();

    // --- Precomputation passes (the set-up's thread, between renders).
    // Fills the caller's lights from the fire's emission by placement 0
    // (simple), 1 (inside) or 2 (grid; sortAndCap keeps the lightCount
    // brightest). 1 when the user cancelled, else 0; without a ready
    // volume the list is left untouched.
    int CalcAdditionalLights(int lightCount, iBuffer<ALight>* lights, int sortAndCap, int placement);
    // The colour cell (index, coordinates) emits for the light passes; the
    // gizmo transform maps cell coordinates to gizmo space. Any thread.
    GlimraUtils::Color CellEmission(int cellIndex, const IntPoint& cell, const GlimraUtils::Transform& gizmoTM) const;
    // Prepares displacement map `map` in the mode of displacement2D: maps 4
    // and 5 are baked into channel slots 0 to 3, map 6 is left for render
    // time (and sets displacementOn). 1 when done, 0 when nothing was
    // computed or the user cancelled.
    int CalcDisplacement(int map, int renderTime, int keepProgress);
    // Vector mode: displacementGrid gets the source point the map moves onto
    // each cell.
    void CalcVectorDisplacement(int map);
    // Re-samples channel slots 0 to 3 through the displacement of `map` and
    // points the slots that have data at the new planes.
    void BakeDisplacement(int map);
    // Frees both displacement grids; returns 0.
    int FreeDisplacement();
    // At most the bytes per cell the displacement passes hold at once: the
    // surface pass's work arrays, both displacement grids and the baked
    // planes.
    static int64_t DisplacementBytesPerCell();

    // --- Transforms (world to cells, and back).
    // Stores start and end (start again when end is null) and their
    // inverses. A singular transform is logged and refused: the transforms
    // stay as they were and the result is false.
    bool SetTransforms(const GlimraUtils::Transform& start, const GlimraUtils::Transform* end);
    // The grid transform at a time fraction of the frame interval (0 start,
    // 1 end); inverse selects cells to world.
    void GetTransform(float time, GlimraUtils::Transform& out, int inverse) const;

    // --- Sampling (cell coordinates; safe from any number of threads).
    // Fills the whole record: the slots of `flags` at the point moved by
    // displacement and motion blur (floats 0 to 6) and the point used
    // (floats 7 to 9). mode is a SamplerMode; one outside 0 to 2 uses the
    // spherical sampler. time below 1e-6 means no motion.
    void Sample(const GlimraUtils::Vector& point, SampleRecord& out, uint32_t flags, DisplacementSample* displacement,
                float time, int mode) const;
    void SampleDisplacement(const GlimraUtils::Vector& q, DisplacementSample& out) const;
    // The gradient of one slot in slot units per cell. `displacement` may
    // hand in the displacement already computed for q.
    GlimraUtils::Vector& SampleGradient(GlimraUtils::Vector& g, const GlimraUtils::Vector& q,
                                        const DisplacementSample* displacement, int slot, float time) const;
    // Bends the unit direction u by the gradient of the surface slot across
    // it; u leaves with unit length.
    void HeatHazeBend(const GlimraUtils::Vector& q, GlimraUtils::Vector& u, float stepLength, float time) const;
    // The light at a point, blended from the per-cell light cache, which it
    // fills on demand through the illuminator of the calling thread. Only
    // while lightCacheOn is set.
    GlimraUtils::Color SampleLightCache(const GlimraUtils::Vector& p, Illuminator& illum) const;
    // The cache's light over a march step from entry to exit (cell
    // coordinates) of that opacity: its mean weighted as the step's
    // in-scattering, for light that falls exponentially across the step.
    GlimraUtils::Color SampleLightCacheOverStep(const GlimraUtils::Vector& entry, const GlimraUtils::Vector& exit,
                                                const GlimraUtils::Color& opacity, Illuminator& illum) const;
    // Builds selfIllumMap over the grid reduced by `ratio` full cells per
    // reduced cell (shading_selfillum). 1 when the user cancelled (the map
    // is then released), else 0.
    int CalcSelfIllumination(float ratio);
    // The self-illumination map's light at a cell point, black without a
    // map or outside it.
    GlimraUtils::Color SelfIllumination(const GlimraUtils::Vector& p) const;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }

    // --- Fields, in the order of the record the set-up fills.
    uint32_t rayOptions = 3;
    std::unique_ptr<GlimraUtils::Vector[]> displacementGrid;
    std::unique_ptr<GlimraUtils::Vector[]> displacementDirGrid;
    const GlimraUtils::Color* emissionTable = nullptr;  // kMappingTableSize entries, borrowed
    const GlimraUtils::Color* diffuseTable = nullptr;   // kMappingTableSize entries, borrowed
    const float* opacityTable = nullptr;                // kMappingTableSize entries, borrowed
    GlimraUtils::Transform gridTm[2];                   // world to cells, start and end
    GlimraUtils::Transform gridInvTm[2];                // cells to world
    ChannelSampler samplers[kSamplerTableSize];         // mode * 8 + wrap combination
    uint32_t flags = lightCacheOn | liquid;
    uint32_t wrapBits = 0;  // SampleFlags wrap bits
    int32_t samplerMode = kSphericalSampler;
    GlimraUtils::Color diffuseAverage{0.0f, 0.0f, 0.0f};
    float surfaceLevel = 1500.0f;
    float heatHazeStrength = 0.00001f;
    float smokeDensity = -0.6931472f;  // ln 0.5
    float stopTransparency = 0.01f;
    float skipTransparency = 0.01f;
    float stepSize = 0.5f;  // cells
    float diffuseMultiplier = 1.0f;
    float softBorder = 0.0f;
    float displacementMultiplier = 1.0f;
    float motionScale = 0.0f;
    float frameTimeStep = 0.0f;
    float bias = 0.0f;
    int32_t noScatter = 2;
    float motionBlurDuration = 0.0f;
    // The fraction of the frame interval the motion is centred on. Only the
    // stand-alone plug-in moves it from the middle.
    float motionBlurCenter = 0.5f;
    int32_t maxBounces = 0;
    int32_t displacement2D = 0;
    int32_t volumeNormals = 0;
    int32_t volumeZDepth = 0;
    float subdivisionReduction = 0.0f;
    int32_t selfShadowAdditional = 0;
    float gridReductionFactor = 1.0f;
    float selfIllumMinPower = 0.1f;
    uint32_t shadeChannels = 0;
    const iKDTree* gizmo = nullptr;  // borrowed
    GlimraUtils::Transform gizmoTm[2];
    ChannelMapping channelMap[4] = {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}};
    ChannelSet channels;
    iArray<GlimraUtils::Color> selfIllumMap{0, 4};
    int32_t selfIllumSize[3];
    float selfIllumCell;
    std::unique_ptr<float[]> bakedChannels;             // 4 planes of CellCount floats
    // Memory from calloc: the system hands large blocks over zeroed, so a
    // frame's set-up writes none of it and the render threads fault in only
    // the pages of the cells they light.
    struct FreeZeroed {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<GlimraUtils::Color[], FreeZeroed> lightCache;  // one colour per cell, zeroed
    std::unique_ptr<std::atomic<uint8_t>[]> cellFlags;  // one CellFlag byte per cell, zeroed
    // One byte per cell, the reach of clear smoke that FindClearCells found
    // (0 where the smoke absorbs), for the transparency channel it read;
    // empty when no cell can be passed.
    std::vector<uint8_t> clearCells;
    const float* clearCellsOf = nullptr;
    GlimraUtils::Vector boxMin;
    GlimraUtils::Vector boxMax;
    IntPoint gridSize{0, 0, 0};
    LightQuerySettings lightQuery;

protected:
    // The first half of FindClearCells: drops the marks and fills what the
    // new ones are made of, from the present channel and tables (borrowed).
    // False when no cell can be passed.
    bool BeginClearCells(ClearCellsInput& input);

private:
    // Whether the clear cells tell how a transmittance step of the sampler
    // `mode` goes: steps read from their nearest cell, not moved by
    // displacement or motion, of the channel the cells were found in.
    bool ClearCellsApply(int mode) const;
    // The reach of the cell nearest p (0: not clear, r: every cell less
    // than r cells from it along each axis is clear); only where
    // ClearCellsApply.
    int ClearReachAt(const GlimraUtils::Vector& p) const;
    // The ray parameter that moves a point along the ray by at most one
    // cell on every axis (0 for a ray that does not move).
    static double ClearSpanPerCell(const GlimraUtils::RSRay& ray);
    // Takes the full steps of stepSize that stay before the ray's end with
    // their middles before clearUntil, as AdvanceStep would.
    void SkipClearSteps(CGlimraBridge::RayData& rd, double clearUntil) const;
    // Passes the transmittance steps in clear air from the step whose middle
    // is p, as MarchShade's calls for them would: -1 when a step to sample
    // follows (step, stepT and p then its), else what MarchShade returns.
    int PassClearAir(CGlimraBridge::RayData& rd, Illuminator* illum, int first, float& step, double& stepT,
                     GlimraUtils::Vector& p) const;
    // Moves the ray's start on by `step`, cut at its end: false when the
    // ray ended without a step left to shade.
    bool AdvanceStep(CGlimraBridge::RayData& rd, float& step) const;
    int TableIndex(float v) const;
    float SoftBorderFactor(const GlimraUtils::Vector& p) const;
    GlimraUtils::Color StepEmission(const SampleRecord& rec, const GlimraUtils::Vector& p) const;
    GlimraUtils::Color ScatterColor(const SampleRecord& rec, const GlimraUtils::Vector& p, bool gridColorChoice) const;
    GlimraUtils::Vector VolumeNormal(const GlimraUtils::Vector& p, const GlimraUtils::Color& opacity, float s,
                                     float time) const;
    // A march step in cell coordinates, and the point where the light of
    // its in-scattering is centred.
    struct StepSpan {
        GlimraUtils::Vector entry, exit, lit;
    };
    void LightStep(CGlimraBridge::RayData& rd, Illuminator& illum, const StepSpan& span, const GlimraUtils::Color& c,
                   uint32_t requests) const;
    float SurfaceValueAt(const GlimraUtils::RSRay& ray, double t, float time, DisplacementSample* d) const;
    int ResolveSamplerMode(int mode) const;
    GlimraUtils::Vector MovedByMotion(const GlimraUtils::Vector& p, float time) const;
    void ApplyChannelMapping(SampleRecord& out, uint32_t flags) const;
    float SampleSlot(const GlimraUtils::Vector& p, uint32_t sampleFlags, int slot, float time) const;
    GlimraUtils::Vector TexturedSurfaceGradient(const GlimraUtils::Vector& q, float time) const;
    GlimraUtils::Vector CentralDifferences(const GlimraUtils::Vector& p, int slot, float time) const;
    GlimraUtils::Vector DisplacementCorrected(const GlimraUtils::Vector& g, const GlimraUtils::Vector& q,
                                              const DisplacementSample& d) const;
    GlimraUtils::Color CachedCellLight(int32_t cell, uint8_t bit, Illuminator& illum) const;
    // The cache state bit a lookup of this illuminator's ray reads.
    static uint8_t CacheBit(const Illuminator& illum);
    GlimraUtils::Color EvaluateCellLight(int32_t cell, Illuminator& illum) const;
};
