/*
 * Builds kd-trees and checks the result: the shape of the tree, the items its leaves hold, the
 * progress reported and the flags left at the end. The trees are PointTree objects, which supply
 * the coordinates and count the progress calls; the node walk and the leaf listing come from the
 * support header. Trees built on different thread counts are compared node by node and then by
 * their query answers. Tests that need trees make their own, from fixed seeds or literal points,
 * so they share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "foundation/KDTree.h"
#include "foundation/tests/KDTreeTestSupport.h"

using GlimraUtils::Vector;
using kdtest::ForEachNode;
using kdtest::Iota;
using kdtest::ItemsInLeaves;
using kdtest::PointTree;
using kdtest::RandomPoints;

namespace {

// Walks both trees in step and compares floats exactly, because the thread count may not change
// even a rounding. A failed ASSERT leaves only the current call, so callers further up still go on
// to their second child.
void ExpectSameTree(const iKDTree::KDNode& a, const iKDTree::KDNode& b)
{
    // Compared first, since the axis of a alone decides below which type both nodes are cast to.
    ASSERT_EQ(a.axis, b.axis);
    ASSERT_EQ(a.box.min.x, b.box.min.x);
    ASSERT_EQ(a.box.min.y, b.box.min.y);
    ASSERT_EQ(a.box.min.z, b.box.min.z);
    ASSERT_EQ(a.box.max.x, b.box.max.x);
    ASSERT_EQ(a.box.max.y, b.box.max.y);
    ASSERT_EQ(a.box.max.z, b.box.max.z);
    if (a.IsLeaf()) {
        // The order of the items counts too, not just which ones the leaf holds.
        ASSERT_EQ(std::vector<int>(a.items, a.items + a.count), std::vector<int>(b.items, b.items + b.count));
        return;
    }
    if (a.axis == 3) {
        const auto& pa = static_cast<const iKDTree::MBNode&>(a);
        const auto& pb = static_cast<const iKDTree::MBNode&>(b);
        ASSERT_EQ(pa.planeNormal.x, pb.planeNormal.x);
        ASSERT_EQ(pa.planeNormal.y, pb.planeNormal.y);
        ASSERT_EQ(pa.planeOrigin.z, pb.planeOrigin.z);
    } else {
        ASSERT_EQ(a.split, b.split);
    }
    ExpectSameTree(*a.Child(0), *b.Child(0));
    ExpectSameTree(*a.Child(1), *b.Child(1));
}

// Keeps the order in which the tree reports items, so comparing two results also compares the
// order of the visit. A caller that wants a plain set has to sort.
std::vector<int> Collect(const iKDTree& tree, const Vector& c, float r)
{
    iArray<int> out;
    tree.CollectSphere(c, r, out);
    return std::vector<int>(out.Data(), out.Data() + out.Count());
}

TEST(KDTreeBuild, SplitDepthHalvesTheThreadCount)
{
    struct Case {
        int threads, depth;
    };
    // The depth is the whole part of log2(threads), less one: 12 threads give 3 - 1 = 2, as 8 do.
    // Zero threads count like one.
    for (Case c : {Case{0, -1}, {1, -1}, {2, 0}, {3, 0}, {4, 1}, {8, 2}, {12, 2}, {16, 3}})
        EXPECT_EQ(iKDTree::SplitDepthFor(c.threads), c.depth) << c.threads << " threads";
}

TEST(KDTreeBuild, SmallOrInseparableSetsStayOneLeaf)
{
    PointTree few(RandomPoints(15, 1));
    few.Build(15, false, false, true);
    EXPECT_TRUE(few.Root().IsLeaf());

    // Sixteen equal points have no extent on any axis, so no plane can part them and the root
    // keeps them all.
    PointTree identical(std::vector<Vector>(16, Vector(0.25f, 0.5f, 0.75f)));
    identical.Build(16, false, false, false);
    EXPECT_TRUE(identical.Root().IsLeaf());
    EXPECT_EQ(identical.Root().count, 16);
    EXPECT_EQ(identical.ProgressTotal(), iKDTree::kProgressTotal);
}

TEST(KDTreeBuild, PointsOnALineSplitOnlyAlongIt)
{
    std::vector<Vector> line;
    // Only x varies, from 0 to about 369.6; a split on y or z could separate nothing.
    for (int i = 0; i < 1000; ++i)
        line.emplace_back(float(i) * 0.37f, 2.0f, -1.0f);
    PointTree tree(line);
    tree.Build(1000, false, false, true);
    int xSplits = 0;
    ForEachNode(tree.Root(), [&](const iKDTree::KDNode& node, int) {
        EXPECT_LE(node.axis, 0);
        xSplits += node.axis == 0;
    });
    // At least 31 splits make at least 32 leaves, about 31 items or fewer in each on average.
    EXPECT_GT(xSplits, 30);
}

// Every leaf up to depth 8, and every node at depth 8, reports its share.
TEST(KDTreeBuild, ProgressAddsUpToTheWholeOnAnyThreadCount)
{
    for (int threads : {1, 2, 8}) {
        // The counts cover an empty tree, a small one and deep ones: 200000 items over the 256
        // possible nodes at depth 8 leave about 780 each, so building goes on below the last depth
        // that reports.
        for (int n : {0, 10, 10000, 200000}) {
            PointTree tree(RandomPoints(n, 2));
            tree.BuildOnThreads(n, false, threads, true);
            EXPECT_EQ(tree.ProgressTotal(), iKDTree::kProgressTotal) << threads << " threads, " << n << " items";
            EXPECT_EQ(tree.lastProgress, iKDTree::kProgressTotal) << threads << " threads, " << n << " items";
            EXPECT_EQ(tree.Flags(), iKDTree::kBuilt | iKDTree::kPointItems);
        }
    }
}

TEST(KDTreeBuild, OneAndEightThreadsBuildTheSameTree)
{
    const int n = 10000;
    for (bool pointItems : {true, false}) {
        PointTree single(RandomPoints(n, 3));
        PointTree threaded(single.points);
        single.BuildOnThreads(n, false, 1, pointItems);
        threaded.BuildOnThreads(n, false, 8, pointItems);
        EXPECT_EQ(single.SplitDepth(), -1);
        EXPECT_EQ(threaded.SplitDepth(), 2);
        ExpectSameTree(single.Root(), threaded.Root());

        std::mt19937 random(9);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        // Both trees must give the same items in the same order, not merely equally good answers.
        for (int q = 0; q < 100; ++q) {
            Vector c(u(random), u(random), u(random));
            ASSERT_EQ(Collect(single, c, 0.1f), Collect(threaded, c, 0.1f));
            iKDTree::NearestItem a[8], b[8];
            int found = single.FindNearest(c, a, 8, 1.0f, nullptr);
            ASSERT_EQ(threaded.FindNearest(c, b, 8, 1.0f, nullptr), found);
            for (int i = 0; i < found; ++i)
                ASSERT_EQ(a[i].index, b[i].index);
        }
    }
}

TEST(KDTreeBuild, CancelledBuildStopsAtOnceAndStillAnswers)
{
    const int n = 5000;
    PointTree tree(RandomPoints(n, 4));
    // The very first progress call already answers cancel, so one call in total shows that the
    // build did not ask again.
    tree.cancelAtCall = 1;
    tree.Build(n, false, false, false);
    EXPECT_EQ(tree.progressCalls, 1);
    EXPECT_EQ(tree.Flags() & (iKDTree::kBuilt | iKDTree::kCancelled), iKDTree::kBuilt | iKDTree::kCancelled);
    EXPECT_FALSE(tree.Root().IsLeaf());
    EXPECT_EQ(ItemsInLeaves(tree), Iota(n));

    std::vector<int> expected;
    Vector c(0.3f, 0.6f, 0.5f);
    // 0.04 is the squared radius of the query below. The comparison is strict, and the indices
    // come out ascending, which is why the tree's answer is sorted before comparing.
    for (int i = 0; i < n; ++i)
        if (0.04f > (tree.points[size_t(i)] - c).LengthSquared())
            expected.push_back(i);
    std::vector<int> found = Collect(tree, c, 0.2f);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

// Items with NaN coordinates are kept (they are found by no query) and do
// not disturb the split of the others.
TEST(KDTreeBuild, NaNItemsAreNeitherLostNorSpreadEverywhere)
{
    const int n = 3000;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool pointItems : {true, false}) {
        PointTree tree(RandomPoints(n, 5));
        // Spoils indices 0, 7, 14 and so on, which is (3000 + 6) / 7 = 429 items. Index 1 is not
        // among them and is spoilt separately.
        for (int i = 0; i < n; i += 7)
            tree.points[size_t(i)].y = nan;
        tree.points[1] = Vector(nan, nan, nan);
        tree.Build(n, false, false, pointItems);
        // The listing keeps duplicates, so an item put into both children fails here just as a
        // lost one does.
        EXPECT_EQ(ItemsInLeaves(tree), Iota(n));
        EXPECT_FALSE(tree.Root().IsLeaf());
        std::vector<int> all = Collect(tree, Vector(0.5f, 0.5f, 0.5f), 10.0f);
        // The sphere encloses the whole unit cube, so just the NaN items are missing: 3000 - 429 -
        // 1 = 2570.
        EXPECT_EQ(int(all.size()), n - (n + 6) / 7 - 1);
    }
}

TEST(KDTreeBuild, NoItemsBuildAnEmptyTree)
{
    // A negative count has to behave like zero. The tree holds no points, so reading even one
    // would be out of range.
    for (int n : {0, -5}) {
        PointTree tree({});
        EXPECT_EQ(tree.Build(n, false, false, true), &tree);
        EXPECT_TRUE(tree.Root().IsLeaf());
        EXPECT_EQ(tree.Root().count, 0);
        EXPECT_TRUE(Collect(tree, Vector(0, 0, 0), 1e6f).empty());
    }
}

TEST(KDTreeBuild, RebuildReplacesTheTree)
{
    PointTree tree(RandomPoints(2000, 6));
    tree.Build(2000, false, false, true);
    // The second build takes fewer items and drops the point flag, so leftover indices from 1000
    // up or a stale kPointItems would show.
    tree.Build(1000, false, true, false);
    EXPECT_EQ(ItemsInLeaves(tree), Iota(1000));
    EXPECT_EQ(tree.Flags(), uint32_t(iKDTree::kBuilt));
}

}  // namespace
