#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/BBox.h"
#include "foundation/IntPoint.h"
#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverFlags.h"
#include "foundation/cache/SolverParams.h"
#include "foundation/cache/SolverState.h"
#include "foundation/cache/SourceSample.h"
#include "foundation/iArray.h"

// The fluid solver's interface, and the holder of what every part of the
// engine and the cache frame share: the running state, the operator list, the
// flag bytes, the settings, the grid size, the step size and the transforms.
// CFluidCore (solver/FluidCore.h) is its one implementation; the cache frame,
// IFluidCore::VisualData (foundation/cache/VisualData.h), reads and restores
// a solver through it.
class IFluidCore {
public:
    class VisualData;
    class ISynchronizer;
    class IRigidBody;
    class IParticleSystem;
    class OperatorCallback;
    struct BaseParticle;

    // One entry of the operator list; the callback is not owned.
    struct Operator {
        OperatorCallback* callback;
        GlimraUtils::Transform operatorToGrid;
        GlimraUtils::Transform gridToOperator;
    };

    IFluidCore();
    IFluidCore(const IFluidCore&) = delete;
    IFluidCore& operator=(const IFluidCore&) = delete;

    // The body of one simulation thread: runs cycles until the stop flag.
    virtual void RunThread(int thread) = 0;
    // Copies one GridChannel of the whole grid into out, one value per cell;
    // false, writing nothing, when the solver does not have the channel.
    virtual bool GetChannel(float* out, int channel) = 0;
    // GetChannel for the cells [first, first + count) alone, into
    // out[first] .. out[first + count - 1]; a count of 0 only asks whether
    // the solver has the channel. Parts that do not overlap may be copied on
    // several threads at once while no simulation thread runs: the frame
    // fill copies each zone's cells on that zone's thread.
    virtual bool GetChannelCells(float* out, int channel, int64_t first, int64_t count) = 0;
    // The GridChannel bits of the channels the solver keeps side by side in
    // one record per cell; 0 when it keeps none so.
    virtual uint32_t RecordChannelMask() const { return 0; }
    // GetChannelCells of several channels of RecordChannelMask() at once,
    // channels[k] into outs[k], reading the cell records once for all of
    // them. False, writing nothing, for a channel outside the mask or cells
    // outside the grid.
    virtual bool GetRecordChannelCells(float* const* /*outs*/, const int* /*channels*/, int /*count*/,
                                       int64_t /*first*/, int64_t /*cells*/)
    {
        return false;
    }
    // Sizes the grid and allocates its cells and channel arrays; a failure
    // sets the stop flag and logs.
    virtual void SetGridSize(int nx, int ny, int nz, uint32_t channelMask) = 0;
    // Side 0..5 (-x, -y, -z, +x, +y, +z); type 12 closes it, 14 opens it, 13
    // only marks its border cells.
    virtual void SetWall(int side, int type) = 0;
    virtual int GetRigidBodyCount() = 0;
    virtual IRigidBody* GetRigidBody(int index) = 0;
    virtual void AddRigidBody(IRigidBody* body) = 0;
    virtual void RemoveRigidBody(IRigidBody* body) = 0;
    virtual void UpdateRigidBody(IRigidBody* body, int changed) = 0;
    virtual void ProcessRigidBodies() = 0;
    // arrays: 16 pointers by GridChannel id, each over a grid of sourceSize.
    virtual void FillChannels(int /*channelMask*/, float* const* /*arrays*/, const int* /*sourceSize*/) {}
    virtual void SetCellValue(int /*cell*/, int /*channel*/, const float* /*value*/) {}
    virtual void GetCellValue(int /*cell*/, int /*channel*/, float* /*out*/) {}
    virtual void ApplyForce(int /*cell*/, const float /*force*/[3], int /*mode*/) {}
    // Cells to add (or, negative, remove) per side.
    virtual void ExpandGrid(const int /*cellsPerSide*/[6]) {}
    // Takes the grid's new transform (grid cells to object space) and derives
    // the container's motion from the previous one.
    virtual void SetGridTransform(const GlimraUtils::Transform& gridToObject) = 0;
    virtual ~IFluidCore();
    virtual int64_t GetMemoryUsage() = 0;
    virtual uint32_t GetChannelMask() { return GridChannel::kVelocityBits; }
    virtual void InjectAt(const GlimraUtils::Vector& /*cellPosition*/, const SourceSample& /*sample*/,
                          bool /*percentage*/)
    {
    }
    virtual void Advect(int thread, float timeSpan, float stepFraction) = 0;
    // Returns the corner cells used.
    virtual int ProbePoint(const GlimraUtils::Vector& /*cellPosition*/, SourceSample& /*record*/,
                           bool /*fluidOnly*/)
    {
        return 0;
    }
    virtual void SetChannelMask(uint32_t /*mask*/) {}
    virtual int GetParticleSystemCount() { return 0; }
    virtual IParticleSystem* GetParticleSystem(int /*index*/) { return nullptr; }
    virtual IParticleSystem* FindParticleSystem(const char* /*name*/, bool /*create*/) { return nullptr; }
    // 0 when the cell lies outside the grid, else 1 after adding or removing
    // one solid mark.
    virtual int SetCellSolid(const IntPoint& /*cell*/, bool /*add*/, bool /*freeze*/) { return 0; }

