/*
 * Runs a pixel program on a batch of pixels, one per lane. The constructor decodes the program
 * once into steps whose operands are slots of one flat register array; Run fills that array for a
 * batch and goes through the steps, computing in all lanes and letting a mask decide which lanes
 * keep a result. Flow instructions narrow and restore that mask, and code is jumped over when no
 * lane is running. Run keeps its state in local variables and leaves the decoded steps as they
 * are. It reads constants only from ShaderConstants, so a program's own definitions have to be put
 * there with Apply first.
 */
#include "platform/d3d9/ShaderInterpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/d3d9/Floor.h"

namespace d3d9sw {

void ShaderConstants::Apply(const ShaderProgram& program)
{
    for (const ConstantDef& constant : program.constants) {
        switch (constant.file) {
        case RegisterFile::Const: floats[constant.index] = constant.value; break;
        case RegisterFile::ConstInt:
            // The definitions carry floats; the conversion drops a fraction, so 3.9 becomes 3.
            for (int c = 0; c < 4; ++c)
                ints[constant.index][size_t(c)] = int(constant.value[size_t(c)]);
            break;
        case RegisterFile::ConstBool: bools[constant.index] = constant.value[0] != 0.0f; break;
        default: break;
        }
    }
}

namespace {

// A batch's registers side by side: the temporaries, oC0, the texture
// coordinates, a zero for the files a pixel cannot read and the constants
// as the program reads them.
constexpr uint16_t kOutputSlot = kTempRegisters;
// Each group of slots starts where the one before it ends, so a change in a register count moves
// the later groups along.
constexpr uint16_t kTexcoordSlot = kOutputSlot + 1;
// The assembler lets only temporaries and the output be written, so this slot keeps the zeros that
// Run starts with.
constexpr uint16_t kZeroSlot = kTexcoordSlot + kTexcoordRegisters;
constexpr uint16_t kBroadcastSlot = kZeroSlot + 1;
constexpr int kBroadcasts = 32;  // beyond these, a constant is copied where it is read
constexpr int kSlots = kBroadcastSlot + kBroadcasts;
// Shifting by the full width of the mask type would be undefined, hence the separate case for 32
// lanes. With 8 lanes the second form gives 256 - 1 = 255.
constexpr LaneMask kAllLanes = kLanes == 32 ? ~LaneMask(0) : (LaneMask(1) << kLanes) - 1;

using Registers = std::array<LaneFloat4, kSlots>;
using Source = DecodedShader::Source;
using Step = DecodedShader::Step;

Source DecodeSource(const Operand& operand)
{
    Source source;
    switch (operand.file) {
    case RegisterFile::Temp: source.slot = operand.index; break;
    case RegisterFile::Const:
        // For a constant, slot is an index into ShaderConstants::floats and not into the batch's
        // registers; the flag tells Read which of the two is meant.
        source.slot = operand.index;
        source.constant = true;
        break;
    case RegisterFile::Texcoord: source.slot = uint16_t(kTexcoordSlot + operand.index); break;
    case RegisterFile::Output: source.slot = kOutputSlot; break;
    default: source.slot = kZeroSlot; break;
    }
    source.negate = operand.negate;
    source.swizzle = operand.swizzle;
    // Lets Read return the register itself instead of filling a copy.
    source.identity = operand.swizzle == std::array<uint8_t, 4>{0, 1, 2, 3};
    return source;
}

// A component-wise opcode reads the components it writes; the others read
// the ones they combine.
uint8_t ComponentsRead(Opcode opcode, uint8_t writeMask)
{
    // Bit c stands for component c after the swizzle. "rcp r0, r1.w" reads only bit 0, since its
    // swizzle has already brought w into the first component.
    switch (opcode) {
    case Opcode::Dp3: return 0x7;
    case Opcode::Dp4:
    case Opcode::Nrm:
    case Opcode::Texld: return 0xF;
    case Opcode::Rcp:
    case Opcode::Rsq:
    case Opcode::Exp:
    case Opcode::Log:
    case Opcode::Pow:
    case Opcode::IfCompare:
    case Opcode::BreakCompare: return 0x1;
    default: return writeMask;
    }
}

Step DecodeStep(const Instruction& in)
{
    Step step;
    step.opcode = in.opcode;
    step.comparison = in.comparison;
    step.saturate = in.saturate;
    step.writeMask = in.dst.writeMask;
    step.reads = ComponentsRead(in.opcode, in.dst.writeMask);
    step.target = in.dst.file == RegisterFile::Output ? kOutputSlot : in.dst.index;
    // For texld the sampler, otherwise the index of the first source, which Run uses to find the
    // count of a rep or the boolean of an if.
    step.registerIndex = in.opcode == Opcode::Texld ? in.src[1].index : in.src[0].index;
    for (size_t k = 0; k < 3; ++k)
        step.src[k] = DecodeSource(in.src[k]);
    step.jump = in.jump;
    return step;
}

// How deep rep and if blocks lie inside each other, in the order of the code.
int Nesting(const std::vector<Step>& steps)
{
    // Used only to reserve room for the block stack of Flow, so a scan in code order is enough and
    // no jump needs following. The clamp keeps an end without a beginning from pulling the depth
    // below zero.
    int depth = 0, deepest = 0;
    for (const Step& step : steps) {
        const Opcode op = step.opcode;
        if (op == Opcode::Rep || op == Opcode::If || op == Opcode::IfCompare)
            deepest = std::max(deepest, ++depth);
        else if (op == Opcode::EndRep || op == Opcode::EndIf)
            depth = std::max(depth - 1, 0);
    }
    return deepest;
}

// A source's components across the lanes: the register itself where it is
// read as it stands, else scratch filled with its swizzled, negated copy.
const LaneFloat4& Read(const Registers& registers, const ShaderConstants& constants, const Source& source,
                       uint8_t components, LaneFloat4& scratch)
{
    // The reference then points into the registers, so a caller must not change them while it
    // still uses the result.
    if (!source.constant && source.identity && !source.negate)
        return registers[source.slot];
    for (size_t c = 0; c < 4; ++c) {
        // Components left out keep what the scratch held before; callers may use only those they
        // asked for.
        if ((components & (1u << c)) == 0)
            continue;
        const size_t from = source.swizzle[c];
        LaneFloats& out = scratch.c[c];
        if (source.constant) {
            const float v = constants.floats[source.slot][from];
            out.fill(source.negate ? -v : v);
            continue;
        }
        const LaneFloats& in = registers[source.slot].c[from];
        for (int l = 0; l < kLanes; ++l)
            out[size_t(l)] = source.negate ? -in[size_t(l)] : in[size_t(l)];
    }
    return scratch;
}

inline float Saturate(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;  // NaN becomes 0
}

// The lanes that run, as a mask and as all bits of each lane's float or
// none, which picks them without a branch.
class Lanes {
public:
    explicit Lanes(LaneMask mask) { Set(mask); }

