// The rigid-body list: registering and refreshing the scene's bodies at the
// step hand-off, dropping the ones the scene no longer refreshes, voxelising
// those that moved, and the emission of their sources.
#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/Random.h"
#include "foundation/cache/GridChannel.h"
#include "solver/FluidCore.h"
#include "solver/bodies/ParticleSystemName.h"
#include "solver/particles/ParticleBirths.h"
#include "solver/particles/ParticleSystem.h"
#include "solver/bodies/RigidBody.h"

using GlimraUtils::Vector;

namespace {

// Keeps one registration per scene body and turns it into cell marks, injected sources and
// particle births at each step. The scene calls UpdateRigidBody for the bodies it still has;
// ProcessRigidBodies then drops the registrations that were not refreshed, voxelises those with a
// countdown left and emits from the rest of the list's voxels. Removal on request only sets a
// flag, and the registration goes at the next RemoveMarkedRigidBodies. The two paths differ in one
// point: a body dropped for lack of refresh gets Release, while one removed on request is not
// called again.
constexpr uint32_t kBirthRateBit = 1u << GridChannel::kBirthRate;
constexpr uint32_t kVelocityBits =
    (1u << GridChannel::kVelocityX) | (1u << GridChannel::kVelocityY) | (1u << GridChannel::kVelocityZ);
// In this mode a source or sample whose particle value is practically zero births nothing.
constexpr int kLifeModePerParticle = 2;

// Holds the body list's spin lock for the life of the object, so that early returns give it back
// too. Without a synchronizer it does nothing. UpdateRigidBody holds no lock when it calls
// AddRigidBody, which takes its own.
class BodyListLock {
public:
    explicit BodyListLock(CFluidCore& core) : core(core)
    {
        if (core.synchronizer != nullptr)
            core.synchronizer->SpinLock(&core.rigidBodyLock);
    }
    ~BodyListLock()
    {
        if (core.synchronizer != nullptr)
            core.synchronizer->SpinUnlock(&core.rigidBodyLock);
    }
    // A copy would unlock a second time.
    BodyListLock(const BodyListLock&) = delete;
    BodyListLock& operator=(const BodyListLock&) = delete;

private:
    CFluidCore& core;
};

// The upper bounds are exclusive: with n.x = 64, x may be 0 to 63.
bool InGrid(const IntPoint& p, const IntPoint& n)
{
    return p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < n.x && p.y < n.y && p.z < n.z;
}

// The body's particle system, created when missing; null when its type names
// none or the solver does not want it.
IFluidCore::IParticleSystem* SystemOf(CFluidCore& core, CFluidCore::RigidBody& reg)
{
    char name[kParticleSystemNameBytes];
    if (!ParticleSystemName(reg.particleType, reg.body->GetName(), name))
        return nullptr;
    IFluidCore::IParticleSystem* system = core.FindParticleSystem(name, true);
    // The cast of a null system gives null, so an unwanted system passes through untouched. Bodies
    // that share a system overwrite each other's life settings, and the last one handled stays.
    // The spread is absolute: life 40 with variation 0.25 gives 10.
    if (auto* own = dynamic_cast<CFluidCore::ParticleSystem*>(system)) {
        own->lifeMode = reg.particleLifeMode;
        own->life = reg.particleLife;
        own->lifeSpread = reg.particleLife * reg.particleLifeVariation;
    }
    return system;
}

// A solid body births from the particle sources on its surface into the
// free cells beside them.
void EmitFromSurface(CFluidCore& core, CFluidCore::RigidBody& reg, uint32_t& random)
{
    // Voxelize resets the type to 0, and it stays so until a ray hit reports a birth rate.
    if (reg.particleType == 0)
        return;
    IFluidCore::IParticleSystem* system = SystemOf(core, reg);
    if (system == nullptr || reg.particleSources.Count() == 0)
        return;
    reg.body->particleSystem = system;
    const IntPoint low = reg.BoxMin();
    const IntPoint size = reg.BoxSize();
    // One source voxel halves to none; the rate is still that one cell's.
    const int sourceVoxels = std::max(1, reg.sourceVoxels);
    for (int s = 0; s < reg.particleSources.Count(); ++s) {
        const CFluidCore::RigidBody::PRTSRC& source = reg.particleSources[s];
        if (reg.particleLifeMode == kLifeModePerParticle && source.particleValue < 1e-6f)
            continue;
        const IntPoint at = low + CellFromIndex(source.voxel, size);
        if (!InGrid(at, core.gridSize))
            continue;
        const int cell = at.LinearIndex(core.gridSize);
        int sides[6];
        int k = 0;
        for (int side = 0; side < 6; ++side) {
            sides[side] = core.Neighbour(cell, side);
            if (!core.cells[sides[side]].IsSolid())
                ++k;
        }
        // With no free side there is nowhere to birth, and the rate below would divide by zero.
        if (k == 0)
            continue;
        // The body's rate is shared among its source voxels, and each voxel's part among its free
        // sides. A birth rate of 2 with 4 free sides and 50 source voxels gives 2 * 1000 / 200 =
        // 10 per side.
        const float rate = source.birthRate * 1000.0f / float(k * sourceVoxels);
        const Vector velocity(source.velocity[0], source.velocity[1], source.velocity[2]);
        // The jitter reaches at most a tenth of the source speed: at speed 5 a particle's velocity
        // is off by up to 0.5.
        const float spread = 0.1f * velocity.Length();
        for (int side = 0; side < 6; ++side) {
            if (core.cells[sides[side]].IsSolid())
                continue;
            const Vector base = CellFromIndex(sides[side], core.gridSize).ToVector();
            const int births = PoissonRandom(random, rate, core.dt);
            const bool born = BirthParticles(core, *system, births, [&] {
                // Drawn into locals one by one, because the evaluation order of arguments is
                // unspecified and the same seed must give the same positions.
                const float dx = float(RandomUniform(random));
                const float dy = float(RandomUniform(random));
                const float dz = float(RandomUniform(random));
                const int index = system->AddParticle(base + Vector(dx, dy, dz), &random, source.particleValue);
                Vector jitter;
                RandomInUnitBall(random, jitter);
                const Vector v = velocity + jitter * spread;
                const float value[3] = {v.x, v.y, v.z};
                system->SetChannel(index, 1, value);
            });
            // A failed birth ends the emission of the whole body for this step, not just of this
            // side.
            if (!born)
                return;
        }
    }
}

// A body that is not solid injects its sources into the free cells it
// covers and births particles there.
void EmitFromVolume(CFluidCore& core, CFluidCore::RigidBody& reg, uint32_t& random)
{
    IFluidCore::IRigidBody& body = *reg.body;
    const bool percentage = (body.GetFlags() & 2) != 0;
    const float vm = body.GetVelocityMultiplier();
    const uint32_t mask = core.GetChannelMask() | kBirthRateBit;
    IFluidCore::IParticleSystem* system = SystemOf(core, reg);
    body.particleSystem = system;
    // Spreads the rate over the free cells counted by Interior: 500 free cells give a factor of 2,
    // so a sampled birth rate of 3 becomes 6 per cell. Without free cells the factor is 0 and the
    // births below are skipped.
    const float rateFactor = reg.freeCells != 0 ? 1000.0f / float(reg.freeCells) : 0.0f;
    const IntPoint low = reg.BoxMin();
    const IntPoint size = reg.BoxSize();
    const int count = reg.VoxelCount();
    for (int i = 0; i < count; ++i) {
        if (!reg.IsInside(i))
            continue;
        const IntPoint at = low + CellFromIndex(i, size);
        // A shrunk grid may have cut the box since its voxelisation.
        if (!InGrid(at, core.gridSize))
            continue;
        const int cell = at.LinearIndex(core.gridSize);
        const CFluidCore::CELL& c = core.cells[cell];
        // Frozen cells are left out as well; SurfaceCell sets that bit where a hit carried source
        // values.
        if (c.IsSolid() || (c.solid & CFluidCore::CELL::kFrozen) != 0)
            continue;
        SourceSample sample{};
        sample.mask = mask;
        body.Sample(at, sample);
        // The body's own motion goes on top of the sampled velocity before ApplySample sees it.
        // RigidVelocity already includes the multiplier vm.
        if ((sample.mask & kVelocityBits) != 0) {
            float rigid[3];
            reg.RigidVelocity(at.ToVector(), vm, rigid);
            for (int k = 0; k < 3; ++k)
                sample.values[4 + k] += rigid[k];
        }
        core.ApplySample(cell, sample, sample.strength, percentage);
        if (reg.freeCells != 0 && system != nullptr && (sample.mask & kBirthRateBit) != 0 &&
            (reg.particleLifeMode != kLifeModePerParticle || sample.particleValue > 1e-6f)) {
            const int births = PoissonRandom(random, rateFactor * sample.values[GridChannel::kBirthRate], core.dt);
            const bool born = BirthParticles(core, *system, births, [&] {
                const float dx = float(RandomUniform(random));
                const float dy = float(RandomUniform(random));
                const float dz = float(RandomUniform(random));
                system->AddParticle(at.ToVector() + Vector(dx, dy, dz), &random, sample.particleValue);
            });
            if (!born)
                return;
        }
    }
}

}  // namespace

