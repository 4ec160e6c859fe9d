#include "max/objects/FuelSource.h"

#include <gtest/gtest.h>

#include "max/objects/tests/TestMeshes.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParticleSystem.h"

using P = CFuelSource::Param;

namespace {

class FuelSourceTest : public ::testing::Test {
protected:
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
    auto accepts = [&](INode* node) {
        PB2Value v;
        v.n = node;
        return CFuelSource::Validator::instance.Validate(v, source, P::sources, 0);
    };
    EXPECT_TRUE(accepts(nullptr));
    EXPECT_TRUE(accepts(mesh));
    EXPECT_TRUE(accepts(particles));
    EXPECT_FALSE(accepts(other));
    EXPECT_FALSE(accepts(nothing));
    EXPECT_FALSE(accepts(sim));
    pb->SetValue(P::pick_kv, 0, 1);
    EXPECT_TRUE(accepts(sim));
    // No node twice.
    pb->SetCount(P::sources, 1);
    pb->SetValue(P::sources, 0, mesh, 0);
    EXPECT_FALSE(accepts(mesh));
}

TEST_F(FuelSourceTest, AChangeStampsTheSceneTime)
{
    CFuelSource source(false);
    EXPECT_EQ(source.changeStamp, CFuelSource::kInitialStamp);
    GetCOREInterface()->SetTime(320);
    source.GetParamBlock(0)->SetValue(P::smoke, 0, 2.0f);
    EXPECT_EQ(source.changeStamp, 320);
    GetCOREInterface()->SetTime(0);
}

TEST_F(FuelSourceTest, TheBoxIsTallerThanTheComponents)
{
    CFuelSource source(false);
    Box3 box;
    source.GetLocalBoundBox(0, nullptr, nullptr, box);
    EXPECT_FLOAT_EQ(box.pmax.z, 1.5f);
}
