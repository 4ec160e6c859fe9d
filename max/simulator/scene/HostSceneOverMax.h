#pragma once

#include <map>
#include <memory>

#include "foundation/cache/HostScene.h"

class INode;
class Interface;
class CSimulator;

// The cache code's view of the host's scene, over the host's core
// interface: its file, its folders and its nodes. The node and simulator
// records it hands out live as long as the view.
class HostSceneOverMax : public IHostScene {
public:
    explicit HostSceneOverMax(Interface& core);
    ~HostSceneOverMax() override;

    std::optional<std::string> GetCurrentScenePath() const override;
    std::string GetStandardFolder(int id) const override;
    IHostNode* FindNode(const std::string& name) override;

    // Makes the view answer path as the current scene file (none: a scene
    // never saved), whatever the host holds.
    void OverrideScenePath(std::optional<std::string> path)
    {
        override_ = true;
        overridePath_ = std::move(path);
    }

    // The record of a node of this scene.
    IHostNode* Wrap(INode* node);
    IHostSimulator* Wrap(CSimulator& simulator);

private:
    class Node;
    class Simulator;
    Interface& core_;
    bool override_ = false;
    std::optional<std::string> overridePath_;
    std::map<INode*, std::unique_ptr<Node>> nodes_;
    std::map<CSimulator*, std::unique_ptr<Simulator>> simulators_;
};
