/*
 * Tests trees that may split by planes of free direction, using balls whose records are long and
 * slanted. StretchedBalls gives the tree its points, records and ray hits, and keeps its centres
 * public so that the tests can work out the same answers by trying all balls. The fixture builds
 * one such tree per test, and the suite runs on one thread and on eight. The tests first make sure
 * that slanted planes occur at all, then compare rays, nearest items, leaf lookup and sphere
 * queries with the exhaustive answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "foundation/KDTree.h"
#include "foundation/tests/KDTreeTestSupport.h"

using GlimraUtils::RSRay;
using GlimraUtils::DVector;
using GlimraUtils::Vector;
using kdtest::ForEachNode;

namespace {

// Balls of one radius whose records are stretched along a shared direction,
// as particles smeared by their motion are: the record encloses the ball.
class StretchedBalls : public iKDTree {
public:
    // Spreads the centres in a narrow band along the diagonal (1, -1), with s as the long
    // coordinate and h the short one: s = 2 and h = 0.1 give (2.1, -1.9).
    StretchedBalls(int n, unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> along(-5.0f, 5.0f), across(-0.3f, 0.3f);
        for (int i = 0; i < n; ++i) {
            // Separate declarators fix the order of the three draws, so a seed gives the same
            // balls on each run.
            float s = along(random), h = across(random), z = across(random);
            centres.emplace_back(s + h, -s + h, z);
        }
    }

    Vector GetItemPoint(int index) const override { return centres[size_t(index)]; }

    void GetItemRecord(int index, ItemRecord& record) const override
    {
        // The three vectors are perpendicular, with lengths 0.6, 0.05 and 0.05. The long one
        // points along (1, 1), across the band of centres, so planes square to the band cut few
        // records, while x or y planes would meet many.
        const float r = kRadius, d = kStretch / std::sqrt(2.0f);
        record.a = Vector(d, d, 0);
        record.b = Vector(r / std::sqrt(2.0f), -r / std::sqrt(2.0f), 0);
        record.c = Vector(0, 0, r);
        record.centre = centres[size_t(index)];
    }

    // Forwards to the function the brute force test calls, so both sides do the same arithmetic
    // and their distances can be compared exactly.
    int IntersectItem(int index, RSRay& ray, float) const override { return IntersectBall(index, ray); }

    // Solves a*t*t + 2*b*t + cc = 0 for the ray parameter; dividing by a means the direction need
    // not have unit length. A ray aimed at a centre one unit away has a = 1, b = -1, cc = 0.9975
    // and disc = 0.0025, so it enters at 0.95 and leaves at 1.05.
    int IntersectBall(int index, RSRay& ray) const
    {
        const Vector& c = centres[size_t(index)];
        DVector o(ray.origin.x - c.x, ray.origin.y - c.y, ray.origin.z - c.z);
        DVector d(ray.dir);
        double a = d.x * d.x + d.y * d.y + d.z * d.z;
        double b = o.x * d.x + o.y * d.y + o.z * d.z;
        double cc = o.x * o.x + o.y * o.y + o.z * o.z - double(kRadius) * kRadius;
        double disc = b * b - a * cc;
        if (disc < 0.0)
            return 0;
        // The nearer root comes first; the farther one counts when the nearer is out of range, as
        // for a ray that starts inside the ball.
        for (double t : {(-b - std::sqrt(disc)) / a, (-b + std::sqrt(disc)) / a})
            if (t > ray.tMin && t < ray.tMax) {
                // Shortening the ray makes later balls count only if they are hit nearer, so the
                // last accepted hit is the nearest.
                ray.tMax = t;
                return 1;
            }
        return 0;
    }

    static constexpr float kRadius = 0.05f;
    static constexpr float kStretch = 0.6f;
    std::vector<Vector> centres;
};

// Axis 3 marks a node split by a slanted plane; 0 to 2 are the coordinate axes.
int PlaneSplits(const iKDTree& tree)
{
    int planes = 0;
    ForEachNode(tree.Root(), [&](const iKDTree::KDNode& node, int) { planes += node.axis == 3; });
    return planes;
}

// A record that crosses a plane may lie in several leaves, so repeats are allowed here.
// std::unique drops only neighbours, which works because the list arrives sorted.
std::vector<int> ItemsInLeavesOnce(const iKDTree& tree)
{
    std::vector<int> all = kdtest::ItemsInLeaves(tree);
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

class PlaneSplitTree : public ::testing::TestWithParam<int> {
protected:
    // The build runs in the body, once balls is complete, because it calls back into its virtual
    // methods.
    PlaneSplitTree() : balls(kBalls, 31) { balls.BuildOnThreads(kBalls, true, GetParam(), false); }
    static constexpr int kBalls = 4000;
    StretchedBalls balls;
};

TEST_P(PlaneSplitTree, SplitsByPlanesAndKeepsEveryItem)
{
    EXPECT_EQ(balls.Flags(), iKDTree::kBuilt | iKDTree::kPlaneSplit);
    EXPECT_GT(PlaneSplits(balls), 0);
    EXPECT_EQ(ItemsInLeavesOnce(balls), kdtest::Iota(kBalls));
    EXPECT_EQ(balls.ProgressTotal(), iKDTree::kProgressTotal);
}

TEST_P(PlaneSplitTree, RaysEqualBruteForce)
{
    std::mt19937 random(32);
    std::uniform_real_distribution<float> u(-6.0f, 6.0f);
    std::normal_distribution<float> g;
    int hits = 0;
    for (int i = 0; i < 2000; ++i) {
        RSRay ray;
        // Origins and directions are flattened in z because the centres stay within 0.3 of z = 0;
        // otherwise most rays would miss the band.
        ray.Init(DVector(u(random), u(random), u(random) * 0.1f), Vector(g(random), g(random), g(random) * 0.1f), 0.0,
                 1e18);
        // Copied before the traversal, since each search shortens its own ray.
        RSRay brute = ray;
        int expected = -1;
        for (int item = 0; item < kBalls; ++item)
            if (balls.IntersectBall(item, brute))
                expected = item;
        int code = 0;
        int found = balls.Root().TraverseRay(balls, ray, nullptr, 0.0f, &code);
        // Compares only hit against miss; the distance below settles whether it was the nearest
        // hit.
        ASSERT_EQ(found >= 0, expected >= 0) << "ray " << i;
        if (expected >= 0) {
            EXPECT_EQ(ray.tMax, brute.tMax) << "ray " << i;
            ++hits;
        }
    }
    // Guards against a run in which almost all rays miss and the comparison proves little.
    EXPECT_GT(hits, 100);
}

TEST_P(PlaneSplitTree, NearestAndLeavesFollowThePlanes)
{
    std::mt19937 random(33);
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    for (int q = 0; q < 200; ++q) {
        Vector p(u(random), u(random), u(random) * 0.1f);
        iKDTree::NearestItem results[8];
        int found = balls.FindNearest(p, results, 8, 100.0f, nullptr);
        ASSERT_EQ(found, 8);
        std::vector<float> distances;
        // Distances are compared instead of indices, so ties cannot matter. An item reported twice
        // from two leaves would push out a true neighbour and show up here.
        for (const Vector& c : balls.centres)
            distances.push_back((c - p).LengthSquared());
        std::sort(distances.begin(), distances.end());
        std::vector<float> got;
        for (const auto& r : results)
            got.push_back(r.distanceSquared);
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, std::vector<float>(distances.begin(), distances.begin() + 8)) << "query " << q;
    }
    for (int item = 0; item < kBalls; item += 101) {
        const iKDTree::KDNode* leaf = balls.FindLeaf(balls.centres[size_t(item)]);
        EXPECT_NE(std::find(leaf->items, leaf->items + leaf->count, item), leaf->items + leaf->count);
    }
}

TEST_P(PlaneSplitTree, SphereQueriesReachEveryNearItem)
{
    Vector c(0.5f, -0.5f, 0.0f);
    iArray<int> out;
    balls.CollectSphere(c, 0.8f, out);
    // The set hides repeats, so this checks which items are reached, not how often each is
    // reported.
    std::set<int> found(out.Data(), out.Data() + out.Count());
    std::set<int> expected;
    // 0.64 is the square of the radius 0.8. The centre lies on the middle line of the band, so the
    // expected set is not empty.
    for (int i = 0; i < kBalls; ++i)
        if (0.64f > (balls.centres[size_t(i)] - c).LengthSquared())
            expected.insert(i);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Threads, PlaneSplitTree, ::testing::Values(1, 8));

}  // namespace
