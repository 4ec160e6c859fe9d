#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "foundation/IntPoint.h"
#include "foundation/Transform.h"
#include "foundation/Vector.h"
#include "foundation/cache/IFluidCore.h"
#include "foundation/iArray.h"
#include "solver/ClaimCounter.h"
#include "solver/CpuClaims.h"
#include "solver/WaitableCounter.h"

// Step flags: thread 0 changes them between barriers.
namespace StepFlag {
// The advection runs the full step; clear, it builds the frame copy.
constexpr uint8_t kFullStep = 0x01;
// The current output frame coincides with the state (export reads the first
// cell set).
constexpr uint8_t kFrameIsState = 0x02;
// The run resumed inside a frame: the first cycle skips to the sub-steps.
constexpr uint8_t kResumedInsideFrame = 0x04;
}  // namespace StepFlag

// What the conservation kernels read of one run of that stage
// (solver/stages/ConservationKernels.h).
struct ConservationGrid;

// The voxel-grid solver: the cells, the channel arrays, the rigid-body and
// particle-system lists and the link to the host that owns its threads. Only
// the simulation host creates one.
class CFluidCore : public IFluidCore {
public:
    // One grid cell.
    struct CELL {
        // solid bits.
        static constexpr uint16_t kSolidMarks = 0x03ff;  // number of solid marks, up to 1023
        static constexpr uint16_t kNeighbourhoodUnchanged = 0x0400;
        static constexpr uint16_t kFrozen = 0x0800;
        // neighbours bits: bit side (0..5) = the neighbour on that side lies
        // outside the grid; bit 6 + side = the neighbour is not solid.
        static constexpr uint16_t kBorderBits = 0x003f;
        static constexpr uint16_t kOpenBits = 0x0fc0;
        static constexpr uint16_t kWaveletMark = 0x1000;
        static constexpr uint16_t kAdvectionMark = 0x2000;
        static constexpr uint16_t kLiquidCell = 0x4000;
        static constexpr uint16_t BorderBit(int side) { return uint16_t(1u << side); }
        static constexpr uint16_t OpenBit(int side) { return uint16_t(1u << (6 + side)); }

        bool IsSolid() const { return (solid & kSolidMarks) != 0; }

        // --- Conservation kernels (solver/stages/ConservationKernels.h) ---
        // The negative central-difference divergence without the factor 1/2
        // (what flows in from the - neighbours minus what leaves through the +
        // ones), and the same through the cell's own faces for face
        // velocities.
        static float Divergence(const ConservationGrid& grid, int cell);
        static float StaggeredDivergence(const ConservationGrid& grid, int cell);
        // Per-cell set-up before the iterations: buffered right-hand side,
        // sub-mode 2 pressure, relaxation factor (second-set T).
        static void PrepareConservation(const ConservationGrid& grid, int cell);
        // What the relaxation kernels leave to do at the cell: its divergence
        // (central or by faces) plus its volume; 0 where they do not go.
        static float Residual(const ConservationGrid& grid, int cell);
        // The relaxation kernels; each writes the cell's six neighbours.
        static void RelaxSymmetric(const ConservationGrid& grid, int cell);
        static void RelaxSmooth(const ConservationGrid& grid, int cell);
        static void RelaxSymmetricAveraged(const ConservationGrid& grid, int cell);
        static void RelaxSmoothAveraged(const ConservationGrid& grid, int cell);
        static void BufferedPressureFlow(const ConservationGrid& grid, int cell);
        static void BufferedPressureFlowWeighted(const ConservationGrid& grid, int cell);
        static void PressureToVelocity(const ConservationGrid& grid, int cell);
        static void PressureToVelocityWeighted(const ConservationGrid& grid, int cell);
        static void DistributeDivergence(const ConservationGrid& grid, int cell);
        static void DistributeDivergenceWeighted(const ConservationGrid& grid, int cell);