    LaneMask Mask() const { return mask_; }
    void Set(LaneMask mask)
    {
        // The bits always follow the mask, since Keep takes its shortcut from one and its
        // selection from the other.
        mask_ = mask;
        for (int l = 0; l < kLanes; ++l)
            bits_[size_t(l)] = ((mask >> l) & 1u) != 0 ? ~uint32_t(0) : 0;
    }
    void Keep(LaneFloats& target, const LaneFloats& value) const
    {
        if (mask_ == kAllLanes) {
            target = value;
            return;
        }
        // Merges as raw bits: a lane that does not run gets its old float back bit for bit, and
        // one that runs takes the new value.
        for (size_t l = 0; l < size_t(kLanes); ++l) {
            const uint32_t kept = std::bit_cast<uint32_t>(target[l]) & ~bits_[l];
            target[l] = std::bit_cast<float>(kept | (std::bit_cast<uint32_t>(value[l]) & bits_[l]));
        }
    }

private:
    LaneMask mask_ = 0;
    std::array<uint32_t, kLanes> bits_{};
};

// The components of the write mask, in the lanes that run.
void Write(Registers& registers, const Step& step, LaneFloat4& value, const Lanes& lanes)
{
    LaneFloat4& target = registers[step.target];
    for (size_t c = 0; c < 4; ++c) {
        if ((step.writeMask & (1u << c)) == 0)
            continue;
        LaneFloats& v = value.c[c];
        // Changes value in place, which the callers allow because it is their scratch result and
        // not a register.
        if (step.saturate)
            for (float& x : v)
                x = Saturate(x);
        lanes.Keep(target.c[c], v);
    }
}

// Fills only the chosen components and leaves the others of out stale. For these opcodes the
// choice is the write mask, so Write passes over the stale ones.
template <typename Op>
void Map(LaneFloat4& out, uint8_t components, const LaneFloat4& a, Op op)
{
    for (size_t c = 0; c < 4; ++c)
        if (components & (1u << c))
            for (size_t l = 0; l < size_t(kLanes); ++l)
                out.c[c][l] = op(a.c[c][l]);
}

template <typename Op>
void Map(LaneFloat4& out, uint8_t components, const LaneFloat4& a, const LaneFloat4& b, Op op)
{
    for (size_t c = 0; c < 4; ++c)
        if (components & (1u << c))
            for (size_t l = 0; l < size_t(kLanes); ++l)
                out.c[c][l] = op(a.c[c][l], b.c[c][l]);
}

template <typename Op>
void Map(LaneFloat4& out, uint8_t components, const LaneFloat4& a, const LaneFloat4& b, const LaneFloat4& c, Op op)
{
    for (size_t k = 0; k < 4; ++k)
        if (components & (1u << k))
            for (size_t l = 0; l < size_t(kLanes); ++l)
                out.c[k][l] = op(a.c[k][l], b.c[k][l], c.c[k][l]);
}

// One value per lane, replicated into every component.
template <typename Op>
void Replicate(LaneFloat4& out, Op op)
{
    for (size_t l = 0; l < size_t(kLanes); ++l)
        out.c[0][l] = op(l);
    out.c[1] = out.c[2] = out.c[3] = out.c[0];
}

bool Compare(Comparison comparison, float a, float b)
{
    // With a NaN on either side, only Ne holds.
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

// The sources' scratch, one per operand an instruction can have.
struct Scratch {
    std::array<LaneFloat4, 3> sources;
    // Kept apart from the registers because an instruction may read the one it writes: in "dp3 r0,
    // r0, c1" the sources must stay whole until the result is complete.
    LaneFloat4 result;
};

// Each opcode reads only the sources it has.
void Arithmetic(const Step& step, const Registers& r, const ShaderConstants& k, Scratch& s, LaneFloat4& out)
{
    // The sources are fetched only when a case calls for them. Each has its own scratch, so two
    // copies can be in use at once and the order in which the arguments are evaluated does not
    // matter.
    const auto a = [&]() -> const LaneFloat4& { return Read(r, k, step.src[0], step.reads, s.sources[0]); };
    const auto b = [&]() -> const LaneFloat4& { return Read(r, k, step.src[1], step.reads, s.sources[1]); };
    const auto c = [&]() -> const LaneFloat4& { return Read(r, k, step.src[2], step.reads, s.sources[2]); };
    const uint8_t m = step.reads;
    switch (step.opcode) {
    case Opcode::Add: return Map(out, m, a(), b(), [](float x, float y) { return x + y; });
    case Opcode::Sub: return Map(out, m, a(), b(), [](float x, float y) { return x - y; });
    case Opcode::Mul: return Map(out, m, a(), b(), [](float x, float y) { return x * y; });
    case Opcode::Mad: return Map(out, m, a(), b(), c(), [](float x, float y, float z) { return x * y + z; });
    // std::min and std::max return their first argument when either is NaN, so the order of the
    // operands counts.
    case Opcode::Min: return Map(out, m, a(), b(), [](float x, float y) { return std::min(x, y); });
    case Opcode::Max: return Map(out, m, a(), b(), [](float x, float y) { return std::max(x, y); });
    // Minus zero counts as >= 0 and picks y; NaN picks z.
    case Opcode::Cmp: return Map(out, m, a(), b(), c(), [](float x, float y, float z) { return x >= 0.0f ? y : z; });
    case Opcode::Lrp:
        // x is the weight of y: with x = 0.25, y = 8 and z = 4 the result is 2 + 3 = 5.
        return Map(out, m, a(), b(), c(), [](float x, float y, float z) { return x * y + (1.0f - x) * z; });
    case Opcode::Abs: return Map(out, m, a(), [](float x) { return std::fabs(x); });
    case Opcode::Frc: return Map(out, m, a(), [](float x) { return x - Floor(x); });
    case Opcode::Dp3: {
        const LaneFloat4 &x = a(), &y = b();
        return Replicate(
            out, [&](size_t l) { return x.c[0][l] * y.c[0][l] + x.c[1][l] * y.c[1][l] + x.c[2][l] * y.c[2][l]; });
    }
    case Opcode::Dp4: {
        const LaneFloat4 &x = a(), &y = b();
        return Replicate(out, [&](size_t l) {
            return x.c[0][l] * y.c[0][l] + x.c[1][l] * y.c[1][l] + x.c[2][l] * y.c[2][l] + x.c[3][l] * y.c[3][l];
        });
    }
    case Opcode::Rcp: {
        const LaneFloats& x = a().c[0];
        return Replicate(out, [&](size_t l) { return 1.0f / x[l]; });
    }
    case Opcode::Rsq: {
        const LaneFloats& x = a().c[0];
        // The sign is dropped first, so -4 gives 0.5 where the plain root would be NaN. Log and
        // Pow drop the sign of their first source in the same way.
        return Replicate(out, [&](size_t l) { return 1.0f / std::sqrt(std::fabs(x[l])); });
    }
    case Opcode::Exp: {
        const LaneFloats& x = a().c[0];
        return Replicate(out, [&](size_t l) { return std::exp2(x[l]); });
    }
    case Opcode::Log: {
        const LaneFloats& x = a().c[0];
        return Replicate(out, [&](size_t l) { return std::log2(std::fabs(x[l])); });
    }
    case Opcode::Pow: {
        const LaneFloats &x = a().c[0], &y = b().c[0];
        return Replicate(out, [&](size_t l) { return std::pow(std::fabs(x[l]), y[l]); });
    }
    case Opcode::Nrm: {
        const LaneFloat4& x = a();
        for (size_t l = 0; l < size_t(kLanes); ++l) {
            // The length comes from x, y and z alone, but w is scaled along with them: (3, 0, 4,
            // 10) has length 5 and becomes (0.6, 0, 0.8, 2).
            const float scale = 1.0f / std::sqrt(x.c[0][l] * x.c[0][l] + x.c[1][l] * x.c[1][l] + x.c[2][l] * x.c[2][l]);
            for (size_t component = 0; component < 4; ++component)
                out.c[component][l] = x.c[component][l] * scale;
        }
        return;
    }
    default: return Map(out, m, a(), [](float x) { return x; });  // mov
    }
}

// A rep or if block the lanes are inside: the lanes that ran where it
// began, for an if those that took it, for a rep the passes left.
struct Block {
    bool loop = false;
    LaneMask outer = 0, taken = 0;
    int remaining = 0;
};

// The lanes and blocks of a batch as its program runs.
class Flow {
public:
    Flow(LaneMask lanes, int nesting) : lanes_(lanes) { blocks_.reserve(size_t(nesting)); }

    const Lanes& Running() const { return lanes_; }
    LaneMask Active() const { return lanes_.Mask(); }

    int Loops() const
    {
        return int(std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b.loop; }));
    }
    void EnterLoop(int passes) { blocks_.push_back({true, Active(), 0, passes}); }
    // After one pass: true when another follows; else the loop's lanes run on.
    bool Repeat()
    {
        while (!blocks_.empty() && !blocks_.back().loop)
            blocks_.pop_back();  // ifs a break left
        if (blocks_.empty())
            return false;
        // The count includes the pass just done: from 3 it falls to 2 and 1, which repeat, then to
        // 0, which ends the loop after three passes.
        if (Active() != 0 && --blocks_.back().remaining > 0)
            return true;
        // The mask from the loop's start also brings back the lanes that left it by a break.
        lanes_.Set(blocks_.back().outer);
        blocks_.pop_back();
        return false;
    }
    // Lanes leaving the innermost loop wait for its end, in whatever ifs
    // inside it they were.
    void Leave(LaneMask leaving)
    {
        if (leaving == 0)
            return;
        lanes_.Set(Active() & ~leaving);
        // Otherwise an endif would wake the lanes that left. If 1111 ran, 0111 took the if and
        // 0011 leave, then 0100 runs on and the if's outer mask becomes 1100. The loop's own block
        // is not touched, since its lanes return at the end.
        for (auto block = blocks_.rbegin(); block != blocks_.rend() && !block->loop; ++block)
            block->outer &= ~leaving;
    }
    void EnterIf(LaneMask taken)
    {
        blocks_.push_back({false, Active(), taken, 0});
        // Setting the mask rebuilds the bits of all lanes, so it is skipped when nothing changes.
        if (taken != Active())
            lanes_.Set(taken);
    }
    // false outside an if.
    bool Otherwise()
    {
        if (blocks_.empty() || blocks_.back().loop)
            return false;
        // The lanes that began the if without taking it. Those that have since left the loop are
        // already gone from outer.
        lanes_.Set(blocks_.back().outer & ~blocks_.back().taken);
        return true;
    }
    void EndIf()
    {
        if (blocks_.empty() || blocks_.back().loop)
            return;
        if (blocks_.back().outer != Active())
            lanes_.Set(blocks_.back().outer);
        blocks_.pop_back();
    }

private:
    Lanes lanes_;
    std::vector<Block> blocks_;
};

LaneMask Compared(const Step& step, const Registers& r, const ShaderConstants& k, LaneMask active, Scratch& s)
{
    const LaneFloats& a = Read(r, k, step.src[0], step.reads, s.sources[0]).c[0];
    const LaneFloats& b = Read(r, k, step.src[1], step.reads, s.sources[1]).c[0];
    LaneMask holds = 0;
    for (int l = 0; l < kLanes; ++l)
        if (Compare(step.comparison, a[size_t(l)], b[size_t(l)]))
            holds |= LaneMask(1) << l;
    // The comparison runs in all lanes, so those not running have to be masked out of the answer.
    return holds & active;
}

}  // namespace

