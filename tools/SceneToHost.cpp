#include "tools/SceneToHost.h"

#include <algorithm>
#include <cctype>
#include <cstdio>


namespace {

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string Point(double x, double y, double z)
{
    return "[" + Number(x) + "," + Number(y) + "," + Number(z) + "]";
}

// A parameter of node; quoted, as a name may hold blanks.
std::string Param(const std::string& node, const std::string& name)
{
    return "\"" + node + "." + name + "\"";
}

int LineOf(const SimulatorSettings& s, const std::string& name)
{
    const auto it = s.lines.find(name);
    return it != s.lines.end() ? it->second : 0;
}

class ActionList {
public:
    void Add(const std::string& text, int line = 0) { actions.push_back({text, line}); }
    void Set(const std::string& node, const std::string& name, const std::string& value, int line = 0)
    {
        Add("set " + Param(node, name) + " " + value, line);
    }
    void SetSimulator(const std::string& name, const std::string& value, int line = 0)
    {
        Set(kSimulatorNode, name, value, line);
    }

    std::vector<HostAction> actions;
};

// The run's frames, stored as the scene runner always stored them: heat and
// velocity beside the simulator's own channels.
// A scene gives its lengths in cells: one scene unit is one cell of cellsz
// metres, and the grid's low corner lies at the origin.
void AddRun(const Scene& scene, const std::string& prefix, int threads, ActionList& list)
{
    const SimulatorSettings& s = scene.settings;
    list.Add("units metres " + Number(s.Get("cellsz", 1.0)), LineOf(s, "cellsz"));
    list.Add("fps " + Number(s.frameRate));
    // A stop frame equal to the start frame stands for the animation's end.
    list.Add("range 0 " + Number(scene.frames - 1));
    list.Add(std::string("create KindralSimulator ") + kSimulatorNode);
    // The cell size first: changing it keeps the grid's box, and so its counts.
    list.SetSimulator("cellsz", "1");
    const char* const counts[3] = {"xc", "yc", "zc"};
    const char* const bounds[3] = {"x_bound", "y_bound", "z_bound"};
    const int cells[3] = {s.gridSize.x, s.gridSize.y, s.gridSize.z};
    for (int axis = 0; axis < 3; ++axis) {
        list.SetSimulator(counts[axis], Number(cells[axis]));
        list.SetSimulator(bounds[axis], Number(s.boundary[axis]));
    }
    // The simulator's grid stands on its node, centred across it.
    list.Add(std::string("move ") + kSimulatorNode + " " + Number(cells[0] / 2.0) + " " + Number(cells[1] / 2.0) + " 0");
    list.SetSimulator("startframe", "0");
    list.SetSimulator("stopframe", Number(scene.frames - 1));
    list.SetSimulator("storage_quality", Number(scene.quality));
    list.SetSimulator("keep t", "true");
    list.SetSimulator("keep_vxyz", "true");
    list.SetSimulator("maxthreads", Number(threads));
    list.SetSimulator("simoutput", "\"" + prefix + "\"");
}

// In the scene file's order, after the built-in scene's values: a switch
// such as "liquid" sets other parameters as it turns on, which the lines
// after it may set again.
void AddParameters(const SimulatorSettings& s, ActionList& list)
{
    struct Line {
        int line;
        std::string name;
    };
    std::vector<Line> order;
    for (const auto& [name, value] : s.values)
        if (name != "cellsz")
            order.push_back({LineOf(s, name), name});
    for (const auto& [name, v] : s.vectors)
        order.push_back({LineOf(s, name), name});
    std::stable_sort(order.begin(), order.end(), [](const Line& a, const Line& b) { return a.line < b.line; });
    for (const Line& at : order) {
        if (const auto value = s.values.find(at.name); value != s.values.end()) {
            list.SetSimulator(at.name, Number(value->second), at.line);
            continue;
        }
        const GlimraUtils::Vector& v = s.vectors.at(at.name);
        list.SetSimulator(at.name, Point(v.x, v.y, v.z), at.line);
    }
}

void AddEmitter(const SphereEmitter& e, ActionList& list)
{
    if (e.radius <= 0.0f)
        return;
    constexpr const char* kNode = "Emitter";
    list.Add(std::string("create SphereEmitter ") + kNode);
    list.Set(kNode, "use_center", e.hasCenter ? "true" : "false");
    list.Set(kNode, "center", Point(e.center.x, e.center.y, e.center.z));
    list.Set(kNode, "radius", Number(e.radius));
    list.Set(kNode, "temperature", Number(e.temperature));
    list.Set(kNode, "fuel", Number(e.fuel));
    list.Set(kNode, "smoke", Number(e.smoke));
    list.Set(kNode, "rate", Number(e.rate));
}

void AddLiquidBoxes(const std::vector<LiquidBox>& boxes, ActionList& list)
{
    for (const LiquidBox& box : boxes) {
        const std::string node = "LiquidBox" + std::to_string(box.line);
        list.Add("create LiquidBox " + node, box.line);
        list.Set(node, "low", Point(box.low.x, box.low.y, box.low.z), box.line);
        list.Set(node, "high", Point(box.high.x, box.high.y, box.high.z), box.line);
    }
}

}  // namespace

std::vector<HostAction> HostActions(const Scene& scene, const std::string& prefix, int threads)
{
    ActionList list;
    AddRun(scene, prefix, threads, list);
    AddParameters(scene.settings, list);
    AddEmitter(scene.emitter, list);
    AddLiquidBoxes(scene.liquidBoxes, list);
    list.Add(std::string("edit ") + kSimulatorNode);
    return list.actions;
}

bool IsParameterName(const std::string& name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ')
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ' '))
            return false;
    return true;
}
