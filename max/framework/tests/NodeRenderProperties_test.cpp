/*
 * Checks how a node's settings and user properties turn into the flags and multipliers of a render
 * instance. The instance is partly filled beforehand in both tests, because the outcome depends on
 * what it already holds: some bits and one multiplier survive when the node says nothing about
 * them.
 */
#include "max/framework/NodeRenderProperties.h"

#include <gtest/gtest.h>

#include "platform/maxsdk/sdk/INode.h"

namespace {

using Instance = GlimraUtils::GlimraRenderInstance;

TEST(NodeRenderPropertiesTest, ANodeWithoutPropertiesKeepsBitsSixSevenAndTheCausticsMultiplier)
{
    INode node(1, L"Box001");
    Instance instance;
    // Two of these bits have to survive; the shadow bit has to go, since this node casts shadows.
    instance.flags = Instance::kInvisibleToReflections | Instance::kInvisibleToRefractions | Instance::kCastsNoShadows;
    // The 3 gives way to the default 1, while the 0.25 below stays.
    instance.giMultiplier = 3;
    instance.causticsMultiplier = 0.25f;
    ReadNodeProperties(instance, node);
    EXPECT_EQ(instance.flags, Instance::kGenerateGI | Instance::kReceiveGI | Instance::kGenerateCaustics |
                                  Instance::kReceiveCaustics | Instance::kInvisibleToReflections |
                                  Instance::kInvisibleToRefractions);
    EXPECT_EQ(instance.giMultiplier, 1.0f);
    EXPECT_EQ(instance.giGenerateMultiplier, 1.0f);
    EXPECT_EQ(instance.causticsMultiplier, 0.25f);
}

TEST(NodeRenderPropertiesTest, PropertiesAndNodeSettingsSetTheirBits)
{
    INode node(1, L"Box001");
    node.SetPrimaryVisibility(0);
    node.SetCastShadows(0);
    node.SetUserPropString("Glimra_GI_Generate", "false");
    node.SetUserPropString("Glimra_Caustics_Receive", "false");
    // The property speaks of visibility and the flag of invisibility, so false sets the bit here
    // and true clears the refraction bit preset below.
    node.SetUserPropString("Glimra_GI_VisibleToReflections", "false");
    node.SetUserPropString("Glimra_GI_VisibleToRefractions", "true");
    node.SetUserPropString("Glimra_GI_Multipier", "2.5");
    node.SetUserPropString("Glimra_GI_GenerateMultipier", "0.5");
    node.SetUserPropString("Glimra_Caustics_Multipier", "4");
    Instance instance;
    instance.flags = Instance::kInvisibleToRefractions;
    ReadNodeProperties(instance, node);
    EXPECT_EQ(instance.flags, Instance::kReceiveGI | Instance::kCastsNoShadows | Instance::kGenerateCaustics |
                                  Instance::kInvisibleToCamera | Instance::kInvisibleToReflections);
    EXPECT_EQ(instance.giMultiplier, 2.5f);
    EXPECT_EQ(instance.giGenerateMultiplier, 0.5f);
    EXPECT_EQ(instance.causticsMultiplier, 4.0f);
}

}  // namespace
