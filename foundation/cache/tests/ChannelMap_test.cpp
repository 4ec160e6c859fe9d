/*
 * Checks that ChannelMap stores one pointer for each id, refuses duplicates, and can be walked and
 * emptied. KeysInOrder records the order of a walk, which the tests compare with the inserted ids.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/cache/FrameImportData.h"

namespace {

std::vector<int> KeysInOrder(const ChannelMap& map)
{
    std::vector<int> keys;
    for (ChannelMap::Iterator it = map.begin(); it != map.end(); ++it)
        keys.push_back(it.Key());
    return keys;
}

TEST(ChannelMapTest, EmptyMapHasNothingToVisit)
{
    FrameImportData data;
    EXPECT_EQ(data.channels.Count(), 0);
    EXPECT_TRUE(data.channels.begin() == data.channels.end());
    EXPECT_EQ(data.nx, 0);
}

// Iteration visits every entry once, bucket by bucket (id modulo 13), each
// chain from its head, across more nodes than one block holds.
TEST(ChannelMapTest, IterationVisitsEveryEntryOnceInBucketOrder)
{
    ChannelMap map;
    std::vector<float> cells(2);
    std::map<int, float*> inserted;
    // The range starts below zero so that negative ids are hashed as well.
    for (int id = -5; id < 1200; ++id) {
        float* data = &cells[size_t(id & 1)];
        ASSERT_TRUE(map.Insert(id, data));
        inserted[id] = data;
    }
    // Id 7 already holds &cells[1], while this call offers &cells[0]. If the refused insert
    // overwrote the entry, the value check in the last loop would fail.
    EXPECT_FALSE(map.Insert(7, cells.data()));
    EXPECT_EQ(map.Count(), int(inserted.size()));

    std::vector<int> keys = KeysInOrder(map);
    ASSERT_EQ(keys.size(), inserted.size());
    std::map<int, int> seen;
    for (size_t i = 0; i < keys.size(); ++i) {
        ++seen[keys[i]];
        if (i > 0) {
            // The unsigned cast keeps buckets within 0 to 12: -5 becomes 4294967291, which is
            // bucket 4, where a signed remainder would give -5.
            EXPECT_LE(uint32_t(keys[i - 1]) % 13, uint32_t(keys[i]) % 13) << i;
        }
    }
    for (auto [id, data] : inserted)
        EXPECT_EQ(seen[id], 1) << id;
    for (ChannelMap::Iterator it = map.begin(); it != map.end(); ++it)
        EXPECT_EQ(it.Value(), inserted[it.Key()]);
}

TEST(ChannelMapTest, ClearEmptiesTheMapForReuse)
{
    ChannelMap map;
    float value = 0.0f;
    // With 32 ids in 13 buckets every chain holds at least two nodes.
    for (int id = 0; id < 32; ++id)
        ASSERT_TRUE(map.Insert(id, &value));
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_TRUE(map.begin() == map.end());
    ASSERT_TRUE(map.Insert(5, &value));
    EXPECT_EQ(KeysInOrder(map), std::vector<int>{5});
}

}  // namespace
