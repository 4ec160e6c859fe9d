/*
 * Checks the fuel source object from outside: its parameter defaults, the validator for its source
 * list, its change stamp, bounding box, icon mesh and rollout. A test sets parameters at time 0
 * through parameter block 0, calls the one method that should react, and reads the public result,
 * such as the mesh or the open parameter maps. Nodes, scene time and the edit panel go through the
 * core interface, which all the tests share, so whatever a test changes there has to be undone
 * before the next one runs.
 */
#include "max/objects/FuelSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "max/objects/tests/TestMeshes.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleSystem.h"
#include "platform/maxsdk/sdk/SimpleObject.h"

using P = CFuelSource::Param;

namespace {

class FuelSourceTest : public ::testing::Test {
protected:
    // Nodes added by one test would otherwise still be in the shared scene when the next one
    // starts.
    void TearDown() override { GetCOREInterface()->ResetScene(); }
    static INode* Add(Object* object, const wchar_t* name)
    {
        return GetCOREInterface()->CreateObjectNode(object, name);
    }
};

// A simulator as the validator sees it: only its class id matters.
class FakeSimulator : public Object {
public:
    Class_ID ClassID() override { return Class_ID(0x36CE56E3, 0x293601BD); }
};

// Overrides nothing, so the validator sees only the base class's answers, which must not be enough
// to be accepted.
class NoMesh : public Object {
};

}  // namespace

TEST_F(FuelSourceTest, NewSourcesHaveTheirDefaults)
{
    CFuelSource fuel(false);
    IParamBlock2* pb = fuel.GetParamBlock(0);
    EXPECT_FLOAT_EQ(pb->GetFloat(P::discharge), 10.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(P::temperature), 2000.0f);
    EXPECT_EQ(pb->GetInt(P::usesm), 1);
    EXPECT_EQ(pb->GetInt(P::liquidmode), 0);
    EXPECT_EQ(pb->GetInt(P::prttype), 0x30000);
    EXPECT_EQ(pb->GetInt(P::timebase), 1);
    EXPECT_EQ(pb->GetPoint3(P::rgb), Point3(0, 1, 0));
    EXPECT_EQ(fuel.ClassID(), CFuelSource::kClassID);

    // The untyped pointer is cast to Animatable first and only then down to the source. The second
    // cast can adjust the address if the base does not sit at the start of the object; a direct
    // cast could not.
    auto* liquid = static_cast<CFuelSource*>(static_cast<Animatable*>(
        ClassDescriptorAt(15)->Create(0)));
    ASSERT_NE(liquid, nullptr);
    IParamBlock2* lq = liquid->GetParamBlock(0);
    EXPECT_FLOAT_EQ(lq->GetFloat(P::discharge), 50.0f);
    EXPECT_FLOAT_EQ(lq->GetFloat(P::temperature), 1.0f);
    EXPECT_EQ(lq->GetInt(P::usesm), 0);
    EXPECT_EQ(lq->GetInt(P::usefl), 0);
    EXPECT_EQ(lq->GetInt(P::liquidmode), 1);
    // A liquid source is found as a fuel source.
    EXPECT_EQ(liquid->ClassID(), Class_ID(0x7E366FE0, 0x178F35ED));
    // The object was created by descriptor 15 but reports descriptor 1, so the two kinds cannot be
    // told apart by descriptor or class id; the liquidmode parameter does that.
    EXPECT_EQ(liquid->GetDescriptor(), ClassDescriptorAt(1));
    liquid->DeleteThis();
}