        // First set, the state: velocity in cells per second; T = temperature
        // / 300 K, or in liquid mode the liquid fraction 0..1.
        float vx, vy, vz, T;
        // Second set: the output-frame copy built by the frame sub-steps, and
        // scratch for whichever stage runs.
        float frameVx, frameVy, frameVz, frameT;
        uint16_t solid;
        uint16_t neighbours;
        // The step's expansion source outside liquid mode; the weight of the
        // forward-transfer frame copy; the splash phases' lock word.
        float volume;
        float pressure;
    };

    // A body's registration with its last voxelisation.
    class RigidBody;
    // The particle systems (solver/particles/).
    class ParticleSystem;
    class GeomParticles;
    class FoamBase;
    class Foam;
    class Splashes;

    // Channel arrays per set: index = GridChannel id.
    static constexpr int kChannelSlots = 16;
    static constexpr int kStateSet = 0;
    static constexpr int kFrameSet = 1;

    // Keeps the host (may be null) and reads its clock as the last phase mark.
    explicit CFluidCore(ISynchronizer* host);
    ~CFluidCore() override;

    void RunThread(int thread) override;
    bool GetChannel(float* out, int channel) override;
    bool GetChannelCells(float* out, int channel, int64_t first, int64_t count) override;
    uint32_t RecordChannelMask() const override;
    bool GetRecordChannelCells(float* const* outs, const int* channels, int count, int64_t first,
                               int64_t cellCount) override;
    void SetGridSize(int nx, int ny, int nz, uint32_t channelMask) override;
    void SetWall(int side, int type) override;
    int GetRigidBodyCount() override;
    IRigidBody* GetRigidBody(int index) override;
    void AddRigidBody(IRigidBody* body) override;
    void RemoveRigidBody(IRigidBody* body) override;
    void UpdateRigidBody(IRigidBody* body, int changed) override;
    void ProcessRigidBodies() override;
    // Waits while a step's threads apply operators (solver/stages/Operators.cpp).
    void RemoveOperator(OperatorCallback* callback) override;
    void FillChannels(int channelMask, float* const* arrays, const int* sourceSize) override;
    void SetCellValue(int cell, int channel, const float* value) override;
    void GetCellValue(int cell, int channel, float* out) override;
    void ApplyForce(int cell, const float force[3], int mode) override;
    void ExpandGrid(const int cellsPerSide[6]) override;
    void SetGridTransform(const GlimraUtils::Transform& gridToObject) override;
    int64_t GetMemoryUsage() override;
    uint32_t GetChannelMask() override;
    void InjectAt(const GlimraUtils::Vector& cellPosition, const SourceSample& sample, bool percentage) override;
    void Advect(int thread, float timeSpan, float stepFraction) override;
    int ProbePoint(const GlimraUtils::Vector& cellPosition, SourceSample& record, bool fluidOnly) override;
    void SetChannelMask(uint32_t mask) override;
    int GetParticleSystemCount() override;
    IParticleSystem* GetParticleSystem(int index) override;
    IParticleSystem* FindParticleSystem(const char* name, bool create) override;
    int SetCellSolid(const IntPoint& cell, bool add, bool freeze) override;

    // The scene body that is the grid's own container shape; set by the
    // driver.
    IRigidBody* containerBody = nullptr;
    FlagByte stepFlags{StepFlag::kFullStep};

