/*
 * Checks the matrices a BaseInstance derives from a frame's sample transforms, and the parts and
 * values BaseShadeData answers from the instance's arguments. The matrix tests build an instance,
 * hand beginFrame an array of transforms with a pointer per sample, then read the results by
 * sample index. The shade data test needs no frame, since its answers come from the arguments
 * given at construction.
 */
#include "standalone/objectmodel/BaseInstance.h"

#include <gtest/gtest.h>

#include "standalone/objectmodel/BaseShadeData.h"

namespace GlimraUtils {
namespace {

// Float comparison allows a few units in the last place and takes -0 as equal to 0, which matters
// where a negated matrix turns its zeros into -0.
void ExpectMatrix(const Matrix& m, const Matrix& expected)
{
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(m.axis[a].x, expected.axis[a].x);
        EXPECT_FLOAT_EQ(m.axis[a].y, expected.axis[a].y);
        EXPECT_FLOAT_EQ(m.axis[a].z, expected.axis[a].z);
    }
}

TEST(BaseInstance, SampleTransformsInvertAndCompose)
{
    InstanceArguments args;
    // Uniform scale 2 and offset (1, 2, 3), so the point (0.5, -2, 7) used below should land at
    // (2, -2, 17).
    args.baseTransform = TraceTransform(Matrix(Vector(2, 0, 0), Vector(0, 2, 0), Vector(0, 0, 2)), DVector(1, 2, 3));
    BaseInstance instance(args);
    TraceTransform sample(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), DVector(5, 0, 0));
    void* pointer = &sample;
    instance.beginFrame(nullptr, &sample, &pointer, 1);
    // An assertion, not an expectation: the lines below index sample 0 and make no sense without
    // it.
    ASSERT_EQ(instance.sampleCount(), 1);
    EXPECT_EQ(instance.samplePointer(0), pointer);
    // The inverse undoes the sample transform.
    const DVector p(0.5, -2, 7);
    const DVector back = instance.sampleInverse(0).PointTransform(sample.PointTransform(p));
    EXPECT_NEAR(back.x, p.x, 1e-6);
    EXPECT_NEAR(back.y, p.y, 1e-6);
    EXPECT_NEAR(back.z, p.z, 1e-6);
    // World transform: the base after the inverse.
    const DVector world = instance.sampleWorldTransform(0).PointTransform(sample.PointTransform(p));
    const DVector expected = args.baseTransform.PointTransform(p);
    EXPECT_NEAR(world.x, expected.x, 1e-5);
    EXPECT_NEAR(world.y, expected.y, 1e-5);
    EXPECT_NEAR(world.z, expected.z, 1e-5);
    // The normal matrix holds cofactors: for diag(2, 2, 2) a diagonal entry is 2 * 2 = 4, where an
    // inverse transpose would give 0.5.
    ExpectMatrix(instance.baseNormalMatrix(), Matrix(Vector(4, 0, 0), Vector(0, 4, 0), Vector(0, 0, 4)));
}

TEST(BaseInstance, MirroredFirstSampleNegatesEveryNormalMatrix)
{
    // Braces outside, because with parentheses alone this would declare a function.
    BaseInstance instance{InstanceArguments()};
    TraceTransform samples[2] = {
        TraceTransform(Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), DVector(0, 0, 0)),
        TraceTransform::Identity()};
    void* pointers[2] = {nullptr, nullptr};
    instance.beginFrame(nullptr, samples, pointers, 2);
    // Sample 1 is the identity, whose cofactors are the identity, yet -1 is expected: the mirrored
    // sample 0 sets the sign for the whole frame.
    ExpectMatrix(instance.sampleNormalMatrix(1), Matrix(Vector(-1, 0, 0), Vector(0, -1, 0), Vector(0, 0, -1)));
    // The cofactors of diag(-1, 1, 1) are diag(1, -1, -1); negated, the mirror itself.
    ExpectMatrix(instance.sampleNormalMatrix(0), Matrix(Vector(-1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)));
}

TEST(BaseShadeData, AnswersFromItsInstance)
{
    // Only the address of this stub is compared; its methods just make the class complete.
    struct Bsdf final : BSDFInterface {
        PluginBase* getPlugin() override { return nullptr; }
        BRDFSampler* newBSDF(GlimraContext&) override { return nullptr; }
        void releaseBSDF(GlimraContext&, BRDFSampler*) override {}
    } bsdf;
    InstanceArguments args;
    args.bsdfSource = &bsdf;
    args.shadeValueA = 11;
    args.shadeValueB = 22;
    args.userAttributes = "colour=red;empty=;";
    BaseInstance instance(args);
    BaseShadeData shadeData(instance);
    EXPECT_EQ(shadeData.getInterface(InterfaceIds::kBSDF), &bsdf);
    auto* defaults = dynamic_cast<DefaultGlimraShadeData*>(shadeData.getInterface(InterfaceIds::kDefaultShadeData));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->getShadeValueA(), 11);
    // The light shade value is answered from shadeValueA too, hence 11 and not 22.
    EXPECT_EQ(defaults->getLightShadeValue(), 11);
    EXPECT_EQ(defaults->getShadeValueB(), 22);
    EXPECT_STREQ(defaults->getUserAttributeValue("colour"), "red");
    // An attribute present with an empty value answers null, the same as an absent one.
    EXPECT_EQ(defaults->getUserAttributeValue("empty"), nullptr);
    EXPECT_EQ(defaults->getUserAttributeValue("absent"), nullptr);
    EXPECT_EQ(defaults->getUserAttributeValue(nullptr), nullptr);
    EXPECT_NE(shadeData.getInterface(InterfaceIds::kLightList), nullptr);
    EXPECT_EQ(shadeData.getSourceName(), nullptr);
    // endFrame has to cope with null arguments and with no beginFrame before it.
    instance.endFrame(nullptr, nullptr, nullptr);
    EXPECT_EQ(instance.frameData(), nullptr);
}

}  // namespace
}  // namespace GlimraUtils
