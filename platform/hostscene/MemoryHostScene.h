#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "foundation/cache/HostScene.h"

// A scene held in memory, filled by whoever stands in for the host (tests,
// command-line tools). Nodes and simulators keep their addresses for the
// scene's lifetime.

class MemoryHostNode final : public IHostNode {
public:
    MemoryHostNode(int handle, std::string name) : handle(handle), name(std::move(name)) {}

    int GetHandle() const override { return handle; }
    std::string GetName() const override { return name; }
    IHostSimulator* FromNode() const override { return simulator; }

    int handle;
    std::string name;
    IHostSimulator* simulator = nullptr;
};

class MemoryHostSimulator final : public IHostSimulator {
public:
    // A new simulator's path settings: it writes beside the scene and plays
    // back what it wrote.
    MemoryHostSimulator();

    IHostNode* GetNode() const override { return node; }
    std::string GetString(const std::string& name) const override;
    bool GetSwitch(const std::string& name) const override;

    MemoryHostNode* node = nullptr;
    std::map<std::string, std::string> strings;
    std::map<std::string, bool> switches;
};

class MemoryHostScene final : public IHostScene {
public:
    std::optional<std::string> GetCurrentScenePath() const override { return scenePath; }
    std::string GetStandardFolder(int id) const override;
    IHostNode* FindNode(const std::string& name) override;

    MemoryHostNode& AddNode(int handle, const std::string& name);
    // A simulator on a new node of that handle and name.
    MemoryHostSimulator& AddSimulator(int handle, const std::string& name);

    std::optional<std::string> scenePath;
    std::map<int, std::string> standardFolders;

private:
    std::deque<MemoryHostNode> nodes;
    std::deque<MemoryHostSimulator> simulators;
};
