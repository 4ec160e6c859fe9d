/*
 * Assembles small ps_2_x programs from text, runs them through the interpreter and compares oC0
 * with values worked out by hand. Shade does the whole path for a single pixel, while the tests on
 * fresh registers and on lanes decode a program once and run it repeatedly. In each run the
 * device's constants are set first, Apply then merges in what the program defines itself, and only
 * after that does Run read them. The last tests hold the assembler to the exact wording of its
 * errors and check that a program survives being turned into bytes and back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/d3d9/ShaderAssembler.h"
#include "platform/d3d9/ShaderInterpreter.h"

using namespace d3d9sw;

namespace {

// Stands in for real textures by handing back what it was asked: u, v, the sampler's index and 1.
// A test can thus read from the colour which coordinates and which sampler texld passed on.
class NoTextures : public TexelSource {
public:
    void Sample(int sampler, const LaneFloat4& coordinates, LaneMask lanes, LaneFloat4& texels) const override
    {
        // Lanes whose mask bit is clear keep whatever texels held before.
        for (int l = 0; l < kLanes; ++l)
            if ((lanes >> l) & 1u)
                texels.SetLane(l, {coordinates.Lane(l)[0], coordinates.Lane(l)[1], float(sampler), 1.0f});
    }
};

// oC0 of a program for one pixel with texture coordinate set 0 at t0.
Float4 Shade(const std::string& text, const Float4& t0 = {}, const ShaderConstants& device = {})
{
    ShaderProgram program;
    std::string error;
    // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
    // After a failed assembly the run still goes ahead, with the assembler's message in the log.
    EXPECT_TRUE(AssembleShader(text, program, error)) << error;
    // Apply changes the constants, so it works on a copy and the caller can reuse its own set for
    // the next program.
    ShaderConstants constants = device;
    constants.Apply(program);
    std::array<Float4, kTexcoordRegisters> texcoords{};
    texcoords[0] = t0;
    return DecodedShader(program).Run(constants, texcoords, NoTextures());
}

}  // namespace

// What each instruction computes, against the maths it names.
TEST(PixelShader, InstructionsComputeTheirMaths)
{
    // The body leaves out the version line, which the loop below puts in front.
    struct Case {
        const char* body;
        Float4 expected;
    };
    // Some rows turn on an edge. frc of -1.25 is 0.75, as it subtracts the floor, -2. cmp takes c1
    // at exactly 0, so only the -1 component gives 20. lrp weighs 0.25 * 4 + 0.75 * 8 = 7. nrm
    // takes its length from xyz alone, 5 here, yet scales w too: 9 / 5 = 1.8. The row with r0.yw
    // first copies c1, which nothing defines and which reads as zero, so x and z show that the
    // mask left them alone.
    const Case cases[] = {
        {"def c0, 1, 2, 3, 4\ndef c1, 0.5, 0.25, 2, -1\nmad oC0, c0, c1, c1", {1.0f, 0.75f, 8.0f, -5.0f}},
        {"def c0, 1, 2, 3, 4\ndp3 r0, c0, c0\nmov oC0, r0", {14, 14, 14, 14}},
        {"def c0, 1, 2, 3, 4\ndp4 oC0, c0, c0.wzyx", {20, 20, 20, 20}},
        {"def c0, -1.25, 2.75, 0, 0\nfrc oC0, c0", {0.75f, 0.75f, 0, 0}},
        {"def c0, 4, 0, 0, 0\nrcp r0.x, c0.x\nrsq r0.y, c0.x\nexp r0.z, c0.x\nlog r0.w, c0.x\nmov oC0, r0",
         {0.25f, 0.5f, 16.0f, 2.0f}},
        {"def c0, 2, 3, 0, 0\npow oC0, c0.x, c0.y", {8, 8, 8, 8}},
        {"def c0, -1, 0, 1, 0\ndef c1, 10, 10, 10, 10\ndef c2, 20, 20, 20, 20\ncmp oC0, c0, c1, c2", {20, 10, 10, 10}},
        {"def c0, 0.25, 0.25, 0.25, 0.25\ndef c1, 4, 4, 4, 4\ndef c2, 8, 8, 8, 8\nlrp oC0, c0, c1, c2", {7, 7, 7, 7}},
        {"def c0, 3, 0, 4, 9\nnrm oC0, c0", {0.6f, 0, 0.8f, 1.8f}},
        {"def c0, -2, 0.5, 3, -0.5\nmov_sat oC0, c0", {0, 0.5f, 1, 0}},
        {"def c0, 1, 2, 3, 4\nmov r0, c1\nmov r0.yw, -c0.x\nmov oC0, r0", {0, -1, 0, -1}},
        {"def c0, 1, 2, 3, 4\nmin r0, c0, c0.z\nmax r1, c0, c0.z\nadd oC0, r0, r1", {4, 5, 6, 7}},
        {"def c0, 1, 2, 3, 4\nabs r0, -c0\nsub oC0, r0, c0.y", {-1, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        const Float4 out = Shade(std::string("ps_2_x\n") + c.body);
        // Compared within a tolerance because results such as 3 / 5 are rounded on the way.
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(out[k], c.expected[k], 1e-6f) << c.body << " component " << k;
    }
}

// rep runs i0.x times, break_comp leaves the loop, if follows b0, and
// texture coordinates arrive in t0.
TEST(PixelShader, FlowControlAndInputs)
{
    ShaderConstants constants;
    // Only x is the number of passes. The programs start r0 from c0, which they don't define, so
    // it comes from these constants as zero.
    constants.ints[0] = {10, 0, 0, 0};
    constants.bools[0] = true;
    const std::string loop = "ps_2_x\ndef c1, 1, 1, 1, 1\nmov r0, c0\nrep i0\n add r0, r0, c1\nendrep\nmov oC0, r0";
    EXPECT_EQ(Shade(loop, {}, constants)[0], 10.0f);
    // A count of zero has to skip the body altogether; running it once before testing would give
    // 1.
    constants.ints[0] = {0, 0, 0, 0};
    EXPECT_EQ(Shade(loop, {}, constants)[0], 0.0f);

    // The count lies far above the break, so 7 can only come from break_ge: the seventh add makes
    // r0.x equal to c2.x, and equality already leaves the loop.
    constants.ints[0] = {100, 0, 0, 0};
    const std::string broken =
        "ps_2_x\ndef c1, 1, 1, 1, 1\ndef c2, 7, 0, 0, 0\nmov r0, c0\nrep i0\n"
        " add r0, r0, c1\n break_ge r0.x, c2.x\nendrep\nmov oC0, r0";
    EXPECT_EQ(Shade(broken, {}, constants)[0], 7.0f);

    // The two constants differ in x, so the result tells which side ran: 1 for if, 2 for else.
    const std::string branch =
        "ps_2_x\ndef c1, 1, 0, 0, 0\ndef c2, 2, 0, 0, 0\nif b0\n mov oC0, c1\nelse\n"
        " mov oC0, c2\nendif";
    EXPECT_EQ(Shade(branch, {}, constants)[0], 1.0f);
    constants.bools[0] = false;
    EXPECT_EQ(Shade(branch, {}, constants)[0], 2.0f);

    // The third component returned is the sampler's index, so 3 shows that s3 reached the texture
    // source.
    const std::string texld = "ps_2_x\ndcl t0.xyz\ndcl_volume s3\ntexld r0, t0, s3\nmov oC0, r0";
    const Float4 sampled = Shade(texld, {0.25f, 0.75f, 0.5f, 1.0f});
    EXPECT_EQ(sampled[0], 0.25f);
    EXPECT_EQ(sampled[1], 0.75f);
    EXPECT_EQ(sampled[2], 3.0f);
}

// A program decoded once runs every pixel from fresh registers: what one
// pixel left in a temporary or in oC0 is not the next pixel's start.
TEST(PixelShader, ADecodedProgramStartsEachPixelAfresh)
{
    ShaderProgram program;
    std::string error;
    // r0.x is read before anything writes it, and oC0.zw is never written. A leftover temporary
    // would make the second pixel 1 + 3 = 4 instead of 3, and a stale output would show in z or w.
    ASSERT_TRUE(
        AssembleShader("ps_2_x\ndcl t0.xy\nadd r0.x, r0.x, t0.x\nmov oC0.x, r0.x\nmov oC0.y, -t0.yyyy", program, error))
        << error;
    const DecodedShader decoded(program);
    ShaderConstants constants;
    constants.Apply(program);
    std::array<Float4, kTexcoordRegisters> texcoords{};
    for (float t : {1.0f, 3.0f}) {
        texcoords[0] = {t, t + 1.0f, 0, 0};
        const Float4 out = decoded.Run(constants, texcoords, NoTextures());
        EXPECT_EQ(out, (Float4{t, -(t + 1.0f), 0, 0})) << "pixel with t0.x " << t;
    }
}

// Lanes of one batch that part at a comparison each follow their own
// branch: a lane that breaks inside an if waits until the loop ends, the
// others keep their passes. Each lane against what its counts say, alone
// and in the batch.
TEST(PixelShader, LanesThatPartFollowTheirOwnBranches)
{
    ShaderProgram program;
    std::string error;
    // r0.x counts the passes begun, r1.x those that took the if, r1.y those that took the else,
    // and r1.z those that got past endif. A lane breaking inside the if therefore misses its last
    // r1.z step, which separates the two ways out.
    ASSERT_TRUE(
        AssembleShader("ps_2_x\ndcl t0.xy\ndef c1, 1, 1, 1, 1\nmov r0, c0\nmov r1, c0\nrep i0\n"
                       " add r0.x, r0.x, c1.x\n if_lt r0.x, t0.y\n  add r1.x, r1.x, c1.x\n"
                       "  break_ge r0.x, t0.x\n else\n  add r1.y, r1.y, c1.y\n endif\n"
                       " add r1.z, r1.z, c1.z\n break_ge r0.x, t0.x\nendrep\nmov oC0.xyz, r1\n"
                       "mov oC0.w, r0.x",
                       program, error))
        << error;
    const DecodedShader decoded(program);
    ShaderConstants constants;
    // Caps the loop for lane 4, whose t0.x of 25 is never reached; it ends by the count after 20
    // passes, where the other lanes break at 19 or sooner.
    constants.ints[0] = {20, 0, 0, 0};
    constants.Apply(program);
    const int count = kLanes - 1;  // a batch short of full, as at a row's end
    LaneTexcoords lanes;
    for (int l = 0; l < count; ++l)
        lanes[0].SetLane(l, {l == 4 ? 25.0f : float(1 + (l % 7) * 3), float(1 + (l * 5) % 11), 0, 0});
    LaneFloat4 batch;
    decoded.Run(constants, lanes, count, NoTextures(), batch);
    for (int l = 0; l < count; ++l) {
        const Float4 t0 = lanes[0].Lane(l);
        // The if is taken while the pass number is below t0.y, hence t0.y - 1 passes, limited to
        // those run. Lane 1 has t0 = (4, 6): 4 passes, all inside, the last one breaking there, so
        // (4, 0, 3, 4). Lane 3 has (10, 5): 4 inside and 6 in the else, breaking after endif, so
        // (4, 6, 10, 10).
        const float passes = std::min(t0[0], 20.0f), inside = std::clamp(t0[1] - 1.0f, 0.0f, passes);
        const float brokeInside = passes < t0[1] ? 1.0f : 0.0f;
        const Float4 expected{inside, passes - inside, passes - brokeInside, passes};
        std::array<Float4, kTexcoordRegisters> alone{};
        alone[0] = t0;
        EXPECT_EQ(batch.Lane(l), expected) << "lane " << l << " in the batch";
        EXPECT_EQ(decoded.Run(constants, alone, NoTextures()), expected) << "lane " << l << " alone";
    }
}

// The preprocessor as the preview's variants use it: a toggle is the
// value of a #define, tested by #if.
TEST(PixelShader, ToggledDefinesChooseTheCode)
{
    // The first line is a comment naming the version, so the text also shows that comments may
    // come before the real version line.
    const std::string text =
        "// ps_2_x\nps_2_x\n#define LIGHTING 1\n#define EMISSIVE  0\ndef c1, 1, 0, 0, 0\n"
        "def c2, 2, 0, 0, 0\n#if LIGHTING && !EMISSIVE\nmov oC0, c1\n#else\nmov oC0, c2\n#endif\n";
    EXPECT_EQ(Shade(text)[0], 1.0f);
    std::string other = text;
    // The searched text includes the value, so it finds the #define and not the use in #if. Its 11
    // characters must match the length given to replace.
    other.replace(other.find("EMISSIVE  0"), 11, "EMISSIVE  1");
    EXPECT_EQ(Shade(other)[0], 2.0f);
}

// Every refusal names its line and what is wrong.
TEST(PixelShader, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"mov oC0, c0", "(1): error: the program must start with ps_2_x"},
        {"ps_2_x\nmov oC0, c0\nfoo r0, r1", "(3): error: unknown instruction 'foo'"},
        {"ps_2_x\n\nadd r0, r1", "(3): error: 'add' takes 3 operands, not 2"},
        {"ps_2_x\ntexld r0, t0, s0", "(2): error: texld needs a declared sampler, not 's0'"},
        {"ps_2_x\nmov r40, c0", "(2): error: register 'r40' out of range"},
        {"ps_2_x\nmov c0, r0", "(2): error: 'c0' cannot be written"},
        {"ps_2_x\nmov r0.yx, r1", "(2): error: malformed write mask '.yx'"},
        {"ps_2_x\nrep i0\nmov oC0, c0", "(2): error: block without its end"},
        {"ps_2_x\nendrep", "(2): error: endrep without rep"},
        {"ps_2_x\nbreak", "(2): error: break outside rep"},
        {"ps_2_x\n#if (1\nmov oC0, c0\n#endif", "(2): error: malformed #if expression '(1'"},
        {"ps_2_x\n#if 1\nmov oC0, c0", "#if without #endif"},
        {"ps_2_x\ndef c0, 1, x, 0, 0", "(2): error: 'x' is no value"},
        {"ps_2_x\n#define A A\n#if A\n#endif", "(3): error: malformed #if expression 'A'"},
    };
    for (const Case& c : cases) {
        ShaderProgram program;
        std::string error;
        EXPECT_FALSE(AssembleShader(c.text, program, error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
}

// An assembled program survives its code buffer; bytes that steer outside
// the registers or the code are refused.
TEST(PixelShader, CodeBuffersRoundTripAndRefuseForeignBytes)
{
    ShaderProgram program;
    std::string error;
    ASSERT_TRUE(AssembleShader("ps_2_x\ndcl_2d s1\nrep i0\nadd r1, r1, c3\nendrep\nmov oC0, r1", program, error));
    const std::vector<uint8_t> bytes = program.Serialize();
    ShaderProgram back;
    ASSERT_TRUE(ShaderProgram::Deserialize(bytes.data(), bytes.size(), back));
    // Equal bytes can't reveal a field that Serialize leaves out, so the sampler's kind is also
    // checked directly below.
    EXPECT_EQ(back.Serialize(), bytes);
    EXPECT_EQ(back.samplers[1], SamplerKind::Texture2D);

    // A buffer a single byte short must already be refused.
    EXPECT_FALSE(ShaderProgram::Deserialize(bytes.data(), bytes.size() - 1, back));
    std::vector<uint8_t> damaged = bytes;
    // Damaging the program and serializing it again keeps the layout and length right, so the
    // refusal has to come from checking the value itself.
    ShaderProgram wild = program;
    wild.code[1].src[1].index = 9999;
    damaged = wild.Serialize();
    EXPECT_FALSE(ShaderProgram::Deserialize(damaged.data(), damaged.size(), back));
    // Starts over from the good program, leaving the jump as the only thing wrong; 77 is far past
    // the end of these few instructions.
    wild = program;
    wild.code[0].jump = 77;
    damaged = wild.Serialize();
    EXPECT_FALSE(ShaderProgram::Deserialize(damaged.data(), damaged.size(), back));
}
