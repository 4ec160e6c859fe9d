#pragma once

#include <cstdint>

#include "foundation/Transform.h"
#include "foundation/iArray.h"
#include "solver/FluidCore.h"

// The solver's registration of one scene body and what its last
// voxelisation put into the grid, kept so that the next one, or the body's
// removal, takes back exactly that.
class CFluidCore::RigidBody {
public:
    // flags bits.
    static constexpr uint8_t kRefreshed = 0x01;
    static constexpr uint8_t kSolid = 0x02;
    static constexpr uint8_t kRemovalRequested = 0x04;
    static constexpr uint8_t kContainer = 0x08;

    // Voxel flag bits, one byte per cell of the box.
    static constexpr uint8_t kInsideX = 0x01;
    static constexpr uint8_t kInsideY = 0x02;
    static constexpr uint8_t kInsideZ = 0x04;
    static constexpr uint8_t kAxisBits = 0x07;
    static constexpr uint8_t kSurface = 0x08;
    static constexpr uint8_t kBackedUp = 0x10;
    static constexpr uint8_t kMarked = 0x20;
    static constexpr uint8_t kParticleSource = 0x40;
    static constexpr uint8_t kSourceHit = 0x80;

    // A cell this body overwrote while another mark held it.
    struct BACK {
        float velocity[3];
        float T;
        int32_t voxel;
        float channels[kChannelSlots];
        uint32_t mask;  // which of the channel values were saved
    };

    // A surface cell that births particles.
    struct PRTSRC {
        int32_t voxel;
        float velocity[3];  // cells per second
        float birthRate;
        float particleValue;
    };

    RigidBody(CFluidCore* solver, IRigidBody* body);
    ~RigidBody();
    RigidBody(const RigidBody&) = delete;
    RigidBody& operator=(const RigidBody&) = delete;

    // Re-voxelises the body; false when its box misses the grid.
    bool Voxelize();
    // Takes back what the last voxelisation put into the grid and empties the
    // voxels, backups and particle sources.
    void ReleaseMarks();
    // Inside along all three axes, or a surface cell; the container body's
    // test is the opposite.
    bool IsInside(int voxel) const;

    IntPoint BoxMin() const { return IntPoint(box[0], box[1], box[2]); }
    IntPoint BoxSize() const { return IntPoint(box[3] - box[0], box[4] - box[1], box[5] - box[2]); }
    int32_t VoxelCount() const;
    // The rigid velocity at a point of the grid, times vm.
    void RigidVelocity(const GlimraUtils::Vector& p, float vm, float out[3]) const;

    uint8_t flags = 0;
    iArray<BACK> backups{0, 4};
    iArray<PRTSRC> particleSources{0, 4};
    int32_t particleType = 0;
    int32_t particleLifeMode = 0;
    float particleLife = 0.0f;
    float particleLifeVariation = 0.0f;
    uint8_t* voxels = nullptr;
    int32_t countdown = 2;
    float linearVelocity[3] = {};
    float angularVelocity[3] = {};
    GlimraUtils::Transform transform{1};
    CFluidCore* solver;
    IRigidBody* body;
    int32_t freeCells = 0;
    int32_t sourceVoxels = 0;
    // The body's attraction, read at the step's start: the stages of a step
    // never call the body, which the host may delete while the step runs.
    float attraction = 0.0f;
    int32_t box[6] = {};

private:
    void TakeMotion();
    void CastRays(int mode);
    void Interior();
    void SurfaceCell(int voxel, const IntPoint& cell, const SourceSample& hit, const GlimraUtils::Vector& p, bool first,
                     int mode, float vm, uint32_t hitMask);
};
