/*
 * Answers the host interfaces from plain containers: lookups are by exact key, and a missing name
 * or id gives an empty string, false or null. AddSimulator links a new node and simulator both
 * ways.
 */
#include "platform/hostscene/MemoryHostScene.h"

// Values are stored unexpanded: GetString("rendinput") returns $(simoutput) itself, not what that
// setting holds.
MemoryHostSimulator::MemoryHostSimulator()
    : strings{{"simoutput", "$(implicit)"},
              {"resim_outpath", "$(implicit)"},
              {"rendinput", "$(simoutput)"},
              {"resim_inpath", "$(simoutput)"}}
{
}

std::string MemoryHostSimulator::GetString(const std::string& name) const
{
    auto it = strings.find(name);
    return it != strings.end() ? it->second : std::string();
}

bool MemoryHostSimulator::GetSwitch(const std::string& name) const
{
    auto it = switches.find(name);
    return it != switches.end() && it->second;
}

std::string MemoryHostScene::GetStandardFolder(int id) const
{
    auto it = standardFolders.find(id);
    return it != standardFolders.end() ? it->second : std::string();
}

IHostNode* MemoryHostScene::FindNode(const std::string& name)
{
    for (MemoryHostNode& node : nodes)
        if (node.name == name)
            return &node;
    return nullptr;
}

MemoryHostNode& MemoryHostScene::AddNode(int handle, const std::string& name)
{
    // A deque's emplace_back leaves earlier elements in place, so pointers handed out stay valid.
    return nodes.emplace_back(handle, name);
}

MemoryHostSimulator& MemoryHostScene::AddSimulator(int handle, const std::string& name)
{
    MemoryHostNode& node = AddNode(handle, name);
    MemoryHostSimulator& simulator = simulators.emplace_back();
    simulator.node = &node;
    node.simulator = &simulator;
    return simulator;
}
