/*
 * Turns the text of a scene file into a Scene, one `name = value` line at a time. LoadScene reads
 * the file and hands its text to LoadSceneText, which strips and splits the lines and passes each
 * pair to Apply. Apply looks the name up in static tables of setters and ranges, and takes a name
 * found in none of them as a simulator parameter. Body lines act on the last body started, so
 * their order in the file matters. Once the whole text is accepted, LoadScene reads each body's
 * OBJ triangles. The first problem stops the reading, and the scene then keeps what earlier lines
 * set.
 */
#include "tools/SceneFile.h"


#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "foundation/ObjReader.h"
#include "foundation/QuotedShort.h"
#include "foundation/ReadRegularFile.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "solver/AdvectionType.h"

namespace {

// Cells along one side of the grid. It also bounds the emitter's radius and how far a liquid box
// may reach, so raising it widens those too.
constexpr int kMaxSide = 4096;
// Keeps the frame count well inside an int, which is how the scene holds it.
constexpr int kMaxFrames = 100000;
// A scene is a page of settings: anything far larger is not a scene file.
constexpr size_t kMaxFileBytes = 1 << 20;
// Counts the raw bytes of a line before its newline, with blanks and comment included.
constexpr size_t kMaxLineBytes = 4096;
// Emitter centres beyond this many cells from the origin serve no grid.
constexpr double kMaxCentre = 1e6;

// True when a finite double keeps its meaning as a float: no overflow to
// infinity and no underflow of a non-zero value to zero or a denormal.
bool FitsFloat(double v)
{
    // Zero passes, 1e39 fails as too large and 1e-40 fails as a denormal. A NaN fails too, since
    // both comparisons with it are false.
    const double magnitude = std::fabs(v);
    return magnitude <= double(FLT_MAX) && (magnitude == 0.0 || magnitude >= double(FLT_MIN));
}

// The numbers of a value, whitespace apart; false unless there are exactly
// count of them and each is finite.
bool ParseNumbers(const std::string& value, size_t count, std::vector<double>& out)
{
    // Reads word by word, so blanks and tabs in a row count as one separator. The output is
    // cleared first, which lets a caller try one count and then another with the same vector, as
    // SetScale does. After a failure it may hold the words read so far.
    std::istringstream in(value);
    std::string word;
    out.clear();
    while (in >> word) {
        // Decimal notation only: strtod also reads hexadecimal floats.
        if (word.find_first_not_of("0123456789+-.eE") != std::string::npos)
            return false;
        char* end = nullptr;
        const double number = std::strtod(word.c_str(), &end);
        // A word can pass the character test and still be no number: "1-2" stops strtod at the
        // minus sign, and "e" gives it nothing to read. "1e400" is read whole but comes back
        // infinite.
        if (end == word.c_str() || *end != '\0' || !std::isfinite(number) || !FitsFloat(number))
            return false;
        out.push_back(number);
    }
    return out.size() == count;
}

// Leaves out untouched on failure, so a caller's previous value stays.
bool ParseNumber(const std::string& value, double& out)
{
    std::vector<double> numbers;
    if (!ParseNumbers(value, 1, numbers))
        return false;
    out = numbers[0];
    return true;
}

// Both bounds are inclusive. Only the value counts, not its spelling: "1e2" passes as 100 and
// "2.5" fails. Callers run this before casting to int, so the cast neither drops a fraction nor
// overflows.
bool IsInteger(double v, double low, double high)
{
    return v == std::floor(v) && v >= low && v <= high;
}

// A setter of one of the scene's own names: false for a bad value.
using OwnSetter = std::function<bool(const std::string& value, Scene& scene)>;

// Builds a setter for one number in [low, high], whole if integer is set. The lambda captures by
// copy because it lives on in the static table long after this call returns. store runs only for
// an accepted value, so it can cast without checks of its own.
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

// The simulator counts its cells in an int.
bool SetGridSize(double x, double y, double z, Scene& scene)
{
    // Every side is checked before anything is stored, so a refused size leaves the grid as it
    // was.
    for (double side : {x, y, z})
        if (!IsInteger(side, 1, kMaxSide))
            return false;
    // The product is taken in double, where even 4096 cubed is exact, while an int would overflow.
    // 4096 x 4096 x 127 is 2130706432 and passes; with 128 it is 2147483648, one past the limit.
    if (x * y * z > double(INT32_MAX))
        return false;
    scene.settings.gridSize.Set(int(x), int(y), int(z));
    return true;
}

bool SetGrid(const std::string& value, Scene& scene)
{
    std::vector<double> n;
    if (!ParseNumbers(value, 3, n))
        return false;
    return SetGridSize(n[0], n[1], n[2], scene);
}

// One side of the grid by the simulator's own name: the same bounds as "grid".
OwnSetter SetGridSide(int axis)
{
    return [axis](const std::string& value, Scene& scene) {
        double side = 0.0;
        if (!ParseNumber(value, side))
            return false;
        // The two other sides come from the scene as it stands at this line, so the cell count is
        // checked against the default grid or whatever earlier lines made of it.
        const IntPoint& now = scene.settings.gridSize;
        double n[3] = {double(now.x), double(now.y), double(now.z)};
        n[axis] = side;
        return SetGridSize(n[0], n[1], n[2], scene);
    };
}

bool SetWalls(const std::string& value, Scene& scene)
{
    std::vector<double> n;
    if (!ParseNumbers(value, 3, n))
        return false;
    // Each value is a three-bit set for one axis, in the order x, y, z: "3 3 1" puts walls on both
    // sides of x and y and only a floor under z. The axes are stored as they pass, so a bad third
    // value leaves the first two changed.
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
    for (double c : n)
        if (std::fabs(c) > kMaxCentre)
            return false;
    scene.emitter.center = GlimraUtils::Vector(float(n[0]), float(n[1]), float(n[2]));
    // Records that a centre was given, since 0 0 0 is itself a valid centre and could not mark its
    // absence.
    scene.emitter.hasCenter = true;
    return true;
}

// x0 y0 z0 x1 y1 z1: whole cells, each low below its high. A box may reach
// past the grid: the grid is known only once the whole scene is read.
bool AddLiquidBox(const std::string& value, int line, Scene& scene)
{
    std::vector<double> n;
    if (!ParseNumbers(value, 6, n))
        return false;
    // Allows -4096 to 8192, which leaves a box room to overhang the largest grid by a full side at
    // either end, while the casts below stay in range.
    for (double v : n)
        if (!IsInteger(v, -kMaxSide, 2 * kMaxSide))
            return false;
    LiquidBox box;
    box.low.Set(int(n[0]), int(n[1]), int(n[2]));
    box.high.Set(int(n[3]), int(n[4]), int(n[5]));
    // Kept because later stages name the box by its line and report against it.
    box.line = line;
    // Equal corners are refused as well: high is exclusive, so low 5 and high 5 would hold no
    // cell.
    if (box.low.x >= box.high.x || box.low.y >= box.high.y || box.low.z >= box.high.z)
        return false;
    scene.liquidBoxes.push_back(box);
    return true;
}

// --- Bodies: "obstacle" or "source" starts one; the "body_*" and
// "source_*" lines after it set it. ---

constexpr double kMaxPlace = 1e6;  // cells, degrees, and per second

using BodySetter = std::function<std::string(const std::string& value, SceneBodySetup& body)>;

// Body setters report through text rather than a bool: empty for success, else a hint in brackets
// with a leading blank that Apply appends to its "bad value" message. A wrong count is told apart
// from a value out of range. On success n holds exactly count numbers.
std::string NumbersInRange(const std::string& value, size_t count, double low, double high, std::vector<double>& n)
{
    if (!ParseNumbers(value, count, n))
        return count == 1 ? " (a number)" : " (" + std::to_string(count) + " numbers)";
    for (double v : n)
        if (v < low || v > high) {
            std::ostringstream text;
            text << " (" << (count == 1 ? "" : "each ") << "from " << low << " to " << high << ")";
            return text.str();
        }
    return "";
}

// The field is a pointer to member, so one function serves position, rotation, velocity and spin.
// It is written only when all three components are good.
BodySetter VectorSetter(double low, double high, GlimraUtils::Vector SceneBodySetup::*field)
{
    return [=](const std::string& value, SceneBodySetup& body) {
        std::vector<double> n;
        const std::string problem = NumbersInRange(value, 3, low, high, n);
        if (problem.empty())
            body.*field = GlimraUtils::Vector(float(n[0]), float(n[1]), float(n[2]));
        return problem;
    };
}

BodySetter NumberSetter(double low, double high, bool integer, std::function<void(SceneBodySetup&, double)> store)
{
    return [=](const std::string& value, SceneBodySetup& body) {
        std::vector<double> n;
        std::string problem = NumbersInRange(value, 1, low, high, n);
        // Tested after the range, so for a setting from -1 to 5 the value 7 is answered with the
        // range and 2.5 with the need for a whole number.
        if (problem.empty() && integer && n[0] != std::floor(n[0]))
            problem = " (a whole number)";
        if (problem.empty())
            store(body, n[0]);
        return problem;
    };
}

// A source value of one channel: its bit goes into the mask.
BodySetter ChannelSetter(int channel, double low, double high)
{
    // The bit is set even for a value of 0, so "emit zero" differs from "not given". Two names may
    // share a channel, as source_liquid and source_temperature do; the later line then overwrites
    // the value.
    return NumberSetter(low, high, false, [=](SceneBodySetup& b, double v) {
        b.values[channel] = float(v);
        b.mask |= 1u << channel;
    });
}

std::string SetScale(const std::string& value, SceneBodySetup& body)
{
    std::vector<double> n;
    // A single number scales all axes alike: "2" becomes 2 2 2. The second parse runs only if the
    // first fails, and refills n, so n holds whichever form matched.
    const bool one = ParseNumbers(value, 1, n);
    if (!one && !ParseNumbers(value, 3, n))
        return " (one number or three)";
    // The lower bound keeps zero and negative scales out. Later steps divide by the length of the
    // placed axes, which a zero scale would make zero.
    for (double v : n)
        if (!(v >= 1e-3 && v <= kMaxPlace))
            return " (each from 0.001 to 1e+06)";
    body.scale = one ? GlimraUtils::Vector(float(n[0]), float(n[0]), float(n[0]))
                     : GlimraUtils::Vector(float(n[0]), float(n[1]), float(n[2]));
    return "";
}

std::string SetSourceVelocity(const std::string& value, SceneBodySetup& body)
{
    std::vector<double> n;
    const std::string problem = NumbersInRange(value, 3, -kMaxPlace, kMaxPlace, n);
    if (!problem.empty())
        return problem;
    // Relies on the three velocity channels having consecutive ids from kVelocityX on. All three
    // bits are set together, so a velocity is never given by halves.
    for (int k = 0; k < 3; ++k) {
        body.values[GridChannel::kVelocityX + k] = float(n[size_t(k)]);
        body.mask |= 1u << (GridChannel::kVelocityX + k);
    }
    return "";
}

// A name shows in particle group names and in JSON; printable ASCII keeps
// it readable there, and the particle system keeps at most 255 characters.
std::string SetName(const std::string& value, SceneBodySetup& body)
{
    constexpr size_t kMaxName = 200;
    if (value.empty() || value.size() > kMaxName)
        return " (a name of 1 to 200 characters)";
    for (char c : value)
        if (c < 0x20 || c > 0x7e)
            return " (printable ASCII characters only)";
    body.name = value;
    return "";
}

std::string SetParticles(const std::string& value, SceneBodySetup& body)
{
    // The words match exactly, case included. The type sets no mask bit, so a source with this
    // line and no channel value still counts as having nothing to emit.
    static const std::map<std::string, int> types = {
        {"none", 0}, {"foam", 0x10000}, {"splashes", 0x20000}, {"named", 0x30000}};
    const auto type = types.find(value);
    if (type == types.end())
        return " (none, foam, splashes or named)";
    body.particleType = type->second;
    return "";
}

// The table is built on the first call and shared afterwards. Apply tells source-only names by
// their "source_" prefix, so a new setting's prefix decides which bodies may use it. OnceAScene
// also reads this table, to let its names repeat without a warning.
const std::map<std::string, BodySetter>& BodyNames()
{
    static const std::map<std::string, BodySetter> names = {
        {"body_name", SetName},
        {"body_position", VectorSetter(-kMaxPlace, kMaxPlace, &SceneBodySetup::position)},
        {"body_rotation", VectorSetter(-kMaxPlace, kMaxPlace, &SceneBodySetup::rotation)},
        {"body_scale", SetScale},
        {"body_velocity", VectorSetter(-kMaxPlace, kMaxPlace, &SceneBodySetup::velocity)},
        {"body_spin", VectorSetter(-kMaxPlace, kMaxPlace, &SceneBodySetup::spin)},
        {"body_solid", NumberSetter(0, 1, true, [](SceneBodySetup& b, double v) { b.solid = int(v); })},
        {"body_voxels", NumberSetter(-1, 5, true, [](SceneBodySetup& b, double v) { b.voxelMode = int(v); })},
        {"body_clear_inside", NumberSetter(0, 1, true, [](SceneBodySetup& b, double v) { b.clearInside = int(v); })},
        {"body_attract", NumberSetter(-1e6, 1e6, false, [](SceneBodySetup& b, double v) { b.attraction = float(v); })},
        {"body_velmult",
         NumberSetter(-1e3, 1e3, false, [](SceneBodySetup& b, double v) { b.velocityMultiplier = float(v); })},
        {"source_liquid", ChannelSetter(GridChannel::kTemperature, 0, 1)},
        {"source_temperature", ChannelSetter(GridChannel::kTemperature, 0, 1e5)},
        {"source_smoke", ChannelSetter(GridChannel::kSmoke, 0, 1e6)},
        {"source_fuel", ChannelSetter(GridChannel::kFuel, 0, 1e6)},
        {"source_velocity", SetSourceVelocity},
        {"source_strength", NumberSetter(-1e6, 1e6, false,
                                         [](SceneBodySetup& b, double v) {
                                             // This and source_percentage write the same strength
                                             // field and differ in the flag, so the later of the
                                             // two decides both the number and its meaning.
                                             b.strength = float(v);
                                             b.percentage = false;
                                         })},
        {"source_percentage", NumberSetter(0, 100, false,
                                           [](SceneBodySetup& b, double v) {
                                               b.strength = float(v);
                                               b.percentage = true;
                                           })},
        {"source_particles", SetParticles},
        {"source_birth_rate", ChannelSetter(GridChannel::kBirthRate, 0, 1e9)},
    };
    return names;
}

// A frame is a whole number of ticks long.
bool SetFrameRate(const std::string& value, Scene& scene)
{
    double rate = 0.0;
    // The order of the tests matters: the range and whole-number checks come first, so the cast is
    // exact and the remainder never divides by zero. A rate that does not divide the ticks evenly
    // is refused, as its frames would need a fraction of a tick.
    if (!ParseNumber(value, rate) || rate < 1.0 || rate > double(kTicksPerSecond) || rate != std::floor(rate) ||
        kTicksPerSecond % int64_t(rate) != 0)
        return false;
    scene.settings.frameRate = float(rate);
    return true;
}

// The scene's own settings that are not tied to a body. "grid" and the single sides write the same
// field through SetGridSize, so whichever comes later in the file wins.
const std::map<std::string, OwnSetter>& OwnNames()
{
    static const std::map<std::string, OwnSetter> names = {
        {"grid", SetGrid},
        {"xc", SetGridSide(0)},
        {"yc", SetGridSide(1)},
        {"zc", SetGridSide(2)},
        {"walls", SetWalls},
        {"fps", SetFrameRate},
        {"frames", Number(1, kMaxFrames, true, [](Scene& s, double v) { s.frames = int(v); })},
        {"quality", Number(1, 20, true, [](Scene& s, double v) { s.quality = int(v); })},
        {"emitter_center", SetEmitterCenter},
        {"emitter_radius", Number(0, kMaxSide, false, [](Scene& s, double v) { s.emitter.radius = float(v); })},
        {"emitter_temperature",
         Number(0, 1e5, false, [](Scene& s, double v) { s.emitter.temperature = float(v); })},
        {"emitter_fuel", Number(0, 1e6, false, [](Scene& s, double v) { s.emitter.fuel = float(v); })},
        {"emitter_smoke", Number(0, 1e6, false, [](Scene& s, double v) { s.emitter.smoke = float(v); })},
        {"emitter_rate", Number(0, 1e6, false, [](Scene& s, double v) { s.emitter.rate = float(v); })},
    };
    return names;
}

// Both ends are inclusive.
struct Range {
    double low, high;
};

// The simulator parameters with a range of their own: those the settings
// divide by, fractions, step counts and the ones read as whole numbers.
// Every other parameter only has to fit a float.
const std::map<std::string, Range>& ParamRanges()
{
    // Well inside an int, so a later cast cannot overflow. Only the size is checked here: 2.5
    // passes and is stored as it is.
    constexpr double kWhole = 1e6;  // bound of the parameters read as int
    static const std::map<std::string, Range> ranges = {
        {"cellsz", {1e-6, 1e6}},       {"timescale", {1e-6, 1e6}},    {"smdiss", {0, 1}},
        {"spflimit0", {0, 1000}},      {"spflimit1", {0, 1000}},      {"adv step", {0, 1000}},
        {"lqsteps", {0, 1000}},        {"fcycles", {0, 1000}},        {"resim_ampres", {0, 16}},
        {"velvort", {-kWhole, kWhole}}, {"adaptive", {-kWhole, kWhole}}, {"refltype", {-kWhole, kWhole}},
        {"reflprec", {-kWhole, kWhole}}, {"resim_consq", {-kWhole, kWhole}}, {"strongsurf", {-kWhole, kWhole}},
        {"lqad", {-kWhole, kWhole}},   {"advtype", {-kWhole, kWhole}}, {"limitby", {-kWhole, kWhole}},
        {"limit", {-kWhole, kWhole}},  {"objvox", {-kWhole, kWhole}}, {"adapt_margin", {-kWhole, kWhole}},
        {"nearzone", {-kWhole, kWhole}}, {"hlvary", {-kWhole, kWhole}}, {"liquid", {-kWhole, kWhole}},
        {"prealloc_mem", {-kWhole, kWhole}}, {"resim_tmpchan", {-kWhole, kWhole}},
        {"resim_ampmeth", {0, 2}},     {"resim_wvstr", {0.01, 10}},   {"resim_wvcut", {0, 1}},
        {"expxneg", {-kWhole, kWhole}}, {"expyneg", {-kWhole, kWhole}}, {"expzneg", {-kWhole, kWhole}},
        {"expxpos", {-kWhole, kWhole}}, {"expypos", {-kWhole, kWhole}}, {"expzpos", {-kWhole, kWhole}},
        // Strengths far past any use only overflow the step to NaN.
        {"vorticity", {-100, 100}},
        // Past one cell a pass the transfer's splat weights turn negative,
        // and two negative factors make a positive one: liquid from nothing.
        {"lqsharpness", {0, 1}},
        {"lqvisc", {0, 1}},
    };
    return ranges;
}

// The vector parameters with a bound on each component.
const std::map<std::string, Range>& VectorRanges()
{
    static const std::map<std::string, Range> ranges = {
        {"extgrav", {-1000, 1000}},  // about a hundred times the earth's
    };
    return ranges;
}

// Starts with a blank and a bracket to follow a "bad value" message directly. Apply cuts those two
// characters off when it puts "each" in front, so this opening must keep its length.
std::string RangeText(const Range& r)
{
    std::ostringstream text;
    text << " (from " << r.low << " to " << r.high << ")";
    return text.str();
}

// Applies one name and value; an empty result, or what is wrong.
std::string Apply(const std::string& name, const std::string& value, int line, Scene& scene)
{
    // The tables are tried in a fixed order: bodies, body settings, liquid boxes, the scene's own
    // names, vectors, then plain numbers. A name in an earlier table hides the same name in a
    // later one.
    const std::string bad = "bad value " + QuotedShort(value) + " for " + QuotedShort(name);
    if (name == "obstacle" || name == "source") {
        if (value.empty())
            return bad + " (an OBJ file)";
        // Starts from the struct's defaults, so nothing carries over from the body before. Only
        // the file's name is noted here; LoadScene opens it later.
        SceneBodySetup body;
        body.source = name == "source";
        body.file = value;
        body.line = line;
        scene.bodies.push_back(body);
        return "";
    }
    if (auto setter = BodyNames().find(name); setter != BodyNames().end()) {
        // Body lines need a body to act on, and back() on an empty vector would be undefined.
        if (scene.bodies.empty())
            return QuotedShort(name) + " before any \"obstacle\" or \"source\" line";
        // Matches the prefix with its underscore. Obstacles take the body_ names only.
        if (name.rfind("source_", 0) == 0 && !scene.bodies.back().source)
            return QuotedShort(name) + " sets a source, but the last body (line " +
                   std::to_string(scene.bodies.back().line) + ") is an obstacle";
        const std::string problem = setter->second(value, scene.bodies.back());
        return problem.empty() ? "" : bad + problem;
    }
    if (name == "liquid_box")
        return AddLiquidBox(value, line, scene) ? ""
                                                : bad + " (x0 y0 z0 x1 y1 z1: whole cells, each low below its high)";
    if (auto own = OwnNames().find(name); own != OwnNames().end())
        return own->second(value, scene) ? "" : bad;
    if (VectorRanges().count(name) != 0) {
        std::vector<double> n;
        if (!ParseNumbers(value, 3, n))
            return bad + " (three numbers)";
        if (auto range = VectorRanges().find(name); range != VectorRanges().end())
            for (double component : n)
                if (component < range->second.low || component > range->second.high)
                    return bad + " (each " + RangeText(range->second).substr(2);
        scene.settings.vectors[name] = GlimraUtils::Vector(float(n[0]), float(n[1]), float(n[2]));
        scene.settings.lines[name] = line;
        return "";
    }
    // Any name left over is taken as a simulator parameter, so a misspelt one with a numeric value
    // is stored without complaint here.
    double v = 0.0;
    if (!ParseNumber(value, v))
        return bad;
    if (auto range = ParamRanges().find(name); range != ParamRanges().end())
        if (v < range->second.low || v > range->second.high)
            return bad + RangeText(range->second);
    scene.settings.values[name] = v;
    scene.settings.lines[name] = line;
    return "";
}

// The wavelet output needs the colour arrays, which then carry the texture
// coordinates.
void AddOutputChannels(SimulatorSettings& s)
{
    // Runs after the last line, so the position of "keep wavelet" does not matter and an explicit
    // "keep rgb = 0" gives way to it.
    if (s.On("keep wavelet"))
        s.values["keep rgb"] = 1.0;
}

// A name of the scene's own, which a second line overrides;
// bodies and liquid boxes come many to a scene, and each body has its own
// body_ and source_ lines.
bool OnceAScene(const std::string& name)
{
    // Simulator parameters count as once-only too, since they are in none of the excluded groups.
    // The answer only decides about a warning; a repeated line is applied either way.
    return name != "obstacle" && name != "source" && name != "liquid_box" && BodyNames().count(name) == 0;
}

std::string Trim(const std::string& text)
{
    // Stripping the carriage return as well makes files with CRLF line ends read the same. A text
    // of blanks alone becomes empty, which callers treat as a missing line or name.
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
    // Only the last extension goes: "dir/fire.v2.scene" gives "fire.v2". A leading dot is kept, so
    // ".scene" stays whole rather than becoming empty.
    if (dot != std::string::npos && dot > 0)
        file = file.substr(0, dot);
    return file.empty() ? "scene" : file;
}

}  // namespace