    // Every array below comes from AlignedAlloc and is freed by the
    // destructor with AlignedFree; sizes are in cells of capacity.
    // Three floats per cell; exists only for advection type 1.
    float* advectionWork = nullptr;
    // x fastest, then y, then z.
    CELL* cells = nullptr;
    // The multi-pass advection's scratch: eight floats per cell, and one
    // array per allocated channel, for advectionScratchCells cells. Made by
    // the first multi-pass advection that moves anything and kept for the
    // next ones; released when the grid is set or resized, when its channel
    // or the advection type goes, and when the run ends.
    float* advectionScratch = nullptr;
    float* advectionChannelScratch[kChannelSlots] = {};
    int64_t advectionScratchCells = 0;
    // Where each cell's forward-transfer path ends, for the splat on many
    // threads; base is kNoSplat for a cell that splats nothing and
    // kSplatWhileTracing for one that splats along its path. Made by the first
    // such advection and released with the scratch above.
    struct PathEnd {
        static constexpr int32_t kNoSplat = -1;
        static constexpr int32_t kSplatWhileTracing = -2;
        int32_t base;
        float f[3];
    };
    std::unique_ptr<PathEnd[]> pathEnds;
    int64_t pathEndCells = 0;
    // Per x row, the lowest and highest slice that its cells' paths add into.
    struct RowSlices {
        int32_t lowest, highest;
    };
    std::unique_ptr<RowSlices[]> pathEndRows;
    int64_t pathEndRowCount = 0;
    // Cells the cell array and every channel array can hold: at least the
    // grid's cells, more under preallocation.
    int32_t capacity = 0;
    // Three floats per cell, liquid mode.
    float* liquidWork = nullptr;
    // Bit c: channel array c exists.
    uint32_t channelMask = 0;
    // Set kStateSet holds the state, kFrameSet the output-frame copy; id 14
    // never has an array.
    float* channels[2][kChannelSlots] = {};
    // The wavelet band per cell and the analysis' two scratch arrays.
    float* wavelet[3] = {};

    // Held shared by each thread applying operators, alone by a removal or
    // the housekeeping's clearing of the list: the host may delete an
    // operator's object while a step runs.
    std::shared_mutex operatorUse;
    // Thread 0 at the start of a step: the host hands the operators over anew.
    void ClearOperators();

    iArray<RigidBody*> rigidBodies{0, 4};
    // Taken through the synchronizer's spin lock around list changes.
    int rigidBodyLock = 0;
    // The host; never null during a run.
    ISynchronizer* synchronizer = nullptr;

    // The channel export in progress.
    float* exportTarget = nullptr;
    int32_t exportChannel = 0;

    // Per z slice, the sweeps' row counter, on a cache line of its own so
    // that the spinning reader of one slice never slows the writer of the
    // next; a reader that has spun long enough counts itself among the
    // sleepers and waits on the counter. None of it can be moved by byte
    // copy, so the signals live in one array rebuilt when nz changes rather
    // than in an iArray.
    struct alignas(64) SliceSignal {
        std::atomic<int32_t> rowsDone{0};
        std::atomic<int32_t> sleepers{0};
    };
    std::unique_ptr<SliceSignal[]> slices;
    int32_t sliceCount = 0;
    // The simulation threads that take part in a stage's sweeps, and the
    // slices each claims at once; the others wait at the stage's closing
    // barrier. Thread 0 sets both before the stage's opening barrier from
    // the free cores it counted last, and counts them again every few tens
    // of milliseconds (solver/stages/WavefrontSweep.cpp).
    struct SweepCrew {
        int32_t threads = 1;
        int32_t slicesPerClaim = 1;
        uint32_t arrivals = 0;  // the crew barrier's count when the sweeps began
        int32_t next = 0;  // from the last count; 0 before the first
        int64_t nextCountNs = 0;  // steady clock
        // Whether the last count found a free core for every simulation
        // thread; whether this stage's crew threads each keep one of their
        // own, and the processors they took.
        bool uncontested = false;
        bool ownCpus = false;
        CpuClaims cpus;
    };
    SweepCrew sweepCrew;
    // Per simulation thread, the largest residual its cells left in the last
    // test of a relaxation that sweeps until it converges.
    std::vector<float> relaxationResiduals;
    // The relaxation's regions of relaxed cells that open onto no border
    // (solver/stages/Conservation.cpp), labelled again only when what the
    // labelling read of the cells or the grid changed.
    struct SealedRegions {
        // Per cell, what the labelling read of it; per thread, whether its
        // cells read otherwise at this relaxation.
        std::vector<uint16_t> layout;
        std::vector<uint8_t> layoutChanged;
        IntPoint gridSize{0, 0, 0};
        int wrapMask = 0;
        int reflectionType = -1;
        // The region of each cell, -1 outside them; each region's cell count
        // and the fixed-point sum of its residuals at this relaxation.
        std::vector<int32_t> regionOfCell;
        std::vector<int32_t> cellCounts;
        std::vector<int64_t> residualSums;
    };
    SealedRegions sealedRegions;
    WaitableCounter crewArrivals{0};
    // The cores that the threads of a run on simulationThreads threads find
    // free: their processors minus the runnable threads of other programs
    // that compete with them (solver/FreeCores.h).
    using FreeCoreQuery = int (*)(int simulationThreads);
    static int SystemFreeCores(int simulationThreads);
    FreeCoreQuery freeCores = &SystemFreeCores;
    // The sweeps' next claim of slices, and the advection's next tile of each pass.
    ClaimCounter sliceClaims;
    ClaimCounter advectionTiles[3];

