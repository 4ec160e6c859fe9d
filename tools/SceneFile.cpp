#include "tools/SceneFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"

namespace {

constexpr int kMaxSide = 4096;
constexpr int kMaxFrames = 100000;

// The numbers of a value, whitespace apart; false unless there are exactly
// count of them and each is finite.
bool ParseNumbers(const std::string& value, size_t count, std::vector<double>& out)
{
    std::istringstream in(value);
    std::string word;
    out.clear();
    while (in >> word) {
        char* end = nullptr;
        const double number = std::strtod(word.c_str(), &end);
        if (end == word.c_str() || *end != '\0' || !std::isfinite(number))
            return false;
        out.push_back(number);
    }
    return out.size() == count;
}

bool ParseNumber(const std::string& value, double& out)
{
    std::vector<double> numbers;
    if (!ParseNumbers(value, 1, numbers))
        return false;
    out = numbers[0];
    return true;
}

bool IsInteger(double v, double low, double high)
{
    return v == std::floor(v) && v >= low && v <= high;
}

// A setter of one of the scene's own names: false for a bad value.
using OwnSetter = std::function<bool(const std::string& value, Scene& scene)>;

OwnSetter Number(double low, double high, bool integer, std::function<void(Scene&, double)> store)
{
    return [=](const std::string& value, Scene& scene) {
        double v = 0.0;
        if (!ParseNumber(value, v) || v < low || v > high || (integer && !IsInteger(v, low, high)))
            return false;
        store(scene, v);
        return true;
    };
}

bool SetGrid(const std::string& value, Scene& scene)
{
    std::vector<double> n;
    if (!ParseNumbers(value, 3, n))
        return false;
    for (double side : n)
        if (!IsInteger(side, 1, kMaxSide))
            return false;
    if (n[0] * n[1] * n[2] > double(INT32_MAX))
        return false;
    scene.settings.gridSize.Set(int(n[0]), int(n[1]), int(n[2]));
    return true;
}

bool SetWalls(const std::string& value, Scene& scene)
{
    std::vector<double> n;
    if (!ParseNumbers(value, 3, n))
        return false;
    for (int axis = 0; axis < 3; ++axis) {
        if (!IsInteger(n[size_t(axis)], 0, 7))
            return false;
        scene.settings.boundary[axis] = int(n[size_t(axis)]);
    }
    return true;
}

bool SetEmitterCenter(const std::string& value, Scene& scene)
{
    std::vector<double> n;
    if (!ParseNumbers(value, 3, n))
        return false;
    scene.emitter.center = GlimraUtils::Vector(float(n[0]), float(n[1]), float(n[2]));
    scene.emitter.hasCenter = true;
    return true;
}

const std::map<std::string, OwnSetter>& OwnNames()
{
    static const std::map<std::string, OwnSetter> names = {
        {"grid", SetGrid},
        {"walls", SetWalls},
        {"fps", Number(1e-3, double(kTicksPerSecond), false, [](Scene& s, double v) { s.settings.frameRate = float(v); })},
        {"frames", Number(1, kMaxFrames, true, [](Scene& s, double v) { s.frames = int(v); })},
        {"quality", Number(1, 20, true, [](Scene& s, double v) { s.quality = int(v); })},
        {"emitter_center", SetEmitterCenter},
        {"emitter_radius", Number(1e-3, kMaxSide, false, [](Scene& s, double v) { s.emitter.radius = float(v); })},
        {"emitter_temperature",
         Number(0, 1e5, false, [](Scene& s, double v) { s.emitter.temperature = float(v); })},
        {"emitter_fuel", Number(0, 1e6, false, [](Scene& s, double v) { s.emitter.fuel = float(v); })},
        {"emitter_smoke", Number(0, 1e6, false, [](Scene& s, double v) { s.emitter.smoke = float(v); })},
    };
    return names;
}

// Parameters the settings divide by.
bool MustBePositive(const std::string& name)
{
    return name == "cellsz" || name == "timescale";
}

// Applies one name and value; an empty result, or what is wrong.
std::string Apply(const std::string& name, const std::string& value, Scene& scene)
{
    const std::string bad = "bad value \"" + value + "\" for \"" + name + "\"";
    if (auto own = OwnNames().find(name); own != OwnNames().end())
        return own->second(value, scene) ? "" : bad;
    if (SolverVectorNames().count(name) != 0) {
        std::vector<double> n;
        if (!ParseNumbers(value, 3, n))
            return bad + " (three numbers)";
        scene.settings.vectors[name] = GlimraUtils::Vector(float(n[0]), float(n[1]), float(n[2]));
        return "";
    }
    if (SolverParamNames().count(name) != 0) {
        double v = 0.0;
        if (!ParseNumber(value, v) || (MustBePositive(name) && !(v > 0.0)))
            return bad;
        scene.settings.values[name] = v;
        return "";
    }
    return "unknown name \"" + name + "\"";
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Stem(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        file = file.substr(0, dot);
    return file.empty() ? "scene" : file;
}

}  // namespace

Scene DefaultScene()
{
    Scene scene;
    SimulatorSettings& s = scene.settings;
    s.gridSize.Set(100, 100, 150);
    s.frameRate = 30.0f;
    s.boundary[2] = 1;  // a floor
    s.channelMask = GridChannel::Bit(GridChannel::kSmoke) | GridChannel::Bit(GridChannel::kFuel);
    s.values = {
        {"cellsz", 0.1},   {"adaptive", 0},    {"burning", 1},    {"fl_ignition", 500},
        {"spflimit0", 1},  {"spflimit1", 3},   {"vorticity", 0.1}, {"cooling", 1.0},
    };
    return scene;
}

bool LoadScene(const std::string& path, Scene& scene, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open the scene file";
        return false;
    }
    scene.name = Stem(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (equals == std::string::npos || Trim(line.substr(0, equals)).empty()) {
            error = where + "expected name = value";
            return false;
        }
        const std::string problem = Apply(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), scene);
        if (!problem.empty()) {
            error = where + problem;
            return false;
        }
    }
    if (in.bad()) {
        error = path + ": cannot read the scene file";
        return false;
    }
    return true;
}