// The base that scene files are read over: a setting missing from the file keeps the value given
// here or in the Scene struct. The parameters get no line numbers, which marks them as not coming
// from a file.
Scene DefaultScene()
{
    Scene scene;
    SimulatorSettings& s = scene.settings;
    s.gridSize.Set(100, 100, 150);
    s.frameRate = 30.0f;
    s.boundary[2] = 1;  // a floor
    // Fuel alone: burning needs room (fuel + smoke < 1), and its smoke comes
    // from the burning itself.
    scene.emitter.fuel = 0.6f;
    scene.emitter.smoke = 0.0f;
    s.values = {
        {"cellsz", 0.1},   {"adaptive", 0},    {"burning", 1},     {"fl_ignition", 500}, {"fl_propg", 1.0},
        {"spflimit0", 1},  {"spflimit1", 3},   {"vorticity", 0.1}, {"cooling", 1.0},
        {"advtype", AdvectionType::kMultiPass}, {"reflprec", 8}, {"uniform_mass", 1},
    };
    return scene;
}

// Adds to the scene it is given. Single settings are overwritten, but bodies, liquid boxes and
// warnings are appended, so a second text read into the same scene would add to the first one's.
// An empty text is valid and changes no line's setting.
bool LoadSceneText(const std::string& text, const std::string& where, Scene& scene, std::string& error)
{
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::map<std::string, int> firstLines;
    // A newline at the very end starts no further line. Numbers count from 1 and include blank and
    // comment lines, so they match what an editor shows.
    for (int number = 1; start < text.size(); ++number) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos)
            stop = text.size();
        const std::string at = where + ":" + std::to_string(number) + ": ";
        // Checked on the positions alone, before the line is copied.
        if (stop - start > kMaxLineBytes) {
            error = at + "line longer than " + std::to_string(kMaxLineBytes) + " bytes";
            return false;
        }
        std::string line = text.substr(start, stop - start);
        // Moved on before any continue below, so skipped lines cannot stall the loop. For a last
        // line without a newline this lands past the end and finishes it.
        start = stop + 1;
        // Looks at the raw line, so a NUL inside a comment is an error as well.
        if (line.find('\0') != std::string::npos) {
            error = at + "NUL byte: not a text file";
            return false;
        }
        // A '#' cuts the line wherever it stands, so no value, a file name included, can contain
        // one.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        // The first '=' splits the line, so a value may hold more of them. An empty value goes
        // through to Apply, which refuses it with a message of its own.
        const size_t equals = line.find('=');
        if (equals == std::string::npos || Trim(line.substr(0, equals)).empty()) {
            error = at + "expected name = value";
            return false;
        }
        const std::string name = Trim(line.substr(0, equals));
        if (const auto [first, fresh] = firstLines.emplace(name, number); !fresh && OnceAScene(name))
            scene.warnings.push_back(at + QuotedShort(name) + " is given again (first on line " +
                                     std::to_string(first->second) + "); the last one counts");
        const std::string problem = Apply(name, Trim(line.substr(equals + 1)), number, scene);
        if (!problem.empty()) {
            error = at + problem;
            return false;
        }
    }
    AddOutputChannels(scene.settings);
    return true;
}

