// The voxelisation of one registered body: rays along the three grid axes
// find which cells of its box it covers; the covered cells get solid marks
// and the body's motion, the surface its sources, and everything overwritten
// is kept so that the release puts it back.
#include "solver/bodies/RigidBody.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/FloatMath.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"

using GlimraUtils::Vector;

namespace {

// Turns a body's surface and interior into cell data through one byte of flags per box voxel.
// Voxelize runs the sequence: undo the previous marks, fix the box, take the motion, cast the
// rays, then fill the interior. CastRays sets the axis and surface bits and hands each hit of a
// solid body to SurfaceCell, which writes velocities, temperature and channels and collects
// particle sources. Interior reads those bits, adds the solid marks and counts the cells that the
// emission divides by. ReleaseMarks needs the same box and voxels to undo it, so they must stay
// unchanged until it has run.
constexpr uint32_t kBirthRateBit = 1u << GridChannel::kBirthRate;
constexpr uint32_t kTemperatureBit = 1u << GridChannel::kTemperature;
// Any channel but the velocity and the particle rate: the surface emits.
constexpr uint32_t kEmittingBits = 0xF78F;
// Hits this far past the start are taken as no hit of this box.
constexpr float kFarSearch = 1e17f;

// A box corner as a cell bound, clamped to [0, limit].
int ClampedBound(double v, int limit)
{
    // The negated test also sends NaN to 0. Both ends are compared as doubles, so that a huge
    // value never reaches the cast.
    if (!(v > 0.0))
        return 0;
    return v >= double(limit) ? limit : int(v);
}

// The hit distance rounded by the voxel mode.
float RoundedDistance(float t, bool exiting, int mode)
{
    // Mode 0 rounds outward, mode 2 inward, and modes 3 to 5 shrink the body by a further 1 to 3
    // cells at each end. For a body entered at 3.4 and left at 7.6, mode 0 gives 3 and 8, mode 2
    // gives 4 and 7, and mode 3 gives 5 and 6. Mode 1 leaves the rounding to the caller.
    switch (mode) {
    case 0:
        return exiting ? std::ceil(t) : std::floor(t);
    case 1:
        return t;
    case 2:
        return exiting ? std::floor(t) : std::ceil(t);
    case 3:
    case 4:
    case 5:
        return exiting ? std::floor(t - float(mode - 2)) : std::ceil(t + float(mode - 2));
    default:
        return t;
    }
}

bool CellInGrid(const IntPoint& p, const IntPoint& n)
{
    return p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < n.x && p.y < n.y && p.z < n.z;
}

}  // namespace

CFluidCore::RigidBody::RigidBody(CFluidCore* owner, IRigidBody* registered) : solver(owner), body(registered)
{
    // Gives the first TakeMotion a pose to measure from.
    body->GetTransform(transform);
}

// Frees memory only. Where the cells live on, ReleaseMarks has to come first, or the body's marks
// stay in them.
CFluidCore::RigidBody::~RigidBody()
{
    std::free(voxels);
}

// A voxel counts when the rays of all axes cover it, or when mode 0 flagged it as surface; cover
// along fewer axes is not enough. For the container the answer is inverted, so its inside is what
// lies outside the shape. The voxels must exist.
bool CFluidCore::RigidBody::IsInside(int voxel) const
{
    const uint8_t v = voxels[voxel];
    const bool inside = (v & kAxisBits) == kAxisBits || (v & kSurface) != 0;
    return (flags & kContainer) != 0 ? !inside : inside;
}

int32_t CFluidCore::RigidBody::VoxelCount() const
{
    const IntPoint s = BoxSize();
    return s.x * s.y * s.z;
}

// Computes angular velocity cross distance from the pivot, plus the linear velocity, all times vm.
// With w = (0, 0, 2), a point 3 cells along x from the pivot, linear velocity (1, 0, 0) and vm =
// 0.5, the cross product is (0, 6, 0) and the result (0.5, 3, 0).
void CFluidCore::RigidBody::RigidVelocity(const Vector& p, float vm, float out[3]) const
{
    const double d[3] = {double(p.x) - double(transform.offset.x), double(p.y) - double(transform.offset.y),
                         double(p.z) - double(transform.offset.z)};
    const double w[3] = {angularVelocity[0], angularVelocity[1], angularVelocity[2]};
    const double cross[3] = {w[1] * d[2] - w[2] * d[1], w[2] * d[0] - w[0] * d[2], w[0] * d[1] - w[1] * d[0]};
    for (int k = 0; k < 3; ++k)
        out[k] = float((cross[k] + double(linearVelocity[k])) * double(vm));
}

