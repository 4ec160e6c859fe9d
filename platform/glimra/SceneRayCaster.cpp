/*
 * Keeps primitives in a flat list and tests rays against them one after another. Generators
 * register first; JoinRegistered then asks each owner to add itself, and LeaveAll takes everything
 * out again. A single ray skips primitives whose stored box it misses, while a bunch goes to every
 * primitive.
 */
#include "platform/glimra/sdk/SceneRayCaster.h"

#include <algorithm>

namespace GlimraUtils {

void SceneRayCaster::generatorLeaving(int32_t, GeometryGenerator*) {}

void SceneRayCaster::addPrimitive(int32_t, GenericPrimitive* primitive, GeometryGenerator* generator, int32_t)
{
    if (!primitive)
        return;
    primitive->generator = generator;
    Joined joined{primitive, {}};
    // The box is read once, so a primitive that changes its extent must be removed and added
    // again.
    primitive->getBox(joined.box);
    primitives.push_back(joined);
}

void SceneRayCaster::removePrimitive(int32_t, GenericPrimitive* primitive)
{
    std::erase_if(primitives, [primitive](const Joined& j) { return j.primitive == primitive; });
}

void SceneRayCaster::registerGenerator(int32_t index, GeometryGenerator* generator, GeometryGenerator* owner)
{
    registered.push_back(Registered{index, generator, owner ? owner : generator});
}

void SceneRayCaster::JoinRegistered()
{
    // Owners must not register generators during this call, as that could reallocate the list
    // being walked.
    for (const Registered& r : registered)
        r.owner->addToRayCaster(*this, 0);
}

void SceneRayCaster::LeaveAll()
{
    // Owners leave before the lists are cleared, so a removePrimitive call from them still finds
    // its entry.
    for (const Registered& r : registered)
        r.owner->removeFromRayCaster(*this, 0);
    registered.clear();
    primitives.clear();
    nextGeometryIndex = 0;
}

bool SceneRayCaster::Intersect(RSRay& ray) const
{
    // Must precede the box tests, which read the ray's invDir and sign.
    ray.PrepareSlabs();
    for (const Joined& j : primitives)
        if (RayCrossesBox(ray, j.box))
            j.primitive->intersectOne(ray);
    return ray.hitPrimitive != nullptr;
}

bool SceneRayCaster::IntersectBunch(const RayBunch& rays, RayBunchHits& hits, const double* tStart,
                                    const double* tEnd, const uint8_t* active, int32_t count) const
{
    bool any = false;
    // The call stands left of the ||, so a hit in one primitive does not keep the later ones from
    // being tested.
    for (const Joined& j : primitives)
        any = j.primitive->intersectBunch(rays, hits, tStart, tEnd, active, count) || any;
    return any;
}

bool RayCrossesBox(const RSRay& ray, const float box[6])
{
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float inv[3] = {ray.invDir.x, ray.invDir.y, ray.invDir.z};
    double near = ray.tMin, far = std::min(ray.tMax, ray.hitDistance);
    for (int a = 0; a < 3; ++a) {
        // A sign of 1 picks the upper bound as the near plane, which saves swapping lo and hi.
        const double lo = (box[a + 3 * ray.sign[a]] - origin[a]) * inv[a];
        const double hi = (box[a + 3 * (1 - ray.sign[a])] - origin[a]) * inv[a];
        near = std::max(near, lo);
        far = std::min(far, hi);
    }
    return far * 1.0000009536743164 >= near;
}

}  // namespace GlimraUtils