int CFluidCore::GetRigidBodyCount()
{
    return rigidBodies.Count();
}

IFluidCore::IRigidBody* CFluidCore::GetRigidBody(int index)
{
    return rigidBodies[index]->body;
}

// Does not look for an existing registration, so callers that may repeat a body go through
// UpdateRigidBody. The refreshed flag lets the new entry survive the next ProcessRigidBodies.
void CFluidCore::AddRigidBody(IRigidBody* body)
{
    if (body == nullptr)
        return;
    const BodyListLock lock(*this);
    auto* reg = new RigidBody(this, body);
    rigidBodies.Append(reg);
    runFlags.Set(RunFlag::kActive);
    reg->flags |= RigidBody::kRefreshed;
}

// Only marks the registration, since its solid marks must still be taken out of the cells. A body
// that is not registered is ignored.
void CFluidCore::RemoveRigidBody(IRigidBody* body)
{
    const BodyListLock lock(*this);
    for (int i = 0; i < rigidBodies.Count(); ++i) {
        // A body whose removal is asked may be freed already, and a new body
        // may have its address.
        RigidBody& reg = *rigidBodies[i];
        if ((reg.flags & RigidBody::kRemovalRequested) == 0 && reg.body == body) {
            reg.flags |= RigidBody::kRemovalRequested;
            return;
        }
    }
}