    // Owned; deleted through their virtual destructor.
    iArray<IParticleSystem*> particleSystems{0, 4};

    // Byte distance to the neighbour on side -x, -y, -z, +x, +y, +z.
    int32_t neighbourStride[6] = {};

    // The channel import's noise tile.
    float* randomTable = nullptr;
    int32_t randomTableSize = 0;

    // The stages of the cycle are free functions on CFluidCore&, each
    // declared in its own header under solver/stages/; Advect stays a member
    // as IFluidCore's own.

    // --- Simulation cycle (solver/SimulationCycle.cpp, solver/StepSize.cpp;
    // the phase slots in solver/CyclePhase.h) ---
    // One time step on every simulation thread: the stages in their fixed
    // order, the frame sub-steps and the frame end.
    void SimulationCycle(int thread);
    // The next step size from the fastest cell. A non-finite velocity in any
    // cell stops the run with the numerical-divergence flag.
    void ComputeStepSize(int thread);
    // The first step of a fresh run: a frame over the least steps per frame,
    // in liquid mode no longer than gravity allows liquid at rest.
    float FirstStepSize() const;
    // Hands the finished output frame to the user-interface thread and moves
    // the next frame boundary on by one frame.
    void FrameEnd(int thread);
    // Thread 0: the wall-clock time since the previous mark becomes the
    // phase's time.
    void MarkPhase(int phase);
    // Thread 0 at the end of a cycle: phase sums, speed, steps per frame.
    void UpdateStatistics();

    // --- Grid allocation and adaptive grid (solver/GridAllocation.cpp,
    // solver/AdaptiveGrid.cpp) ---
    // Brings the channel, wavelet and advection work arrays and the foam and
    // splash systems in step with the settings; a failure frees all grid
    // memory, logs and stops the run.
    void AllocateChannels();
    // Grows or shrinks the grid so that the watched channel's content keeps
    // its margin; every simulation thread, at the start of a cycle.
    void AdaptiveGridScan(int thread);
    // Makes cell (x, y, z), linear index, a fresh cell of a grid of size.
    void InitCell(CELL& cell, int x, int y, int z, int index, const IntPoint& size);
    // The host's memory figures: stores total physical and available memory
    // in bytes where the pointers are not null and returns the available
    // figure (the driver's GetMemoryStatus fits). Preallocation and the
    // adaptive grid's memory limit ask it.
    using MemoryStatusQuery = uint64_t (*)(void*, uint64_t* total, uint64_t* available);
    static uint64_t SystemMemoryStatus(void*, uint64_t* total, uint64_t* available);
    MemoryStatusQuery memoryStatus = &SystemMemoryStatus;

    // --- Grid motion (solver/GridMotion.cpp) ---
    // Adds the change of the container motion field to the thread's cells.
    void ApplyContainerMotion(int thread);
    // The simulator's grid size (cells) and transform at a step hand-off.
    void UpdateGridSize(const int size[3], const GlimraUtils::Transform& gridTransform);

