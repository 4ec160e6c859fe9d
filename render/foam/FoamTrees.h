#pragma once

#include <cstdint>

#include "foundation/KDTree.h"
#include "foundation/iArray.h"
#include "render/foam/FoamRecords.h"

class VolumeShader;

namespace foam {

// The normalised vector by a reciprocal square root refined by one Newton
// step; a zero vector stays zero.
GlimraUtils::Vector UnitByNewton(const GlimraUtils::Vector& v);

// The particles as spheres. A tree built with plane splits (moving
// particles) intersects each sphere at its position at the ray time.
class ParticleTree : public iKDTree {
public:
    void GetItemBox(int index, BBox& box) const override;
    // The box swept by the sphere over its motion, as an oriented record.
    void GetItemRecord(int index, ItemRecord& record) const override;
    // Entry (1) or exit (2) of the sphere within the ray's interval, tMax
    // moved to the hit; extra is the ray time. With exitBeyondEnd an exit at
    // or beyond tMax is still reported and moves tMax out to it.
    int IntersectItem(int index, GlimraUtils::RSRay& ray, float extra) const override;
    int BuildProgress(int total) override;

    // The centre of particle i at a ray time (the rest position unless the
    // tree was built for moving particles).
    GlimraUtils::Vector CentreAt(int index, float time) const;
    bool IsMoving() const { return (Flags() & kPlaneSplit) != 0; }

    const iArray<PRT>* items = nullptr;
    VolumeShader* progressSink = nullptr;
    int32_t exitBeyondEnd = 0;
};

// The soft points, as items of zero size.
class PointTree : public iKDTree {
public:
    void GetItemBox(int index, BBox& box) const override;
    GlimraUtils::Vector GetItemPoint(int index) const override;
    int BuildProgress(int total) override;

    const iArray<PointPRT>* items = nullptr;
    VolumeShader* progressSink = nullptr;
};

}  // namespace foam
