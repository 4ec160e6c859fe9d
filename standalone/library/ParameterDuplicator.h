#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <vector>

#include "platform/glimra/sdk/GlimraPluginInterface.h"
#include "platform/glimra/sdk/SceneModifierInterface.h"

namespace GlimraUtils {
class ProgressCallback;
}

namespace Kindral {

// Copies every parameter of one plug-in into another of the same type, as
// the source's parameter enumeration visits them. The parameter objects
// are shared, not copied; each distinct one is counted once in a set.
class ParameterDuplicator final : public GlimraUtils::EnumParamsCallback {
public:
    // progress may be null; parameters that cannot be copied are reported
    // through it.
    ParameterDuplicator(GlimraUtils::GlimraPluginInterface& target, GlimraUtils::ProgressCallback* progress)
        : target(target), progress(progress), buckets(kPrimes[0], nullptr)
    {
    }

    // Always 1: a parameter without its handle part is skipped and the
    // copy goes on.
    int onParameter(GlimraUtils::GlimraParameter* parameter) override;

    int32_t KeyCount() const { return count; }
    int32_t BucketCount() const { return int32_t(buckets.size()); }

private:
    struct Node {
        uint64_t key;
        Node* next;
    };

    static constexpr uint32_t kPrimes[] = {13,       29,       59,        127,       257,       521,       1049,
                                           2099,     4201,     8419,      16843,     33703,     67409,     134837,
                                           269683,   539389,   1078787,   2157587,   4315183,   8630387,   17260781,
                                           34521589, 69043189, 138086407, 276172823, 552345671, 1104691373};

    void ResizeFor(int32_t keys);
    void Rehash(uint32_t bucketCount);
    uint32_t BucketOf(uint64_t key, size_t bucketCount) const;

    GlimraUtils::GlimraPluginInterface& target;
    GlimraUtils::ProgressCallback* progress;
    std::vector<Node*> buckets;
    std::deque<Node> nodes;  // blocks of nodes that never move
    int32_t count = 0;
};

}  // namespace Kindral
