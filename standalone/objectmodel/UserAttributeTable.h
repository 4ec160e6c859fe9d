#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Sequence.h"
#include "platform/glimra/sdk/CharString.h"

// A render instance's user attributes: name=value pairs parsed once from
// the scene's attribute text, looked up by name from any thread afterwards.
class UserAttributeTable {
public:
    // Names longer than this end the parse; the pairs before them stay.
    static constexpr int kMaxNameLength = 255;

    UserAttributeTable();
    UserAttributeTable(const UserAttributeTable&) = delete;
    UserAttributeTable& operator=(const UserAttributeTable&) = delete;
    ~UserAttributeTable();

    // Adds the pairs of "name=value;name=value" (a final ';' optional, no
    // trimming). Stops at a '=' inside a value, a '=' after an empty name,
    // a ';' in a pair without '=', or a name past kMaxNameLength characters.
    void Parse(const char* text);
    // The first value given for a name wins. False when no node could be had.
    bool Insert(const char* name, const GlimraUtils::CharString& value);
    // The value stored for name, or null when absent.
    const GlimraUtils::CharString* Find(const char* name) const;

    int32_t Count() const { return count; }
    int32_t BucketCount() const { return int32_t(buckets.size()); }

private:
    struct Node {
        char* name = nullptr;
        GlimraUtils::CharString value;
        Node* next = nullptr;
    };

    void ResizeFor(int32_t entries);
    void Rehash(uint32_t newBucketCount);
    Node* NewNode();
    uint32_t BucketOf(const char* name, size_t bucketCount) const;

    // Entries are never removed, so nodes only come from the pool, in
    // blocks of 1000 that live as long as the table.
    GlimraUtils::Sequence<Node> nodePool{1000};
    std::vector<Node*> buckets;
    int32_t count = 0;
};