    // --- Wavelet analysis at frame end (solver/WaveletAnalysis.cpp, the
    // texture distortion test in solver/TextureDistortion.cpp) ---
    // Every thread, with barriers of its own: wavelet array 0 gets the band
    // amplitude of the frame's kinetic energy, and cells whose texture
    // coordinates (colour arrays 7, 8, 9) have become too distorted get them
    // reset to the cell position.
    void WaveletAnalysis(int thread);
    // The derivative of a per-cell array along axis (0..2) at the cell with
    // coordinates at and linear index cell, in a grid of size: of the
    // backward, forward and central differences that stay two cells off the
    // border, the one smallest in magnitude, times the axis size; FLT_MAX
    // when there is none.
    static float Derivative(int axis, const int at[3], int cell, const float* values, const IntPoint& size);
    // True when every eigenvalue of the 3x3 matrix with this determinant
    // has a magnitude between 0.5 and 2.
    static bool JacobianIsRegular(const float matrix[3][3], float determinant);

    // --- Stage helpers (solver/stages/StageHelpers.cpp; the slab pass and
    // the wavefront sweep are in solver/stages/SlabPass.h and
    // solver/stages/WavefrontSweep.h) ---
    // A thread's cells [first, first + count) in cell order.
    struct CellRange {
        int32_t first;
        int32_t count;
    };
    // The neighbour of cell on side 0..5 (-x, -y, -z, +x, +y, +z): the next
    // cell; at a border the cell at the far end of the row when that side
    // wraps, else the cell itself.
    int Neighbour(int cell, int side) const;
    // The thread's range from its synchronizer record; the whole grid for
    // thread -1 or without a synchronizer, nothing for an unknown thread.
    CellRange ThreadCells(int thread) const;
    // The synchronizer's thread count; 1 without a synchronizer.
    int ThreadCount() const;
    // Meets the synchronizer's barrier, when there is one; returns the stop
    // flag.
    bool BarrierAndTestStop();

    // --- Grid expansion (solver/stages/GridExpansion.cpp) ---
    // ExpandGrid inside the preallocated capacity; false, changing nothing,
    // when the new grid is empty or does not fit.
    bool ExpandInPlace(const int counts[6]);
    // Moves every registration's cell box and transform by the low-side
    // counts and asks the bodies at a border of the old grid (size oldSize)
    // to voxelise again. Defined with the rigid bodies.
    void ShiftRigidBodies(const int counts[6], const IntPoint& oldSize);

    // --- Cell access and solid marks (solver/bodies/CellAccess.cpp) ---
    // Adds one solid mark to the cell; the first closes the facing open bits
    // of its neighbours. A cell holding 1023 marks refuses the mark: false,
    // logged, and the claimant then holds no mark to take back.
    bool AddSolidMark(int cell);
    // Takes back one mark; the last reopens the neighbours' faces, clears the
    // frozen bit, volume and pressure. A cell without marks is unchanged.
    void RemoveSolidMark(int cell);
    // How much heavier than the ambient fluid the cell is; the buoyancy
    // forces scale with it.
    float DensityDeviation(int cell) const;

    // --- Source injection (solver/bodies/SourceInjection.cpp) ---
    // Blends one source sample into the cell with strength x: under the
    // percentage rule x is the share of the gap closed per second (below 0:
    // replace), under the rate rule a rate per second that also feeds the
    // cell's volume field.
    void ApplySample(int cell, const SourceSample& sample, float x, bool percentage);
    // Turns an emitted velocity across itself by a random amount that is the
    // same for a block of 2 x 2 x 2 cells and drifts with time.
    void VaryVelocity(int cell, const SourceSample& sample, float velocity[3]);

    // --- Particle births (solver/particles/ParticleBirths.cpp, the birth
    // loop in solver/particles/ParticleBirths.h) ---
    // What the births of one step may still take: the memory available at
    // its first birth, less what its births have claimed.
    struct BirthBudget {
        int32_t cycle = -1;
        int64_t births = 0;
        uint64_t bytesAllowed = 0;
        uint64_t bytesClaimed = 0;
        uint64_t diskFree = UINT64_MAX;
    };
    BirthBudget birthBudget;
    // The bytes free where the run's frames go, asked at a step's first
    // birth: births whose particles one frame could not hold there stop the
    // run. Empty when no frames are written.
    std::function<uint64_t()> freeDiskSpace;
    // The host's request to stop, asked between births, which may hold the
    // host's thread for long inside one step. Empty when there is none.
    std::function<bool()> stopRequested;
    // Claims births particles of system from the step's budget; when they do
    // not fit in memory or on the disk, or after a failed allocation, logs
    // what they need and stops the run.
    bool ClaimBirths(IParticleSystem& system, int births);
    // True, after stopping the run, when the host asked to stop.
    bool HonourStopRequest();
    // The particles of every system, as the next frame stores them.
    int64_t StoredParticleCount();
    void FailBirths(IParticleSystem& system);
    // The available memory in bytes, by the host's query when it has one.
    uint64_t AvailableMemory();
    // The log line of a run ended for memory: "... not enough memory: WHAT
    // needs N MB, M MB are available".
    void LogMemoryShortage(const std::string& what, uint64_t neededBytes);

