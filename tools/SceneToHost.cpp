#include "tools/SceneToHost.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "foundation/cache/GridChannel.h"
#include "tools/SceneBody.h"

using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

// The shortest text that reads back as the same float.
std::string Number(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, float(value)).ptr;
    return std::string(text, end);
}

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
constexpr uint32_t kVelocityBits = 7u << GridChannel::kVelocityX;

std::string Quoted(const std::string& word) { return '"' + word + '"'; }

std::string Triple(double x, double y, double z) { return Number(x) + " " + Number(y) + " " + Number(z); }

// A placement's parts as the host's actions set them: each axis's length,
// the Euler angles (degrees, about x, then y, then z) of the turn of the
// axes' directions, and the position.
struct PlacementParts {
    double scale[3];
    double degrees[3];
    Vector position;
};

// The turn's matrix R has R e_i = axis i: R = Rz(c) Ry(b) Rx(a), with
// R20 = -sin b, R21 = cos b sin a, R22 = cos b cos a, R10 = sin c cos b,
// R00 = cos c cos b. Where cos b vanishes only a - c is fixed: c is 0.
PlacementParts Parts(const Transform& placement)
{
    PlacementParts parts{};
    double r[3][3];  // r[row][column]
    for (int i = 0; i < 3; ++i) {
        const Vector& axis = placement.matrix.axis[i];
        parts.scale[i] = axis.Length();
        r[0][i] = axis.x / parts.scale[i];
        r[1][i] = axis.y / parts.scale[i];
        r[2][i] = axis.z / parts.scale[i];
    }
    const double cosB = std::hypot(r[0][0], r[1][0]);
    const double b = std::atan2(-r[2][0], cosB);
    double a = 0.0, c = 0.0;
    if (cosB > 1e-6) {
        a = std::atan2(r[2][1], r[2][2]);
        c = std::atan2(r[1][0], r[0][0]);
    } else {
        a = std::atan2(-r[1][2], r[1][1]);
    }
    parts.degrees[0] = a * kDegreesPerRadian;
    parts.degrees[1] = b * kDegreesPerRadian;
    parts.degrees[2] = c * kDegreesPerRadian;
    parts.position = placement.offset;
    return parts;
}

std::string At(const std::string& line, bool keyed, int frame)
{
    return keyed ? line + " at " + std::to_string(frame) + "\n" : line + "\n";
}

void PlaceActions(const SceneBodySetup& body, const HostFrames& frames, const std::string& node, std::ostream& out)
{
    const std::string name = Quoted(node);
    const PlacementParts start = Parts(SceneBody::Placement(body, 0.0));
    out << "scale " << name << " " << Triple(start.scale[0], start.scale[1], start.scale[2]) << "\n";
    const bool spins = body.spin.Length() > 0.0f;
    const bool moves = body.velocity.Length() > 0.0f;
    const bool keyed = spins || moves;
    const int last = keyed ? frames.stopFrame + 1 : frames.startFrame;
    for (int frame = frames.startFrame; frame <= last; ++frame) {
        const double t = (frame - frames.startFrame) * frames.secondsPerFrame;
        const PlacementParts at = Parts(SceneBody::Placement(body, t));
        const Vector& p = at.position;
        if (spins || frame == frames.startFrame)
            out << At("rotate " + name + " " + Triple(at.degrees[0], at.degrees[1], at.degrees[2]), keyed, frame);
        if (moves || frame == frames.startFrame)
            out << At("move " + name + " " + Triple(p.x, p.y, p.z), keyed, frame);
    }
}

void PropertyActions(const SceneBodySetup& body, const std::string& node, std::ostream& out)
{
    const std::string prop = "prop " + Quoted(node) + " ";
    out << prop << "KVQ_Solid " << (body.Solid() ? "true" : "false") << "\n";
    if (body.voxelMode != -1)
        out << prop << "KVQ_Voxels " << body.voxelMode << "\n";
    if (body.clearInside != 0)
        out << prop << "KVQ_ClearInside true\n";
    if (body.attraction != 0.0f)
        out << prop << "KVQ_Attract " << Number(body.attraction) << "\n";
    if (body.velocityMultiplier != 1.0f)
        out << prop << "KVQ_VelMult " << Number(body.velocityMultiplier) << "\n";
}

