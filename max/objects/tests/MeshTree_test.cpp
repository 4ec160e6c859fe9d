/*
 * Checks the triangle tree of a scene node against answers found without it: a loop over all
 * triangles, the analytic sphere and hand-made corners. A test puts a mesh into the scene, gets
 * the node's tree with GetForNode and calls Update before it asks for hits, normals or inside
 * tests, because Update is what converts the node's mesh. Further tests cover the tree's lifetime,
 * which is tied to its node, its sharing among users, and queries from several threads once it is
 * built.
 */
#include "max/objects/MeshTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "foundation/IntersectRayTriangle.h"
#include "max/objects/tests/TestMeshes.h"
#include "platform/maxsdk/sdk/Interface.h"

using GlimraUtils::RSRay;
using GlimraUtils::Vector;

namespace {

class MeshTreeTest : public ::testing::Test {
protected:
    // The scene is global to the process, so it is reset after each test to keep nodes and their
    // trees from reaching the next one.
    void TearDown() override { GetCOREInterface()->ResetScene(); }
    INode* AddMesh(const Mesh& mesh, const wchar_t* name = L"Mesh")
    {
        auto* object = new MeshObject;
        object->mesh = mesh;
        return GetCOREInterface()->CreateObjectNode(object, name);
    }
};

// A user of a tree: holds it through a reference, as bodies and gizmos do.
class TreeUser : public ReferenceMaker {
public:
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int) override { return tree; }
    void SetReference(int, ReferenceTarget* target) override { tree = static_cast<MeshTree*>(target); }
    ~TreeUser() override { DeleteAllRefsFromMe(); }
    MeshTree* tree = nullptr;
};

struct Hit {
    int face = -1;
    double distance = 0;
    int code = 0;
};

// Every triangle is tested with the same ray, whose tMax shrinks at a hit. A later hit is
// therefore a nearer one and may overwrite the best so far without a comparison.
Hit BruteForce(const Mesh& mesh, const Vector& o, const Vector& d)
{
    Hit best;
    RSRay ray;
    ray.Init(GlimraUtils::DVector(o.x, o.y, o.z), d, 0.0, 1e18);
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.faces[f];
        auto v = [&](int k) {
            const Point3& p = mesh.verts[face.v[k]];
            return Vector(p.x, p.y, p.z);
        };
        int code = IntersectRayTriangle(v(0), v(1), v(2), ray);
        if (code) {
            best.face = f;
            best.distance = ray.tMax;
            best.code = code;
        }
    }
    return best;
}

// The distance is read from the ray's tMax, which stays at 1e18 on a miss, so it means something
// only when the face is not negative.
Hit Traverse(const MeshTree& tree, const Vector& o, const Vector& d)
{
    RSRay ray;
    ray.Init(GlimraUtils::DVector(o.x, o.y, o.z), d, 0.0, 1e18);
    Hit hit;
    hit.face = tree.Root().TraverseRay(tree, ray, nullptr, 0.0f, &hit.code);
    hit.distance = ray.tMax;
    return hit;
}

// Three independent normal deviates have no preferred direction, so the normalized vector is
// spread evenly over the sphere; uniform components would crowd towards the corners of a cube.
Vector RandomDirection(std::mt19937& rng)
{
    std::normal_distribution<float> n;
    Vector d(n(rng), n(rng), n(rng));
    return d / d.Length();
}

}  // namespace

TEST_F(MeshTreeTest, RaysHitWhereATestOverAllTrianglesHits)
{
    Mesh sphere = Icosphere(2.0f, 2);
    // An icosahedron has 20 faces and each of the two subdivisions makes four of one: 20 * 4 * 4 =
    // 320.
    ASSERT_EQ(sphere.getNumFaces(), 320);
    INode* node = AddMesh(sphere);
    MeshTree* tree = MeshTree::GetForNode(node, true);
    ASSERT_EQ(tree->Update(0), 1);
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    int hits = 0;
    for (int i = 0; i < 10000; ++i) {
        Vector o(u(rng), u(rng), u(rng));
        Vector d = RandomDirection(rng);
        Hit expected = BruteForce(tree->GetMesh(), o, d);
        Hit got = Traverse(*tree, o, d);
        // Whether there is a hit is compared, not the face index, because a ray through a shared
        // edge may be given to either neighbour.
        ASSERT_EQ(got.face >= 0, expected.face >= 0) << i;
        if (expected.face >= 0) {
            ++hits;
            EXPECT_NEAR(got.distance, expected.distance, 1e-4 * (1 + expected.distance)) << i;
            EXPECT_EQ(got.code, expected.code) << i;
        }
    }
    EXPECT_GT(hits, 1000);
}

