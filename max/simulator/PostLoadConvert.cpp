// The conversion of a loaded simulator to the current format: parameters
// of older formats take their current meaning, the simulator is bound to
// its node, and features that went (maps on the simulator, implicit solid
// sources, old curve tables) become what replaced them.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "max/framework/Messages.h"
#include "max/framework/SceneHelpers.h"
#include "max/objects/Mapper.h"
#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/scene/SourcesOfNode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"
#include "platform/win/dialogs/MessageBox.h"
#include "ui/curves/DiagramControl.h"

namespace {

// The curve-table flags of the old emission and transparency tables.
constexpr int kEmissionTableFlags = 0x44, kTransparencyTableFlags = 0x24;
// The resampled emission curve: monotone, central tangents, logarithmic y.
constexpr uint32_t kResampleCurveFlags = 0x54;
constexpr int kResampledKeys = 20;
// The mapper's influence range.
constexpr float kMaxInfluence = 1e6f;
constexpr int kMapChannels[4] = {1, 2, 100, 101};

enum RenderMode : int {
    kAtmosphere = 0,
    kMesh = 1,
    kOcean = 2,
    kGeometryAtmosphere = 4,
    kHeathaze = 5,
    kImplicitSurface = 6,
};

// A variation kept relative to its size; a size of 0 leaves it as it was.
void MakeRelative(IParamBlock2& sim, ParamID variation, ParamID size)
{
    const float base = sim.GetFloat(size, 0);
    if (base != 0.0f)
        sim.SetValue(variation, 0, sim.GetFloat(variation, 0) / base);
}

int RenderModeOfSwitches(IParamBlock2& rend)
{
    if (rend.GetInt(rendpb::mesher, 0))
        return rend.GetInt(rendpb::ocean, 0) ? kOcean : kMesh;
    if (rend.GetInt(rendpb::geommode, 0)) {
        if (rend.GetInt(rendpb::rendsolid, 0))
            return kImplicitSurface;
        return rend.GetInt(rendpb::heathaze, 0) ? kHeathaze : kGeometryAtmosphere;
    }
    return kAtmosphere;
}

// The old attraction became the mapper's time constant; an attraction of 1
// or more (or none) would make it infinite or negative.
float InfluenceOfAttraction(float attraction)
{
    const float influence = -2.0f / std::log(attraction);
    return std::isnan(influence) ? 0.0f : std::clamp(influence, 0.0f, kMaxInfluence);
}

void MakeMapper(Interface& core, Texmap* map, bool init, float influence, int channel)
{
    auto* mapper =
        static_cast<Mapper*>(static_cast<Animatable*>(core.CreateInstance(HELPER_CLASS_ID, Mapper::kClassID)));
    if (!mapper)
        return;
    INode* node = core.CreateObjectNode(mapper, L"KVQMapper");
    Matrix3 scaled;
    scaled.SetRow(0, Point3(10, 0, 0));
    scaled.SetRow(1, Point3(0, 10, 0));
    scaled.SetRow(2, Point3(0, 0, 10));
    node->SetNodeTM(0, scaled);
    IParamBlock2& block = *mapper->GetParamBlock(0);
    block.SetValue(Mapper::init, 0, init ? 1 : 0);
    block.SetValue(Mapper::mapParam, 0, map);
    block.SetValue(Mapper::influence, 0, influence);
    block.SetValue(Mapper::channelParam, 0, channel);
}

// The emission table of an emission channel, or 0 for none.
ParamID EmissionTableOf(int channel)
{
    switch (channel) {
    case 1: return rendpb::epower_t;
    case 2: return rendpb::epower_s;
    case 3: return rendpb::epower_v;
    case 10: return rendpb::epower_f;
    default: return 0;
    }
}

}  // namespace

void CSimulator::PostLoad::proc(ILoad*)
{
    simulator_->PostLoadConvert();
}

void CSimulator::PostLoadConvert()
{
    flags &= ~kFlagLoading;
    if (RendPB()->Count(rendpb::epower_t) == 0)
        ResetRenderCurves();
    if (RendPB()->Count(rendpb::epower_f) == 0) {
        ResetEmission(3);
        ResetTransparency(3);
        ResetDiffuse(3);
    }
    LogPrintf("post load - file version %d created with revision %d\n", formatVersion, revision);
    if (formatVersion < 1)
        for (int c = 0; c < 3; ++c) {
            ConvertCurveTable(rendpb::epower_t + c, kEmissionTableFlags);
            ConvertCurveTable(rendpb::transp_t + c, kTransparencyTableFlags);
        }
    if (formatVersion < 2) {
        MakeRelative(*SimPB(), simpb::fsizevar, simpb::fsize);
        MakeRelative(*SimPB(), simpb::spsizevar, simpb::spsize);
        SimPB()->SetValue(simpb::lqsharpness, 0, 1.0f);
    }
    RebuildSizeTables();
    Atmos::FindOrCreate(true);
    BindLoadedNodes();
    ConvertMapsToMappers();
    if (formatVersion < 3)
        SimPB()->SetValue(simpb::strongsurf, 0, 0);
    if (formatVersion < 4)
        RendPB()->SetValue(rendpb::rendmode, 0, RenderModeOfSwitches(*RendPB()));
    if (formatVersion < 5)
        MoveInteractionSettings();
    if (formatVersion < 6) {
        MakeSourceGeometrySolid();
        ResampleEmissionCurve();
    }
    ApplyRenderMode();
}