    // Appends an operator placed by operatorToObject (its own space to the
    // simulator's, which the grid transform maps cells into): forward into
    // cells and back. False, adding nothing, when it cannot be inverted.
    bool AddOperator(OperatorCallback* callback, const GlimraUtils::Transform& operatorToObject);
    // Drops the operators of callback, whose object goes: once this returns,
    // no step applies or asks it again.
    virtual void RemoveOperator(OperatorCallback* callback);

    bool Stopped() const { return runFlags.Test(RunFlag::kStop); }
    // The one way to end the simulation threads; safe from any thread.
    void RequestStop() { runFlags.Set(RunFlag::kStop); }
    int64_t CellCount() const { return int64_t(gridSize.x) * gridSize.y * gridSize.z; }

    SolverState state{};
    iArray<Operator> operators{0, 4};
    FlagByte runFlags{RunFlag::kGravity | RunFlag::kActive};
    FlagByte featureFlags;
    FlagByte modeFlags;
    FlagByte outputFlags;
    SolverParams params;
    // Total cells added on each side (-x, -y, -z, +x, +y, +z) since the run
    // began, and the per-side counts of the most recent expansion.
    int32_t expansionOffsets[6] = {};
    int32_t lastExpansion[6] = {};
    IntPoint gridSize{0, 0, 0};
    // Step size, seconds.
    float dt = 0.001f;
    // Grid cells to the simulator's object space, and back. The names are
    // fixed; note that VisualData::gridTransform of a cache frame runs the
    // other way (object space to cells).
    GlimraUtils::Transform gridTransform{1};
    GlimraUtils::Transform inverseGridTransform{1};
    // The velocity (cells per second) the container's movement gives a point,
    // as an affine function of its cell coordinates.
    GlimraUtils::Transform containerMotion{0};
    // The change of that field at the last update, times the inertia
    // multiplier.
    GlimraUtils::Transform motionChange{0};
};

// The host that owns the simulation threads: barriers, the spin lock, the
// clock and the hand-offs to the user-interface thread.
class IFluidCore::ISynchronizer {
public:
    static constexpr int kScratchValues = 16;

    // One per simulation thread. Aligned so that threads writing their own
    // record do not share cache lines.
    struct alignas(64) ThreadRecord {
        uint32_t threadId;  // the operating system's id
        // The thread's cell range [firstCell, firstCell + cellCount).
        int32_t firstCell;
        int32_t cellCount;
        // Per-thread partial results of a stage, combined by thread 0 after a
        // barrier.
        double scratch[kScratchValues];
        // Bounds of the thread's active content from the adaptive scan;
        // INT_MAX / INT_MIN each when empty.
        int32_t boxMin[3];
        int32_t boxMax[3];
    };

    virtual ~ISynchronizer() = default;

    // Thread 0's two hand-offs: each returns once the user-interface thread
    // has done the step's (or the finished frame's) work.
    virtual void NotifyStep() {}
    virtual void NotifyFrame() {}
    // Seconds of a monotonic clock.
    virtual double Clock() { return 0.0; }
    // Every thread waits until all have arrived; with release false the last
    // one signals WaitAllArrived instead and someone calls ReleaseWaiting.
    // Returns at once when the solver's stop flag is set.
    virtual void Barrier(bool release) = 0;
    virtual void ReleaseWaiting() = 0;
    virtual void WaitAllArrived() = 0;
    virtual void SpinLock(int* /*lockWord*/) {}
    virtual void SpinUnlock(int* lockWord) { std::atomic_ref<int>(*lockWord).store(0, std::memory_order_release); }
    virtual void ShowMessage(const char* /*text*/) {}