void SourceActions(const SceneBodySetup& body, const std::string& node, std::ostream& out)
{
    const std::string source = "Source of " + node;
    const auto set = [&](const char* param, const std::string& value) {
        out << "set " << Quoted(source + "." + param) << " " << value << "\n";
    };
    const auto channel = [&](const char* use, const char* param, int id) {
        const bool on = (body.mask & (1u << id)) != 0;
        set(use, on ? "true" : "false");
        if (on)
            set(param, Number(body.values[id]));
    };
    out << "create KVQSource " << Quoted(source) << "\n";
    out << "add " << Quoted(source + ".sources") << " " << Quoted(node) << "\n";
    set("discharge", Number(body.strength));
    // Brush moves the cells toward the values by a percentage; Inject adds
    // at a rate.
    set("ifnotsolid", body.percentage ? "1" : "0");
    channel("uset", "temperature", GridChannel::kTemperature);
    channel("usesm", "smoke", GridChannel::kSmoke);
    channel("usefl", "fuel", GridChannel::kFuel);
    channel("useprt", "particles", GridChannel::kBirthRate);
    if ((body.mask & (1u << GridChannel::kBirthRate)) != 0)
        set("prttype", std::to_string(body.particleType));
}

std::string Point(double x, double y, double z)
{
    return "[" + Number(x) + "," + Number(y) + "," + Number(z) + "]";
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
        // Quoted, as a name may hold blanks.
        Add("set " + Quoted(node + "." + name) + " " + value, line);
    }
    void SetSimulator(const std::string& name, const std::string& value, int line = 0)
    {
        Set(kSimulatorNode, name, value, line);
    }

    std::vector<HostAction> actions;
};

// A scene gives its lengths in cells: one scene unit is one cell of cellsz
// metres, and the grid's low corner lies at the origin. The frames store
// heat and velocity beside the simulator's own channels, as the scene runner
// always stored them.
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
    list.SetSimulator("simoutput", Quoted(prefix));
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

bool HostActions(const Scene& scene, const std::string& prefix, int threads, std::vector<HostAction>& actions,
                 std::string& error)
{
    ActionList list;
    AddRun(scene, prefix, threads, list);
    AddParameters(scene.settings, list);
    AddEmitter(scene.emitter, list);
    AddLiquidBoxes(scene.liquidBoxes, list);
    const HostFrames frames{0, scene.frames - 1,
                            scene.settings.Get("timescale", 1.0) / double(scene.settings.frameRate)};
    for (const SceneBodySetup& body : scene.bodies) {
        std::string lines;
        if (!BodyActions(body, frames, lines, error))
            return false;
        std::istringstream split(lines);
        for (std::string line; std::getline(split, line);)
            list.Add(line, body.line);
    }
    list.Add(std::string("edit ") + kSimulatorNode);
    actions = std::move(list.actions);
    return true;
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

bool BodyActions(const SceneBodySetup& body, const HostFrames& frames, std::string& actions, std::string& error)
{
    const std::string where = body.file + " of line " + std::to_string(body.line);
    const std::string node = body.name.empty() ? body.KindAndLine() : body.name;
    const std::string path = std::filesystem::absolute(body.path).string();
    if ((body.mask & kVelocityBits) != 0) {
        error = where + ": \"source_velocity\" has no counterpart on a host's fuel source";
        return false;
    }
    if (node.find('"') != std::string::npos || path.find('"') != std::string::npos) {
        error = where + ": a name or path with a double quote cannot go into an action line";
        return false;
    }
    std::ostringstream out;
    out << "mesh " << Quoted(node) << " " << Quoted(path) << "\n";
    PlaceActions(body, frames, node, out);
    PropertyActions(body, node, out);
    if (body.mask != 0)
        SourceActions(body, node, out);
    actions = out.str();
    return true;
}
