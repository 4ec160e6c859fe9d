/*
 * Answers questions about the host's scene, parameters, viewport and renderer, and works out boxes
 * and display text. Node collection walks the tree recursively and, given a filter, tests each
 * node's base object, so modifiers do not hide a match. The parameter searches go through an
 * object's blocks in order and stop at the first that fits. Only the progress callback lookup
 * keeps state between calls; the rest works from its arguments or the host.
 */
#include "max/framework/SceneHelpers.h"

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/Units.h"

namespace {

bool Matches(INode& node, const NodeFilter& filter)
{
    Object* base = BaseObjectOf(&node);
    if (!base)
        return false;
    switch (filter.w0) {
    case kFilterByInterface:
        return base->GetInterface(filter.w1) != nullptr;
    case kFilterBySuperClass:
        return base->SuperClassID() == filter.w1;
    default:
        return base->ClassID() == Class_ID(filter.w0, filter.w1);
    }
}

void Collect(INode& node, Tab<INode*>& nodes, const NodeFilter* filter)
{
    if (!filter || Matches(node, *filter)) {
        INode* found = &node;
        nodes.Append(1, &found);
    }
    // Children are visited even when their parent did not match, so a filter never cuts off a
    // branch.
    for (int i = 0; i < node.NumberOfChildren(); ++i)
        Collect(*node.GetChildNode(i), nodes, filter);
}

}  // namespace

Object* BaseObjectOf(INode* node)
{
    Object* object = node ? node->GetObjectRef() : nullptr;
    return object ? object->FindBaseObject() : nullptr;
}

void CollectSceneNodes(Interface& core, Tab<INode*>& nodes, const NodeFilter* filter)
{
    nodes.ZeroCount();
    Collect(*core.GetRootNode(), nodes, filter);
}

bool FindParamByName(const std::wstring& name, Animatable& object, IParamBlock2*& block, ParamID& id)
{
    for (int i = 0; i < object.NumParamBlocks(); ++i) {
        IParamBlock2* candidate = object.GetParamBlock(i);
        if (!candidate)
            continue;
        const ParamBlockDesc2* desc = candidate->GetDesc();
        int index = desc->NameToIndex(name);
        if (index != -1) {
            block = candidate;
            // An index at or past Count() still counts as found, and the id is then -1.
            id = index < desc->Count() ? desc->ParamAt(index).id : -1;
            return true;
        }
    }
    return false;
}

bool FindParamBlockByID(ParamID id, SimpleObject2& object, IParamBlock2*& block)
{
    for (int i = 0; i < object.NumParamBlocks(); ++i) {
        IParamBlock2* candidate = object.GetParamBlock(i);
        if (candidate && candidate->GetDesc()->IDtoIndex(id) != -1) {
            block = candidate;
            return true;
        }
    }
    return false;
}

bool IsParamAnimated(ParamID id, const IParamBlock2& block) { return block.IsKeyed(id); }

Box3 TransformBox(const Matrix3& transform, const Box3& in)
{
    Box3 out;
    // Each bit of corner picks the minimum or maximum of one axis: 5 is binary 101, so it takes
    // the largest x, the smallest y and the largest z. All eight are needed because a rotation can
    // make any of them the outermost.
    for (int corner = 0; corner < 8; ++corner) {
        Point3 p((corner & 1) ? in.pmax.x : in.pmin.x, (corner & 2) ? in.pmax.y : in.pmin.y,
                 (corner & 4) ? in.pmax.z : in.pmin.z);
        out += transform.PointTransform(p);
    }
    return out;
}

int FormatDuration(char* buffer, size_t size, float seconds)
{
    // 2^63 is the first float outside a 64-bit count of seconds.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2233720e18f)
        return std::snprintf(buffer, size, "-");
    // The cast drops the fraction and comes after the range test, since converting a value that
    // does not fit is undefined. For 93784 seconds, days is 1 and hours is 26 % 24 = 2, which
    // gives "1d 2h".
    auto s = static_cast<long long>(seconds);
    long long days = s / 86400, hours = (s / 3600) % 24, minutes = (s / 60) % 60;
    if (days > 0)
        return std::snprintf(buffer, size, "%lldd %lldh", days, hours);
    if (hours > 0)
        return std::snprintf(buffer, size, "%lldh %lldm", hours, minutes);
    if (minutes > 0)
        return std::snprintf(buffer, size, "%lldm %llds", minutes, s % 60);
    return std::snprintf(buffer, size, "%.1fs", seconds);
}

std::wstring FormatUnits(float length) { return FormatUniverseValue(length); }

ViewExp* GetActiveViewExp() { return &GetCOREInterface()->GetActiveViewExp(); }

GlimraUtils::ProgressCallback* GetRendererProgressCallback(Interface& core)
{
    // Kept until the plug-in is unloaded; only the host's thread asks.
    static std::atomic<GlimraUtils::ProgressCallback*> kept{nullptr};
    Renderer* renderer = core.GetCurrentRenderer();
    if (!renderer || !(renderer->ClassID() == kGlimraRendererClassID))
        return nullptr;
    if (GlimraUtils::ProgressCallback* found = kept.load())
        return found;
    ClassDesc* desc = core.GetClassDirectory().FindClass(RENDERER_CLASS_ID, kGlimraRendererClassID);
    void* module = desc ? static_cast<void*>(desc->HInstance()) : nullptr;
    if (!module)
        return nullptr;
    using Export = GlimraUtils::ProgressCallback* (*)();
    // dlsym looks the export up by its mangled C++ name, so the constant has to match the exported
    // symbol exactly.
    auto answer = reinterpret_cast<Export>(dlsym(module, kProgressCallbackExport));
    if (!answer)
        return nullptr;
    GlimraUtils::ProgressCallback* callback = answer();
    // A null answer is not kept, so the next call asks the module again.
    if (callback)
        kept.store(callback);
    return callback;
}
