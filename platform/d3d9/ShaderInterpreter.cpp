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

struct PixelState {
    std::array<Float4, kTempRegisters> temps{};
    Float4 output{};
    const std::array<Float4, kTexcoordRegisters>* texcoords = nullptr;
    const ShaderConstants* constants = nullptr;
};

Float4 Read(const PixelState& state, const Operand& operand)
{
    static const Float4 kZero{};
    const Float4* value = &kZero;
    switch (operand.file) {
    case RegisterFile::Temp: value = &state.temps[operand.index]; break;
    case RegisterFile::Const: value = &state.constants->floats[operand.index]; break;
    case RegisterFile::Texcoord: value = &(*state.texcoords)[operand.index]; break;
    case RegisterFile::Output: value = &state.output; break;
    default: break;
    }
    Float4 out;
    for (size_t c = 0; c < 4; ++c) {
        const float v = (*value)[operand.swizzle[c]];
        out[c] = operand.negate ? -v : v;
    }
    return out;
}

float Saturate(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN becomes 0
}

void Write(PixelState& state, const Instruction& instruction, const Float4& value)
{
    Float4& target = instruction.dst.file == RegisterFile::Output ? state.output : state.temps[instruction.dst.index];
    for (size_t c = 0; c < 4; ++c)
        if (instruction.dst.writeMask & (1u << c))
            target[c] = instruction.saturate ? Saturate(value[c]) : value[c];
}

Float4 Replicate(float v)
{
    return {v, v, v, v};
}

template <typename Op>
Float4 PerComponent(const Float4& a, const Float4& b, const Float4& c, Op op)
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

Float4 Arithmetic(const Instruction& in, const Float4& a, const Float4& b, const Float4& c)
{
    switch (in.opcode) {
    case Opcode::Mov: return a;
    case Opcode::Add: return PerComponent(a, b, c, [](float x, float y, float) { return x + y; });
    case Opcode::Sub: return PerComponent(a, b, c, [](float x, float y, float) { return x - y; });
    case Opcode::Mul: return PerComponent(a, b, c, [](float x, float y, float) { return x * y; });
    case Opcode::Mad: return PerComponent(a, b, c, [](float x, float y, float z) { return x * y + z; });
    case Opcode::Min: return PerComponent(a, b, c, [](float x, float y, float) { return std::min(x, y); });
    case Opcode::Max: return PerComponent(a, b, c, [](float x, float y, float) { return std::max(x, y); });
    case Opcode::Cmp: return PerComponent(a, b, c, [](float x, float y, float z) { return x >= 0.0f ? y : z; });
    case Opcode::Lrp: return PerComponent(a, b, c, [](float x, float y, float z) { return x * y + (1.0f - x) * z; });
    case Opcode::Abs: return PerComponent(a, b, c, [](float x, float, float) { return std::fabs(x); });
    case Opcode::Frc: return PerComponent(a, b, c, [](float x, float, float) { return x - std::floor(x); });
    case Opcode::Dp3: return Replicate(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    case Opcode::Dp4: return Replicate(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    case Opcode::Rcp: return Replicate(1.0f / a[0]);
    case Opcode::Rsq: return Replicate(1.0f / std::sqrt(std::fabs(a[0])));
    case Opcode::Exp: return Replicate(std::exp2(a[0]));
    case Opcode::Log: return Replicate(std::log2(std::fabs(a[0])));
    case Opcode::Pow: return Replicate(std::pow(std::fabs(a[0]), b[0]));
    case Opcode::Nrm: {
        const float scale = 1.0f / std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        return {a[0] * scale, a[1] * scale, a[2] * scale, a[3] * scale};
    }
    default: return a;
    }
}

}  // namespace

Float4 RunPixelShader(const ShaderProgram& program, const ShaderConstants& constants,
                      const std::array<Float4, kTexcoordRegisters>& texcoords, const TexelSource& textures)
{
    PixelState state;
    state.texcoords = &texcoords;
    state.constants = &constants;
    std::array<int, kRepDepth> remaining{};
    int depth = 0;
    const int size = int(program.code.size());
    for (int pc = 0; pc < size;) {
        const Instruction& in = program.code[size_t(pc)];
        switch (in.opcode) {
        case Opcode::Rep: {
            const int count = constants.ints[in.src[0].index][0];
            if (count <= 0 || depth == kRepDepth) {
                pc = in.jump + 1;
                continue;
            }
            remaining[size_t(depth++)] = count;
            break;
        }
        case Opcode::EndRep:
            if (depth > 0 && --remaining[size_t(depth - 1)] > 0) {
                pc = in.jump + 1;
                continue;
            }
            depth = std::max(depth - 1, 0);
            break;
        case Opcode::Break:
        case Opcode::BreakCompare:
            if (in.opcode == Opcode::Break ||
                Compare(in.comparison, Read(state, in.src[0])[0], Read(state, in.src[1])[0])) {
                depth = std::max(depth - 1, 0);
                pc = in.jump + 1;
                continue;
            }
            break;
        case Opcode::If:
        case Opcode::IfCompare: {
            const bool taken = in.opcode == Opcode::If
                                   ? constants.bools[in.src[0].index]
                                   : Compare(in.comparison, Read(state, in.src[0])[0], Read(state, in.src[1])[0]);
            if (!taken) {
                pc = in.jump + 1;
                continue;
            }
            break;
        }
        case Opcode::Else: pc = in.jump + 1; continue;
        case Opcode::EndIf: break;
        case Opcode::Texld: Write(state, in, textures.Sample(in.src[1].index, Read(state, in.src[0]))); break;
        default:
            Write(state, in, Arithmetic(in, Read(state, in.src[0]), Read(state, in.src[1]), Read(state, in.src[2])));
            break;
        }
        ++pc;
    }
    return state.output;
}

}  // namespace d3d9sw
