// The cell functions: writes of one cell, reads at a point, solid marks.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Vector.h"
#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SolverUnits.h"
#include "max/simulator/scripts/ErrMsg.h"
#include "max/simulator/scripts/ScriptFunctions.h"
#include "max/simulator/scripts/ScriptTarget.h"

namespace {

// Where a quantity lives: the solver's cell channel, the frame's first
// channel and how many follow it, the probe's channel bits.
struct CellQuantity {
    const char* setter;
    const char* getter;
    int solverChannel;
    int frameFirst;
    int width;
    uint32_t probeMask;
};

constexpr CellQuantity kVelocity{
    "A_SetV", "A_GetV", GridChannel::kVelocityVector, GridChannel::kVelocityX, 3, GridChannel::kVelocityBits};
constexpr CellQuantity kColour{"A_SetRGB",        "A_GetRGB", GridChannel::kColorTriple,
                               GridChannel::kRed, 3,          GridChannel::kColorBits};
constexpr CellQuantity kTemperature{"A_SetT",
                                    "A_GetT",
                                    GridChannel::kTemperature,
                                    GridChannel::kTemperature,
                                    1,
                                    GridChannel::Bit(GridChannel::kTemperature)};
constexpr CellQuantity kSmoke{"A_SetSm",           "A_GetSm", GridChannel::kSmoke,
                              GridChannel::kSmoke, 1,         GridChannel::Bit(GridChannel::kSmoke)};
constexpr CellQuantity kFuel{"A_SetFl",          "A_GetFl", GridChannel::kFuel,
                             GridChannel::kFuel, 1,         GridChannel::Bit(GridChannel::kFuel)};

// The cell of the three arguments from first on, or none outside the grid.
std::optional<IntPoint> CellArgument(const ScriptTarget& target, const std::vector<ValuePtr>& args, size_t first)
{
    const IntPoint cell(args[first]->to_int(), args[first + 1]->to_int(), args[first + 2]->to_int());
    const IntPoint size = target.GridSize();
    for (int axis = 0; axis < 3; ++axis)
        if (cell[axis] < 0 || cell[axis] >= size[axis])
            return std::nullopt;
    return cell;
}

// The quantity's value argument as its floats.
void ValueArgument(const CellQuantity& quantity, const Value& value, float out[3])
{
    if (quantity.width == 1) {
        out[0] = value.to_float();
        return;
    }
    const Point3 p = value.to_point3();
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// The frame's channels are written in place: they are decompressed first,
// and a channel the frame does not hold is left out.
void WriteFrameCell(const KindralFrameData& frame, const CellQuantity& quantity, int cell, const float* value)
{
    for (int k = 0; k < quantity.width; ++k) {
        // The decompressed array is the frame's own heap memory, handed out
        // read-only to the renderers; the script writes through it.
        if (const float* channel = frame.GetChannel(quantity.frameFirst + k))
            const_cast<float*>(channel)[cell] = value[k];
    }
}

ValuePtr SetCell(const CellQuantity& quantity, const std::vector<ValuePtr>& args)
{
    const ScriptTarget target = AddressedSimulator(quantity.setter, args, {4, 4});
    float value[3] = {};
    ValueArgument(quantity, *args[target.first + 3], value);
    const std::optional<IntPoint> cell = CellArgument(target, args, target.first);
    if (!cell)
        return Value::Ok();
    const int index = cell->LinearIndex(target.GridSize());
    if (target.ObjectMode())
        WriteFrameCell(*target.frame, quantity, index, value);
    else
        target.solver->SetCellValue(index, quantity.solverChannel, value);
    return Value::Ok();
}

void SampleFrame(const KindralFrameData& frame, const CellQuantity& quantity, const Point3& at, float out[3])
{
    for (int k = 0; k < quantity.width; ++k)
        frame.GetChannel(quantity.frameFirst + k);
    const float position[3] = {at.x, at.y, at.z};
    frame.SampleTrilinear(position, quantity.frameFirst, quantity.width, out);
}

void ProbeSolver(IFluidCore& solver, const CellQuantity& quantity, const Point3& at, float out[3])
{
    SourceSample probe{};
    probe.mask = quantity.probeMask;
    solver.ProbePoint(GlimraUtils::Vector(at.x, at.y, at.z), probe, false);
    for (int k = 0; k < quantity.width; ++k)
        out[k] = probe.values[quantity.frameFirst + k];
    // The probe answers the solver's own temperature unit; A_SetT writes,
    // and the frames hold, kelvin outside liquid mode.
    if (quantity.solverChannel == GridChannel::kTemperature && solver.params.liquidMode == 0)
        out[0] *= kAmbientKelvin;
}

// Every call answers a value of its own: a script keeps what it read.
ValuePtr GetAt(const CellQuantity& quantity, const std::vector<ValuePtr>& args)
{
    const ScriptTarget target = AddressedSimulator(quantity.getter, args, {1, 1});
    const Point3 at = ScriptPositionToGrid(target, args[target.first]->to_point3());
    float value[3] = {};
    if (target.ObjectMode())
        SampleFrame(*target.frame, quantity, at, value);
    else
        ProbeSolver(*target.solver, quantity, at, value);
    if (quantity.width == 1)
        return Value::Float(value[0]);
    return Value::Point(Point3(value[0], value[1], value[2]));
}

// A solid mark on a cell of the running solver; the frame of object mode
// has no solid cells.
ValuePtr MarkSolid(const char* function, bool add, const std::vector<ValuePtr>& args)
{
    const ScriptTarget target = AddressedSimulator(function, args, {3, 3});
    if (target.ObjectMode())
        throw ErrMsg((std::string(function) + " is available only during a simulation").c_str());
    if (const std::optional<IntPoint> cell = CellArgument(target, args, target.first))
        target.solver->SetCellSolid(*cell, add, add);
    return Value::Ok();
}

}  // namespace

ValuePtr A_SetV(const std::vector<ValuePtr>& args)
{
    return SetCell(kVelocity, args);
}
ValuePtr A_SetRGB(const std::vector<ValuePtr>& args)
{
    return SetCell(kColour, args);
}
ValuePtr A_SetT(const std::vector<ValuePtr>& args)
{
    return SetCell(kTemperature, args);
}
ValuePtr A_SetSm(const std::vector<ValuePtr>& args)
{
    return SetCell(kSmoke, args);
}
ValuePtr A_SetFl(const std::vector<ValuePtr>& args)
{
    return SetCell(kFuel, args);
}
ValuePtr A_GetV(const std::vector<ValuePtr>& args)
{
    return GetAt(kVelocity, args);
}
ValuePtr A_GetRGB(const std::vector<ValuePtr>& args)
{
    return GetAt(kColour, args);
}
ValuePtr A_GetT(const std::vector<ValuePtr>& args)
{
    return GetAt(kTemperature, args);
}
ValuePtr A_GetSm(const std::vector<ValuePtr>& args)
{
    return GetAt(kSmoke, args);
}
ValuePtr A_GetFl(const std::vector<ValuePtr>& args)
{
    return GetAt(kFuel, args);
}
ValuePtr A_Freeze(const std::vector<ValuePtr>& args)
{
    return MarkSolid("A_Freeze", true, args);
}
ValuePtr A_Unfreeze(const std::vector<ValuePtr>& args)
{
    return MarkSolid("A_Unfreeze", false, args);
}