// The steps hold copies of what they need, so the program itself is not used after construction.
// Broadcasting comes last because it rewrites the sources of the decoded steps.
DecodedShader::DecodedShader(const ShaderProgram& program)
{
    steps_.reserve(program.code.size());
    for (const Instruction& in : program.code)
        steps_.push_back(DecodeStep(in));
    nesting_ = Nesting(steps_);
    BroadcastConstants();
}

// Each constant source becomes a register read as it stands.
void DecodedShader::BroadcastConstants()
{
    const auto same = [](const Source& a, const Source& b) {
        // Negation and swizzle are part of the match: c0, -c0 and c0.x take three slots, while a
        // second c0.x shares the third.
        return a.slot == b.slot && a.negate == b.negate && a.swizzle == b.swizzle;
    };
    for (Step& step : steps_)
        for (Source& source : step.src) {
            if (!source.constant)
                continue;
            auto at =
                std::find_if(broadcasts_.begin(), broadcasts_.end(), [&](const Source& b) { return same(b, source); });
            if (at == broadcasts_.end()) {
                // With the slots used up, a new constant stays marked as one and Read copies it at
                // each use; those already placed are still shared.
                if (int(broadcasts_.size()) == kBroadcasts)
                    continue;
                at = broadcasts_.insert(broadcasts_.end(), source);
            }
            source = Source{uint16_t(kBroadcastSlot + (at - broadcasts_.begin()))};
        }
}

