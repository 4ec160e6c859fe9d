#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// An assembled pixel-shader program as the software device runs it: the
// instructions of the ps_2_x subset with their operands, the constants the
// program defines and its declared samplers.
namespace d3d9sw {

enum class RegisterFile : uint8_t { Temp, Const, ConstInt, ConstBool, Texcoord, Color, Sampler, Output, None };

enum class Opcode : uint8_t {
    Mov,
    Add,
    Sub,
    Mul,
    Mad,
    Dp3,
    Dp4,
    Frc,
    Rcp,
    Rsq,
    Exp,
    Log,
    Pow,
    Min,
    Max,
    Cmp,
    Lrp,
    Abs,
    Nrm,
    Texld,
    Rep,
    EndRep,
    If,
    IfCompare,
    Else,
    EndIf,
    Break,
    BreakCompare,
};

enum class Comparison : uint8_t { Gt, Lt, Ge, Le, Eq, Ne };

enum class SamplerKind : uint8_t { Undeclared, Texture2D, Volume };

struct Operand {
    RegisterFile file = RegisterFile::None;
    uint16_t index = 0;
    uint8_t writeMask = 0xF;                     // destinations: bit c writes component c
    std::array<uint8_t, 4> swizzle{0, 1, 2, 3};  // sources
    bool negate = false;
};

struct Instruction {
    Opcode opcode = Opcode::Mov;
    Comparison comparison = Comparison::Gt;
    bool saturate = false;
    Operand dst;
    std::array<Operand, 3> src;
    int32_t jump = -1;  // flow control: the matching instruction's index
    int32_t line = 0;   // of the source text, for messages
};

struct ConstantDef {
    RegisterFile file = RegisterFile::Const;
    uint16_t index = 0;
    std::array<float, 4> value{};  // ints and bools stored as floats
};

constexpr int kTempRegisters = 32;
constexpr int kConstRegisters = 256;
constexpr int kIntRegisters = 16;
constexpr int kBoolRegisters = 16;
constexpr int kTexcoordRegisters = 8;
constexpr int kSamplers = 16;
constexpr int kRepDepth = 4;  // rep blocks inside each other

struct ShaderProgram {
    std::vector<Instruction> code;
    std::vector<ConstantDef> constants;
    std::array<SamplerKind, kSamplers> samplers{};

    // The program as the bytes of an assembled code buffer, and back; false
    // for bytes that no assembly made.
    std::vector<uint8_t> Serialize() const;
    static bool Deserialize(const uint8_t* bytes, size_t size, ShaderProgram& program);
};

}  // namespace d3d9sw