TEST_F(MeshTreeTest, InsideTestAgreesWithTheSphereAwayFromItsSurface)
{
    const float r = 2.0f;
    INode* node = AddMesh(Icosphere(r, 2));
    MeshTree* tree = MeshTree::GetForNode(node, true);
    tree->Update(0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    int tested = 0;
    for (int i = 0; i < 10000; ++i) {
        Vector p(u(rng), u(rng), u(rng));
        float length = p.Length();
        // The facets lie within 2% inside the sphere at this subdivision.
        if (length > 0.95f * r && length < 1.01f * r)
            continue;
        ++tested;
        EXPECT_EQ(tree->IsPointInside(p, 0.0f), length < r) << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_GT(tested, 9000);
}

TEST_F(MeshTreeTest, ABackFaceHitIsCodeTwo)
{
    INode* node = AddMesh(Icosphere(1.0f, 1));
    MeshTree* tree = MeshTree::GetForNode(node, true);
    tree->Update(0);
    // The first ray starts below the sphere and enters it through a front face; the second starts
    // inside and meets the surface from behind.
    EXPECT_EQ(Traverse(*tree, Vector(0.1f, 0.2f, -5), Vector(0, 0, 1)).code, 1);
    EXPECT_EQ(Traverse(*tree, Vector(0.1f, 0.2f, 0), Vector(0, 0, 1)).code, 2);
}

TEST_F(MeshTreeTest, UsersShareOneTreeAndNodesWithoutMeshGiveAnEmptyOne)
{
    INode* node = AddMesh(Icosphere(1.0f, 1));
    TreeUser a, b;
    a.ReplaceReference(0, MeshTree::GetForNode(node, true));
    b.ReplaceReference(0, MeshTree::GetForNode(node, true));
    EXPECT_EQ(a.tree, b.tree);
    // With false as the second argument, the tree that is already there is still found.
    EXPECT_EQ(MeshTree::GetForNode(node, false), a.tree);
    EXPECT_EQ(MeshTree::GetForNode(nullptr, true), nullptr);

    // A space warp cannot become a mesh: rays miss, normals are (1, 0, 0).
    class NoMesh : public Object {
    } ;
    INode* empty = GetCOREInterface()->CreateObjectNode(new NoMesh, L"Empty");
    MeshTree* none = MeshTree::GetForNode(empty, true);
    none->Update(0);
    EXPECT_EQ(Traverse(*none, Vector(0, 0, -5), Vector(0, 0, 1)).face, -1);
    Vector n;
    RSRay ray;
    // The ray was never set up and face 0 does not exist; an empty tree must answer without
    // needing either.
    none->GetHitNormal(n, 0, ray);
    EXPECT_EQ(n.x, 1.0f);
    EXPECT_EQ(n.y, 0.0f);
}

TEST_F(MeshTreeTest, AChangedNodeRebuildsAndADeletedOneDeletesItsTree)
{
    INode* node = AddMesh(Icosphere(1.0f, 1));
    auto* object = static_cast<MeshObject*>(node->GetObjectRef());
    MeshTree* tree = MeshTree::GetForNode(node, true);
    EXPECT_EQ(tree->Update(0), 1);
    // A new time alone does not cause a rebuild; the node has to have changed. The object's
    // conversion count confirms that no mesh was fetched for the second call.
    EXPECT_EQ(tree->Update(100), 0);
    EXPECT_EQ(object->conversions, 1);
    node->SetNodeTM(0, Matrix3());
    EXPECT_EQ(tree->Update(100), 1);
    EXPECT_EQ(object->conversions, 2);

    TreeUser user;
    user.ReplaceReference(0, tree);
    GetCOREInterface()->DeleteNode(node);
    // The tree went with its node and let its user go.
    EXPECT_EQ(user.tree, nullptr);
}

TEST_F(MeshTreeTest, SmoothedNormalsSumTheGroupsACornerShares)
{
    // Two faces meeting at a right angle along the y axis; the corner at
    // the origin carries one normal per smoothing group.
    Mesh mesh;
    mesh.verts = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    Face floor, wall, both;
    floor.setVerts(0, 1, 2);  // normal -z
    floor.smGroup = 1;
    wall.setVerts(0, 3, 1);   // normal -x
    wall.smGroup = 2;
    mesh.faces = {floor, wall};
    INode* node = AddMesh(mesh);
    MeshTree* tree = MeshTree::GetForNode(node, true);
    tree->Update(0);
    // A hit at the floor's corner 0: one group, its own normal.
    RSRay ray;
    // The ray starts one unit above the origin and ends exactly there, so the hit lies on corner 0
    // and the other two corners add nothing to the interpolated normal.
    ray.Init(GlimraUtils::DVector(0.0, 0.0, 1.0), Vector(0, 0, -1), 0.0, 1.0);
    Vector n;
    tree->GetHitNormal(n, 0, ray);
    EXPECT_NEAR(n.x, 0.0f, 1e-6);
    EXPECT_NEAR(n.z, -1.0f, 1e-6);

    // Put the floor into groups 1 and 2: its corner sums both normals.
    auto* object = static_cast<MeshObject*>(node->GetObjectRef());
    // Smoothing groups are bits: 3 is 1 | 2 and now shares bit 2 with the wall, so the wall's -x
    // normal joins the floor's -z. The mesh is edited in place, hence the explicit MarkDirty
    // before Update.
    object->mesh.faces[0].smGroup = 3;
    tree->MarkDirty();
    tree->Update(0);
    tree->GetHitNormal(n, 0, ray);
    EXPECT_LT(n.x, -0.1f);
    EXPECT_LT(n.z, -0.1f);
}

TEST_F(MeshTreeTest, EightThreadsQueryOneTreeAndGetOneThreadsAnswers)
{
    INode* node = AddMesh(Icosphere(2.0f, 2));
    MeshTree* tree = MeshTree::GetForNode(node, true);
    // The tree is brought up to date before any thread starts, so the threads do nothing but query
    // it.
    tree->Update(0);
    std::vector<Vector> origins, directions;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 0; i < 2000; ++i) {
        origins.emplace_back(u(rng), u(rng), u(rng));
        directions.push_back(RandomDirection(rng));
    }
    auto answers = [&](std::vector<double>& out) {
        for (size_t i = 0; i < origins.size(); ++i) {
            Hit h = Traverse(*tree, origins[i], directions[i]);
            // Face, code and distance are folded into one number to be compared bit for bit. A
            // miss leaves the distance out and gives -1.
            out.push_back(h.face + 1000.0 * h.code + (h.face >= 0 ? h.distance : 0.0));
            out.push_back(tree->IsPointInside(origins[i], 0.0f));
        }
    };
    std::vector<double> reference;
    answers(reference);
    std::vector<std::vector<double>> results(8);
    std::vector<std::thread> threads;
    // Each thread appends to its own vector. The outer vector already has its eight elements, so
    // the captured references stay valid.
    for (auto& r : results)
        threads.emplace_back([&answers, &r] { answers(r); });
    for (auto& t : threads)
        t.join();
    for (auto& r : results)
        EXPECT_EQ(r, reference);
}

TEST_F(MeshTreeTest, TheValidatorTakesNodesThatBecomeMeshes)
{
    INode* mesh = AddMesh(Icosphere(1.0f, 0));
    class NoMesh : public Object {
    };
    INode* other = GetCOREInterface()->CreateObjectNode(new NoMesh, L"Other");
    PB2Value value;
    EXPECT_TRUE(MeshTree::Validator::instance.Validate(value, nullptr, 0, 0));
    value.n = mesh;
    EXPECT_TRUE(MeshTree::Validator::instance.Validate(value, nullptr, 0, 0));
    value.n = other;
    EXPECT_FALSE(MeshTree::Validator::instance.Validate(value, nullptr, 0, 0));
}