void CFluidCore::UpdateRigidBody(IRigidBody* body, int changed)
{
    for (int i = 0; i < rigidBodies.Count(); ++i) {
        RigidBody& reg = *rigidBodies[i];
        if ((reg.flags & RigidBody::kRemovalRequested) != 0 || reg.body != body)
            continue;
        reg.flags |= RigidBody::kRefreshed;
        // Two voxelisations are asked for because the motion is the difference between two
        // transforms. If the body moves once and then rests, the first writes its velocity into
        // the cells and the second finds equal transforms and writes zero.
        if (changed != 0)
            reg.countdown = 2;
        return;
    }
    AddRigidBody(body);
}

// Must run after the scene has refreshed its bodies for the step, since an entry without the flag
// is dropped here.
void CFluidCore::ProcessRigidBodies()
{
    // A body removed since the housekeeping may be gone: its registration
    // goes before anything calls it.
    RemoveMarkedRigidBodies();
    uint32_t random = 0;
    // Seeded from the cycle, so a repeated step draws the same numbers. All bodies share the one
    // stream, which makes the draws depend on their order.
    SeedFromIndex(random, uint32_t(state.cycle));
    // Walked from the end, so that removing entry i does not shift those still to come.
    for (int i = rigidBodies.Count() - 1; i >= 0; --i) {
        RigidBody* reg = rigidBodies[i];
        // Set before Voxelize, which gives a container the whole grid as its box, and before
        // IsInside, which inverts its answer for one.
        if (containerBody != nullptr && reg->body == containerBody)
            reg->flags |= RigidBody::kContainer;
        else
            reg->flags &= uint8_t(~RigidBody::kContainer);
        if ((reg->flags & RigidBody::kRefreshed) == 0) {
            // ReleaseMarks works on the voxels and the solver alone, so it may follow the release
            // of the body.
            reg->body->Release();
            reg->ReleaseMarks();
            delete reg;
            rigidBodies.Remove(i, 1, true);
            continue;
        }
        reg->flags &= uint8_t(~RigidBody::kRefreshed);
        reg->attraction = reg->body->GetAttraction();
        // A failed voxelisation leaves no voxels to emit from. With the countdown at 0, the voxels
        // of an earlier step are used again.
        if (reg->countdown != 0 && !reg->Voxelize())
            continue;
        if (reg->voxels == nullptr)
            continue;
        if ((reg->flags & RigidBody::kSolid) != 0)
            EmitFromSurface(*this, *reg, random);
        else
            EmitFromVolume(*this, *reg, random);
    }
}

