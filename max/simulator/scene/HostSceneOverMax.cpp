/*
 * Answers the cache code's questions about the scene from the host's own objects. HostSceneOverMax
 * finds the scene file, folders and nodes, and its two Wrap methods hand out one record per node
 * or simulator, made at the first request and found again in a map afterwards. The records lead to
 * each other through the same Wrap methods, so going from a node to its simulator and back ends at
 * the same record.
 */
#include "max/simulator/scene/HostSceneOverMax.h"

#include "foundation/Utf.h"
#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/Interface.h"

// Keeps references, not copies, so name and handle are read from the host at each call and a
// renamed node answers with its new name.
class HostSceneOverMax::Node : public IHostNode {
public:
    Node(HostSceneOverMax& scene, INode& node) : scene_(scene), node_(node) {}
    int GetHandle() const override { return static_cast<int>(node_.GetHandle()); }
    std::string GetName() const override { return WideToUtf8(node_.GetName()); }
    IHostSimulator* FromNode() const override
    {
        CSimulator::NodeExtender* extender = CSimulator::NodeExtender::FromNode(&node_);
        return extender ? scene_.Wrap(extender->GetSimulator()) : nullptr;
    }

private:
    HostSceneOverMax& scene_;
    INode& node_;
};

class HostSceneOverMax::Simulator : public IHostSimulator {
public:
    Simulator(HostSceneOverMax& scene, CSimulator& simulator) : scene_(scene), simulator_(simulator) {}
    IHostNode* GetNode() const override
    {
        INode* node = simulator_.GetNodeExtender().GetNode();
        return node ? scene_.Wrap(node) : nullptr;
    }
    // A name that no parameter block knows gives an empty string here and false in GetSwitch, so a
    // caller cannot tell a missing parameter from an empty or switched-off one.
    std::string GetString(const std::string& name) const override
    {
        return StringParam(simulator_, Utf8ToWide(name).c_str());
    }
    bool GetSwitch(const std::string& name) const override
    {
        return IntParam(simulator_, Utf8ToWide(name).c_str()) != 0;
    }

private:
    static std::string StringParam(CSimulator& simulator, const wchar_t* name)
    {
        // The first block that has the name wins, in the order render, simulation, common; null
        // blocks are passed over. NameToIndex gives a position in the description, which has to be
        // turned into the parameter's id before the value is read.
        for (IParamBlock2* block : {simulator.RendPB(), simulator.SimPB(), simulator.CommonPB()}) {
            int index = block ? block->GetDesc()->NameToIndex(name) : -1;
            if (index >= 0)
                return WideToUtf8(block->GetStr(block->GetDesc()->ParamAt(index).id, 0).c_str());
        }
        return {};
    }
    static int IntParam(CSimulator& simulator, const wchar_t* name)
    {
        for (IParamBlock2* block : {simulator.RendPB(), simulator.SimPB(), simulator.CommonPB()}) {
            int index = block ? block->GetDesc()->NameToIndex(name) : -1;
            if (index >= 0)
                return block->GetInt(block->GetDesc()->ParamAt(index).id, 0);
        }
        return 0;
    }

    HostSceneOverMax& scene_;
    CSimulator& simulator_;
};

HostSceneOverMax::HostSceneOverMax(Interface& core) : core_(core) {}

// Defined here because the maps hold unique_ptr to Node and Simulator, which are incomplete types
// in the header.
HostSceneOverMax::~HostSceneOverMax() = default;

std::optional<std::string> HostSceneOverMax::GetCurrentScenePath() const
{
    // An override of no path also counts: it reports a scene never saved even while the host has a
    // file open.
    if (override_)
        return overridePath_;
    const std::string& path = core_.GetCurFilePath();
    if (path.empty())
        return std::nullopt;
    return path;
}

std::string HostSceneOverMax::GetStandardFolder(int id) const
{
    return id == 1 ? core_.GetDir(APP_SCENE_DIR) : std::string();
}

IHostNode* HostSceneOverMax::FindNode(const std::string& name)
{
    INode* node = core_.GetINodeByName(Utf8ToWide(name));
    return node ? Wrap(node) : nullptr;
}

IHostNode* HostSceneOverMax::Wrap(INode* node)
{
    // The map owns the record and the caller gets a plain pointer, which it must not delete. Later
    // insertions leave that pointer valid, since the record has its own allocation.
    std::unique_ptr<Node>& slot = nodes_[node];
    if (!slot)
        slot = std::make_unique<Node>(*this, *node);
    return slot.get();
}

IHostSimulator* HostSceneOverMax::Wrap(CSimulator& simulator)
{
    std::unique_ptr<Simulator>& slot = simulators_[&simulator];
    if (!slot)
        slot = std::make_unique<Simulator>(*this, simulator);
    return slot.get();
}
