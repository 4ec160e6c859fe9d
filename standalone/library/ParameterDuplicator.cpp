/*
 * Passes each enumerated parameter on to the target by its handle and records the distinct handles
 * in a chained hash set. The bucket array is resized before a key is looked up, because the key's
 * bucket depends on the array's length. Rehashing relinks the existing nodes instead of copying
 * them.
 */
#include "standalone/library/ParameterDuplicator.h"

#include <algorithm>

#include "foundation/ProgressCallback.h"
#include "platform/glimra/sdk/SceneParameter.h"
#include "standalone/objectmodel/Lookup3Hash.h"

namespace Kindral {

int ParameterDuplicator::onParameter(GlimraUtils::GlimraParameter* parameter)
{
    auto* object = dynamic_cast<PluginBase*>(parameter);
    PluginInterface* part = object ? object->getInterface(GlimraUtils::kParameterHandle) : nullptr;
    if (part == nullptr) {
        if (progress)
            progress->Message(0, GlimraUtils::ProgressCallback::kLevelWarning,
                              "[ParameterDuplicator] Parameter %s can't be copied.\n",
                              parameter ? parameter->getName() : "(null)");
        return 1;
    }
    const uint64_t key = static_cast<GlimraUtils::ParameterHandleInterface*>(part)->getParameterHandle();
    // A zero handle is skipped without a warning, and the enumeration continues.
    if (key == 0)
        return 1;
    ResizeFor(count);
    Node*& head = buckets[BucketOf(key, buckets.size())];
    Node* node = head;
    while (node != nullptr && node->key != key)
        node = node->next;
    if (node == nullptr) {
        head = &nodes.emplace_back(Node{key, head});
        ++count;
    }
    // This runs for a repeated handle too; the set affects only the count, not what is copied.
    target.setParameter(reinterpret_cast<GlimraUtils::GlimraParameter*>(uintptr_t(key)));
    return 1;
}

void ParameterDuplicator::ResizeFor(int32_t keys)
{
    const uint32_t b = uint32_t(buckets.size());
    // Load is in percent, taken before the new key is added. With 13 buckets, 9 keys give 69 and
    // stay, while 10 give 76 and move to 29 buckets, where the load of 34 is well above the shrink
    // limit of 20.
    const uint64_t load = uint64_t(keys) * 100 / b;
    const uint32_t* at = std::find(std::begin(kPrimes), std::end(kPrimes), b);
    if (load > 75 && at + 1 < std::end(kPrimes))
        Rehash(at[1]);
    else if (load < 20 && b > kPrimes[0])
        Rehash(at[-1]);
}

void ParameterDuplicator::Rehash(uint32_t bucketCount)
{
    std::vector<Node*> fresh(bucketCount, nullptr);
    for (Node* head : buckets)
        while (head != nullptr) {
            // The successor is saved first, as relinking overwrites head->next.
            Node* next = head->next;
            Node*& slot = fresh[BucketOf(head->key, fresh.size())];
            head->next = slot;
            slot = head;
            head = next;
        }
    buckets.swap(fresh);
}

// The word hash over the key's two 32-bit halves, low half first, which on
// this little-endian layout is the byte hash over its eight bytes.
uint32_t ParameterDuplicator::BucketOf(uint64_t key, size_t bucketCount) const
{
    const uint32_t words[2] = {uint32_t(key), uint32_t(key >> 32)};
    return HashLittle(words, sizeof(words), 0) % uint32_t(bucketCount);
}

}  // namespace Kindral
