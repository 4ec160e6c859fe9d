/*
 * Answers the host's particle queries from one group of a cached simulator frame. UpdateParticles
 * follows the node's user properties to the simulator, loads its frame and keeps the frame
 * pointer, the group index and the grid transforms. The position, velocity and size queries then
 * read a channel of that group and convert it from grid cells to world units with those
 * transforms. With no group to read, the count, position, velocity, size, age and born index come
 * out as zero.
 */
#include "max/simulator/scene/SimulatorParticles.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/cache/ParticleChannel.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

// A grid-motion row shorter than this is no motion.
constexpr float kMotionEpsilon = 1e-4f;
// The size of a particle whose group stores none, in world units.
constexpr float kDefaultSize = 0.1f;

Point3 ToPoint3(const float* v) { return Point3(v[0], v[1], v[2]); }

Matrix3 ToMatrix3(const GlimraUtils::Transform& t)
{
    Matrix3 m;
    for (int i = 0; i < 3; ++i)
        m.SetRow(i, Point3(t.matrix.axis[i].x, t.matrix.axis[i].y, t.matrix.axis[i].z));
    m.SetRow(3, Point3(t.offset.x, t.offset.y, t.offset.z));
    return m;
}

}  // namespace

void* CSimulator::Particles::GetInterface(const Interface_ID& id)
{
    // The cast picks the IParticleObjectExt base before the pointer becomes void*; with two bases,
    // a plain this could point at the wrong part of the object.
    return id == PARTICLEOBJECTEXT_INTERFACE ? static_cast<IParticleObjectExt*>(this) : nullptr;
}

ObjectState CSimulator::Particles::Eval(TimeValue) { return ObjectState{&owner_}; }

IFluidCore::VisualData::PGroup* CSimulator::Particles::Group() const
{
    return frame ? frame->GetParticleGroup(groupIndex) : nullptr;
}

bool CSimulator::Particles::UpdateParticles(INode* node, TimeValue t)
{
    // Cleared before the first early return, so that a failed update leaves no pointer to a frame
    // of an earlier one.
    frame = nullptr;
    groupIndex = -1;
    motionFlag = 0;
    int handle = 0;
    if (!node || !node->GetUserPropInt("kvq_system_id", handle))
        return false;
    Interface* core = GetCOREInterface();
    INode* simulatorNode = core ? core->GetINodeByHandle(static_cast<ULONG>(handle)) : nullptr;
    NodeExtender* extender = NodeExtender::FromNode(simulatorNode);
    if (!extender)
        return false;
    extender->LoadFrame(t);
    frame = extender->player.current;
    if (!frame)
        return false;
    // A node that names no group still counts as updated: the frame is set, but groupIndex stays
    // -1 and the transforms keep their former values.
    std::string group;
    if (!node->GetUserPropString("kvqgroupname", group))
        return true;
    CSimulator& simulator = extender->GetSimulator();
    simulator.UpdateGridTransform(t);
    gridToWorld = extender->shader->gridToWorld;
    gridMotion = ToMatrix3(frame->containerMotion);
    // The fourth row is the translation, so a container that only drifts sets the flag as well.
    for (int i = 0; i < 4; ++i)
        if (gridMotion.GetRow(i).Length() > kMotionEpsilon)
            motionFlag = 1;
    // The length of the grid's x axis in world space, which serves for all directions: a first row
    // of (0, 0.5, 0) gives 0.5, and a size of 2 cells becomes 1 world unit.
    sizeScale = gridToWorld.GetRow(0).Length();
    for (int i = 0; i < frame->GetParticleGroupCount(); ++i)
        if (std::strcmp(frame->GetParticleGroup(i)->GetName(), group.c_str()) == 0) {
            groupIndex = i;
            break;
        }
    return true;
}

int CSimulator::Particles::NumParticles()
{
    IFluidCore::VisualData::PGroup* group = Group();
    return group ? group->GetCount() : 0;
}

Point3 CSimulator::Particles::ParticlePosition(TimeValue, int i)
{
    IFluidCore::VisualData::PGroup* group = Group();
    float position[3];
    if (!group || !group->GetChannelValue(i, ParticleChannel::kPosition, position))
        return Point3(0, 0, 0);
    return gridToWorld.PointTransform(ToPoint3(position));
}

Point3 CSimulator::Particles::ParticleVelocity(TimeValue, int i)
{
    IFluidCore::VisualData::PGroup* group = Group();
    float velocity[3];
    if (!group || !group->GetChannelValue(i, ParticleChannel::kVelocity, velocity))
        return Point3(0, 0, 0);
    Point3 cellsPerSecond = ToPoint3(velocity);
    float position[3];
    // The grid's own motion is the container's, not the particle's.
    if (motionFlag && group->GetChannelValue(i, ParticleChannel::kPosition, position))
        cellsPerSecond = cellsPerSecond - gridMotion.PointTransform(ToPoint3(position));
    // VectorTransform leaves out the translation, as a velocity has no place. At 4800 ticks per
    // second, 48 world units per second become 0.01 per tick.
    return gridToWorld.VectorTransform(cellsPerSecond) * (1.0f / TIME_TICKSPERSEC);
}

float CSimulator::Particles::ParticleSize(TimeValue, int i)
{
    IFluidCore::VisualData::PGroup* group = Group();
    if (!group)
        return 0.0f;
    if (!group->HasChannel(ParticleChannel::kSize))
        return kDefaultSize;
    float size = 0.0f;
    if (!group->GetChannelValue(i, ParticleChannel::kSize, &size))
        return 0.0f;
    return size * sizeScale;
}

TimeValue CSimulator::Particles::ParticleAge(TimeValue, int i)
{
    IFluidCore::VisualData::PGroup* group = Group();
    float seconds = 0.0f;
    if (!group || !group->GetChannelValue(i, ParticleChannel::kAge, &seconds))
        return 0;
    // Fractions of a tick are dropped. A NaN fails the comparison below and gives 0, as does a
    // value at or below INT32_MIN, while one too large ends at INT32_MAX.
    double ticks = std::trunc(double(seconds) * TIME_TICKSPERSEC);
    // A damaged frame's age must not overflow the tick count.
    if (!(ticks > double(INT32_MIN)))
        return 0;
    return ticks < double(INT32_MAX) ? static_cast<TimeValue>(ticks) : INT32_MAX;
}

TimeValue CSimulator::Particles::ParticleLife(TimeValue, int) { return -1; }

int CSimulator::Particles::GetParticleBornIndex(int i)
{
    IFluidCore::VisualData::PGroup* group = Group();
    int64_t id = 0;
    if (!group || !group->GetChannelValue(i, ParticleChannel::kId, &id))
        return 0;
    // An id of 4294967301 (2^32 + 5) gives 5, so ids that differ only above the low 32 bits share
    // an index.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(id) & 0xFFFFFFFFu));
}
