/*
 * Translates a scene node's settings into render flags and multipliers. Defaults are written first
 * and the node's own properties after them, so the order matters: a property that is present wins,
 * and an absent one leaves the earlier value standing.
 */
#include "max/framework/NodeRenderProperties.h"

#include "platform/maxsdk/sdk/INode.h"

namespace {

using Instance = GlimraUtils::GlimraRenderInstance;

void SetFlag(Instance& instance, uint8_t flag, bool on)
{
    instance.flags = on ? (instance.flags | flag) : (instance.flags & ~flag);
}

// inverted serves properties whose sense is opposite to the flag: with VisibleToReflections true,
// true != true is false and kInvisibleToReflections is cleared.
void ReadFlag(Instance& instance, const INode& node, const char* key, uint8_t flag, bool inverted)
{
    bool value = false;
    if (node.GetUserPropBool(key, value))
        SetFlag(instance, flag, value != inverted);
}

void ReadFloat(const INode& node, const char* key, float& target)
{
    // Read into a local, so that target keeps its value whatever a failed call does to its
    // argument.
    float value = 0;
    if (node.GetUserPropFloat(key, value))
        target = value;
}

}  // namespace

// The property keys are the renderer's own, "Multipier" included.
void ReadNodeProperties(Instance& instance, const INode& node)
{
    // All four are on unless a property below turns one off.
    instance.flags |= Instance::kGenerateGI | Instance::kReceiveGI | Instance::kGenerateCaustics |
                      Instance::kReceiveCaustics;
    SetFlag(instance, Instance::kInvisibleToCamera, node.GetPrimaryVisibility() == 0);
    instance.giMultiplier = 1.0f;
    instance.giGenerateMultiplier = 1.0f;
    ReadFlag(instance, node, "Glimra_GI_Generate", Instance::kGenerateGI, false);
    ReadFlag(instance, node, "Glimra_GI_Receive", Instance::kReceiveGI, false);
    ReadFloat(node, "Glimra_GI_Multipier", instance.giMultiplier);
    ReadFloat(node, "Glimra_GI_GenerateMultipier", instance.giGenerateMultiplier);
    SetFlag(instance, Instance::kCastsNoShadows, node.CastShadows() == 0);
    ReadFlag(instance, node, "Glimra_Caustics_Generate", Instance::kGenerateCaustics, false);
    ReadFlag(instance, node, "Glimra_Caustics_Receive", Instance::kReceiveCaustics, false);
    ReadFlag(instance, node, "Glimra_GI_VisibleToReflections", Instance::kInvisibleToReflections, true);
    ReadFlag(instance, node, "Glimra_GI_VisibleToRefractions", Instance::kInvisibleToRefractions, true);
    ReadFloat(node, "Glimra_Caustics_Multipier", instance.causticsMultiplier);
}
