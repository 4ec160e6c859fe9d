/*
 * Gives particle-flow actions their shared pieces: composed rotations, a count of set bits, a
 * seeded random stream per container, and interface lookup by ID. A container's stream exists only
 * once Init has run for it; until then GetRandGenerator returns null.
 */
#include "platform/maxsdk/sdk/ParticleFlow.h"

#include <algorithm>

Quat operator*(const Quat& a, const Quat& b)
{
    // The Hamilton product b a: a's rotation is applied first.
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

int BitArray::NumberSet() const
{
    return int(std::count(bits_.begin(), bits_.end(), true));
}

float RandGenerator::Rand01()
{
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine_);
}

float RandGenerator::Rand11()
{
    return std::uniform_real_distribution<float>(-1.0f, 1.0f)(engine_);
}

bool RandObjLinker::Init(IObject* container, int seed)
{
    if (!container)
        return false;
    auto& stream = streams_[container];
    // A container that already has a generator keeps it and is only seeded again, so pointers
    // handed out earlier stay valid.
    if (!stream)
        stream = std::make_unique<RandGenerator>();
    stream->srand(uint32_t(seed));
    return true;
}

RandGenerator* RandObjLinker::GetRandGenerator(IObject* container)
{
    auto found = streams_.find(container);
    return found == streams_.end() ? nullptr : found->second.get();
}

void* PFSimpleOperator::GetActionInterface(const Interface_ID& id)
{
    // Each cast selects the right base before the pointer becomes void*; the caller must cast back
    // to exactly that interface type.
    if (id == PFOPERATOR_INTERFACE)
        return static_cast<IPFOperator*>(this);
    if (id == PVIEWITEM_INTERFACE)
        return static_cast<IPViewItem*>(this);
    return id == PFACTION_INTERFACE ? static_cast<IPFAction*>(this) : nullptr;
}

void* PFSimpleTest::GetActionInterface(const Interface_ID& id)
{
    if (id == PFTEST_INTERFACE)
        return static_cast<IPFTest*>(this);
    if (id == PVIEWITEM_INTERFACE)
        return static_cast<IPViewItem*>(this);
    return id == PFACTION_INTERFACE ? static_cast<IPFAction*>(this) : nullptr;
}