TEST_F(FuelSourceTest, TheValidatorTakesOnlyEmitters)
{
    auto* source = new CFuelSource(false);
    Add(source, L"Source");
    INode* mesh = Add(new MeshObject, L"Mesh");
    INode* particles = Add(new ParticleSystemObject, L"Particles");
    INode* other = Add(new CFuelSource(false), L"Other");
    INode* sim = Add(new FakeSimulator, L"Sim01");
    INode* nothing = Add(new NoMesh, L"Nothing");
    IParamBlock2* pb = source->GetParamBlock(0);
    // Offers one node as a candidate for entry 0 of the source's list, without storing it, so the
    // checks do not affect each other.
    auto accepts = [&](INode* node) {
        PB2Value v;
        v.n = node;
        return CFuelSource::Validator::instance.Validate(v, source, P::sources, 0);
    };
    // An empty choice is valid.
    EXPECT_TRUE(accepts(nullptr));
    EXPECT_TRUE(accepts(mesh));
    EXPECT_TRUE(accepts(particles));
    EXPECT_FALSE(accepts(other));
    EXPECT_FALSE(accepts(nothing));
    EXPECT_FALSE(accepts(sim));
    // The simulator was refused just above with the same arguments, so this flag alone makes the
    // difference.
    pb->SetValue(P::pick_kv, 0, 1);
    EXPECT_TRUE(accepts(sim));
    // No node twice.
    pb->SetCount(P::sources, 1);
    // The list must have been given a slot first: the last argument is the index in it, the one
    // before the value is the time. The same mesh passed above while the list was empty.
    pb->SetValue(P::sources, 0, mesh, 0);
    EXPECT_FALSE(accepts(mesh));
}

TEST_F(FuelSourceTest, AChangeStampsTheSceneTime)
{
    CFuelSource source(false);
    EXPECT_EQ(source.changeStamp, CFuelSource::kInitialStamp);
    // The value below is set for time 0 while the scene stands at 320, so a stamp of 320 can only
    // come from the scene's clock.
    GetCOREInterface()->SetTime(320);
    source.GetParamBlock(0)->SetValue(P::smoke, 0, 2.0f);
    EXPECT_EQ(source.changeStamp, 320);
    // The clock belongs to the shared interface, so it is put back by hand.
    GetCOREInterface()->SetTime(0);
}

TEST_F(FuelSourceTest, TheBoxIsTallerThanTheComponents)
{
    CFuelSource source(false);
    Box3 box;
    // Neither an icon size is set nor a mesh built beforehand, so this is the box of a source at
    // its defaults.
    source.GetLocalBoundBox(0, nullptr, nullptr, box);
    EXPECT_FLOAT_EQ(box.pmax.z, 1.5f);
}

namespace {

// Every edge of a closed surface is shared by exactly two faces, once in
// each direction when the faces agree on their orientation.
bool ClosedAndOriented(const Mesh& mesh)
{
    // Counts edges by direction: a face (0, 1, 2) adds 0-1, 1-2 and 2-0, the modulo closing the
    // triangle.
    std::map<std::pair<DWORD, DWORD>, int> directed;
    for (const Face& f : mesh.faces)
        for (int e = 0; e < 3; ++e)
            ++directed[{f.v[e], f.v[(e + 1) % 3]}];
    // A count of 2 means that two faces run along an edge the same way; a missing reverse means a
    // hole. An empty mesh would pass, so callers check the face count first.
    for (const auto& [edge, count] : directed)
        if (count != 1 || directed.count({edge.second, edge.first}) != 1)
            return false;
    return true;
}

}  // namespace

