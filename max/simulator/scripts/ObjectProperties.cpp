/*
 * Edits a node's solver properties through a temporary parameter block. ShowObjectProperties fills
 * the block from the node's user properties, shows it in a modal dialog, and copies it back only
 * on OK. The table kProperties drives both directions, so a new property needs a row there and a
 * matching parameter in the block.
 */
#include "max/simulator/scripts/ObjectProperties.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "max/framework/ModuleHandle.h"
#include "max/simulator/params/ParamBlocks.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"

namespace {

// Holds the dialog's block while it is shown.
class FictiveTarget : public ReferenceTarget {};

enum class Kind { Int, Bool, Float };
struct Property {
    ParamID id;
    const char* key;
    Kind kind;
    float fallback;  // when the node lacks the property
};
constexpr int kMostVoxelMode = 3;
constexpr Property kProperties[] = {
    {objectpb::voxels, "KVQ_Voxels", Kind::Int, 3},
    {objectpb::deformable, "KVQ_Deformable", Kind::Bool, 1},
    {objectpb::clear_inside, "KVQ_ClearInside", Kind::Bool, 0},
    {objectpb::solid, "KVQ_Solid", Kind::Bool, 1},
    {objectpb::vel_mult, "KVQ_VelMult", Kind::Float, 1},
    {objectpb::attract, "KVQ_Attract", Kind::Float, 0},
};

void Read(const INode& node, IParamBlock2& block, const Property& p)
{
    if (p.kind == Kind::Float) {
        // The fallback is loaded first, so that it remains when the node has no such property.
        float value = p.fallback;
        node.GetUserPropFloat(p.key, value);
        block.SetValue(p.id, 0, value);
    } else if (p.kind == Kind::Bool) {
        bool value = p.fallback != 0;
        node.GetUserPropBool(p.key, value);
        block.SetValue(p.id, 0, int(value));
    } else {
        int value = int(p.fallback);
        node.GetUserPropInt(p.key, value);
        // Modes above the highest are lowered to it: a stored 7 is shown as 3.
        block.SetValue(p.id, 0, std::min(value, kMostVoxelMode));
    }
}

void Write(INode& node, const IParamBlock2& block, const Property& p)
{
    if (p.kind == Kind::Bool) {
        node.SetUserPropBool(p.key, block.GetInt(p.id, 0) != 0);
        return;
    }
    char text[64];
    // "%g" keeps six significant digits, so the float nearest to 0.1 is stored as "0.1" and not
    // with its rounding tail.
    if (p.kind == Kind::Float)
        std::snprintf(text, sizeof text, "%g", double(block.GetFloat(p.id, 0)));
    else
        std::snprintf(text, sizeof text, "%d", block.GetInt(p.id, 0));
    node.SetUserPropString(p.key, text);
}

}  // namespace

void ShowObjectProperties()
{
    Interface& core = *GetCOREInterface();
    if (core.GetSelNodeCount() != 1)
        return;
    INode& node = *core.GetSelNode(0);
    // Declared before the block that points to it, so it is destroyed after the block.
    FictiveTarget target;
    IParamBlock2 block(ObjectPB(), &target);
    for (const Property& p : kProperties)
        Read(node, block, p);
    const intptr_t answer = CreateModalParamMap2(0, &block, 0, GetModuleHandleOfPlugin(), kObjectPropertiesDialog,
                                                 core.GetMAXHWnd(), nullptr);
    if (answer != IDOK)
        return;
    // OK writes every row of the table, so properties the node lacked are now stored with the
    // values shown.
    for (const Property& p : kProperties)
        Write(node, block, p);
}
