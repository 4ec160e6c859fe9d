#include "tools/SceneToHost.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "foundation/cache/GridChannel.h"
#include "tools/SceneBody.h"

using GlimraUtils::Transform;
using GlimraUtils::Vector;

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;
constexpr uint32_t kVelocityBits = 7u << GridChannel::kVelocityX;

// The shortest text that reads back as the same float.
std::string Number(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, float(value)).ptr;
    return std::string(text, end);
}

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

// Cells to metres: the grid's low corner is at x and y minus half the grid,
// z 0.
Vector GridToMetres(const Vector& p, const HostGrid& grid)
{
    const double s = grid.cellSize;
    return Vector(float((p.x - grid.cells.x / 2.0) * s), float((p.y - grid.cells.y / 2.0) * s), float(p.z * s));
}

std::string At(const std::string& line, bool keyed, int frame)
{
    return keyed ? line + " at " + std::to_string(frame) + "\n" : line + "\n";
}

void PlaceActions(const SceneBodySetup& body, const HostGrid& grid, const std::string& node, std::ostream& out)
{
    const std::string name = Quoted(node);
    const PlacementParts start = Parts(SceneBody::Placement(body, 0.0));
    const double s = grid.cellSize;
    out << "scale " << name << " " << Triple(start.scale[0] * s, start.scale[1] * s, start.scale[2] * s) << "\n";
    const bool spins = body.spin.Length() > 0.0f;
    const bool moves = body.velocity.Length() > 0.0f;
    const bool keyed = spins || moves;
    const int last = keyed ? grid.stopFrame + 1 : grid.startFrame;
    for (int frame = grid.startFrame; frame <= last; ++frame) {
        const double t = (frame - grid.startFrame) * grid.secondsPerFrame;
        const PlacementParts at = Parts(SceneBody::Placement(body, t));
        const Vector p = GridToMetres(at.position, grid);
        if (spins || frame == grid.startFrame)
            out << At("rotate " + name + " " + Triple(at.degrees[0], at.degrees[1], at.degrees[2]), keyed, frame);
        if (moves || frame == grid.startFrame)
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
        if (on && param != nullptr)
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

}  // namespace

bool BodyActions(const SceneBodySetup& body, const HostGrid& grid, std::string& actions, std::string& error)
{
    const std::string where = body.file + " of line " + std::to_string(body.line);
    const std::string node =
        body.name.empty() ? (body.source ? "source of line " : "obstacle of line ") + std::to_string(body.line)
                          : body.name;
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
    PlaceActions(body, grid, node, out);
    PropertyActions(body, node, out);
    if (body.mask != 0)
        SourceActions(body, node, out);
    actions = out.str();
    return true;
}
