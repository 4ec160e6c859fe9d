#pragma once

#include <optional>
#include <string>

// What the cache code asks of the 3D host's scene: the scene file, the
// host's standard folders, and its nodes with the simulators on them. Texts
// are UTF-8. Objects handed out stay valid as long as the scene holds them.

class IHostSimulator;

// One scene node.
class IHostNode {
public:
    virtual ~IHostNode() = default;

    virtual int GetHandle() const = 0;
    virtual std::string GetName() const = 0;
    // The simulator whose runtime part belongs to this very node, or null
    // when the node's object is not a simulator.
    virtual IHostSimulator* FromNode() const = 0;
};

// A simulator object: its parameter blocks, read at time 0, and its node.
class IHostSimulator {
public:
    virtual ~IHostSimulator() = default;

    // The simulator's scene node, or null when it has none.
    virtual IHostNode* GetNode() const = 0;
    // A string parameter ("simoutput", "rendinput", ...); empty when unknown.
    virtual std::string GetString(const std::string& name) const = 0;
    // A switch parameter ("resim_resimulate_grid", ...); false when unknown.
    virtual bool GetSwitch(const std::string& name) const = 0;
};

class IHostScene {
public:
    virtual ~IHostScene() = default;

    // The path of the current scene file; none while it was never saved.
    virtual std::optional<std::string> GetCurrentScenePath() const = 0;
    // One of the host's standard folders by its id (1: the default folder
    // for new files); empty when the id is unknown.
    virtual std::string GetStandardFolder(int id) const = 0;
    // The first node of that name, or null.
    virtual IHostNode* FindNode(const std::string& name) = 0;
};
