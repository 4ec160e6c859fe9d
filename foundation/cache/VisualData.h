#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "foundation/BBox.h"
#include "foundation/CriticalSection.h"
#include "foundation/IntPoint.h"
#include "foundation/Transform.h"
#include "foundation/cache/ChannelSmoothing.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/IFluidCore.h"
#include "foundation/cache/IKindralisPrtGroup.h"
#include "foundation/cache/IYlk.h"
#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/SolverState.h"
#include "foundation/iArray.h"
#include "foundation/iString.h"

// One simulated frame in memory: the grid size and transforms, a copy of the
// solver's running state, the grid channels in compressed form (the blob),
// the channels decompressed so far, and the particle groups. The simulator
// fills it after every output frame and writes it to a .ylk cache file; the
// renderers load it back and read it through IYlk.
//
// Channels are decompressed one at a time on first request, under the
// frame's own lock, so many render threads may ask for channels at once.
// Loading, filling, blending and freeing must not overlap reads. The frame
// owns everything it points to.
class IFluidCore::VisualData : public IYlk {
public:
    // One particle group: a particle system's name, its particle count,
    // where its channel values lie in the frame's pool, and its particle ids,
    // kept as a coded stream and decoded on first use. Many threads may read
    // a group at once; nothing but the ids changes after it is filled.
    //
    // Coded id stream: one StreamCoder block of 2 * count symbols. With the
    // ids in increasing order, delta 0 is id 0 and delta i is id i minus id
    // i - 1; each delta, as a 64-bit two's-complement value, gives its low
    // 32 bits, then its high 32 bits.
    class PGroup final : public IKindralisPrtGroup {
    public:
        static constexpr int32_t kIdsNotDecoded = 0;
        static constexpr int32_t kIdsDecoding = 1;
        static constexpr int32_t kIdsDecoded = 2;

        PGroup();
        // The copy points into the same pool and frame; it decodes its own
        // ids when it has coded ones.
        PGroup(const PGroup& other);
        PGroup& operator=(const PGroup&) = delete;

        const char* GetName() const override { return name; }
        int GetCount() const override { return count; }
        // A stored channel: its width in floats, returns 1. The id (10) when
        // coded ids exist: the 64-bit id, returns 1. Velocity (1) when not
        // stored: the frame's grid velocity sampled at the particle's
        // position, returns the corners used, 0 without grid velocity.
        int GetChannelValue(int particle, int channel, void* out) override;
        // The id: whether the group has coded ids that decode. Velocity
        // without a stored offset: whether the frame holds velocity x.
        bool HasChannel(int channel) const override;
        int GetChannelSize(int channel) const override { return ParticleChannel::Width(channel) * 4; }
        // Binary search of the decoded ids; -1 without coded ids.
        int FindIndex(int64_t id) override;

        // Codes count ids, in increasing order, as the group's id stream;
        // any decoded ids are dropped. False when memory ran out.
        bool EncodeIds(const int64_t* ids, int count);
        // Decodes the coded ids once; concurrent callers wait for the first.
        // A stream that does not decode leaves the group without ids.
        void DecodeIds();
        // The particle's decoded id (decoding on first use), or null.
        const int64_t* DecodedId(int particle);
        // Sets the channel pointers from the offsets into the frame's pool.
        void AttachPool(float* pool);

        // Whether count particles could be coded in bytes bytes: every
        // symbol of a stream takes at least one bit.
        static bool IdStreamCanHold(int64_t count, int64_t bytes) { return count <= bytes * 4; }

        iString name;
        int32_t type = 0;  // the particle system's type
        int32_t count = 0;
        int64_t nextId = 0;  // the system's next particle id when the frame was filled
        // Per ParticleChannel id: pool index of the group's first value, -1
        // when absent (always for the id). Values of particle i lie at
        // offset + i * width.
        int32_t channelOffsets[ParticleChannel::kGroupSlots];
        float* channelPointers[ParticleChannel::kGroupSlots];
        VisualData* frame = nullptr;  // the owner, for grid velocity
        std::atomic<int32_t> decodeState{kIdsNotDecoded};
        iArray<char> codedIds{0, 4};
        // One id per particle once decoded; a blended group holds them
        // without coded ids (state kIdsDecoded).
        iArray<int64_t> decodedIds{0, 4};