namespace {

// An OBJ mesh is a page of geometry, not a scan: far larger is not a body.
constexpr size_t kMaxObjBytes = size_t(256) << 20;

// Fills the body's path and triangles from its OBJ file. Each error begins with the scene file and
// the line that started the body, so the user is sent to the line to correct.
bool LoadBody(const std::string& scenePath, SceneBodySetup& body, std::string& error)
{
    const std::string at = scenePath + ":" + std::to_string(body.line) + ": ";
    const std::filesystem::path file(body.file);
    // A relative name is taken from the scene file's folder, not the working directory: "ball.obj"
    // in "scenes/fire.scene" becomes "scenes/ball.obj".
    body.path = file.is_absolute() ? file.string() : (std::filesystem::path(scenePath).parent_path() / file).string();
    std::string text, reason;
    if (!ReadRegularFile(body.path, kMaxObjBytes, "OBJ file", text, reason)) {
        error = at + reason;
        return false;
    }
    GlimraUtils::ObjMesh mesh;
    if (!GlimraUtils::ReadObj(text, mesh, reason)) {
        error = at + body.path + ": " + reason;
        return false;
    }
    // Old triangles go first, so loading a body again does not double its mesh.
    body.triangles.Free();
    // The face list is flat, three vertex indices to a triangle, counted from zero. An incomplete
    // tail is left out: of 7 indices the first 6 make two triangles.
    for (size_t f = 0; f + 2 < mesh.faces.size(); f += 3) {
        TriangleTree::Triangle t;
        for (int k = 0; k < 3; ++k)
            t.v[k] = mesh.vertices[size_t(mesh.faces[f + size_t(k)])];
        body.triangles.Append(t);
    }
    // A file can parse well and still hold only vertices, which would give a body without a
    // surface.
    if (body.triangles.Count() == 0) {
        error = at + body.path + ": no triangles";
        return false;
    }
    return true;
}

}  // namespace

bool LoadScene(const std::string& path, Scene& scene, std::string& error)
{
    std::string text;
    if (!ReadRegularFile(path, kMaxFileBytes, "scene file", text, error))
        return false;
    // Set before the text is read, and no setting in the file changes it, so the frames' prefix
    // always follows the file's name.
    scene.name = Stem(path);
    scene.path = path;
    if (!LoadSceneText(text, path, scene, error))
        return false;
    // Meshes are read only after the whole text has passed, so a mistake in a late line is
    // reported without reading large files first. The first body that fails ends the loading.
    for (SceneBodySetup& body : scene.bodies)
        if (!LoadBody(path, body, error))
            return false;
    return true;
}