// Puts the cells back but never touches the body, not even with Release, because it may be freed
// already.
void CFluidCore::RemoveMarkedRigidBodies()
{
    const BodyListLock lock(*this);
    for (int i = rigidBodies.Count() - 1; i >= 0; --i) {
        RigidBody* reg = rigidBodies[i];
        if ((reg->flags & RigidBody::kRemovalRequested) == 0)
            continue;
        reg->ReleaseMarks();
        delete reg;
        rigidBodies.Remove(i, 1, false);
    }
}

// Drops the whole list without ReleaseMarks, so the cells keep the marks and values the bodies
// gave them.
void CFluidCore::DeleteRigidBodyRegistrations()
{
    for (int i = 0; i < rigidBodies.Count(); ++i) {
        RigidBody* reg = rigidBodies[i];
        if ((reg->flags & RigidBody::kRemovalRequested) == 0)
            reg->body->Release();
        delete reg;
    }
    rigidBodies.Free();
}

int64_t CFluidCore::RigidBodyBytes() const
{
    int64_t bytes = 0;
    for (int i = 0; i < rigidBodies.Count(); ++i) {
        const RigidBody& reg = *rigidBodies[i];
        // Widened before the multiplication, so that large counts do not overflow an int.
        bytes += int64_t(reg.backups.Count()) * int64_t(sizeof(RigidBody::BACK));
        bytes += int64_t(reg.particleSources.Count()) * int64_t(sizeof(RigidBody::PRTSRC));
        if (reg.voxels != nullptr)
            bytes += reg.VoxelCount();
    }
    return bytes;
}

// Only counts[0..2], the shifts at the low sides, move a body. Backups and particle sources need
// no change, because their voxel indices are relative to the box. The transform's offset moves
// along, since RigidVelocity measures cell positions from it.
void CFluidCore::ShiftRigidBodies(const int counts[6], const IntPoint& oldSize)
{
    const int old[3] = {oldSize.x, oldSize.y, oldSize.z};
    for (int i = 0; i < rigidBodies.Count(); ++i) {
        RigidBody& reg = *rigidBodies[i];
        for (int k = 0; k < 3; ++k) {
            // A body at a border of the old grid may reach into the new
            // layers: it voxelises once more. The box's maximum is exclusive,
            // so a box touching the far border ends at the old size.
            if (reg.box[k] == 0)
                reg.countdown = 1;
            else if (reg.box[k + 3] >= old[k] - 1 && reg.countdown == 0)
                reg.countdown = 1;
            reg.box[k] += counts[k];
            reg.box[k + 3] += counts[k];
            (&reg.transform.offset.x)[k] += float(counts[k]);
        }
    }
}
