#include "platform/d3d9/ShaderInterpreter.h"

#include <algorithm>
#include <cmath>

namespace d3d9sw {

void ShaderConstants::Apply(const ShaderProgram& program)
{
    for (const ConstantDef& constant : program.constants) {
        switch (constant.file) {
        case RegisterFile::Const: floats[constant.index] = constant.value; break;
        case RegisterFile::ConstInt:
            for (int c = 0; c < 4; ++c)
                ints[constant.index][size_t(c)] = int(constant.value[size_t(c)]);
            break;
        case RegisterFile::ConstBool: bools[constant.index] = constant.value[0] != 0.0f; break;
        default: break;
        }
    }
}

namespace {

// The pixel's registers side by side: the temporaries, oC0, the texture
// coordinates and a zero for the files a pixel cannot read.
constexpr uint16_t kOutputSlot = kTempRegisters;
constexpr uint16_t kTexcoordSlot = kOutputSlot + 1;
constexpr uint16_t kZeroSlot = kTexcoordSlot + kTexcoordRegisters;
constexpr int kSlots = kZeroSlot + 1;

using Registers = std::array<Float4, kSlots>;
using Source = DecodedShader::Source;
using Step = DecodedShader::Step;

Source DecodeSource(const Operand& operand)
{
    Source source;
    switch (operand.file) {
    case RegisterFile::Temp: source.slot = operand.index; break;
    case RegisterFile::Const:
        source.slot = operand.index;
        source.constant = true;
        break;
    case RegisterFile::Texcoord: source.slot = uint16_t(kTexcoordSlot + operand.index); break;
    case RegisterFile::Output: source.slot = kOutputSlot; break;
    default: source.slot = kZeroSlot; break;
    }
    source.negate = operand.negate;
    source.swizzle = operand.swizzle;
    source.identity = operand.swizzle == std::array<uint8_t, 4>{0, 1, 2, 3};
    return source;
}

Step DecodeStep(const Instruction& in)
{
    Step step;
    step.opcode = in.opcode;
    step.comparison = in.comparison;
    step.saturate = in.saturate;
    step.writeMask = in.dst.writeMask;
    step.target = in.dst.file == RegisterFile::Output ? kOutputSlot : in.dst.index;
    step.registerIndex = in.opcode == Opcode::Texld ? in.src[1].index : in.src[0].index;
    for (size_t k = 0; k < 3; ++k)
        step.src[k] = DecodeSource(in.src[k]);
    step.jump = in.jump;
    return step;
}

inline Float4 Read(const Registers& registers, const ShaderConstants& constants, const Source& source)
{
    const Float4& value = source.constant ? constants.floats[source.slot] : registers[source.slot];
    if (source.identity && !source.negate)
        return value;
    Float4 out;
    for (size_t c = 0; c < 4; ++c) {
        const float v = source.identity ? value[c] : value[source.swizzle[c]];
        out[c] = source.negate ? -v : v;
    }
    return out;
}

inline float Saturate(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN becomes 0
}

inline void Write(Registers& registers, const Step& step, const Float4& value)
{
    Float4& target = registers[step.target];
    if (step.writeMask == 0xF && !step.saturate) {
        target = value;
        return;
    }
    for (size_t c = 0; c < 4; ++c)
        if (step.writeMask & (1u << c))
            target[c] = step.saturate ? Saturate(value[c]) : value[c];
}

inline Float4 Replicate(float v)
{
    return {v, v, v, v};
}

template <typename Op>
inline Float4 Each(const Float4& a, Op op)
{
    return {op(a[0]), op(a[1]), op(a[2]), op(a[3])};
}

template <typename Op>
inline Float4 Each(const Float4& a, const Float4& b, Op op)
{
    return {op(a[0], b[0]), op(a[1], b[1]), op(a[2], b[2]), op(a[3], b[3])};
}

template <typename Op>
inline Float4 Each(const Float4& a, const Float4& b, const Float4& c, Op op)
{
    return {op(a[0], b[0], c[0]), op(a[1], b[1], c[1]), op(a[2], b[2], c[2]), op(a[3], b[3], c[3])};
}

bool Compare(Comparison comparison, float a, float b)
{
    switch (comparison) {
    case Comparison::Gt: return a > b;
    case Comparison::Lt: return a < b;
    case Comparison::Ge: return a >= b;
    case Comparison::Le: return a <= b;
    case Comparison::Eq: return a == b;
    case Comparison::Ne: return a != b;
    }
    return false;
}

// Each opcode reads only the sources it has.
inline Float4 Arithmetic(const Step& step, const Registers& r, const ShaderConstants& k)
{
    const auto a = [&] { return Read(r, k, step.src[0]); };
    const auto b = [&] { return Read(r, k, step.src[1]); };
    const auto c = [&] { return Read(r, k, step.src[2]); };
    switch (step.opcode) {
    case Opcode::Mov: return a();
    case Opcode::Add: return Each(a(), b(), [](float x, float y) { return x + y; });
    case Opcode::Sub: return Each(a(), b(), [](float x, float y) { return x - y; });
    case Opcode::Mul: return Each(a(), b(), [](float x, float y) { return x * y; });
    case Opcode::Mad: return Each(a(), b(), c(), [](float x, float y, float z) { return x * y + z; });
    case Opcode::Min: return Each(a(), b(), [](float x, float y) { return std::min(x, y); });
    case Opcode::Max: return Each(a(), b(), [](float x, float y) { return std::max(x, y); });
    case Opcode::Cmp: return Each(a(), b(), c(), [](float x, float y, float z) { return x >= 0.0f ? y : z; });
    case Opcode::Lrp: return Each(a(), b(), c(), [](float x, float y, float z) { return x * y + (1.0f - x) * z; });
    case Opcode::Abs: return Each(a(), [](float x) { return std::fabs(x); });
    case Opcode::Frc: return Each(a(), [](float x) { return x - std::floor(x); });
    case Opcode::Dp3: {
        const Float4 x = a(), y = b();
        return Replicate(x[0] * y[0] + x[1] * y[1] + x[2] * y[2]);
    }
    case Opcode::Dp4: {
        const Float4 x = a(), y = b();
        return Replicate(x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + x[3] * y[3]);
    }
    case Opcode::Rcp: return Replicate(1.0f / a()[0]);
    case Opcode::Rsq: return Replicate(1.0f / std::sqrt(std::fabs(a()[0])));
    case Opcode::Exp: return Replicate(std::exp2(a()[0]));
    case Opcode::Log: return Replicate(std::log2(std::fabs(a()[0])));
    case Opcode::Pow: return Replicate(std::pow(std::fabs(a()[0]), b()[0]));
    case Opcode::Nrm: {
        const Float4 x = a();
        const float scale = 1.0f / std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        return {x[0] * scale, x[1] * scale, x[2] * scale, x[3] * scale};
    }
    default: return a();
    }
}

}  // namespace

DecodedShader::DecodedShader(const ShaderProgram& program)
{
    steps_.reserve(program.code.size());
    for (const Instruction& in : program.code)
        steps_.push_back(DecodeStep(in));
}

Float4 DecodedShader::Run(const ShaderConstants& constants, const std::array<Float4, kTexcoordRegisters>& texcoords,
                          const TexelSource& textures) const
{
    Registers r{};
    std::copy(texcoords.begin(), texcoords.end(), r.begin() + kTexcoordSlot);
    std::array<int, kRepDepth> remaining{};
    int depth = 0;
    const int size = int(steps_.size());
    for (int pc = 0; pc < size;) {
        const Step& step = steps_[size_t(pc)];
        switch (step.opcode) {
        case Opcode::Rep: {
            const int count = constants.ints[step.registerIndex][0];
            if (count <= 0 || depth == kRepDepth) {
                pc = step.jump + 1;
                continue;
            }
            remaining[size_t(depth++)] = count;
            break;
        }
        case Opcode::EndRep:
            if (depth > 0 && --remaining[size_t(depth - 1)] > 0) {
                pc = step.jump + 1;
                continue;
            }
            depth = std::max(depth - 1, 0);
            break;
        case Opcode::Break:
        case Opcode::BreakCompare:
            if (step.opcode == Opcode::Break ||
                Compare(step.comparison, Read(r, constants, step.src[0])[0], Read(r, constants, step.src[1])[0])) {
                depth = std::max(depth - 1, 0);
                pc = step.jump + 1;
                continue;
            }
            break;
        case Opcode::If:
        case Opcode::IfCompare: {
            const bool taken = step.opcode == Opcode::If ? constants.bools[step.registerIndex]
                                                         : Compare(step.comparison, Read(r, constants, step.src[0])[0],
                                                                   Read(r, constants, step.src[1])[0]);
            if (!taken) {
                pc = step.jump + 1;
                continue;
            }
            break;
        }
        case Opcode::Else: pc = step.jump + 1; continue;
        case Opcode::EndIf: break;
        case Opcode::Texld: Write(r, step, textures.Sample(step.registerIndex, Read(r, constants, step.src[0]))); break;
        default: Write(r, step, Arithmetic(step, r, constants)); break;
        }
        ++pc;
    }
    return r[kOutputSlot];
}

}  // namespace d3d9sw