// Every simulator node outside a particle group shows its simulator; more
// than one node of this simulator is an instancing no longer supported.
void CSimulator::BindLoadedNodes()
{
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    Tab<INode*> nodes;
    const NodeFilter simulators{kClassID.PartA(), kClassID.PartB()};
    CollectSceneNodes(*core, nodes, &simulators);
    int shown = 0;
    for (int i = 0; i < nodes.Count(); ++i) {
        std::string group;
        CSimulator* of = OfNode(nodes[i]);
        if (!of || nodes[i]->GetUserPropString("kvqgroupname", group))
            continue;
        of->GetNodeExtender().node = nodes[i];
        shown += of == this ? 1 : 0;
    }
    if (shown > 1)
        ShowMessage(nullptr,
                    "Multiple instancing is no longer supported!\nTry to make unique the instanced simulators and "
                    "to save/reload the scene",
                    MB_OK);
}

// Maps on the simulator became mapper helpers of their channel.
void CSimulator::ConvertMapsToMappers()
{
    Interface* core = GetCOREInterface();
    IParamBlock2& sim = *SimPB();
    for (int j = 0; j < 4; ++j) {
        const ParamID slot = simpb::t_map + j;
        Texmap* map = sim.GetTexmap(slot, 0);
        if (!map)
            continue;
        if (map->SuperClassID() != TEXMAP_CLASS_ID || !core) {
            INode* shownOn = extender_->node;
            const std::string text =
                "Broken mapping found, object " + (shownOn ? WideToUtf8(shownOn->GetName()) : std::string("null"));
            ShowMessage(nullptr, text.c_str(), MB_OK);
            continue;
        }
        const bool init = sim.GetInt(simpb::init_t + j, 0) != 0;
        const float influence = init ? 0.0f : InfluenceOfAttraction(sim.GetFloat(simpb::attr_t + j, 0));
        MakeMapper(*core, map, init, influence, kMapChannels[j]);
        sim.SetValue(slot, 0, static_cast<Texmap*>(nullptr));
    }
}

// The interaction settings moved from the common block to the simulation's.
void CSimulator::MoveInteractionSettings()
{
    IParamBlock2& sim = *SimPB();
    IParamBlock2& common = *CommonPB();
    sim.SetValue(simpb::exclhidden_new, 0, common.GetInt(commonpb::exclhidden, 0));
    const int count = common.Count(commonpb::ielist);
    sim.SetCount(simpb::ielist_new, count);
    for (int k = 0; k < count; ++k)
        sim.SetValue(simpb::ielist_new, 0, common.GetINode(commonpb::ielist, 0, k), k);
    sim.SetValue(simpb::iemode_new, 0, common.GetInt(commonpb::iemode, 0));
}

// Geometry a fuel source of this simulator emits from was non-solid by
// itself; now it must interact and say it is not solid.
void CSimulator::MakeSourceGeometrySolid()
{
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    IParamBlock2& sim = *SimPB();
    Tab<INode*> nodes;
    CollectSceneNodes(*core, nodes, nullptr);
    std::string converted;
    for (int i = 0; i < nodes.Count(); ++i) {
        INode* node = nodes[i];
        Object* object = node->GetObjectRef();
        if (!object || object->FindBaseObject() == this || extender_->Interacts(node))
            continue;
        if (SourcesOfNode(*extender_, node).empty())
            continue;
        converted += (converted.empty() ? "" : ",\n") + WideToUtf8(node->GetName());
        node->SetUserPropBool("KVQ_Solid", false);
        if (sim.GetInt(simpb::iemode_new, 0) == 1)
            RemoveLastListed(sim, node);
        else
            sim.Append(simpb::ielist_new, node);
    }
    if (!converted.empty())
        ShowMessage(
            core->GetMAXHWnd(),
            ("Converted from an old Kindral format.\nThe following objects were set in non-solid mode:\n" + converted)
                .c_str(),
            MB_ICONINFORMATION);
}

void CSimulator::RemoveLastListed(IParamBlock2& sim, INode* node)
{
    for (int k = sim.Count(simpb::ielist_new) - 1; k >= 0; --k)
        if (sim.GetINode(simpb::ielist_new, 0, k) == node) {
            sim.Delete(simpb::ielist_new, k, 1);
            return;
        }
}

// The old emission curve, resampled into evenly spaced keys over its key
// range widened by 5 % at the start.
void CSimulator::ResampleEmissionCurve()
{
    CDiagramControl curve;
    curve.SetFlags(kResampleCurveFlags);
    LoadCurve(curve, L"epower", L"earg", 0.0);
    curve.Fit();
    const int n = curve.GetCount();
    const ParamID table = EmissionTableOf(RendPB()->GetInt(rendpb::earg, 0));
    if (n <= 0 || n % 3 != 0 || table == 0)
        return;
    const float x0 = curve.GetPoint(1).x, x1 = curve.GetPoint(n - 2).x;
    const float range = x1 - x0;
    const float start = x0 - range / 20.0f, step = range * 1.1f / 20.0f, h = step / 4.0f;
    IParamBlock2& rend = *RendPB();
    rend.SetCount(table, 3 * kResampledKeys);
    for (int k = 0; k < kResampledKeys; ++k) {
        const float x = start + float(k) * step;
        const float y = curve.Evaluate(x);
        const float d = curve.Evaluate(x + h) - y;
        rend.SetValue(table, 0, Point3(x - h, y - d, 0), 3 * k);
        rend.SetValue(table, 0, Point3(x, y, 0), 3 * k + 1);
        rend.SetValue(table, 0, Point3(x + h, y + d, 0), 3 * k + 2);
    }
}
