/*
 * Checks GeomTree on meshes of one or two triangles: which rays hit and how far away, the normal
 * at the hit, threads casting at once, moving meshes and geometry that cannot be built. A test
 * fills a mesh source with vertex keys, calls Build with the time interval and the number of
 * threads, then casts rays. A hit shortens the ray's tMax, and GetHitNormal relies on the weights
 * that the hit left for the calling thread, so it follows the cast on the same thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/glimra/standalone/TriangleMeshSource.h"
#include "standalone/library/GeomTree.h"
#include "standalone/library/tests/LibraryTestSupport.h"
#include "standalone/objectmodel/GlimraPlugin.h"

namespace {

using GlimraUtils::DVector;
using GlimraUtils::RSRay;
using GlimraUtils::TriangleMeshSource;
using GlimraUtils::Vector;
using Kindral::GeomTree;

// One triangle in the z = 0 plane, facing +z: (0,0), (1,0), (0,1).
const std::vector<Vector> kTriangle = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)};

// Lets a single-threaded test choose which thread the tree takes it for. The tests keep index
// below the thread count given to Build.
struct FixedThread final : GlimraUtils::ThreadIndexSource {
    int32_t threadIndex() override { return index; }
    int32_t index = 0;
};

// The interval starts as 0 to 1e18, so a tMax still at 1e18 after a query means that nothing was
// hit.
RSRay Ray(DVector from, Vector direction)
{
    RSRay ray;
    ray.Init(from, direction, 0.0, 1e18);
    return ray;
}

// The ray table of one triangle: item 0 tested directly, as the tree does.
TEST(GeomTree, RayTable)
{
    TriangleMeshSource source({0, 1, 2});
    source.AddKey(0.0, kTriangle);
    GeomTree tree;
    FixedThread thread;
    // The interval runs to 1.0, but the source has a key at 0.0 alone, so the tree has to come out
    // static.
    ASSERT_TRUE(tree.Build(&source, nullptr, 0.0, 1.0, &thread, 2));
    EXPECT_FALSE(tree.IsMoving());
    EXPECT_EQ(tree.Flags() & iKDTree::kPlaneSplit, 0u);
    struct Case {
        const char* what;
        DVector from;
        Vector direction;
        int code;
        double distance;
    };
    // Code 1 is a hit on the side the normal points to, 2 a hit from behind and 0 a miss. The edge
    // belongs to the triangle: u + v = 1 hits, while 0.5 + 0.5001 = 1.0001 misses.
    const Case cases[] = {
        {"from the front", DVector(0.25, 0.25, 2), Vector(0, 0, -1), 1, 2.0},
        {"from behind", DVector(0.25, 0.25, -3), Vector(0, 0, 1), 2, 3.0},
        {"grazing the long edge (u + v = 1)", DVector(0.5, 0.5, 1), Vector(0, 0, -1), 1, 1.0},
        {"on a corner", DVector(0, 0, 1), Vector(0, 0, -1), 1, 1.0},
        {"just outside the long edge", DVector(0.5, 0.5001, 1), Vector(0, 0, -1), 0, 0},
        {"parallel to the plane", DVector(-1, 0.25, 0), Vector(1, 0, 0), 0, 0},
        {"pointing away", DVector(0.25, 0.25, 2), Vector(0, 0, 1), 0, 0},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh ray, because a hit shortens tMax and would hide later hits.
        RSRay ray = Ray(c.from, c.direction);
        EXPECT_EQ(tree.IntersectItem(0, ray, 0.0f), c.code) << c.what;
        if (c.code != 0)
            EXPECT_DOUBLE_EQ(ray.tMax, c.distance) << c.what;
        else
            EXPECT_EQ(ray.tMax, 1e18) << c.what;
    }
    // the interval bounds the hit: a nearer hit already found wins
    RSRay nearer = Ray(DVector(0.25, 0.25, 2), Vector(0, 0, -1));
    // The plane is 2 away, beyond the new end of the interval at 1.5.
    nearer.tMax = 1.5;
    EXPECT_EQ(tree.IntersectItem(0, nearer, 0.0f), 0);
}

TEST(GeomTree, TreeQueriesAndNormals)
{
    TriangleMeshSource source({0, 1, 2, 0, 2, 1});  // both faces of the triangle
    source.AddKey(0.0, kTriangle);
    GeomTree tree;
    FixedThread thread;
    // Index 1 of 2 makes the weights pass through a slot other than the first.
    thread.index = 1;
    ASSERT_TRUE(tree.Build(&source, nullptr, 0.0, 0.0, &thread, 2));
    RSRay ray = Ray(DVector(0.2, 0.3, 5), Vector(0, 0, -1));
    int code = 0;
    // Both faces lie at distance 5, so either item may win. The normal checks below depend on the
    // winner: item 0 is wound to face +z and item 1 to face -z.
    const int item = tree.Root().TraverseRay(tree, ray, nullptr, 0.0f, &code);
    EXPECT_GE(item, 0);
    EXPECT_DOUBLE_EQ(ray.tMax, 5.0);
    Vector normal;
    tree.GetHitNormal(normal, item, ray);
    EXPECT_FLOAT_EQ(std::fabs(normal.z), 1.0f);
    EXPECT_FLOAT_EQ(normal.z, item == 0 ? 1.0f : -1.0f);
}

// The index of the calling thread, as a render thread knows it.
struct ThreadLocalIndex final : GlimraUtils::ThreadIndexSource {
    int32_t threadIndex() override { return current; }
    // Every thread has its own copy, starting at 0, so a worker sets it before casting its first
    // ray.
    static inline thread_local int32_t current = 0;
};

// Render threads cast rays at once, each keeping its own hit weights.
TEST(GeomTree, ConcurrentRaysKeepTheirOwnWeights)
{
    TriangleMeshSource source({0, 1, 2});
    source.AddKey(0.0, {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)});
    ThreadLocalIndex threads;
    GeomTree tree;
    constexpr int kThreads = 8;
    ASSERT_TRUE(tree.Build(&source, nullptr, 0.0, 0.0, &threads, kThreads));
    std::vector<std::thread> workers;
    // Ints rather than bools, since vector<bool> packs its elements and threads writing
    // neighbouring ones would race.
    std::vector<int> hits(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            ThreadLocalIndex::current = t;
            for (int i = 0; i < 200; ++i) {
                // x reaches 0.45 and y 0.35, so their sum is at most 0.8 and all rays meet the
                // triangle, its corner and edges included.
                RSRay ray = Ray(DVector(0.05 * (i % 10), 0.05 * t, 1), Vector(0, 0, -1));
                int code = 0;
                if (tree.Root().TraverseRay(tree, ray, nullptr, 0.0f, &code) >= 0) {
                    Vector normal;
                    // Weights overwritten by another thread would spoil this normal and lower the
                    // count below 200.
                    tree.GetHitNormal(normal, 0, ray);
                    hits[size_t(t)] += normal.z == 1.0f ? 1 : 0;
                }
            }
        });
    for (std::thread& w : workers)
        w.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(hits[size_t(t)], 200) << t;
}

// An end mesh that does not move, or that is another mesh, leaves the
// gizmo static at its start position.
TEST(GeomTree, StaticUnlessTheSameMeshMoves)
{
    TriangleMeshSource same({0, 1, 2});
    same.AddKey(0.0, kTriangle);
    // A second key alone is not motion: the positions have to differ.
    same.AddKey(1.0, kTriangle);
    GeomTree tree;
    ASSERT_TRUE(tree.Build(&same, nullptr, 0.0, 1.0, nullptr, 1));
    EXPECT_FALSE(tree.IsMoving());
    EXPECT_EQ(tree.Flags() & iKDTree::kPlaneSplit, 0u);

    TriangleMeshSource other({0, 1, 2});
    other.AddKey(0.0, kTriangle);
    // The fourth vertex makes this another mesh, whose points cannot be paired with the three of
    // the start, although the shared ones did move.
    other.AddKey(1.0, {Vector(0, 0, 1), Vector(1, 0, 1), Vector(0, 1, 1), Vector(5, 5, 5)});
    ASSERT_TRUE(tree.Build(&other, nullptr, 0.0, 1.0, nullptr, 1));
    EXPECT_FALSE(tree.IsMoving());

    TriangleMeshSource moving({0, 1, 2});
    moving.AddKey(0.0, kTriangle);
    moving.AddKey(1.0, {Vector(0, 0, 1), Vector(1, 0, 1), Vector(0, 1, 1)});
    // The same tree is built again, so the static result of the earlier builds must not linger.
    ASSERT_TRUE(tree.Build(&moving, nullptr, 0.0, 1.0, nullptr, 1));
    EXPECT_TRUE(tree.IsMoving());
    EXPECT_NE(tree.Flags() & iKDTree::kPlaneSplit, 0u);
    // halfway through the frame the triangle lies at z = 0.5
    RSRay ray = Ray(DVector(0.25, 0.25, 2), Vector(0, 0, -1));
    // Time 0.5 puts the plane halfway between z = 0 and z = 1, and a ray from z = 2 travels 2 -
    // 0.5 = 1.5.
    EXPECT_EQ(tree.IntersectItem(0, ray, 0.5f), 1);
    EXPECT_DOUBLE_EQ(ray.tMax, 1.5);
    tree.Release();  // the meshes go back while their source lives
}

// The smoothed-mesh wrapper of the renderer: a plug-in of that type whose
// "mesh" parameter names the real source.
class WrapperDesc final : public GlimraUtils::GlimraPluginDesc {
public:
    // Keeps the pointer without copying the text, so the name has to outlive the descriptor; the
    // tests pass literals.
    explicit WrapperDesc(const char* name) : name(name) {}
    uint64_t pluginTypeId() override { return 1; }
    GlimraUtils::GlimraPlugin* createPlugin() override { return nullptr; }
    void deletePlugin(PluginBase*) override {}
    int supportsInterface(GlimraUtils::InterfaceId) override { return 0; }
    const char* pluginName() override { return name; }
    const char* name;
};

// Answers the "mesh" parameter and gives null for other names, so the real source can be reached
// through that reference alone.
class Wrapper final : public GlimraUtils::GlimraPlugin {
public:
    Wrapper(PluginDesc* d, GlimraUtils::GlimraParameter* mesh) : GlimraPlugin(d), mesh(mesh) {}
    GlimraUtils::GlimraParameter* getParameter(const char* n) override
    {
        return std::string(n) == "mesh" ? mesh : nullptr;
    }
    GlimraUtils::GlimraParameter* mesh;
};

TEST(GeomTree, ThroughTheSmoothedMeshWrapper)
{
    TriangleMeshSource source({0, 1, 2});
    source.AddKey(0.0, kTriangle);
    kindraltest::ParamValue reference;
    reference.kind = kindraltest::ValueKind::kReference;
    reference.plugin = &source;
    kindraltest::Parameters made;
    WrapperDesc smoothed("GeomStaticSmoothedMesh"), other("SomeOtherGeometry");
    Wrapper wrapper(&smoothed, made.Make("mesh", reference));
    GeomTree tree;
    ASSERT_TRUE(tree.Build(&wrapper, nullptr, 0.0, 1.0, nullptr, 1));
    EXPECT_TRUE(tree.CameThroughWrapper());
    // The same reference under another plug-in name must be refused: the name decides whether
    // "mesh" is followed.
    Wrapper stranger(&other, made.Make("mesh", reference));
    EXPECT_FALSE(tree.Build(&stranger, nullptr, 0.0, 1.0, nullptr, 1));
    // The failed build also clears the flag that the successful one had set.
    EXPECT_FALSE(tree.CameThroughWrapper());
}

// Geometry without a mesh source fails silently, while a mesh source that cannot be used adds one
// message for each attempt.
TEST(GeomTree, UnusableGeometry)
{
    kindraltest::RecordingProgress progress;
    GeomTree tree;
    PluginBase nothing;
    EXPECT_FALSE(tree.Build(&nothing, &progress, 0.0, 1.0, nullptr, 1));
    EXPECT_FALSE(tree.Build(nullptr, &progress, 0.0, 1.0, nullptr, 1));
    EXPECT_TRUE(progress.Messages().empty());

    TriangleMeshSource empty({});
    EXPECT_FALSE(tree.Build(&empty, &progress, 0.0, 1.0, nullptr, 1));
    ASSERT_EQ(progress.Messages().size(), 1u);
    // A result of 0 from rfind with position 0 means the text starts with this prefix; whatever
    // follows is left open.
    EXPECT_EQ(progress.Messages()[0].text.rfind("Kindralis: error getting the mesh interface of the gizmo", 0), 0u);

    TriangleMeshSource faceless({});
    faceless.AddKey(0.0, kTriangle);
    // Index 7 points past the three vertices, which Build has to notice before it reads them.
    TriangleMeshSource outOfRange({0, 1, 7});
    outOfRange.AddKey(0.0, kTriangle);
    for (TriangleMeshSource* source : {&faceless, &outOfRange}) {
        EXPECT_FALSE(tree.Build(source, &progress, 0.0, 1.0, nullptr, 1));
        EXPECT_EQ(progress.Messages().back().text.rfind("Kindralis: error reading the mesh information of the gizmo", 0),
                  0u);
    }
    // One message from the empty source and two from the loop; the silent failures added none.
    EXPECT_EQ(progress.Messages().size(), 3u);
}

}  // namespace
