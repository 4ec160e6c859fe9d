/*
 * Compares the queries of a built tree with exhaustive searches over the same points. BruteSphere
 * and BruteNearest give the expected answers, while Collect and Nearest put the tree's answers
 * into the same sorted form, so that plain equality decides. The RandomPointTree tests run over
 * 10000 points, once built as point items and once not. The remaining tests use small trees for
 * edge cases: a single leaf, radius zero, limits on count and radius, and a cleared tree.
 */
#include "foundation/KDTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/tests/KDTreeTestSupport.h"

using GlimraUtils::Vector;
using kdtest::PointTree;
using kdtest::RandomPoints;

namespace {

constexpr int kPoints = 10000;

float DistanceSquared(const Vector& a, const Vector& b) { return (a - b).LengthSquared(); }

// The comparison is strict: a point exactly at distance r is outside, and radius zero finds
// nothing. Indices come out ascending, as Collect returns them.
std::vector<int> BruteSphere(const std::vector<Vector>& points, const Vector& c, float r)
{
    std::vector<int> inside;
    for (int i = 0; i < int(points.size()); ++i)
        if (r * r > DistanceSquared(points[size_t(i)], c))
            inside.push_back(i);
    return inside;
}

// The k nearest within radius as (squared distance, index), nearest first.
std::vector<std::pair<float, int>> BruteNearest(const std::vector<Vector>& points, const Vector& q, int k, float radius,
                                                int skipped = -1)
{
    std::vector<std::pair<float, int>> all;
    for (int i = 0; i < int(points.size()); ++i) {
        float d2 = DistanceSquared(points[size_t(i)], q);
        // Unlike the sphere search, a point exactly at the radius counts. The default skipped
        // value of -1 matches no index.
        if (i != skipped && d2 <= radius * radius)
            all.emplace_back(d2, i);
    }
    // Pairs sort by distance and then by index, which gives equal distances a fixed order.
    std::sort(all.begin(), all.end());
    if (int(all.size()) > k)
        all.resize(size_t(k));
    return all;
}

std::vector<int> Collect(const iKDTree& tree, const Vector& c, float r)
{
    iArray<int> out;
    tree.CollectSphere(c, r, out);
    std::vector<int> items(out.Data(), out.Data() + out.Count());
    std::sort(items.begin(), items.end());
    return items;
}

// Makes no assumption about the order in which the tree fills its results. Only the first found
// entries are read, and they are sorted like those of BruteNearest.
std::vector<std::pair<float, int>> Nearest(const iKDTree& tree, const Vector& q, int k, float radius,
                                           iKDTree::TraverseControl* filter = nullptr)
{
    std::vector<iKDTree::NearestItem> results(static_cast<size_t>(k));
    int found = tree.FindNearest(q, results.data(), k, radius, filter);
    std::vector<std::pair<float, int>> sorted;
    for (int i = 0; i < found; ++i)
        sorted.emplace_back(results[size_t(i)].distanceSquared, results[size_t(i)].index);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

class RandomPointTree : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is the point items flag; building on one thread keeps threading out of these
    // tests.
    RandomPointTree() : tree(RandomPoints(kPoints, 11)) { tree.BuildOnThreads(kPoints, false, 1, GetParam()); }
    PointTree tree;
};

TEST_P(RandomPointTree, SphereQueriesEqualBruteForce)
{
    // With a single leaf the queries would be exhaustive too and would show nothing about the
    // descent.
    ASSERT_FALSE(tree.Root().IsLeaf());
    std::mt19937 random(5);
    // Reaches past the unit cube that holds the points, so some centres lie outside the tree's
    // box.
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    std::uniform_real_distribution<float> radius(0.0f, 0.25f);
    for (int q = 0; q < 200; ++q) {
        Vector c(u(random), u(random), u(random));
        float r = radius(random);
        ASSERT_EQ(Collect(tree, c, r), BruteSphere(tree.points, c, r)) << "query " << q;
    }
}

TEST_P(RandomPointTree, EightNearestEqualBruteForce)
{
    std::mt19937 random(6);
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    for (int q = 0; q < 200; ++q) {
        Vector c(u(random), u(random), u(random));
        // A radius of 0.05 encloses about 10000 * 0.00052 = 5 points inside the cube, so often
        // fewer than eight are found; 10 reaches all points from any of these centres.
        float r = q % 2 ? 0.05f : 10.0f;  // a radius that cuts, and one that does not
        ASSERT_EQ(Nearest(tree, c, 8, r), BruteNearest(tree.points, c, 8, r)) << "query " << q;
    }
}

TEST_P(RandomPointTree, SkipLeavesTheAskingItemOut)
{
    for (int item : {0, 17, kPoints - 1}) {
        // The query point is the item itself, which at distance zero would otherwise take one of
        // the eight places.
        iKDTree::Skip skip(item);
        const Vector& p = tree.points[size_t(item)];
        EXPECT_EQ(Nearest(tree, p, 8, 1.0f, &skip), BruteNearest(tree.points, p, 8, 1.0f, item));
    }
}

TEST_P(RandomPointTree, StatisticsCountWhatTheSphereVisits)
{
    iKDTree::Statistics statistics;
    Vector c(0.5f, 0.5f, 0.5f);
    // The statistics object is itself passed as the visitor, so its counts come from a real
    // traversal.
    tree.TraverseSphere(c, 0.1f, statistics);
    EXPECT_EQ(statistics.itemsReported, int(BruteSphere(tree.points, c, 0.1f).size()));
    EXPECT_GT(statistics.leavesVisited, 1);
}

TEST_P(RandomPointTree, FindLeafHoldsThePoint)
{
    for (int item = 0; item < kPoints; item += 97) {
        const iKDTree::KDNode* leaf = tree.FindLeaf(tree.points[size_t(item)]);
        ASSERT_TRUE(leaf->IsLeaf());
        // std::find returns the end pointer when the item is absent, so inequality means the leaf
        // holds it.
        EXPECT_NE(std::find(leaf->items, leaf->items + leaf->count, item), leaf->items + leaf->count);
    }
}

INSTANTIATE_TEST_SUITE_P(PointItemsOrNot, RandomPointTree, ::testing::Bool());

TEST(KDTree, TenItemsAreOneLeafThatFindLeafAlwaysReturns)
{
    PointTree tree(RandomPoints(10, 3));
    tree.Build(10, false, false, true);
    ASSERT_TRUE(tree.Root().IsLeaf());
    EXPECT_EQ(tree.Root().count, 10);
    // Points far outside the box must still lead to a leaf, not to null.
    for (Vector p : {Vector(0, 0, 0), Vector(5, -5, 5), Vector(0.5f, 0.5f, 0.5f)})
        EXPECT_EQ(tree.FindLeaf(p), &tree.Root());
}

TEST(KDTree, SphereOfRadiusZeroFindsNothing)
{
    PointTree tree(RandomPoints(100, 4));
    tree.Build(100, false, false, true);
    // The centre is an item's own position, and still nothing is found, because a squared distance
    // of 0 is not less than 0.
    EXPECT_TRUE(Collect(tree, tree.points[7], 0.0f).empty());
}

TEST(KDTree, NearestHonoursCountAndRadius)
{
    // The distances from the origin are 3, 1 and 2, so the nearest is index 1, neither first nor
    // last in the list.
    PointTree tree({Vector(3, 0, 0), Vector(1, 0, 0), Vector(0, 2, 0)});
    tree.Build(3, false, false, true);
    iKDTree::NearestItem result{-1, 0};
    ASSERT_EQ(tree.FindNearest(Vector(0, 0, 0), &result, 1, 10.0f, nullptr), 1);
    EXPECT_EQ(result.index, 1);
    EXPECT_EQ(result.distanceSquared, 1.0f);
    // The nearest point is 1 away, beyond the radius of 0.5. In the next call the radius would do,
    // but there is room for no result.
    EXPECT_EQ(tree.FindNearest(Vector(0, 0, 0), &result, 1, 0.5f, nullptr), 0);
    EXPECT_EQ(tree.FindNearest(Vector(0, 0, 0), &result, 0, 10.0f, nullptr), 0);
}

TEST(KDTree, ClearedTreeFindsNothing)
{
    PointTree tree(RandomPoints(1000, 8));
    tree.Build(1000, false, false, true);
    // The points stay in the PointTree, so an empty answer shows that the tree itself let go of
    // its items. The root must remain usable as an empty leaf.
    tree.Clear();
    EXPECT_EQ(tree.Flags(), 0u);
    EXPECT_TRUE(tree.Root().IsLeaf());
    EXPECT_TRUE(Collect(tree, Vector(0.5f, 0.5f, 0.5f), 10.0f).empty());
    iKDTree::NearestItem result;
    EXPECT_EQ(tree.FindNearest(Vector(0.5f, 0.5f, 0.5f), &result, 1, 10.0f, nullptr), 0);
}

}  // namespace
