/*
 * Turns pixel-shader text into a ShaderProgram, or stops at the first error. The first
 * preprocessed line must name a version; each later one is split into a mnemonic and operands and
 * handled as a definition, a declaration or an instruction, all of which add to the same program.
 * Instructions are checked against the sampler kinds recorded so far, so a sampler's declaration
 * has to come before the texld that uses it. The jump targets of flow instructions are filled in
 * by a last pass, since a block's end is known only once the lines after it are assembled.
 */
#include "platform/d3d9/ShaderAssembler.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/d3d9/ShaderPreprocessor.h"

namespace d3d9sw {

namespace {

// Describes the operand list of an instruction: the destination first, if it has one, then the
// sources. So mad takes four operands and rep takes one.
struct OpcodeInfo {
    Opcode opcode;
    int sources;
    bool hasDestination;
};

// Keys are lower case because Assemble lowers the mnemonic before the lookup. The comparing forms
// of if and break are not listed; Mnemonic makes their entries itself.
const std::map<std::string, OpcodeInfo>& Opcodes()
{
    static const std::map<std::string, OpcodeInfo> table = {
        {"mov", {Opcode::Mov, 1, true}},      {"add", {Opcode::Add, 2, true}},
        {"sub", {Opcode::Sub, 2, true}},      {"mul", {Opcode::Mul, 2, true}},
        {"mad", {Opcode::Mad, 3, true}},      {"dp3", {Opcode::Dp3, 2, true}},
        {"dp4", {Opcode::Dp4, 2, true}},      {"frc", {Opcode::Frc, 1, true}},
        {"rcp", {Opcode::Rcp, 1, true}},      {"rsq", {Opcode::Rsq, 1, true}},
        {"exp", {Opcode::Exp, 1, true}},      {"log", {Opcode::Log, 1, true}},
        {"pow", {Opcode::Pow, 2, true}},      {"min", {Opcode::Min, 2, true}},
        {"max", {Opcode::Max, 2, true}},      {"cmp", {Opcode::Cmp, 3, true}},
        {"lrp", {Opcode::Lrp, 3, true}},      {"abs", {Opcode::Abs, 1, true}},
        {"nrm", {Opcode::Nrm, 1, true}},      {"texld", {Opcode::Texld, 2, true}},
        {"rep", {Opcode::Rep, 1, false}},     {"endrep", {Opcode::EndRep, 0, false}},
        {"if", {Opcode::If, 1, false}},       {"else", {Opcode::Else, 0, false}},
        {"endif", {Opcode::EndIf, 0, false}}, {"break", {Opcode::Break, 0, false}},
    };
    return table;
}

const std::map<std::string, Comparison>& Comparisons()
{
    static const std::map<std::string, Comparison> table = {{"gt", Comparison::Gt}, {"lt", Comparison::Lt},
                                                            {"ge", Comparison::Ge}, {"le", Comparison::Le},
                                                            {"eq", Comparison::Eq}, {"ne", Comparison::Ne}};
    return table;
}

std::string Lower(std::string text)
{
    // The cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone has to return here, since substr throws when it starts at npos.
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Blank text gives no operands, but an empty place between commas is kept: "r0,,c1" gives three
// parts, and Register refuses the empty one.
std::vector<std::string> SplitOperands(const std::string& text)
{
    std::vector<std::string> parts;
    if (Trim(text).empty())
        return parts;
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(Trim(text.substr(start, comma - start)));
    parts.push_back(Trim(text.substr(start)));
    return parts;
}

// Expects lower case. Both letter sets lead to the same four components, and -1 marks a letter of
// neither, which the callers turn into an error.
int ComponentOf(char c)
{
    switch (c) {
    case 'x':
    case 'r': return 0;
    case 'y':
    case 'g': return 1;
    case 'z':
    case 'b': return 2;
    case 'w':
    case 'a': return 3;
    default: return -1;
    }
}

// Assembles a single line into the program it shares with the other lines. A method that returns
// false has already set the error, so its callers pass the false on without a message of their
// own.
class LineAssembler {
public:
    LineAssembler(int line, ShaderProgram& program, std::string& error) : line_(line), program_(program), error_(error)
    {
    }

    bool Fail(const std::string& message)
    {
        error_ = "(" + std::to_string(line_) + "): error: " + message;
        return false;
    }

    bool Assemble(const std::string& text)
    {
        // A line without a blank, such as "endif", leaves split at npos: the whole text is the
        // mnemonic and the operand list is empty.
        const size_t split = text.find_first_of(" \t");
        const std::string mnemonic = Lower(text.substr(0, split));
        const std::vector<std::string> operands =
            SplitOperands(split == std::string::npos ? std::string() : text.substr(split));
        if (mnemonic == "def" || mnemonic == "defi" || mnemonic == "defb")
            return Define(mnemonic, operands);
        // Tests only the start of the mnemonic, so dcl and dcl_2d both go to Declare, which
        // refuses the forms it does not know.
        if (mnemonic.rfind("dcl", 0) == 0)
            return Declare(mnemonic, operands);
        return Instruction(mnemonic, operands);
    }

private:
    // Takes "-c12.xyz" apart into negate, the Const file, index 12 and the suffix "xyz". The
    // suffix is handed back unread because a destination takes it as a write mask and a source as
    // a swizzle.
    bool Register(const std::string& text, Operand& operand, std::string& suffix)
    {
        std::string name = text;
        operand.negate = !name.empty() && name[0] == '-';
        if (operand.negate)
            name = Trim(name.substr(1));
        const size_t dot = name.find('.');
        suffix = dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
        name = Lower(name.substr(0, dot));
        static const std::map<std::string, RegisterFile> files = {
            {"r", RegisterFile::Temp},      {"c", RegisterFile::Const},    {"i", RegisterFile::ConstInt},
            {"b", RegisterFile::ConstBool}, {"t", RegisterFile::Texcoord}, {"v", RegisterFile::Color},
            {"s", RegisterFile::Sampler},   {"oc", RegisterFile::Output}};
        // The leading letters name the file and the rest is the number: "oc0" splits into "oc" and
        // "0".
        size_t digits = 0;
        while (digits < name.size() && std::isalpha(static_cast<unsigned char>(name[digits])))
            ++digits;
        const auto file = files.find(name.substr(0, digits));
        const std::string number = name.substr(digits);
        if (file == files.end() || number.empty() || !std::all_of(number.begin(), number.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            return Fail("unknown register '" + text + "'");
        const long index = std::strtol(number.c_str(), nullptr, 10);
        // The RegisterFile value picks the entry, so the limits have to stand in the order of that
        // enumeration.
        const long limits[] = {
            kTempRegisters, kConstRegisters, kIntRegisters, kBoolRegisters, kTexcoordRegisters, 2, kSamplers, 1};
        // strtol returns LONG_MAX for a number too long for it, so that ends here as well. Past
        // this test the index fits the narrower type below.
        if (index >= limits[int(file->second)])
            return Fail("register '" + text + "' out of range");
        operand.file = file->second;
        operand.index = uint16_t(index);
        return true;
    }

    bool Destination(const std::string& text, Operand& operand)
    {
        std::string mask;
        if (!Register(text, operand, mask))
            return false;
        if (operand.negate || (operand.file != RegisterFile::Temp && operand.file != RegisterFile::Output))
            return Fail("'" + text + "' cannot be written");
        // Without a mask the operand keeps the write mask it was created with.
        if (mask.empty())
            return true;
        operand.writeMask = 0;
        int last = -1;
        for (char c : mask) {
            const int component = ComponentOf(c);
            // Components must rise strictly, which refuses repeats, a wrong order and, as -1 is
            // never above last, unknown letters. ".xz" gives 1 | 4 = 5, while ".zx" fails.
            if (component <= last)
                return Fail("malformed write mask '." + mask + "'");
            operand.writeMask |= uint8_t(1 << component);
            last = component;
        }
        return true;
    }

    bool Source(const std::string& text, Operand& operand)
    {
        std::string swizzle;
        if (!Register(text, operand, swizzle))
            return false;
        if (swizzle.empty())
            return true;
        if (swizzle.size() > 4)
            return Fail("malformed swizzle '." + swizzle + "'");
        for (size_t c = 0; c < 4; ++c) {
            // A short swizzle repeats its last letter: ".xy" reads x, y, y, y and ".w" reads w
            // four times. The early return for an empty swizzle keeps size() - 1 from wrapping
            // around.
            const int component = ComponentOf(swizzle[std::min(c, swizzle.size() - 1)]);
            if (component < 0)
                return Fail("malformed swizzle '." + swizzle + "'");
            operand.swizzle[c] = uint8_t(component);
        }
        return true;
    }

    bool Numbers(const std::vector<std::string>& operands, size_t count, std::array<float, 4>& values, bool boolean)
    {
        // The register being defined is operands[0], so the values start at index 1 and one
        // operand more than count is expected.
        if (operands.size() != count + 1)
            return Fail("expected " + std::to_string(count) + " values");
        for (size_t k = 0; k < count; ++k) {
            const std::string value = Lower(operands[k + 1]);
            if (boolean && (value == "true" || value == "false")) {
                values[k] = value == "true" ? 1.0f : 0.0f;
                continue;
            }
            char* end = nullptr;
            values[k] = std::strtof(value.c_str(), &end);
            // strtof stops at the first character it cannot use, so the whole word was a number
            // only if end is at its terminator. An empty word would pass that test and is refused
            // separately. For a boolean, whatever was not true or false fails here.
            if (value.empty() || *end != '\0' || boolean)
                return Fail("'" + operands[k + 1] + "' is no value");
        }
        return true;
    }

    bool Define(const std::string& mnemonic, const std::vector<std::string>& operands)
    {
        ConstantDef constant;
        Operand target;
        std::string suffix;
        // Only the missing operand needs a message here; Register has set its own.
        if (operands.empty() || !Register(operands[0], target, suffix))
            return operands.empty() ? Fail(mnemonic + " needs a register") : false;
        const RegisterFile wanted = mnemonic == "def"    ? RegisterFile::Const
                                    : mnemonic == "defi" ? RegisterFile::ConstInt
                                                         : RegisterFile::ConstBool;
        if (target.file != wanted || !suffix.empty() || target.negate)
            return Fail(mnemonic + " cannot define '" + operands[0] + "'");
        if (!Numbers(operands, mnemonic == "defb" ? 1 : 4, constant.value, mnemonic == "defb"))
            return false;
        constant.file = wanted;
        constant.index = target.index;
        // A register defined twice is stored twice; ShaderConstants::Apply goes through the list
        // in order, so the later definition wins. Integers and booleans are kept as floats until
        // then.
        program_.constants.push_back(constant);
        return true;
    }

    bool Declare(const std::string& mnemonic, const std::vector<std::string>& operands)
    {
        Operand target;
        std::string mask;
        if (operands.size() != 1 || !Register(operands[0], target, mask))
            return operands.size() != 1 ? Fail(mnemonic + " needs one register") : false;
        // A plain dcl is checked but records nothing in the program, and its mask is not looked
        // at.
        if (mnemonic == "dcl")
            return target.file == RegisterFile::Texcoord || target.file == RegisterFile::Color
                       ? true
                       : Fail("dcl cannot declare '" + operands[0] + "'");
        const SamplerKind kind = mnemonic == "dcl_2d"       ? SamplerKind::Texture2D
                                 : mnemonic == "dcl_volume" ? SamplerKind::Volume
                                                            : SamplerKind::Undeclared;
        if (kind == SamplerKind::Undeclared || target.file != RegisterFile::Sampler)
            return Fail("unsupported declaration '" + mnemonic + " " + operands[0] + "'");
        // SourceFileFits looks this up when a later texld names the sampler.
        program_.samplers[target.index] = kind;
        return true;
    }

    // "if_gt", "break_ne": the comparing forms; "mad_sat_pp": the modifiers.
    bool Mnemonic(const std::string& mnemonic, OpcodeInfo& info, d3d9sw::Instruction& instruction)
    {
        // Suffixes are taken off from the right: "mad_sat_pp" loses pp, then sat, and "mad" is
        // looked up. A comparison ends the loop early, because it settles the opcode together with
        // the if or break before it.
        std::string base = mnemonic;
        for (size_t cut; (cut = base.rfind('_')) != std::string::npos;) {
            const std::string modifier = base.substr(cut + 1);
            // Accepted, but leaves no mark on the instruction.
            if (modifier == "pp") {
            } else if (modifier == "sat") {
                instruction.saturate = true;
            } else if (Comparisons().count(modifier) &&
                       (base.substr(0, cut) == "if" || base.substr(0, cut) == "break")) {
                instruction.comparison = Comparisons().at(modifier);
                info = base.substr(0, cut) == "if" ? OpcodeInfo{Opcode::IfCompare, 2, false}
                                                   : OpcodeInfo{Opcode::BreakCompare, 2, false};
                // saturate can be set here by a suffix further right, as in "if_gt_sat". Fail
                // returns false, so the expression gives both the result and the message.
                return !instruction.saturate || Fail("'" + mnemonic + "' cannot saturate");
            } else {
                return Fail("unknown instruction '" + mnemonic + "'");
            }
            base = base.substr(0, cut);
        }
        const auto found = Opcodes().find(base);
        if (found == Opcodes().end())
            return Fail("unknown instruction '" + mnemonic + "'");
        info = found->second;
        return !(instruction.saturate && !info.hasDestination) || Fail("'" + mnemonic + "' cannot saturate");
    }

    bool SourceFileFits(const d3d9sw::Instruction& instruction, size_t k, const std::string& text)
    {
        // Needs the opcode and this operand already filled in; Instruction calls it right after
        // Source for that reason.
        const RegisterFile file = instruction.src[k].file;
        switch (instruction.opcode) {
        case Opcode::Rep:
            return file == RegisterFile::ConstInt || Fail("rep needs an integer constant, not '" + text + "'");
        case Opcode::If:
            return file == RegisterFile::ConstBool || Fail("if needs a boolean constant, not '" + text + "'");
        case Opcode::Texld:
            // Only the second operand of texld is the sampler. The first is the coordinate and
            // goes through the general check below.
            if (k == 1)
                return (file == RegisterFile::Sampler &&
                        program_.samplers[instruction.src[1].index] != SamplerKind::Undeclared) ||
                       Fail("texld needs a declared sampler, not '" + text + "'");
            break;
        default: break;
        }
        // Integer, boolean and sampler registers hold no value for arithmetic, and the output
        // register can be written but not read.
        const bool value = file == RegisterFile::Temp || file == RegisterFile::Const ||
                           file == RegisterFile::Texcoord || file == RegisterFile::Color;
        return value || Fail("'" + text + "' cannot be read here");
    }

    bool Instruction(const std::string& mnemonic, const std::vector<std::string>& operands)
    {
        // Inside this class the plain name Instruction means the method, so the type needs its
        // namespace.
        d3d9sw::Instruction instruction;
        instruction.line = line_;
        OpcodeInfo info{};
        if (!Mnemonic(mnemonic, info, instruction))
            return false;
        instruction.opcode = info.opcode;
        const size_t wanted = size_t(info.sources) + (info.hasDestination ? 1 : 0);
        if (operands.size() != wanted)
            return Fail("'" + mnemonic + "' takes " + std::to_string(wanted) + " operands, not " +
                        std::to_string(operands.size()));
        if (info.hasDestination && !Destination(operands[0], instruction.dst))
            return false;
        const size_t first = info.hasDestination ? 1 : 0;
        for (size_t k = 0; k < size_t(info.sources); ++k)
            if (!Source(operands[first + k], instruction.src[k]) ||
                !SourceFileFits(instruction, k, operands[first + k]))
                return false;
        // Added only after its operands have passed, so a refused line leaves no half-filled
        // instruction in the code.
        program_.code.push_back(instruction);
        return true;
    }

    int line_;
    ShaderProgram& program_;
    std::string& error_;
};

// The versions listed are treated alike: the one found is neither stored nor used to narrow what
// the later lines may contain.
bool IsVersion(const std::string& text)
{
    const std::string version = Lower(Trim(text));
    return version == "ps_2_0" || version == "ps_2_x" || version == "ps_2_sw" || version == "ps_3_0";
}

// Pairs rep with endrep, if with else and endif, break with its loop.
bool LinkFlow(ShaderProgram& program, std::string& error)
{
    // open holds the indices of the blocks not yet ended, innermost last. breaks has one list per
    // open rep, so its size is the loop depth, whatever ifs lie between.
    std::vector<int> open;
    std::vector<std::vector<int>> breaks;
    auto fail = [&](const Instruction& at, const char* message) {
        error = "(" + std::to_string(at.line) + "): error: " + message;
        return false;
    };
    for (int k = 0; k < int(program.code.size()); ++k) {
        Instruction& instruction = program.code[size_t(k)];
        switch (instruction.opcode) {
        case Opcode::Rep:
            if (int(breaks.size()) == kRepDepth)
                return fail(instruction, "rep nested too deep");
            open.push_back(k);
            breaks.emplace_back();
            break;
        case Opcode::If:
        case Opcode::IfCompare: open.push_back(k); break;
        case Opcode::Else: {
            if (open.empty() || (program.code[size_t(open.back())].opcode != Opcode::If &&
                                 program.code[size_t(open.back())].opcode != Opcode::IfCompare))
                return fail(instruction, "else without if");
            // The else takes the place of its if, so that endif fills in the else. With if at 2,
            // else at 5 and endif at 8, the jumps are 2 to 5 and 5 to 8. A second else finds an
            // Else on the stack and is refused.
            program.code[size_t(open.back())].jump = k;
            open.back() = k;
            break;
        }
        case Opcode::EndIf: {
            // Only rep, if and else indices are on the stack, so whatever is not a rep may be
            // closed by endif.
            const bool matches = !open.empty() && program.code[size_t(open.back())].opcode != Opcode::Rep;
            if (!matches)
                return fail(instruction, "endif without if");
            program.code[size_t(open.back())].jump = k;
            open.pop_back();
            break;
        }
        case Opcode::EndRep: {
            if (open.empty() || program.code[size_t(open.back())].opcode != Opcode::Rep)
                return fail(instruction, "endrep without rep");
            // The rep and its breaks point at the endrep, and the endrep points back. With rep at
            // 1, a break at 3 and endrep at 6, both 1 and 3 get 6, and 6 gets 1.
            program.code[size_t(open.back())].jump = k;
            instruction.jump = open.back();
            for (int b : breaks.back())
                program.code[size_t(b)].jump = k;
            breaks.pop_back();
            open.pop_back();
            break;
        }
        case Opcode::Break:
        case Opcode::BreakCompare:
            if (breaks.empty())
                return fail(instruction, "break outside rep");
            // The jump stays open until the endrep of the innermost rep is reached.
            breaks.back().push_back(k);
            break;
        default: break;
        }
    }
    if (!open.empty())
        return fail(program.code[size_t(open.back())], "block without its end");
    return true;
}

}  // namespace

bool AssembleShader(const std::string& text, ShaderProgram& program, std::string& error)
{
    // Starts empty, so nothing of a program assembled into the same object before survives, even
    // when this text fails.
    program = ShaderProgram();
    std::vector<SourceLine> lines;
    if (!Preprocess(text, lines, error))
        return false;
    if (lines.empty() || !IsVersion(lines[0].text)) {
        error =
            "(" + std::to_string(lines.empty() ? 1 : lines[0].number) + "): error: the program must start with ps_2_x";
        return false;
    }
    for (size_t k = 1; k < lines.size(); ++k) {
        LineAssembler line(lines[k].number, program, error);
        if (!line.Assemble(lines[k].text))
            return false;
    }
    return LinkFlow(program, error);
}

}  // namespace d3d9sw
