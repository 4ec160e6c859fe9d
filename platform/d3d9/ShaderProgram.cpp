/*
 * Packs a shader program into one flat byte buffer and unpacks it again. Serialize lays down the
 * header, the instructions and the constants as raw memory, and Deserialize reads them back in
 * that same order. A buffer is accepted when its size is exactly what the header's counts call for
 * and StaysInside finds each index and enum value in range.
 */
#include "platform/d3d9/ShaderProgram.h"

#include <cstring>
#include <type_traits>

namespace d3d9sw {

namespace {

constexpr uint32_t kMagic = 0x3153504B;  // "KPS1"

// Both types travel as raw bytes, which the language allows for trivially copyable types alone; a
// std::string member would stop the build here.
static_assert(std::is_trivially_copyable_v<Instruction> && std::is_trivially_copyable_v<ConstantDef>);

// The counts are in records, not bytes.
struct Header {
    uint32_t magic = kMagic;
    uint32_t instructions = 0;
    uint32_t constants = 0;
    std::array<SamplerKind, kSamplers> samplers{};
};

template <typename T>
void Append(std::vector<uint8_t>& bytes, const T* items, size_t count)
{
    if (count == 0)
        return;
    const auto* first = reinterpret_cast<const uint8_t*>(items);
    bytes.insert(bytes.end(), first, first + count * sizeof(T));
}

int RegisterCount(RegisterFile file)
{
    switch (file) {
    case RegisterFile::Temp: return kTempRegisters;
    case RegisterFile::Const: return kConstRegisters;
    case RegisterFile::ConstInt: return kIntRegisters;
    case RegisterFile::ConstBool: return kBoolRegisters;
    case RegisterFile::Texcoord: return kTexcoordRegisters;
    case RegisterFile::Color: return 2;
    case RegisterFile::Sampler: return kSamplers;
    case RegisterFile::Output: return 1;
    case RegisterFile::None: return 1;
    }
    // Reached when a byte cast to RegisterFile names no enumerator; a count of 0 rejects every
    // index.
    return 0;
}

bool InRange(const Operand& operand)
{
    for (uint8_t component : operand.swizzle)
        if (component > 3)
            return false;
    // None counts one register, so a default operand, with index 0, passes.
    return uint8_t(operand.file) <= uint8_t(RegisterFile::None) && operand.index < RegisterCount(operand.file);
}

// Bytes from elsewhere must not steer the interpreter outside its registers
// or its code.
bool StaysInside(const ShaderProgram& program)
{
    // A jump is -1 or an index into the code: with 10 instructions, -1 to 9.
    for (const Instruction& instruction : program.code) {
        if (uint8_t(instruction.opcode) > uint8_t(Opcode::BreakCompare) ||
            uint8_t(instruction.comparison) > uint8_t(Comparison::Ne) || instruction.jump < -1 ||
            instruction.jump >= int32_t(program.code.size()) || !InRange(instruction.dst))
            return false;
        for (const Operand& source : instruction.src)
            if (!InRange(source))
                return false;
    }
    for (SamplerKind kind : program.samplers)
        if (uint8_t(kind) > uint8_t(SamplerKind::Volume))
            return false;
    for (const ConstantDef& constant : program.constants)
        if (uint8_t(constant.file) > uint8_t(RegisterFile::None) || constant.index >= RegisterCount(constant.file))
            return false;
    return true;
}

}  // namespace

std::vector<uint8_t> ShaderProgram::Serialize() const
{
    Header header;
    header.instructions = uint32_t(code.size());
    header.constants = uint32_t(constants.size());
    header.samplers = samplers;
    std::vector<uint8_t> bytes;
    Append(bytes, &header, 1);
    Append(bytes, code.data(), code.size());
    Append(bytes, constants.data(), constants.size());
    return bytes;
}

bool ShaderProgram::Deserialize(const uint8_t* bytes, size_t size, ShaderProgram& program)
{
    Header header;
    if (bytes == nullptr || size < sizeof header)
        return false;
    std::memcpy(&header, bytes, sizeof header);
    // With the usual alignment, 2 instructions and 1 constant need 28 + 2 * 52 + 20 = 152 bytes.
    const size_t expected = sizeof header + size_t(header.instructions) * sizeof(Instruction) +
                            size_t(header.constants) * sizeof(ConstantDef);
    // Comparing sizes before the resizes keeps a header from asking for more records than the
    // buffer holds.
    if (header.magic != kMagic || size != expected)
        return false;
    program.samplers = header.samplers;
    program.code.resize(header.instructions);
    program.constants.resize(header.constants);
    const uint8_t* at = bytes + sizeof header;
    if (!program.code.empty())
        std::memcpy(program.code.data(), at, program.code.size() * sizeof(Instruction));
    at += program.code.size() * sizeof(Instruction);
    if (!program.constants.empty())
        std::memcpy(program.constants.data(), at, program.constants.size() * sizeof(ConstantDef));
    // On false, program already holds the rejected contents, so callers must check the result
    // before using it.
    return StaysInside(program);
}

}  // namespace d3d9sw