    // --- Rigid bodies (solver/bodies/RigidBodies.cpp) ---
    // Thread 0 at the start of a step: drops the registrations marked for
    // removal, taking back their marks.
    void RemoveMarkedRigidBodies();
    // Bytes the registrations hold: backups, particle sources, voxels.
    int64_t RigidBodyBytes() const;

    // --- Advection (solver/stages/Advection.cpp and the kernels of
    // solver/stages/AdvectionKernels.h) and grid tracing
    // (solver/stages/GridTrace.cpp) ---
    // A unit vector pointing away from the cell's closed sides into n; false
    // when fewer than two sides are closed, none is open, or opposite closed
    // sides cancel.
    bool SolidNormal(int cell, float n[3]) const;
    // Frees the multi-pass scratch; only while no simulation thread
    // advects.
    void ReleaseAdvectionScratch();
    // Bytes the multi-pass scratch holds now, and what it holds for cells
    // and that many channel arrays.
    int64_t AdvectionScratchBytes() const;
    static int64_t MultiPassScratchBytes(int64_t cells, int channelArrays);

    // --- Particle motion through the grid (solver/particles/ParticleMotion.cpp) ---
    // The cell (x, y, z), or null outside the grid.
    CELL* CellAt(int x, int y, int z);
    // The trilinear first-set velocity (cells per second) at a point in cell
    // coordinates, solid corners included; false with a zero vector when the
    // point's cell, each coordinate truncated toward zero, lies outside.
    bool SampleVelocity(const GlimraUtils::Vector& point, GlimraUtils::Vector& out) const;
    bool SampleVelocity(const BaseParticle& particle, GlimraUtils::Vector& out) const;
    // Carries the particle with the grid velocity over span seconds in
    // sub-steps of at most half a cell, sliding along solid faces. False
    // when it starts or would leave the grid through a closed border, finds
    // no open cell around it or, in liquid mode, ends in nearly dry cells.
    bool AdvectParticle(BaseParticle& particle, float span);
    // What TraceParticle reports.
    enum TraceResult : int {
        kTraceRejected = 0,
        kTraceFree = 1,
        kTraceBesideSolid = 2,
        kTraceOutside = 257,
    };
    // Moves the particle by displacement (cells; what is left of it on
    // return), deflected along solid faces and never into a solid cell.
    // noEntry refuses a particle that starts outside the grid.
    int TraceParticle(BaseParticle& particle, GlimraUtils::Vector& displacement, bool noEntry);

private:
    void FreeArrays();
    // Releases the body of every registration not marked for removal and
    // deletes every registration.
    void DeleteRigidBodyRegistrations();
};

static_assert(sizeof(CFluidCore::CELL) == 44, "the cell record is 44 bytes");

// The driver's estimate of bytes per cell for a channel mask: one cell record
// and one float in each of the two channel sets per mask bit.
int CellMemorySize(uint32_t mask);

// Flag bits the simulator's driver reads after a run.
namespace FeatureFlag {
// A non-finite velocity appeared; the run was stopped.
constexpr uint8_t kNumericalDivergence = 0x02;
}  // namespace FeatureFlag
namespace ModeFlag {
// The log holds a notice for the user.
constexpr uint8_t kLogNotice = 0x20;
}  // namespace ModeFlag
