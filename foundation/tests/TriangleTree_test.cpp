/*
 * Compares the triangle tree with answers found without it. Two sphere meshes are built in code
 * and handed to the tree; rays are then traced both through the tree and against every triangle in
 * turn, and points are classified both by IsPointInside and by the planes of the faces. Further
 * tests rebuild on eight threads, query from several threads at once and filter hits during
 * traversal. A cube small enough to stay a single leaf covers the case without inner nodes.
 */
#include "foundation/TriangleTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "foundation/IntersectRayTriangle.h"

using GlimraUtils::RSRay;
using GlimraUtils::DVector;
using GlimraUtils::Vector;
using Triangle = TriangleTree::Triangle;

namespace {

// The vector must not have zero length, as it is divided by it.
Vector Normalised(const Vector& v) { return v / v.Length(); }

// Not normalised: its length is twice the triangle's area. It points to the side from which the
// corners run counterclockwise.
Vector FaceNormal(const Triangle& t) { return Cross(t.v[1] - t.v[0], t.v[2] - t.v[0]); }

// An icosahedron subdivided once onto the sphere: 80 faces, wound outwards.
std::vector<Triangle> Icosphere(const Vector& centre, float radius)
{
    // The golden ratio; the twelve corners (0, ±1, ±g) and their cyclic permutations form a
    // regular icosahedron.
    const float g = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vector> v = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
                             {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                              {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                              {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    std::vector<Triangle> mesh;
    for (const auto& f : faces) {
        Vector a = Normalised(v[size_t(f[0])]), b = Normalised(v[size_t(f[1])]), c = Normalised(v[size_t(f[2])]);
        // Edge midpoints are pushed out to the unit sphere, so the subdivided mesh is rounder than
        // the icosahedron. Neighbouring faces compute the same midpoint, which keeps the mesh
        // closed.
        Vector ab = Normalised(a + b), bc = Normalised(b + c), ca = Normalised(c + a);
        // Three corner triangles and the middle one replace each face, giving 20 * 4 = 80.
        for (Triangle t : {Triangle{{a, ab, ca}}, Triangle{{ab, b, bc}}, Triangle{{ca, bc, c}}, Triangle{{ab, bc, ca}}}) {
            // The sphere is still centred on the origin here, so the sum of the corners points
            // outwards. Swapping two corners reverses the winding. This must come before the
            // corners are moved to centre.
            if (Dot(FaceNormal(t), t.v[0] + t.v[1] + t.v[2]) < 0.0f)
                std::swap(t.v[1], t.v[2]);
            for (Vector& p : t.v)
                p = centre + p * radius;
            mesh.push_back(t);
        }
    }
    return mesh;
}

iArray<Triangle> ToArray(const std::vector<Triangle>& mesh)
{
    iArray<Triangle> list;
    for (const Triangle& t : mesh)
        list.Append(t);
    return list;
}

// Two disjoint spheres: closed, but not convex as a whole.
std::vector<Triangle> TwoSpheres()
{
    std::vector<Triangle> mesh = Icosphere(Vector(0, 0, 0), 1.0f);
    std::vector<Triangle> second = Icosphere(Vector(2.5f, 0.3f, -0.2f), 0.9f);
    mesh.insert(mesh.end(), second.begin(), second.end());
    return mesh;
}

// A miss has item -1 and code 0, and t keeps the ray's original tMax.
struct Hit {
    int item;
    int code;
    double t;
};

// A hit shortens ray.tMax, so later triangles count only if they are nearer, and the last one
// recorded is the nearest. The ray is taken by value, which leaves the caller's range intact.
Hit BruteForce(const std::vector<Triangle>& mesh, RSRay ray)
{
    Hit hit{-1, 0, ray.tMax};
    for (int i = 0; i < int(mesh.size()); ++i)
        if (int code = IntersectRayTriangle(mesh[size_t(i)].v[0], mesh[size_t(i)].v[1], mesh[size_t(i)].v[2], ray))
            hit = {i, code, ray.tMax};
    return hit;
}

// Has the same contract as BruteForce, including the ray passed by value. The code is dropped on a
// miss so that both report 0.
Hit Traverse(const TriangleTree& tree, RSRay ray)
{
    int code = 0;
    int item = tree.Root().TraverseRay(tree, ray, nullptr, 0.0f, &code);
    return {item, item >= 0 ? code : 0, ray.tMax};
}

std::vector<RSRay> RandomRays(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-2.5f, 4.5f);
    std::normal_distribution<float> g;
    std::uniform_real_distribution<double> length(0.5, 8.0);
    std::vector<RSRay> rays(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        float x = u(random), y = u(random) * 0.5f, z = u(random) * 0.5f;
        float dx = g(random), dy = g(random), dz = g(random);
        // Every third ray gets a range of 0.5 to 8, so hits beyond the end of a ray must be
        // rejected too; the others are practically endless. Many origins fall inside the bounds of
        // the spheres, so rays can start within a mesh.
        rays[size_t(i)].Init(DVector(x, y, z), Vector(dx, dy, dz), 0.0, i % 3 ? 1e18 : length(random));
    }
    // Rays along the axes exercise the inverse of zero components.
    rays.push_back(rays[0]);
    rays.back().Init(DVector(0.1, 0.2, -3.0), Vector(0, 0, 1), 0.0, 1e18);
    rays.push_back(rays[0]);
    rays.back().Init(DVector(-3.0, 0.1, 0.05), Vector(1, 0, 0), 0.0, 1e18);
    return rays;
}

void ExpectSameHit(const Hit& tree, const Hit& brute, int ray)
{
    // A fatal assertion in a helper leaves only the helper, so the caller's loop goes on to the
    // next ray.
    ASSERT_EQ(tree.item >= 0, brute.item >= 0) << "ray " << ray;
    if (brute.item < 0)
        return;
    // Where the ray crosses an edge either triangle may be reported.
    EXPECT_NEAR(tree.t, brute.t, 1e-6 * std::max(1.0, brute.t)) << "ray " << ray;
    // The code tells front from back, so the side must agree even where the triangle may differ.
    EXPECT_EQ(tree.code, brute.code) << "ray " << ray;
}

class MeshTree : public ::testing::Test {
protected:
    // The mesh member is filled before SetUp runs; its 160 triangles are copied into the array
    // given to the tree.
    void SetUp() override { ASSERT_TRUE(tree.SetTriangles(ToArray(mesh))); }
    std::vector<Triangle> mesh = TwoSpheres();
    TriangleTree tree;
};

TEST_F(MeshTree, RaysEqualBruteForce)
{
    // A root that is a leaf would test its items directly and leave the descent through the nodes
    // unchecked.
    ASSERT_FALSE(tree.Root().IsLeaf());
    int hits = 0;
    std::vector<RSRay> rays = RandomRays(3000, 21);
    for (int i = 0; i < int(rays.size()); ++i) {
        Hit brute = BruteForce(mesh, rays[size_t(i)]);
        ExpectSameHit(Traverse(tree, rays[size_t(i)]), brute, i);
        hits += brute.item >= 0;
    }
    // Guards against a comparison that passes because nearly all rays miss.
    EXPECT_GT(hits, 500);
}

TEST_F(MeshTree, EightThreadBuildAnswersTheSame)
{
    TriangleTree threaded;
    ASSERT_TRUE(threaded.SetTriangles(ToArray(mesh)));
    threaded.BuildOnThreads(int(mesh.size()), false, 8, false);
    ASSERT_EQ(threaded.ProgressTotal(), iKDTree::kProgressTotal);
    for (const RSRay& ray : RandomRays(1000, 22)) {
        Hit a = Traverse(tree, ray), b = Traverse(threaded, ray);
        // Item and distance must match exactly, which is stricter than ExpectSameHit: even on a
        // shared edge the threaded build must choose the same triangle.
        ASSERT_EQ(a.item, b.item);
        ASSERT_EQ(a.t, b.t);
    }
}

TEST_F(MeshTree, ConcurrentQueriesAnswerAsOneThreadDoes)
{
    std::vector<RSRay> rays = RandomRays(2000, 23);
    std::vector<Hit> expected;
    for (const RSRay& ray : rays)
        expected.push_back(Traverse(tree, ray));
    // Sized before the threads start and not resized after, so the references they hold stay
    // valid. Each thread appends to its own vector, and no lock is needed.
    std::vector<std::vector<Hit>> answers(8);
    std::vector<std::thread> threads;
    for (auto& answer : answers)
        threads.emplace_back([&] {
            for (const RSRay& ray : rays)
                answer.push_back(Traverse(tree, ray));
        });
    for (std::thread& t : threads)
        t.join();
    for (const auto& answer : answers)
        for (size_t i = 0; i < rays.size(); ++i)
            ASSERT_EQ(answer[i].item, expected[i].item);
}

TEST_F(MeshTree, InsideTestIsRightForRandomPoints)
{
    std::mt19937 random(24);
    std::uniform_real_distribution<float> u(-1.6f, 3.6f);
    int inside = 0, tested = 0;
    while (tested < 1000) {
        Vector p(u(random), u(random) * 0.6f, u(random) * 0.6f);
        // Inside a convex sphere mesh: behind every face of it.
        bool truth = false;
        float nearest = 1e9f;
        for (size_t sphere = 0; sphere < 2; ++sphere) {
            bool behindAll = true;
            // TwoSpheres puts the first sphere's faces at 0 to 79 and the second's at 80 to 159.
            for (size_t f = sphere * 80; f < sphere * 80 + 80; ++f) {
                Vector n = Normalised(FaceNormal(mesh[f]));
                float distance = Dot(p - mesh[f].v[0], n);
                behindAll &= distance < 0.0f;
                nearest = std::min(nearest, std::fabs(distance));
            }
            // The spheres are disjoint, so a point is inside the mesh when it is behind all faces
            // of either one.
            truth |= behindAll;
        }
        // Near a face plane float rounding could decide the side, so the reference itself is in
        // doubt. Skipped points do not count towards the 1000.
        if (nearest < 1e-4f)
            continue;
        ++tested;
        inside += truth;
        ASSERT_EQ(tree.IsPointInside(p, 0.0f), truth) << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_GT(inside, 100);
}

TEST_F(MeshTree, FilterDiscardsHitsAndSeesLeaves)
{
    // Refusing every hit on the front faces finds the far side of a sphere.
    struct BacksOnly : iKDTree::TraverseControl {
        // A nonzero result refuses the hit and traversal goes on; zero accepts it. Only hits with
        // code 2, the back faces, are accepted.
        int OnItem(int, double, int code) override { return code != 2; }
    } backsOnly;
    RSRay ray;
    ray.Init(DVector(-3.0, 0.13, 0.07), Vector(1, 0, 0), 0.0, 1e18);
    double nearestBack = ray.tMax;
    for (const Triangle& t : mesh) {
        // Each triangle gets a fresh copy of the ray; otherwise a front hit would shorten the
        // range and hide the back face behind it.
        RSRay probe = ray;
        if (IntersectRayTriangle(t.v[0], t.v[1], t.v[2], probe) == 2)
            nearestBack = std::min(nearestBack, probe.tMax);
    }
    int code = 0;
    int item = tree.Root().TraverseRay(tree, ray, &backsOnly, 0.0f, &code);
    ASSERT_GE(item, 0);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(ray.tMax, nearestBack);
    EXPECT_NEAR(ray.tMax, 4.0, 0.1);  // the far side of the first sphere, near x = 1

    iKDTree::Statistics statistics;
    // The previous traversal shortened the ray to its hit, so it is set up again with the full
    // range.
    ray.Init(DVector(-3.0, 0.13, 0.07), Vector(1, 0, 0), 0.0, 1e18);
    tree.Root().TraverseRay(tree, ray, &statistics, 0.0f, &code);
    EXPECT_GT(statistics.leavesVisited, 0);
    EXPECT_GE(statistics.itemsOffered, statistics.itemsReported);
    EXPECT_GT(statistics.itemsReported, 0);
}

// The cube of 12 triangles stays one leaf: the test reaches its items directly.
TEST(TriangleTree, CubeInsideAndOutside)
{
    const Vector c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // The corners of each side run counterclockwise seen from outside, and the two triangles made
    // from a side keep that winding.
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    iArray<Triangle> cube;
    for (const auto& q : quads) {
        cube.Append(Triangle{{c[q[0]], c[q[1]], c[q[2]]}});
        cube.Append(Triangle{{c[q[0]], c[q[2]], c[q[3]]}});
    }
    TriangleTree tree;
    ASSERT_TRUE(tree.SetTriangles(cube));
    EXPECT_TRUE(tree.Root().IsLeaf());
    for (Vector p : {Vector(0.5f, 0.5f, 0.5f), Vector(0.1f, 0.8f, 0.99f), Vector(0.3f, 0.6f, 0.01f)})
        EXPECT_TRUE(tree.IsPointInside(p, 0.0f)) << p.x << " " << p.y << " " << p.z;
    for (Vector p : {Vector(0.5f, 0.5f, -1), Vector(0.5f, 0.5f, 2), Vector(2, 0.5f, 0.5f), Vector(-0.1f, 0.5f, 0.5f)})
        EXPECT_FALSE(tree.IsPointInside(p, 0.0f)) << p.x << " " << p.y << " " << p.z;

    Vector normal;
    RSRay down;
    // The ray meets the top at z = 1 after 5 - 1 = 4. Its x and y differ, which keeps it off the
    // diagonal shared by the top's two triangles, so the hit is unambiguous.
    down.Init(DVector(0.3, 0.4, 5.0), Vector(0, 0, -1), 0.0, 1e18);
    int code = 0;
    int item = tree.Root().TraverseRay(tree, down, nullptr, 0.0f, &code);
    ASSERT_GE(item, 0);
    EXPECT_EQ(code, 1);
    EXPECT_DOUBLE_EQ(down.tMax, 4.0);
    tree.GetHitNormal(normal, item, down);
    // The front is hit from above, so the normal points up, against the ray.
    EXPECT_FLOAT_EQ(normal.z, 1.0f);
}

}  // namespace
