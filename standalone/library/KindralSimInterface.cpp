/*
 * Works out where a simulation's grid sits in the world over a render frame, and whether a ray may
 * see its volume. BuildNodeFrames fills a table of transforms in which later entries are made from
 * earlier ones. VisibilityFlagsOf reduces a shading context's ray bits to RayFlag bits, the form
 * IsVisibleTo tests against the simulation's switches.
 */
#include "standalone/library/KindralSimInterface.h"

#include "platform/glimra/sdk/GlimraContext.h"

namespace Kindral {

using GlimraUtils::Transform;

namespace {
Transform Inverse(const Transform& t)
{
    Transform inverse = t;
    if (!inverse.MakeInverse())
        return t;
    return inverse;
}
}  // namespace

NodeFrames BuildNodeFrames(const Transform& nodeStart, const Transform& nodeEnd, const Transform& simulatorToCells)
{
    NodeFrames f;
    Transform* t = f.transforms;
    t[NodeFrames::kNodeStart] = nodeStart;
    t[NodeFrames::kNodeEnd] = nodeEnd;
    t[NodeFrames::kNodeStartInverse] = Inverse(nodeStart);
    t[NodeFrames::kNodeEndInverse] = Inverse(nodeEnd);
    // The two cells-to-world products below read this entry, and the last two inverses read those
    // products, so the order of assignment matters.
    t[NodeFrames::kCellsToSimulator] = Inverse(simulatorToCells);
    t[NodeFrames::kSimulatorToCells] = simulatorToCells;
    t[NodeFrames::kCellsToWorldStart] = nodeStart * t[NodeFrames::kCellsToSimulator];
    t[NodeFrames::kCellsToWorldEnd] = nodeEnd * t[NodeFrames::kCellsToSimulator];
    t[NodeFrames::kWorldToCellsStart] = Inverse(t[NodeFrames::kCellsToWorldStart]);
    t[NodeFrames::kWorldToCellsEnd] = Inverse(t[NodeFrames::kCellsToWorldEnd]);
    // The first matrix element alone is 0 once the node is turned a quarter
    // about z; the axis length is the scale in every orientation.
    f.cellScale = t[NodeFrames::kCellsToWorldStart].matrix.axis[0].Length();
    return f;
}

bool IsVisibleTo(const VisibilitySettings& s, uint8_t flags, int32_t rayLevel, bool castByOwnFireLight)
{
    // Shadow rays are settled here by the two shadow switches alone. With shadows on and
    // selfShadow 0, only a shadow ray of the simulation's own fire light is refused.
    if (flags & RayFlag::kShadow) {
        if (!s.shadows)
            return false;
        return s.selfShadow != 0 || !castByOwnFireLight;
    }
    const bool primary = (flags & RayFlag::kPrimary) != 0;
    if (!s.camera && primary && rayLevel == 0)
        return false;
    if (!s.reflections && primary && (flags & RayFlag::kReflection))
        return false;
    if (!s.refractions && primary && (flags & RayFlag::kRefraction))
        return false;
    if (!s.gi && primary && (flags & RayFlag::kGI))
        return false;
    return true;
}

uint8_t VisibilityFlagsOf(const GlimraUtils::GlimraContext& context)
{
    namespace RayType = GlimraUtils::RayType;
    // The shadow bit wins over the others, which combine: a reflected indirect ray gives 0x01 |
    // 0x02 | 0x10 = 0x13.
    if (context.rayTypeBits & RayType::kShadow)
        return RayFlag::kShadow;
    uint8_t flags = RayFlag::kPrimary;
    if (context.rayTypeBits & RayType::kReflection)
        flags |= RayFlag::kReflection;
    if (context.rayTypeBits & RayType::kIndirect)
        flags |= RayFlag::kGI;
    return flags;
}

}  // namespace Kindral
