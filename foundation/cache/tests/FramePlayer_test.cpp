/*
 * Runs a FramePlayer over small smoke sequences that the tests write themselves, and checks the
 * returned status, the frame that current points to, its smoke and the log. WriteFrame saves
 * values that depend on the frame number alone, so SmokeOf and Mix can compute what a whole or
 * blended frame must hold. The player keeps its frames between calls, so the order of loads within
 * a test matters. Several tests delete or add files between two loads to tell a kept frame from
 * one read again. The last test covers GetCachedFrame, which needs no player.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/cache/FrameBlend.h"
#include "foundation/cache/FramePlayer.h"
#include "foundation/cache/GetCachedFrame.h"
#include "foundation/cache/LoadCacheFrame.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Field = std::vector<float>;

// Ticks per frame: frame n lies at tick 160 n, so frame 2.5 is tick 400.
constexpr int kTpf = 160;
// 60 cells, with a different count on each axis so that swapped axes would change the result.
const IntPoint kSize(5, 4, 3);
constexpr int kLinear = FrameBlend::kLinear | FrameBlend::kParticlesById;
constexpr int kMotion = FrameBlend::kAlongMotion | FrameBlend::kParticlesById;

// Loads at kTpf, without waiting, blending linearly.
FramePlayer::LoadOptions Options(int blendMode = kLinear, bool exact = true)
{
    // With exact false, the nearest stored frame may stand in for a missing one.
    FramePlayer::LoadOptions options;
    options.ticksPerFrame = kTpf;
    options.blendMode = blendMode;
    options.noWait = true;
    options.exact = exact;
    return options;
}

// An empty pattern's grid of size, with cells of 0.5.
FramePlayer::LoadOptions EmptyOptions(const float size[3], bool sizeIsScale)
{
    FramePlayer::LoadOptions options = Options();
    for (int axis = 0; axis < 3; ++axis)
        options.emptySize[axis] = size[axis];
    options.emptyCellSize = 0.5f;
    options.sizeIsScale = sizeIsScale;
    return options;
}

// Smoothing of smoke alone, reloading at kTpf with linear blending.
FramePlayer::RenderOptions SmokeSmoothing(const SmoothingSettings& smoke, bool reload)
{
    FramePlayer::RenderOptions options;
    options.smoke = smoke;
    options.reload = reload;
    options.blendMode = kLinear;
    options.ticksPerFrame = kTpf;
    return options;
}

// Frame n of a sequence holds smoke = the ramp + 10 n.
Field SmokeOf(int n)
{
    // Neighbouring frames differ by 10 in every cell, so a blend's fraction can be read from its
    // values: a quarter of the way from frame 2 to 3 is the ramp + 22.5.
    return ylktest::Ramp(kSize, 1.0f, 10.0f * float(n));
}

// Copies the channel, so the result outlives later loads into the same frame. A null frame or one
// without smoke gives an empty field, which equals no SmokeOf.
Field Smoke(const IFluidCore::VisualData* frame)
{
    const float* values = frame != nullptr ? frame->GetChannel(GridChannel::kSmoke) : nullptr;
    return values != nullptr ? Field(values, values + frame->CellCount()) : Field();
}

// t is the weight of b: 0 gives a, 1 gives b. b must have at least as many cells as a.
Field Mix(const Field& a, const Field& b, float t)
{
    Field mixed(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        mixed[i] = (1 - t) * a[i] + t * b[i];
    return mixed;
}

// The size check returns from this helper before the loop can index past the shorter field; the
// calling test goes on. Blends need the tolerance, while whole frames are compared exactly.
void ExpectNear(const Field& actual, const Field& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4f) << i;
}

// GoogleTest builds a new fixture for every test, so each starts with its own player.
class FramePlayerTest : public ylktest::CacheFileTest {
protected:
    // Frame n of the sequence is the file seq_n.ylk under this prefix.
    std::string Prefix() const { return Path("seq"); }

    // scale: the grid transform's scale, so frames of other scales do not blend.
    bool WriteFrame(int n, float scale = 1.0f, const std::string& prefix = "") const
    {
        // The saver gets no frame number, only the time and the ticks per frame: time 480 at 160
        // ticks ends up in seq_3.ylk. The time must therefore be set before saving.
        IFluidCore::VisualData frame;
        frame.gridSize = kSize;
        frame.time = n * kTpf;
        frame.gridTransform.MakeIdentity();
        frame.gridTransform.matrix *= scale;
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, GridChannel::kSmoke, ylktest::Compressed(SmokeOf(n), kSize));
        ylktest::SetBlob(frame, blob);
        return SaveCacheFrame(frame, (prefix.empty() ? Prefix() : prefix).c_str(), int32_t(GridChannel::Bit(2)), kTpf);
    }

    int Load(float frame, int blendMode = kLinear, bool exact = true)
    {
        // Turns a frame number into ticks: 2.25 becomes 360. The cast truncates, so use fractions
        // that give whole ticks.
        return player.LoadFrameForTime(int32_t(frame * kTpf), Prefix().c_str(), Options(blendMode, exact));
    }

    FramePlayer player;
};

TEST_F(FramePlayerTest, WholeFrames)
{
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(WriteFrame(n));
    EXPECT_EQ(Load(2), FramePlayer::kNewFrameShown);
    EXPECT_EQ(player.current, &player.shown);
    EXPECT_EQ(Smoke(player.current), SmokeOf(2));
    EXPECT_EQ(Load(2), FramePlayer::kAlreadyShown);
    EXPECT_NE(Log().find("frame loaded " + Prefix() + ", 320\n"), std::string::npos);

    // A failed exact load also clears current, so frame 2 does not stay on show.
    EXPECT_EQ(Load(7), FramePlayer::kNothingShown);
    EXPECT_EQ(player.current, nullptr);
    EXPECT_NE(Log().find("frame not found " + Prefix() + ", 1120\n"), std::string::npos);
    // the nearest frame, when not exact
    EXPECT_EQ(Load(7, kLinear, false), FramePlayer::kNewFrameShown);
    EXPECT_EQ(Smoke(player.current), SmokeOf(3));
}

TEST_F(FramePlayerTest, BlendsBetweenFrames)
{
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(WriteFrame(n));
    EXPECT_EQ(Load(2.5f), FramePlayer::kNewFrameShown);
    ExpectNear(Smoke(player.current), Mix(SmokeOf(2), SmokeOf(3), 0.5f));
    EXPECT_EQ(Load(2.5f), FramePlayer::kAlreadyShown);
    // the pair stays loaded: another fraction blends without its files
    fs::remove(Path("seq_2.ylk"));
    fs::remove(Path("seq_3.ylk"));
    EXPECT_EQ(Load(2.25f), FramePlayer::kNewFrameShown);
    ExpectNear(Smoke(player.current), Mix(SmokeOf(2), SmokeOf(3), 0.25f));
    EXPECT_NE(Log().find("blending - OK\n"), std::string::npos);

    // Without the base there is nothing to fall back on, unlike a missing next frame, which leaves
    // the base on show.
    EXPECT_EQ(Load(8.5f), FramePlayer::kNothingShown);
    EXPECT_NE(Log().find("blending - base not found\n"), std::string::npos);

    // With keepSources off, both source frames are dropped once the blend is made; the result
    // lives in shown.
    player.keepSources = 0;
    ASSERT_TRUE(WriteFrame(5));
    ASSERT_TRUE(WriteFrame(6));
    EXPECT_EQ(Load(5.5f), FramePlayer::kNewFrameShown);
    EXPECT_EQ(player.base.loadedTime, KindralFrameData::kNothingLoaded);
    EXPECT_EQ(player.next.loadedTime, KindralFrameData::kNothingLoaded);
}

TEST_F(FramePlayerTest, MissingNextFrameIsTriedAgain)
{
    ASSERT_TRUE(WriteFrame(3));
    EXPECT_EQ(Load(3.5f), FramePlayer::kBaseUnblended);
    // The base is shown in place, not copied to shown.
    EXPECT_EQ(player.current, &player.base);
    EXPECT_EQ(Smoke(player.current), SmokeOf(3));
    EXPECT_EQ(Load(3.25f), FramePlayer::kBaseUnblended);
    // The failed attempts must not be remembered: as soon as the file exists, the same request
    // blends.
    ASSERT_TRUE(WriteFrame(4));
    EXPECT_EQ(Load(3.5f), FramePlayer::kNewFrameShown);
    ExpectNear(Smoke(player.current), Mix(SmokeOf(3), SmokeOf(4), 0.5f));
}

TEST_F(FramePlayerTest, PairThatCannotBlendKeepsTheBase)
{
    ASSERT_TRUE(WriteFrame(1));
    ASSERT_TRUE(WriteFrame(2));
    // along the motion needs velocity, which these frames lack
    EXPECT_EQ(Load(1.5f, kMotion), FramePlayer::kBaseUnblended);
    EXPECT_EQ(player.current, &player.base);
    fs::remove(Path("seq_1.ylk"));
    fs::remove(Path("seq_2.ylk"));
    // The same pair at another fraction fails again, but the status now says that the base was
    // already on show. With both files gone, it can only come from memory.
    EXPECT_EQ(Load(1.75f, kMotion), FramePlayer::kBaseKept);
    EXPECT_EQ(Smoke(player.current), SmokeOf(1));
}

TEST_F(FramePlayerTest, LoopFade)
{
    ASSERT_TRUE(WriteFrame(1));
    ASSERT_TRUE(WriteFrame(2));
    ASSERT_TRUE(WriteFrame(12));
    ASSERT_TRUE(WriteFrame(13, 2.0f));  // another scale: cannot be faded with
    // The weight belongs to the loop start frame: 0.75 of frame 2 and 0.25 of frame 12 give the
    // ramp + 15 + 30, that is the ramp + 45.
    player.loopBlendWeight = 0.25f;
    player.loopStartFrame = 12;
    EXPECT_EQ(Load(2), FramePlayer::kNewFrameShown);
    ExpectNear(Smoke(player.current), Mix(SmokeOf(2), SmokeOf(12), 0.25f));

    // Puts another frame in the slot, so that the next load of frame 2 is new and a stale result
    // would show as frame 1's smoke.
    EXPECT_EQ(Load(1), FramePlayer::kNewFrameShown);
    player.loopStartFrame = 13;
    // the fade fails: frame 2 is shown as it is, not what the slot held
    EXPECT_EQ(Load(2), FramePlayer::kNewFrameShown);
    EXPECT_EQ(Smoke(player.current), SmokeOf(2));
    EXPECT_NE(Log().find("loop blending failed"), std::string::npos);
    // no loop start frame: no fade
    player.loopStartFrame = 40;
    EXPECT_EQ(Load(1), FramePlayer::kNewFrameShown);
    EXPECT_EQ(Smoke(player.current), SmokeOf(1));
}

TEST_F(FramePlayerTest, EmptyFrameWithoutPattern)
{
    // Fractions show the rounding: the cell counts are cut down to 10, 20 and 5, while the offset
    // uses the full size, 10.7 / 2 = 5.35.
    const float size[3] = {10.7f, 20.2f, 5.9f};
    EXPECT_EQ(player.LoadFrameForTime(0, "", EmptyOptions(size, false)), FramePlayer::kNewFrameShown);
    const IFluidCore::VisualData& shown = player.shown;
    EXPECT_EQ(shown.gridSize.x, 10);
    EXPECT_EQ(shown.gridSize.y, 20);
    EXPECT_EQ(shown.gridSize.z, 5);
    EXPECT_EQ(shown.blob.Count(), 0);
    EXPECT_EQ(shown.frameDuration, 1.0f / 30);
    // A reference into player.shown, so the checks below also see the turn back and the second
    // load.
    const GlimraUtils::Matrix& m = shown.gridTransform.matrix;
    // a quarter turn about x of the scale 1 / cell size
    EXPECT_EQ(m.axis[0].x, 2.0f);
    EXPECT_EQ(m.axis[1].z, -2.0f);
    EXPECT_EQ(m.axis[2].y, 2.0f);
    EXPECT_EQ(m.axis[1].y, 0.0f);
    EXPECT_FLOAT_EQ(shown.gridTransform.offset.x, 5.35f);
    EXPECT_EQ(shown.gridTransform.offset.z, 0.0f);
    player.TurnEmptyFrame();  // the turn back
    EXPECT_EQ(m.axis[1].y, 2.0f);
    EXPECT_EQ(m.axis[2].z, 2.0f);

    // When the size is a scale, it goes straight onto the matrix diagonal, without the cell size
    // or the quarter turn, and z is offset by half its size, 5.9 / 2.
    EXPECT_EQ(player.LoadFrameForTime(kTpf, "", EmptyOptions(size, true)), FramePlayer::kNewFrameShown);
    EXPECT_EQ(m.axis[1].y, 20.2f);
    EXPECT_EQ(m.axis[2].z, 5.9f);
    EXPECT_FLOAT_EQ(shown.gridTransform.offset.z, 2.95f);
    FramePlayer::LoadOptions noTicks = EmptyOptions(size, true);
    // Time cannot be turned into a frame number with zero ticks per frame, so the load must fail
    // even without a pattern.
    noTicks.ticksPerFrame = 0;
    EXPECT_EQ(player.LoadFrameForTime(kTpf, "", noTicks), FramePlayer::kNothingShown);
}

TEST_F(FramePlayerTest, RenderSmoothingRedecompresses)
{
    ASSERT_TRUE(WriteFrame(1));
    ASSERT_TRUE(WriteFrame(2));
    ASSERT_EQ(Load(1.5f), FramePlayer::kNewFrameShown);
    Field blended = Smoke(player.current);
    // Only neighbourRatio is non-zero here.
    SmoothingSettings strong{0.0f, 0.2f, 0.0f};
    EXPECT_TRUE(player.LoadFrameForRender(SmokeSmoothing(strong, true)));
    EXPECT_EQ(player.current, &player.shown);

    // the blend is rebuilt from the smoothed frames
    IFluidCore::VisualData one, two;
    for (auto [frame, n] : {std::pair{&one, 1}, std::pair{&two, 2}}) {
        ASSERT_TRUE(frame->Load(Path("seq_" + std::to_string(n) + ".ylk").c_str(), true));
        // Bit 2 is smoke. The mask and settings are set before Smoke first asks for the channel,
        // since the smoothing takes effect when the values are decompressed.
        frame->smoothingMask = 0x4;
        frame->smoothingSettings[GridChannel::kSmoke] = strong;
    }
    Field smoothed = Mix(Smoke(&one), Smoke(&two), 0.5f);
    // Guards the test itself: if smoothing changed nothing, the comparison below would pass
    // without a rebuild.
    EXPECT_NE(smoothed, blended);
    ExpectNear(Smoke(player.current), smoothed);

    // The same settings again change nothing, so there is nothing to rebuild.
    EXPECT_FALSE(player.LoadFrameForRender(SmokeSmoothing(strong, true)));
    // without reload the settings are only stored
    FramePlayer::RenderOptions allButSmoke = SmokeSmoothing(strong, false);
    allButSmoke.smoke.reset();
    allButSmoke.temperature = allButSmoke.uvw = allButSmoke.fuel = strong;
    EXPECT_FALSE(player.LoadFrameForRender(allButSmoke));
    for (const KindralFrameData* frame : {&player.shown, &player.base, &player.next}) {
        // 0x782 has bits 1, 7, 8, 9 and 10 set, for temperature, uvw and fuel. Smoke's 0x4 is
        // gone: the mask is replaced, not added to. The sources get the settings as well as the
        // shown frame.
        EXPECT_EQ(frame->smoothingMask, 0x782);
        EXPECT_EQ(frame->smoothingSettings[GridChannel::kBlue].neighbourRatio, 0.2f);
    }
    ExpectNear(Smoke(player.current), smoothed);
}

TEST_F(FramePlayerTest, SaveCreatesMissingFolders)
{
    // Mixes both separators; the backslashes must work as folder separators too, or the file would
    // not be found under new/deeper.
    std::string prefix = dir.string() + "\\new\\deeper/seq";
    ASSERT_TRUE(WriteFrame(3, 1.0f, prefix));
    IFluidCore::VisualData back;
    ASSERT_TRUE(back.Load(Path("new/deeper/seq_3.ylk").c_str(), true));
    EXPECT_EQ(back.time, 3 * kTpf);
    EXPECT_NE(Log().find("save frame 3  <<<<"), std::string::npos);

    // Grows by 201 characters a pass to beyond 5000, longer than a Linux path may be. The save
    // must fail and leave no file behind, so the walk below accepts only the log and the first
    // save's frame.
    std::string longPrefix = dir.string();
    while (longPrefix.size() <= 5000)
        longPrefix += "/" + std::string(200, 'd');
    EXPECT_FALSE(WriteFrame(3, 1.0f, longPrefix + "/seq"));
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(entry.path().filename() == "kindral.log" || entry.path().filename() == "seq_3.ylk")
                << entry.path();
        }
    }
    // Not exact, so the search for the nearest frame meets the long prefix too.
    EXPECT_EQ(player.LoadFrameForTime(3 * kTpf, (longPrefix + "/seq").c_str(), Options(kLinear, false)),
              FramePlayer::kNothingShown);
    EXPECT_EQ(GetCachedFrame((longPrefix + "/seq").c_str(), 3), nullptr);
}

TEST_F(FramePlayerTest, CachedFramesTakeTwoSlots)
{
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(WriteFrame(n));
    IFluidCore::VisualData* first = GetCachedFrame(Prefix().c_str(), 1);
    IFluidCore::VisualData* second = GetCachedFrame(Prefix().c_str(), 2);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(Smoke(second), SmokeOf(2));
    // frame 1 is served from its slot, not read again
    fs::remove(Path("seq_1.ylk"));
    // An empty file takes its place, so reading it again could not give frame 1's smoke.
    ylktest::WriteFileBytes(Path("seq_1.ylk"), {});
    EXPECT_EQ(GetCachedFrame(Prefix().c_str(), 1), first);
    EXPECT_EQ(Smoke(first), SmokeOf(1));
    // frame 3 replaces the earlier of the two
    EXPECT_EQ(GetCachedFrame(Prefix().c_str(), 3), first);
    EXPECT_EQ(Smoke(first), SmokeOf(3));
    EXPECT_EQ(GetCachedFrame(Prefix().c_str(), 4), nullptr);
}

}  // namespace