// Works in two passes: first every mark of this body is taken off, then the backups go into the
// cells that are still solid, which must be held by another mark. Without voxels there is nothing
// to undo, so a second call does no harm.
void CFluidCore::RigidBody::ReleaseMarks()
{
    if (voxels == nullptr)
        return;
    CFluidCore& core = *solver;
    const IntPoint& n = core.gridSize;
    const IntPoint low = BoxMin();
    const IntPoint size = BoxSize();
    const int count = VoxelCount();
    if (core.cells != nullptr) {
        for (int i = 0; i < count; ++i) {
            if ((voxels[i] & kMarked) == 0)
                continue;
            const IntPoint at = low + CellFromIndex(i, size);
            // The grid may have become smaller since these voxels were made.
            if (!CellInGrid(at, n))
                continue;
            const int cell = at.LinearIndex(n);
            core.RemoveSolidMark(cell);
            CELL& c = core.cells[cell];
            // Another mark still holds the cell: it stands still until its
            // holder writes it again.
            if (c.IsSolid())
                c.vx = c.vy = c.vz = 0.0f;
        }
    }
    std::free(voxels);
    voxels = nullptr;
    if (core.cells != nullptr) {
        for (int b = 0; b < backups.Count(); ++b) {
            const BACK& back = backups[b];
            const IntPoint at = low + CellFromIndex(back.voxel, size);
            if (!CellInGrid(at, n))
                continue;
            const int cell = at.LinearIndex(n);
            CELL& c = core.cells[cell];
            // A cell that is free now belongs to the fluid, and the old solid's values have no
            // place in it.
            if (!c.IsSolid())
                continue;
            c.vx = back.velocity[0];
            c.vy = back.velocity[1];
            c.vz = back.velocity[2];
            c.T = back.T;
            for (int ch = 0; ch < kChannelSlots; ++ch)
                if ((back.mask & (1u << ch)) != 0 && core.channels[kStateSet][ch] != nullptr)
                    core.channels[kStateSet][ch][cell] = back.channels[ch];
        }
    }
    backups.Free();
    particleSources.Free();
}

// Derives the velocities from the change between the stored transform and the body's current one,
// and reports them to the body. The solver's dt must not be zero.
void CFluidCore::RigidBody::TakeMotion()
{
    const GlimraUtils::Transform previous = transform;
    body->GetTransform(transform);
    const float dt = solver->dt;
    const Vector* a = previous.matrix.axis;
    const Vector* b = transform.matrix.axis;
    const Vector move = transform.offset - previous.offset;
    Vector e(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        const float lb = b[i].LengthSquared();
        // Each cross product holds the sine of the turn, and dividing by the squared length
        // removes a uniform scale. For a turn of 0.1 about z, the x and y axes each give 0.0998
        // along z and the z axis gives none, so half the sum is 0.0998.
        if (lb > 0.0f)
            e += Cross(a[i], b[i]) / lb;
    }
    e *= 0.5f;
    const float size = e.Length();
    // Below this size the sine and the angle are practically equal, and the estimate is used as it
    // is. Dividing by a length near zero would give an unreliable axis.
    if (size >= 1e-4f) {
        // The estimate fixes the axis; the angle comes exactly from the
        // basis vectors' parts across it.
        const Vector axis = e / size;
        // Summed over the three axes, these are the sine and cosine of the angle with a common
        // factor, which atan2 cancels. In the example above it returns 0.1 in place of 0.0998.
        float across = 0.0f, along = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const Vector ai = a[i] - axis * Dot(a[i], axis);
            const Vector bi = b[i] - axis * Dot(b[i], axis);
            across += Dot(axis, Cross(ai, bi));
            along += Dot(ai, bi);
        }
        e = axis * std::atan2(across, along);
    }
    for (int k = 0; k < 3; ++k) {
        linearVelocity[k] = (&move.x)[k] / dt;
        angularVelocity[k] = (&e.x)[k] / dt;
    }
    const float pivot[3] = {transform.offset.x, transform.offset.y, transform.offset.z};
    body->SetMotion(linearVelocity, angularVelocity, pivot);
}