// Flow control moves the lanes together: a block no lane enters is jumped
// over, a loop ends when its passes are done or every lane has left it.
void DecodedShader::Run(const ShaderConstants& constants, const LaneTexcoords& texcoords, int count,
                        const TexelSource& textures, LaneFloat4& colours) const
{
    // Keeps the shift that builds the starting mask within range.
    count = std::clamp(count, 0, kLanes);
    if (count == 0)
        return;
    // Temporaries and the output start at zero, so a program that never writes its output returns
    // zeros.
    Registers r{};
    std::copy(texcoords.begin(), texcoords.end(), r.begin() + kTexcoordSlot);
    Scratch s;
    // The values are taken from this call's constants, with negation and swizzle applied, so the
    // decoded steps can be reused when the constants change.
    for (size_t b = 0; b < broadcasts_.size(); ++b)
        r[kBroadcastSlot + b] = Read(r, constants, broadcasts_[b], 0xF, s.sources[0]);
    // A count of 3 gives mask 7: the lanes past the count are computed as well, but never written.
    Flow flow(count == kLanes ? kAllLanes : (LaneMask(1) << count) - 1, nesting_);
    const int size = int(steps_.size());
    // To a block's own end, which closes it; past the code for a flow
    // instruction that names none.
    const auto endOf = [size](const Step& step) { return step.jump < 0 ? size : step.jump; };
    for (int pc = 0; pc < size;) {
        const Step& step = steps_[size_t(pc)];
        switch (step.opcode) {
        case Opcode::Rep: {
            // The count is a constant shared by the batch, so the lanes begin with the same number
            // of passes.
            const int passes = constants.ints[step.registerIndex][0];
            if (passes <= 0 || flow.Loops() == kRepDepth) {
                // Goes past the endrep and not to it: no block was entered, so Repeat there would
                // act on an outer loop.
                pc = step.jump + 1;
                continue;
            }
            flow.EnterLoop(passes);
            break;
        }
        case Opcode::EndRep:
            if (flow.Repeat()) {
                // Lands on the first step of the body; going back to the rep itself would enter
                // the loop a second time.
                pc = step.jump + 1;
                continue;
            }
            break;
        case Opcode::Break:
        case Opcode::BreakCompare:
            flow.Leave(step.opcode == Opcode::Break ? flow.Active() : Compared(step, r, constants, flow.Active(), s));
            if (flow.Active() == 0) {
                pc = endOf(step);  // the loop's endrep
                continue;
            }
            break;
        case Opcode::If:
        case Opcode::IfCompare:
            // A boolean constant sends the running lanes into the block together or not at all; a
            // comparison can split them.
            flow.EnterIf(step.opcode == Opcode::If ? (constants.bools[step.registerIndex] ? flow.Active() : 0)
                                                   : Compared(step, r, constants, flow.Active(), s));
            if (flow.Active() == 0) {
                pc = endOf(step);  // its else or endif
                continue;
            }
            break;
        case Opcode::Else:
            if (!flow.Otherwise()) {
                pc = step.jump + 1;
                continue;
            }
            if (flow.Active() == 0) {
                pc = endOf(step);  // its endif
                continue;
            }
            break;
        case Opcode::EndIf: flow.EndIf(); break;
        case Opcode::Texld:
            // The sampler gets the running lanes as a mask, and its result goes through Write like
            // any other, so the write mask and saturation apply to it too.
            textures.Sample(step.registerIndex, Read(r, constants, step.src[0], step.reads, s.sources[0]),
                            flow.Active(), s.result);
            Write(r, step, s.result, flow.Running());
            break;
        default:
            // Computes in the stopped lanes as well; Write then drops their results.
            Arithmetic(step, r, constants, s, s.result);
            Write(r, step, s.result, flow.Running());
            break;
        }
        ++pc;
    }
    colours = r[kOutputSlot];
}

Float4 DecodedShader::Run(const ShaderConstants& constants, const std::array<Float4, kTexcoordRegisters>& texcoords,
                          const TexelSource& textures) const
{
    // Goes through the batch form with a count of 1, so a single pixel follows the same code and
    // only lane 0 runs.
    LaneTexcoords lanes;
    for (size_t t = 0; t < texcoords.size(); ++t)
        lanes[t].SetLane(0, texcoords[t]);
    LaneFloat4 colours;
    Run(constants, lanes, 1, textures, colours);
    return colours.Lane(0);
}

}  // namespace d3d9sw