TEST_F(FuelSourceTest, TheLiquidIconIsAClosedDropOfTheSizeAsked)
{
    CFuelSource liquid(true);
    liquid.GetParamBlock(0)->SetValue(P::iconsize, 0, 2.0f);
    liquid.BuildMesh(0);
    ASSERT_EQ(liquid.mesh.getNumVerts(), 224);
    ASSERT_EQ(liquid.mesh.faces.size(), 436u);
    EXPECT_TRUE(ClosedAndOriented(liquid.mesh));
    Box3 box;
    for (const Point3& v : liquid.mesh.verts)
        box += v;
    // With an icon size of 2 the scale is 0.1, so the height of 27.68 comes out as 2.768.
    const float scale = 0.05f * 2.0f;
    EXPECT_NEAR(box.pmax.x, 11.93f * scale, 0.02f * scale);
    EXPECT_NEAR(box.pmin.x, -11.93f * scale, 0.2f * scale);
    EXPECT_NEAR(box.pmax.y, 6.04f * scale, 0.1f * scale);
    EXPECT_NEAR(box.pmin.z, 0.0f, 1e-5f);
    EXPECT_NEAR(box.pmax.z, 27.68f * scale, 1e-4f);
    // Built once: a later size changes nothing.
    liquid.GetParamBlock(0)->SetValue(P::iconsize, 0, 1.0f);
    // The last vertex is the drop's top. A rebuild at size 1 would put it at 1.384 instead of
    // 2.768.
    liquid.BuildMesh(0);
    EXPECT_NEAR(liquid.mesh.verts.back().z, 27.68f * scale, 1e-4f);
}

TEST_F(FuelSourceTest, TheFuelIconIsATorchFromItsProfile)
{
    CFuelSource fuel(false);
    fuel.GetParamBlock(0)->SetValue(P::iconsize, 0, 2.0f);
    fuel.BuildMesh(0);
    const Mesh& mesh = fuel.mesh;
    // 16 rings of 16 around the axis, the two poles and the wick's 32.
    ASSERT_EQ(mesh.getNumVerts(), 16 * 16 + 2 + 32);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(std::hypot(mesh.verts[k].x, mesh.verts[k].y), 0.98f, 1e-5f);
        EXPECT_NEAR(mesh.verts[k].z, 0.0f, 1e-6f);
    }
    // The profile's heights: four lips, three drums, the last step down.
    const float top = (4 * 0.045f + 3 * 0.45f - 0.0225f) * 2.0f;
    // The wick's vertices come last, as two rings of 16, the lower one first. Its axis stands 0.7
    // off the torch's in x, and its foot at top, which is 1.5075 * 2 = 3.015.
    const int wick = mesh.getNumVerts() - 32;
    for (int k = 0; k < 16; ++k) {
        const Point3& lower = mesh.verts[wick + k];
        const Point3& upper = mesh.verts[wick + 16 + k];
        EXPECT_NEAR(std::hypot(lower.x - 0.7f, lower.y), 0.098f, 1e-5f);
        EXPECT_NEAR(lower.z, top, 1e-4f);
        EXPECT_NEAR(upper.z - lower.z, 0.02f, 1e-5f);
    }
    // Between 16 rings lie 15 bands of 32 triangles; with a fan of 16 at each pole that makes 512.
    // The wick's 32 are as many as its side needs, without caps.
    EXPECT_EQ(mesh.faces.size(), size_t(16 * 2 * 16 + 32));
}

TEST_F(FuelSourceTest, TheRolloutFollowsTheLiquidModeEachTimeThePanelOpens)
{
    struct Case {
        bool liquid;
        int dialog;
        std::wstring title;
    };
    for (const Case& c : {Case{false, 104, L"KindralSource"}, Case{true, 150, L"Liquid source"}}) {
        // Both cases construct the same non-liquid source, so the rollout has to follow the
        // parameter and not the constructor's argument.
        CFuelSource source(false);
        if (c.liquid)
            source.GetParamBlock(0)->SetValue(P::liquidmode, 0, 1);
        // Compared with a starting count, since maps opened elsewhere would count too.
        // EndEditParams must bring it back exactly, or the panel would leak a rollout.
        const int open = OpenParamMapCount();
        source.BeginEditParams(GetCOREInterface(), 0, nullptr);
        IParamMap2* map = source.CommandPanelMap();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->dialogTemplate, c.dialog);
        EXPECT_EQ(map->title, c.title);
        EXPECT_EQ(map->category, ROLLUP_CAT_STANDARD);
        EXPECT_EQ(OpenParamMapCount(), open + 1);
        source.EndEditParams(GetCOREInterface(), 0, nullptr);
        EXPECT_EQ(OpenParamMapCount(), open);
    }
}