    private:
        bool DecodeStream();
        bool HasUsableIds() const;
        int SampleGridVelocity(int particle, void* out) const;

        bool idsFailed = false;  // written before decodeState turns kIdsDecoded
    };

    VisualData();
    VisualData(const VisualData&) = delete;
    VisualData& operator=(const VisualData&) = delete;
    virtual ~VisualData();

    // Decompresses the channel on first request, then smooths it when its
    // bit is set in the smoothing mask. Speed (3), when not stored but
    // velocity is, is built as the length of velocity. A record that does
    // not decode logs "Invalid cache file!!!" and reads as absent; the next
    // request tries again.
    const float* GetChannel(int id) const override;
    // Decompresses every stored channel not decompressed yet, all at once,
    // and smooths them as GetChannel does. A channel that does not decode
    // stays absent: its next GetChannel tries again and logs.
    void DecodeStoredChannels() const;
    // Whether the blob holds a record of the channel or it is decompressed;
    // speed built from velocity counts once it was asked for.
    bool HasChannel(int id) const override;
    void GetGridSize(IntPoint& size) const override { size = gridSize; }
    void GetTransform(GlimraUtils::Transform& transform) const override { transform = gridTransform; }
    int GetParticleGroupCount() const override { return particleGroups.Count(); }
    PGroup* GetParticleGroup(int index) override;
    PGroup* FindParticleGroup(const char* name) override;

    // The frame's box in simulator object space: the grid's cells, with
    // includeParticles also the particle box when it is valid, mapped back
    // through the grid transform and sorted per axis (a mirroring grid
    // transform still gives min <= max). False, with the box left in cell
    // coordinates, when the grid transform cannot be inverted.
    bool GetBoundingBox(BBox& box, bool includeParticles) const;

    // nx * ny * nz; 0 for a size that CellsOf refuses.
    int CellCount() const { return std::max(CellsOf(gridSize), 0); }
    // The cell count of a grid size, or -1 when a side is negative or the
    // count does not fit an int32.
    static int CellsOf(const IntPoint& size);

    // Trilinear sample at a point in cell coordinates of the count channels
    // first .. first + count - 1 into out. Returns 0, leaving out alone, when
    // channel first is not decompressed; otherwise the number of corners
    // used (1 to 8). Per axis a point below cell 0 takes cell 0 with weight
    // 1 (its upper corner weight 0) and a point at or beyond the last cell
    // takes the last cell alone. Channels not decompressed add nothing.
    int SampleTrilinear(const float position[3], int first, int count, float* out) const;

    void FreeChannels();
    void FreeBlendOffsets();
    // Frees the blob, the particle pool and the groups, not the channels.
    void ClearContent();

    // The address of a particle's value of a ParticleChannel: into the pool,
    // or for the id into the decoded ids (decoding them on first use); null
    // when absent.
    const void* GetParticleChannel(int group, int channel, int particle);

    // Writes the frame as a .ylk file with mask as its channel mask. The
    // file is written beside path as <path>.<pid>.<n>.tmp and renamed over
    // path only once complete, so an existing file survives any failure.
    // The file is synced before the rename and its folder after it, so a
    // finished frame survives a power loss. False when path cannot be
    // written (a read-only target included); errno then holds the reason.
    bool Write(const char* path, int32_t mask) const;
    // Reads a .ylk file into an emptied frame. A file that is broken logs
    // why and "VisualData::Import broken file <path>"; the frame then holds
    // what was read before. A frame whose stored channels would not fit the
    // available memory once decoded is refused with "VisualData::Import not
    // enough memory for <path>: ..." and keeps no channel records. Without noWait, a file that cannot be opened for
    // EINVAL is tried again every 200 ms, 30 attempts in all.
    bool Import(const char* path, bool noWait);
    // Empties the frame, then reads path by the first of ".ylk", ".f3d",
    // ".vdb" it contains. Keeps path as the file name on success, otherwise
    // clears it and returns false.
    bool Load(const char* path, bool noWait);
    // Readers of the foreign volume formats; nonzero when imported.
    int ImportF3D(const char* path, bool noWait);
    int ImportVDB(const char* path, bool noWait);