// Returns false when the box is empty, the grid has no cells or the memory is refused. The box is
// then all zero and voxels null, so that the later steps find nothing to emit or release.
bool CFluidCore::RigidBody::Voxelize()
{
    CFluidCore& core = *solver;
    if (countdown > 0)
        --countdown;
    // Has to precede any change of the box, because the old voxel and backup indices are relative
    // to it.
    ReleaseMarks();
    particleType = 0;
    particleLifeMode = body->GetCounts(&particleLife, &particleLifeVariation);
    // Read again at each voxelisation, so a body may change between solid and not solid.
    flags = uint8_t((body->GetFlags() & 1) != 0 ? flags | kSolid : flags & ~kSolid);

    const IntPoint& n = core.gridSize;
    if ((flags & kContainer) != 0) {
        box[0] = box[1] = box[2] = 0;
        box[3] = n.x;
        box[4] = n.y;
        box[5] = n.z;
    } else {
        BBox bounds;
        body->GetBox(bounds);
        const float lo[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
        const float hi[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
        const int limit[3] = {n.x, n.y, n.z};
        for (int k = 0; k < 3; ++k) {
            // A NaN corner covers nothing.
            const bool finite = std::isfinite(lo[k]) && std::isfinite(hi[k]);
            // The margin leaves at least one whole cell around the body: bounds of 10.2 and 14.7
            // give floor(8.699) = 8 and ceil(16.201) = 17, which covers cells 8 to 16.
            box[k] = finite ? ClampedBound(std::floor(double(lo[k]) - 1.501), limit[k]) : 0;
            box[k + 3] = finite ? ClampedBound(std::ceil(double(hi[k]) + 1.501), limit[k]) : 0;
        }
    }
    if (core.cells == nullptr || box[3] <= box[0] || box[4] <= box[1] || box[5] <= box[2]) {
        std::memset(box, 0, sizeof box);
        return false;
    }
    // Zeroed memory, since the passes below only ever add bits.
    voxels = static_cast<uint8_t*>(std::calloc(size_t(VoxelCount()), 1));
    if (voxels == nullptr) {
        std::memset(box, 0, sizeof box);
        return false;
    }
    // Must come before the rays and the interior, as both write velocities computed from it.
    TakeMotion();
    int mode = body->GetVoxelMode();
    // The unsigned comparison also catches negative modes. A body can choose 0 to 2 itself; the
    // shrinking modes 3 to 5 come only from the solver's parameter.
    if (uint32_t(mode) > 2u)
        mode = core.params.objectVoxelMode;
    backups.SetCount(0);
    CastRays(mode);
    Interior();
    return true;
}

// Writes one ray hit into one cell. CastRays calls it for the hit voxel, with first set, and for
// the next voxel deeper in the body. Rays of several axes may reach the same cell, and the last
// hit then decides its velocity and source values.
void CFluidCore::RigidBody::SurfaceCell(int voxel, const IntPoint& at, const SourceSample& hit, const Vector& p,
                                        bool first, int mode, float vm, uint32_t hitMask)
{
    CFluidCore& core = *solver;
    const int cell = at.LinearIndex(core.gridSize);
    CELL& c = core.cells[cell];
    const bool sourced = (hit.flags & SourceSample::kValuesPresent) != 0;
    if (mode == 0)
        voxels[voxel] |= kSurface;
    // Set or cleared by each hit. Interior leaves a frozen cell's values alone, so the source
    // values written here survive it.
    c.solid = uint16_t(sourced ? c.solid | CELL::kFrozen : c.solid & ~CELL::kFrozen);
    if (sourced)
        voxels[voxel] |= kSourceHit;
    float* const* arrays = core.channels[kStateSet];
    // Only a cell that another mark already holds is backed up, and only once, before the writes
    // below. A second backup would save this body's own values as the original ones.
    if (c.IsSolid() && (voxels[voxel] & kBackedUp) == 0) {
        BACK back{};
        back.velocity[0] = c.vx;
        back.velocity[1] = c.vy;
        back.velocity[2] = c.vz;
        back.T = c.T;
        back.voxel = voxel;
        back.mask = hitMask;
        for (int ch = 0; ch < kChannelSlots; ++ch)
            if ((hitMask & (1u << ch)) != 0 && arrays[ch] != nullptr)
                back.channels[ch] = arrays[ch][cell];
        backups.Append(back);
        voxels[voxel] |= kBackedUp;
    }
    const bool restored = core.modeFlags.Test(ModeFlag::kRestored);
    // Keeps the velocity already in the cell in these cases; temperature and channels are decided
    // separately below.
    const bool keepVelocity = restored ||
                              (core.modeFlags.Test(ModeFlag::kResimulation) && core.params.conservationQuality == 0) ||
                              (flags & kContainer) != 0;
    if (!keepVelocity) {
        const float cpu = core.params.cellsPerUnit;
        // The strength pushes along the surface normal only if the hit emits something besides
        // velocity or particles, or births geometry particles. Strength 2 at 10 cells per unit
        // adds 20 along the normal.
        const bool emits =
            (hit.mask & kEmittingBits) != 0 || hit.particleType == IParticleSystem::kGeometry;
        const float speed = emits ? hit.strength : 0.0f;
        float rigid[3];
        RigidVelocity(p, vm, rigid);
        float v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = hit.normal[k] * speed * cpu + hit.values[4 + k] * vm + rigid[k];
        core.VaryVelocity(cell, hit, v);
        c.vx = v[0];
        c.vy = v[1];
        c.vz = v[2];
    }
    if (!restored && sourced) {
        // Outside liquid mode, temperature is stored relative to the ambient one: a hit at
        // kAmbientKelvin becomes 1, the value Interior also writes when it clears a cell.
        const float scale = core.params.liquidMode != 0 ? 1.0f : 1.0f / kAmbientKelvin;
        if ((hit.mask & kTemperatureBit) != 0)
            c.T = hit.values[GridChannel::kTemperature] * scale;
        for (int ch = 0; ch < kChannelSlots; ++ch)
            if ((hit.mask & (1u << ch)) != 0 && arrays[ch] != nullptr)
                arrays[ch][cell] = hit.values[ch];
    }
    // The flag allows one source per voxel, taken from the first hit that qualifies. Otherwise the
    // rays of the three axes would make a voxel emit several times.
    if (first && sourced && (hit.mask & kBirthRateBit) != 0 && (voxels[voxel] & kParticleSource) == 0) {
        voxels[voxel] |= kParticleSource;
        PRTSRC source{};
        source.voxel = voxel;
        const float cpu = core.params.cellsPerUnit;
        for (int k = 0; k < 3; ++k)
            source.velocity[k] = hit.normal[k] * hit.strength * cpu;
        source.birthRate = hit.values[GridChannel::kBirthRate];
        if (particleLifeMode != 0)
            source.particleValue = hit.particleValue;
        particleSources.Append(source);
    }
}

// For each axis, sends one ray along every row of the box and sets that axis's bit on the voxels
// between entry and exit. The normal's component along the ray tells the two apart: above zero
// means the ray is leaving the body.
void CFluidCore::RigidBody::CastRays(int mode)
{
    CFluidCore& core = *solver;
    const IntPoint low = BoxMin();
    const IntPoint size = BoxSize();
    const int extent[3] = {size.x, size.y, size.z};
    const int lowAt[3] = {low.x, low.y, low.z};
    const int voxelStride[3] = {1, size.x, size.x * size.y};
    const bool solid = (flags & kSolid) != 0;
    const float vm = body->GetVelocityMultiplier();
    const uint32_t hitMask = core.GetChannelMask() | kBirthRateBit;
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        const uint8_t axisBit = uint8_t(1u << i);
        for (int k = 0; k < extent[b]; ++k) {
            for (int j = 0; j < extent[a]; ++j) {
                float origin[3];
                origin[i] = float(lowAt[i]);
                // The small offset keeps the ray off whole cell coordinates, where a face aligned
                // with the grid would run along it.
                origin[a] = float(lowAt[a] + j) + 0.005f;
                origin[b] = float(lowAt[b] + k) + 0.005f;
                float direction[3] = {0, 0, 0};
                direction[i] = 1.0f;
                const float backwards[3] = {-direction[0], -direction[1], -direction[2]};
                SourceSample hit{};
                bool inside = false;
                // Looks backwards to learn whether the row starts inside the body. A surface
                // behind the origin whose normal points forward has been left already; any other
                // hit means the origin is still inside.
                if (body->Intersect(origin, backwards, kFarSearch, hit, nullptr) != 0)
                    inside = !(hit.normal[i] > 0.0f);
                const int rowStart = j * voxelStride[a] + k * voxelStride[b];
                int from = 0;
                float last = 0.0f;
                hit = SourceSample{};
                for (;;) {
                    // The distance is carried over as the start of the next search, while
                    // everything else of the previous hit is cleared.
                    const float start = hit.distance;
                    hit = SourceSample{};
                    hit.mask = hitMask;
                    hit.distance = start;
                    if (body->Intersect(origin, direction, float(extent[i]) + 0.001f, hit, nullptr) == 0)
                        break;
                    if ((hit.mask & kBirthRateBit) != 0)
                        particleType = hit.particleType;
                    if ((hit.flags & SourceSample::kLifeModeMask) != 0)
                        particleLifeMode = int((hit.flags & SourceSample::kLifeModeMask) >> 4);
                    const float t = hit.distance;
                    // Each hit must lie at least half a cell past the one before, which also
                    // guarantees that the loop ends.
                    if (!std::isfinite(t) || last > t)
                        break;
                    const bool exiting = hit.normal[i] > 0.0f;
                    // Clamped before the conversion: only whether the hit
                    // lies beyond the box matters past its ends.
                    const float rounded =
                        std::clamp(RoundedDistance(t, exiting, mode), -2.0f, float(extent[i]) + 2.0f);
                    const int r = RoundToInt(rounded);
                    const int J = std::clamp(r, 0, extent[i] - 1);
                    if (mode == 0 && r == J)
                        voxels[rowStart + J * voxelStride[i]] |= kSurface;
                    // Fills from the last crossing to this one: entry at voxel 3 and exit at 7 set
                    // the bit on 3 to 7. Where inward rounding makes a thin body enter at 5 and
                    // exit at 4, nothing is filled.
                    if ((exiting || inside) && from <= J)
                        for (int v = from; v <= J; ++v)
                            voxels[rowStart + v * voxelStride[i]] |= axisBit;
                    inside = !exiting;
                    // The rounded hit lies outside the box, so it has no surface voxel there and
                    // the row is finished.
                    if (r != J)
                        break;
                    Vector p(origin[0], origin[1], origin[2]);
                    (&p.x)[i] += t;
                    from = J;
                    if (solid) {
                        // The hit voxel and its neighbour on the body's side: one back when
                        // leaving, one ahead when entering.
                        const int cells[2] = {J, exiting ? J - 1 : J + 1};
                        for (int s = 0; s < 2; ++s) {
                            const int at = cells[s];
                            if (at < 0 || at >= extent[i])
                                continue;
                            IntPoint pos = low + CellFromIndex(rowStart + at * voxelStride[i], size);
                            if (!CellInGrid(pos, core.gridSize))
                                continue;
                            SurfaceCell(rowStart + at * voxelStride[i], pos, hit, p, s == 0, mode, vm, hitMask);
                        }
                    }
                    last = t + 0.5f;
                    hit.distance = last;
                }
            }
        }
    }
}

// Visits the covered voxels after the rays have set their bits. It counts the free cells and
// source voxels, and for a solid body also writes motion and marks into the cells.
void CFluidCore::RigidBody::Interior()
{
    CFluidCore& core = *solver;
    const IntPoint low = BoxMin();
    const IntPoint size = BoxSize();
    const IntPoint& n = core.gridSize;
    const int count = VoxelCount();
    const bool solid = (flags & kSolid) != 0;
    const bool clear = body->ClearInside() != 0;
    const float vm = body->GetVelocityMultiplier();
    freeCells = 0;
    sourceVoxels = 0;
    for (int i = 0; i < count; ++i) {
        if (!IsInside(i))
            continue;
        const IntPoint at = low + CellFromIndex(i, size);
        const int cell = at.LinearIndex(n);
        CELL& c = core.cells[cell];
        // Counted before the mark below, which would make the cell solid.
        if (!c.IsSolid())
            ++freeCells;
        if ((voxels[i] & kSourceHit) != 0)
            ++sourceVoxels;
        if (solid) {
            // Cells already solid keep their holder's values, and frozen ones keep those of the
            // source.
            if (!c.IsSolid() && (c.solid & CELL::kFrozen) == 0) {
                float v[3];
                RigidVelocity(at.ToVector(), vm, v);
                c.vx = v[0];
                c.vy = v[1];
                c.vz = v[2];
                if (clear) {
                    c.T = core.params.liquidMode != 0 ? 0.0f : 1.0f;
                    for (float* array : core.channels[kStateSet])
                        if (array != nullptr)
                            array[cell] = 0.0f;
                }
            }
            // Only a mark the cell took is one to take back.
            if (core.AddSolidMark(cell))
                voxels[i] |= kMarked;
        }
        // Written as not all zero, so that a NaN velocity counts as motion too.
        if (!(c.vx == 0.0f && c.vy == 0.0f && c.vz == 0.0f))
            core.runFlags.Set(RunFlag::kActive);
    }
    // SurfaceCell flags two voxels per hit, so 120 flagged voxels stand for about 60 on the
    // surface. A single one becomes 0, which EmitFromSurface raises to 1.
    sourceVoxels /= 2;
}