    int32_t threadCount = 0;
    ThreadRecord* threads = nullptr;  // threadCount records, owned by the host
};

// Splits total cells into n contiguous ranges in cell order.
void SplitRangeAmongThreads(int total, IFluidCore::ISynchronizer::ThreadRecord* records, int n);

// A scene object that acts on every non-solid cell each step (turbulence,
// mappers). Not owned by the solver.
class IFluidCore::OperatorCallback {
public:
    // The interface id under which a scene object offers its operator.
    static constexpr uint32_t kInterfaceId = 0x433C2CC0;

    virtual ~OperatorCallback() = default;

    virtual void Apply(const float cellPosition[3], int cell, const GlimraUtils::Transform& gridToOperator,
                       const GlimraUtils::Transform& operatorToGrid, IFluidCore* solver, int thread) = 0;
    // Reads the object's settings for the coming step; called by the driver.
    virtual void Prepare(double /*sceneTime*/) {}
    // The cycle phase (0, 1 or 2) the operator runs in.
    virtual int GetPhase() { return 1; }
    virtual bool IsActive() { return true; }
};

// A scene shape acting on the grid: an obstacle or a source. The solver
// keeps a registration for it and calls Release when it drops it.
class IFluidCore::IRigidBody {
public:
    virtual ~IRigidBody() = default;

    // The first surface hit along the ray at or beyond hit.distance: non-zero
    // on a hit, with distance, unit normal and the sources sampled there.
    // counters, when given, receive two search statistics.
    virtual int Intersect(const float origin[3], const float direction[3], float maxDistance, SourceSample& hit,
                          int* counters) = 0;
    // Bounding box in grid coordinates.
    virtual void GetBox(BBox& out) = 0;
    // Body space to grid coordinates.
    virtual void GetTransform(GlimraUtils::Transform& out) { out = GlimraUtils::Transform(1); }
    virtual void Release() = 0;
    virtual float GetVelocityMultiplier() { return 1.0f; }
    // Bit 0: solid obstacle. Bit 1: the source strength follows the
    // percentage rule.
    virtual int GetFlags() { return 1; }
    virtual int ClearInside() { return 0; }
    // Samples the sources at the cell into out, normal zero; the caller sets
    // flags and mask first.
    virtual void Sample(const IntPoint& /*cell*/, SourceSample& /*out*/) {}
    virtual const char* GetName() { return "not implemented"; }
    // Rounding mode of the voxelisation; read as unsigned, values above 2
    // select the solver's setting.
    virtual int GetVoxelMode() { return -1; }
    // Velocities in cells (radians) per second; the pivot in grid coordinates.
    virtual void SetMotion(const float /*linear*/[3], const float /*angular*/[3], const float /*pivot*/[3]) {}
    virtual float GetAttraction() { return 0.0f; }
    // The particle life mode; fills the life and its relative variation.
    virtual int GetCounts(float* /*life*/, float* /*lifeVariation*/) { return -1; }

    // The system the body's particles are born into.
    IParticleSystem* particleSystem = nullptr;
};

// The leading fields of every particle record.
struct IFluidCore::BaseParticle {
    float position[3];  // grid coordinates, cell units
    float birthTime;    // simulation seconds
    int64_t id;
};

// A particle system stepped with the grid (foam, splashes, geometry
// particles). The solver owns its systems.
class IFluidCore::IParticleSystem {
public:
    static constexpr int kFoam = 0x10000;
    static constexpr int kSplashes = 0x20000;
    static constexpr int kGeometry = 0x30000;

    virtual int GetCount() = 0;
    virtual const char* GetName() = 0;
    // Writes the channel's words (ParticleChannel widths) of one particle;
    // false, writing nothing, when the system does not deliver it now.
    virtual bool GetChannel(int index, int channel, void* out) = 0;
    virtual void Resize(int count) = 0;
    // A null value does nothing; channels the system does not keep are
    // ignored.
    virtual void SetChannel(int index, int channel, const void* value) = 0;
    virtual int GetType() = 0;
    // Valid until the count changes.
    virtual BaseParticle* GetParticle(int index) = 0;
    // Appends one particle and returns its index; random is the caller's
    // generator state.
    virtual int AddParticle(const GlimraUtils::Vector& position, uint32_t* random, float value) = 0;
    // The two step phases, on every simulation thread.
    virtual void Advect(int thread) = 0;
    virtual void Update(int thread) = 0;
    virtual ~IParticleSystem() = default;
    // Bytes held by the system's arrays.
    virtual int64_t MemoryUsage() = 0;
};