    // Snapshot of a solver at the end of an output frame, taken while its
    // threads wait: the running state, step, frame duration and transforms,
    // the grid channels compressed at quality (SGCompressor), and one
    // particle group per particle system. mask selects channels by
    // GridChannel bit: temperature, speed, velocity and pressure only when
    // selected (or added for a backup frame), every other channel the solver
    // has always. Values of clampChannel above clampLimit become twice the
    // limit. False when the solver's stop flag rose meanwhile; the frame is
    // then left as it was.
    bool Fill(IFluidCore* solver, int quality, int mask, int clampChannel, float clampLimit);
    // Fills keep their channel arrays from frame to frame, as a fresh array
    // would fault in every page again; the host frees them when a run ends.
    static void ReleaseFillArrays();
    // Writes the frame back into a solver whose grid has the frame's size,
    // so that a run resumes from it: channels cell by cell (freeing the
    // frame's decompressed arrays as it goes), then the running state, step
    // and transforms, then the particle systems. A frame without velocity x
    // restores only the channels before it. False, restoring nothing, when
    // the grid sizes differ; false also without velocity.
    bool RestoreSolver(IFluidCore* solver);
    // Hands the channels of gridMask and the particle channels of
    // particleMask to a solver as input for a resimulation. With
    // requireVelocity nothing is sent when the frame lacks velocity x.
    void SendToSolver(IFluidCore* solver, int gridMask, int particleMask, bool requireVelocity);

    // Makes this frame the in-between of a (t = 0) and b (t = 1) on the
    // overlap of their grids; mode as in FrameBlend.h. Along the motion,
    // recompute searches the blend offsets anew (they are also searched when
    // missing or sized for another grid) and the search and interpolation run
    // on threads workers (-1 one per processor, 0 the caller's thread); the
    // result does not depend on their number. ageScale: seconds; the age cut
    // is (1 - t) * ageScale. Returns 0, leaving this frame untouched, for
    // frames of different scale, the motion mode without velocity in a, an
    // unknown grid mode, a t that is not a number, or a or b being this frame.
    int Blend(VisualData& a, VisualData& b, float t, int mode, int recompute, float ageScale, int threads = -1);

    // The grid channel records as a cache file stores them: per channel
    // int32 id, int32 n, then n words holding one compressed stream and zero
    // filler. Records are walked from the start up to the end or a record
    // whose n is 0 or less.
    iArray<int32_t> blob{0, 4};
    IntPoint gridSize{0, 0, 0};  // cells are numbered x fastest, then y, then z
    int32_t time = 0;            // ticks
    iString fileName;            // empty after a failed load or when built in memory
    SolverState parameterBlock{};
    float simulationStep = 0.001f;
    // Simulator object space to cell coordinates: the opposite direction of
    // IFluidCore::gridTransform. The file format fixes both names.
    GlimraUtils::Transform gridTransform{1};
    float frameDuration = 0.0333f;  // simulated seconds of one output frame
    // The solver's container motion field, motion change and inverse grid
    // transform.
    GlimraUtils::Transform containerMotion{0};
    GlimraUtils::Transform motionChange{0};
    GlimraUtils::Transform inverseGridTransform{1};
    BBox particleBounds;  // all particle positions, filled by the file reader
    // Optional three floats per cell per channel, left by velocity blending.
    float* blendOffsets[GridChannel::kFrameChannels] = {};
    int32_t smoothingMask = 0;  // bit i: channel i is smoothed after decompression
    SmoothingSettings smoothingSettings[GridChannel::kFrameChannels];
    iArray<PGroup> particleGroups{0, 4};
    iArray<float> particlePool{0, 4};  // every channel value of every group
    int32_t resumable = 0;             // nonzero: a simulation can resume from this frame

private:
    struct Record;

    bool FindRecord(int id, Record& record, bool& sawVelocity) const;
    float* DecodeRecord(const Record& record) const;
    void Smooth(int id, float* values) const;
    float* BuildSpeed() const;

    // Decompressed channels, filled lazily by const readers: a reader sees
    // only complete arrays, published under the lock.
    mutable std::atomic<float*> channels[GridChannel::kFrameChannels] = {};
    mutable GlimraUtils::CriticalSection channelLock;
};
