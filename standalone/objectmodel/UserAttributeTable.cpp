/*
 * Parses text such as a=1;b=2 into a chained hash table and looks values up by name. Parse cuts
 * out each pair and hands it to Insert, which resizes the bucket array if needed and then links a
 * node from the pool into its bucket. A bucket is the name's hash modulo the bucket count, so
 * changing that count means relinking every node. The buckets only point at nodes: the pool
 * provides them, and the table owns their name copies.
 */
#include "standalone/objectmodel/UserAttributeTable.h"

#include <cstring>
#include <iterator>

#include "foundation/Log.h"
#include "standalone/objectmodel/Lookup3Hash.h"

namespace {

constexpr uint32_t kHashTablePrimes[] = {
    13,       29,       59,       127,      257,       521,       1049,      2099,      4201,
    8419,     16843,    33703,    67409,    134837,    269683,    539389,    1078787,   2157587,
    4315183,  8630387,  17260781, 34521589, 69043189,  138086407, 276172823, 552345671, 1104691373};

// The neighbouring entry of the prime table, or b itself at either end.
uint32_t NeighbourPrime(uint32_t b, int step)
{
    const auto* begin = std::begin(kHashTablePrimes);
    const auto* end = std::end(kHashTablePrimes);
    for (const auto* p = begin; p != end; ++p)
        if (*p == b) {
            // From 29, step +1 gives 59 and step -1 gives 13. Past either end the unchanged b
            // makes Rehash return at once.
            const auto* q = p + step;
            return (q >= begin && q < end) ? *q : b;
        }
    return b;
}

}  // namespace

UserAttributeTable::UserAttributeTable() : buckets(kHashTablePrimes[0], nullptr) {}

UserAttributeTable::~UserAttributeTable()
{
    nodePool.Rewind();
    // Frees the name copies made in Insert and drops each value, but leaves the node memory to the
    // pool.
    while (Node* node = nodePool.Next()) {
        delete[] node->name;
        node->name = nullptr;
        node->value = GlimraUtils::CharString();
    }
}

// Malformed text ends the parse, but pairs already inserted stay: a=1;b=2=3 keeps a and drops b,
// because a value is inserted only at its ; or at the end of the text. A trailing ; does no harm,
// since the empty rest has no = and simply ends the parse.
void UserAttributeTable::Parse(const char* text)
{
    if (!text)
        return;
    char name[kMaxNameLength + 1];
    int nameLength = 0;
    bool seenEquals = false;
    const char* valueStart = nullptr;
    size_t valueLength = 0;
    for (const char* p = text;; ++p) {
        const char ch = *p;
        if (ch == '=') {
            if (seenEquals || nameLength == 0)
                return;
            name[nameLength] = '\0';
            seenEquals = true;
            valueStart = p + 1;
        } else if (ch == ';' || ch == '\0') {
            if (!seenEquals)
                return;
            if (!Insert(name, GlimraUtils::CharString(valueStart, valueLength)))
                return;
            if (ch == '\0')
                return;
            nameLength = 0;
            seenEquals = false;
            valueLength = 0;
        } else if (seenEquals) {
            ++valueLength;
        } else {
            // The buffer has one more byte than this limit, for the terminator written at the =.
            if (nameLength == kMaxNameLength) {
                LogPrintf("[UserAttributeTable] Attribute name longer than %d characters; the rest is ignored\n",
                          kMaxNameLength);
                return;
            }
            name[nameLength++] = ch;
        }
    }
}

bool UserAttributeTable::Insert(const char* name, const GlimraUtils::CharString& value)
{
    // Has to come before BucketOf, because a resize changes the bucket a name belongs to.
    ResizeFor(count);
    const uint32_t bucket = BucketOf(name, buckets.size());
    // A duplicate counts as success and keeps the first value, so a=1;a=2 leaves 1. Null names
    // never match, so each gets its own node.
    for (Node* node = buckets[bucket]; node; node = node->next)
        if (node->name && name && std::strcmp(node->name, name) == 0)
            return true;
    Node* node = NewNode();
    if (!node)
        return false;
    ++count;
    node->name = nullptr;
    if (name) {
        const size_t length = std::strlen(name);
        node->name = new char[length + 1];
        std::memcpy(node->name, name, length + 1);
    }
    node->value = value;
    node->next = buckets[bucket];
    buckets[bucket] = node;
    return true;
}

const GlimraUtils::CharString* UserAttributeTable::Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (Node* node = buckets[BucketOf(name, buckets.size())]; node; node = node->next)
        if (node->name && std::strcmp(node->name, name) == 0)
            return &node->value;
    return nullptr;
}

// Keeps the load between 20 and 75 entries per 100 buckets, judged on the
// entries before an insertion.
void UserAttributeTable::ResizeFor(int32_t entries)
{
    const uint32_t b = uint32_t(buckets.size());
    // With 13 buckets, 9 entries give 900 / 13 = 69 and the size stays, while 10 give 76 and the
    // table grows to 29. The product is taken in 64 bits so that it cannot overflow.
    const int64_t load = int64_t(entries) * 100 / b;
    if (load > 75)
        Rehash(NeighbourPrime(b, +1));
    else if (load < 20 && b > kHashTablePrimes[0])
        Rehash(NeighbourPrime(b, -1));
}

void UserAttributeTable::Rehash(uint32_t newBucketCount)
{
    if (newBucketCount == buckets.size())
        return;
    std::vector<Node*> rehashed(newBucketCount, nullptr);
    for (Node* head : buckets)
        while (Node* node = head) {
            // Read before next is overwritten below, or the rest of the chain would be lost. Nodes
            // are relinked and not copied, so pointers returned by Find stay valid.
            head = node->next;
            const uint32_t bucket = BucketOf(node->name, newBucketCount);
            node->next = rehashed[bucket];
            rehashed[bucket] = node;
        }
    buckets.swap(rehashed);
}

UserAttributeTable::Node* UserAttributeTable::NewNode()
{
    Node* node = nodePool.NewItem();
    if (!node) {
        LogPrintf("[_SequenceBlock] Could not allocate memory\n");
        return nullptr;
    }
    return node;
}

uint32_t UserAttributeTable::BucketOf(const char* name, size_t bucketCount) const
{
    // A null name hashes to 0 and so lands in bucket 0 at any table size.
    const uint32_t h = name ? HashLittle(name, std::strlen(name), 0) : 0;
    return h % uint32_t(bucketCount);
}
