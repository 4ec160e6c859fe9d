/*
 * Drives KindralCachePlugin with short sequences written to a test folder and checks which stored
 * frame a render time selects, what is reported, and how loop, flip, smoothing and uvw settings
 * change the result. A test usually writes the sequence, sets parameters through the plug-in's
 * interface, connects a renderer where messages or motion blur matter, and then loads. The plug-in
 * keeps its loaded frame until EndFrame, so a test that wants a second load has to call that in
 * between.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "foundation/cache/GridChannel.h"
#include "foundation/cache/SaveCacheFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "platform/glimra/sdk/GlimraRenderer.h"
#include "platform/glimra/sdk/Scene.h"
#include "standalone/library/KindralCachePlugin.h"
#include "standalone/library/UvwVelocities.h"
#include "standalone/library/tests/LibraryTestSupport.h"

namespace {

using GlimraUtils::ProgressCallback;
using kindraltest::Number;
using kindraltest::Text;
using Kindral::KindralCachePlugin;

// The tests leave the plug-in's ticks per frame unset, so this has to equal its default. Render
// time 5.0 then means tick 5000, which is stored frame 5.
constexpr int kTpf = 1000;
constexpr int kFrames = 8;
// Three different sizes, so that swapped axes would show up in the values.
const IntPoint kSize(4, 3, 2);

// A sequence as the simulation writes it: frame n has smoke n everywhere
// and, for the uvw cases, channels 7 to 9 that move one cell in x a frame.
class CachePluginTest : public ylktest::CacheFileTest {
protected:
    void SetUp() override
    {
        CacheFileTest::SetUp();
        descriptor = kindraltest::DescriptorNamed("KindralisCache");
        plugin = descriptor->createPlugin();
        cache = static_cast<KindralCachePlugin*>(plugin);
        progress = std::make_unique<kindraltest::RecordingProgress>();
    }
    // The plug-in is deleted before the renderer it was connected to, and by the descriptor that
    // created it.
    void TearDown() override
    {
        descriptor->deletePlugin(plugin);
        renderer.reset();
        CacheFileTest::TearDown();
    }

    std::string Prefix() const { return Path("seq"); }

    void WriteSequence(bool withUvw = false)
    {
        // Smoke equal to the frame number lets a test tell from one cell which file was loaded.
        for (int n = 0; n < kFrames; ++n) {
            IFluidCore::VisualData frame;
            frame.gridSize = kSize;
            frame.time = n * kTpf;
            // Half a second per frame keeps cells per frame and cells per second apart: one cell a
            // frame is 2 cells a second.
            frame.frameDuration = 0.5f;
            frame.gridTransform.MakeIdentity();
            std::vector<int32_t> blob;
            const size_t cells = size_t(kSize.x) * kSize.y * kSize.z;
            ylktest::AppendRecord(blob, GridChannel::kSmoke,
                                  ylktest::Compressed(std::vector<float>(cells, float(n)), kSize));
            // The mask grows together with the blob, so that it names exactly the channels that
            // have a record.
            uint32_t bits = GridChannel::Bit(GridChannel::kSmoke);
            if (withUvw) {
                for (int c = GridChannel::kRed; c <= GridChannel::kBlue; ++c) {
                    ylktest::AppendRecord(blob, c, ylktest::Compressed(Uvw(c, n), kSize));
                    bits |= GridChannel::Bit(c);
                }
            }
            ylktest::SetBlob(frame, blob);
            ASSERT_TRUE(SaveCacheFrame(frame, Prefix().c_str(), int32_t(bits), kTpf));
        }
    }

    // u points one cell back per frame: a cell at x came from x - 1.
    static std::vector<float> Uvw(int channel, int n)
    {
        std::vector<float> values;
        for (int z = 0; z < kSize.z; ++z)
            for (int y = 0; y < kSize.y; ++y)
                for (int x = 0; x < kSize.x; ++x) {
                    // In frame 2, the cell at x = 3 stores u = (3 - 1) / 4 = 0.5, and the one at x
                    // = 0 stores -0.25, outside the grid. Frame 0 has no shift, since nothing has
                    // moved yet.
                    const float cell[3] = {float(x - (n > 0 ? 1 : 0)), float(y), float(z)};
                    const int size[3] = {kSize.x, kSize.y, kSize.z};
                    const int axis = channel - GridChannel::kRed;
                    values.push_back(cell[axis] / float(size[axis]));
                }
        return values;
    }

    // Takes the same way in as a host would. A result other than 1 means the plug-in did not
    // accept the parameter, so a misspelt name fails here instead of leaving a default in force.
    void Set(const std::string& name, kindraltest::ParamValue value)
    {
        PluginInterface* part = static_cast<PluginBase*>(plugin)->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin);
        ASSERT_EQ(static_cast<GlimraUtils::GlimraPluginInterface*>(part)->setParameter(parameters.Make(name, value)), 1)
            << name;
    }

    void Connect(bool motionBlur = false)
    {
        // Motion blur is set before the renderer is made from the settings, and the progress
        // recorder is installed before the plug-in connects, so that nothing reported from then on
        // is missed.
        settings.motionBlur = motionBlur;
        renderer = std::make_unique<GlimraUtils::GlimraRenderer>(scene, settings);
        renderer->SetSequenceProgress(progress.get());
        cache->Connect(renderer.get());
    }

    std::vector<kindraltest::RecordingProgress::Entry> Messages() { return progress->Messages(); }

    Kindral::KindralPluginDesc* descriptor = nullptr;
    GlimraUtils::GlimraPlugin* plugin = nullptr;
    KindralCachePlugin* cache = nullptr;
    kindraltest::Parameters parameters;
    std::unique_ptr<kindraltest::RecordingProgress> progress;
    GlimraUtils::Scene scene;
    GlimraUtils::RenderSettings settings;
    std::unique_ptr<GlimraUtils::GlimraRenderer> renderer;
};

TEST_F(CachePluginTest, LoadsTheFrameOfTheRenderTime)
{
    WriteSequence();
    Set("cache_path", Text(Prefix()));
    Connect();
    KindralFrameData* frame = cache->LoadFrameAtTime(5.0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->time, 5 * kTpf);
    EXPECT_EQ(frame->GetChannel(GridChannel::kSmoke)[0], 5.0f);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, ProgressCallback::kLevelInfo);
    EXPECT_EQ(messages[0].text, "[KindralCachePlugin] Frame data successfully loaded from " + Prefix() + ".\n");
}

TEST_F(CachePluginTest, AMissingSequenceIsReportedOnce)
{
    Set("cache_path", Text(Path("nothing")));
    Connect();
    EXPECT_EQ(cache->LoadFrameAtTime(3.0), nullptr);
    // No EndFrame comes between the two calls, so the second returns null without repeating the
    // warning.
    EXPECT_EQ(cache->LoadFrameAtTime(4.0), nullptr);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, ProgressCallback::kLevelWarning);
    EXPECT_EQ(messages[0].text, "[KindralCachePlugin] Frame data can't be loaded from " + Path("nothing") + ".\n");
}

TEST_F(CachePluginTest, OneLoadPerRenderFrame)
{
    WriteSequence();
    Set("cache_path", Text(Prefix()));
    Connect();
    KindralFrameData* first = cache->LoadFrameAtTime(2.0);
    ASSERT_NE(first, nullptr);
    // The first request fixes the frame for the whole render frame: time 6.0 and tick 3000 both
    // return the frame of tick 2000, whichever entry point is used.
    EXPECT_EQ(cache->LoadFrameAtTime(6.0), first);
    EXPECT_EQ(cache->LoadFrameAtTicks(3 * kTpf), first);
    EXPECT_EQ(first->time, 2 * kTpf);
    // Gives up the held frame, so the next request is free to load tick 6000.
    cache->EndFrame();
    KindralFrameData* next = cache->LoadFrameAtTicks(6 * kTpf);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->time, 6 * kTpf);
    // Loading by ticks puts the path in quotes, while loading by time, checked above, does not.
    EXPECT_EQ(Messages().back().text, "[KindralCachePlugin] Frame data successfully loaded from '" + Prefix() + "'.\n");
}

// Concurrent clients of one render frame: one load, one frame for all.
TEST_F(CachePluginTest, ConcurrentRequestsLoadOnce)
{
    WriteSequence();
    Set("cache_path", Text(Prefix()));
    Connect();
    constexpr int kThreads = 8;
    // Holds the workers back until all have started, so that their requests really overlap.
    std::latch ready(kThreads);
    std::vector<KindralFrameData*> frames(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ready.arrive_and_wait();
            // The threads ask for different frames, and whichever comes first decides for all. The
            // test therefore compares the pointers with one another and expects no particular
            // time.
            frames[size_t(i)] = cache->LoadFrameAtTime(double(i % kFrames));
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(frames[0], nullptr);
    for (KindralFrameData* frame : frames)
        EXPECT_EQ(frame, frames[0]);
    // A second load would have added a second message.
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(CachePluginTest, EmptySizesGiveOneCellWithoutAPath)
{
    Set("grid_size_x", Number(0));
    Set("grid_size_y", Number(0));
    Set("grid_size_z", Number(0));
    // Neither a path nor a renderer is set. The plug-in still supplies a frame built from the grid
    // size parameters, with each 0 raised to 1, hence 1 * 1 * 1 cells.
    KindralFrameData* frame = cache->LoadFrameAtTime(1.0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->CellCount(), 1);
}

TEST_F(CachePluginTest, NetworkPathsTakeBackslashes)
{
    Connect();
    // The literal stands for two leading backslashes, which mark a network path, and in such a
    // path the forward slashes are turned round. The second path has no such start and stays as
    // typed, double slash included.
    Set("cache_path", Text("\\\\host/share/seq"));
    cache->LoadFrameAtTime(0.0);
    EXPECT_EQ(Messages().back().text, "[KindralCachePlugin] Frame data can't be loaded from \\\\host\\share\\seq.\n");
    // Without this the failed attempt would still stand for the render frame, and the second path
    // would not be tried.
    cache->EndFrame();
    Set("cache_path", Text("host/share//seq"));
    cache->LoadFrameAtTime(0.0);
    EXPECT_EQ(Messages().back().text, "[KindralCachePlugin] Frame data can't be loaded from host/share//seq.\n");
}

TEST_F(CachePluginTest, FrameTicks)
{
    Set("play_speed", Number(2.0));
    // 2.5 * 2.0 * 1000 = 5000 ticks. A second argument of 1 leaves out the play speed, giving
    // 2500. Null for the last argument is allowed when no blend is wanted.
    EXPECT_EQ(cache->GetFrameTicks(2.5, 0, nullptr), 5000);
    EXPECT_EQ(cache->GetFrameTicks(2.5, 1, nullptr), 2500);
}

TEST_F(CachePluginTest, LoadFlagsTakeTheTimeDirectly)
{
    WriteSequence();
    Set("cache_path", Text(Prefix()));
    Set("play_speed", Number(2.0));
    ASSERT_NE(cache->LoadFrameAtTime(3.0), nullptr);
    // Time 3.0 at double speed is tick 6000; with load_flags at 1 the speed is skipped and the
    // same time gives tick 3000.
    EXPECT_EQ(cache->Player().current->time, 6 * kTpf);
    cache->EndFrame();
    Set("load_flags", Number(1, kindraltest::ValueKind::kInteger));
    ASSERT_NE(cache->LoadFrameAtTime(3.0), nullptr);
    EXPECT_EQ(cache->Player().current->time, 3 * kTpf);
}

TEST_F(CachePluginTest, LoopBlendOfTheFrameTicks)
{
    Set("anim_mode", Number(2, kindraltest::ValueKind::kInteger));
    Set("max_length", Number(4, kindraltest::ValueKind::kInteger));
    Set("loop_overlap", Number(2, kindraltest::ValueKind::kInteger));
    Kindral::LoopBlend out;
    cache->GetFrameTicks(5.0, 0, &out);
    // Time 5 lies one frame past the length of 4, halfway through the overlap of 2, so the weight
    // is 0.5. Time 7 is beyond the overlap, and -1 says that there is nothing to blend.
    EXPECT_FLOAT_EQ(out.weight, 0.5f);
    EXPECT_EQ(out.frame, 5.0f);
    cache->GetFrameTicks(7.0, 0, &out);
    EXPECT_EQ(out.weight, -1.0f);
    Set("anim_mode", Number(0, kindraltest::ValueKind::kInteger));
    // The same structure is passed again, so the frame of 5 from the first call must not survive:
    // the call writes its result even when there is no blend.
    cache->GetFrameTicks(5.0, 0, &out);
    EXPECT_EQ(out.weight, -1.0f);
    EXPECT_EQ(out.frame, 0.0f);
}

TEST_F(CachePluginTest, FlipTwiceRestoresTheAxes)
{
    WriteSequence();
    Set("cache_path", Text(Prefix()));
    Set("flip_yz", kindraltest::ParamValue{kindraltest::ValueKind::kBool, {1}, "", nullptr});
    KindralFrameData* frame = cache->LoadFrameAtTime(1.0);
    ASSERT_NE(frame, nullptr);
    const GlimraUtils::Transform flipped = frame->gridTransform;
    // The stored transform is the identity, so the y axis (0, 1, 0) becomes (0, 0, -1) and the z
    // axis (0, 0, 1) becomes (0, 1, 0).
    EXPECT_EQ(flipped.matrix.axis[1].z, -1.0f);
    EXPECT_EQ(flipped.matrix.axis[2].y, 1.0f);

    // A player of its own reads the same file without the plug-in, which yields the transform
    // before any flip.
    FramePlayer player;
    FramePlayer::LoadOptions exactFrame;
    exactFrame.ticksPerFrame = kTpf;
    exactFrame.noWait = true;
    exactFrame.exact = true;
    ASSERT_NE(player.LoadFrameForTime(kTpf, Prefix().c_str(), exactFrame), 0);
    const GlimraUtils::Transform original = player.current->gridTransform;
    Kindral::FlipYZ(player);
    EXPECT_EQ(player.current->gridTransform.matrix.axis[1].z, flipped.matrix.axis[1].z);
    // Repeating the same quarter turn would negate both axes. The second call has to undo the
    // first instead, so the player must not be flipped once too often.
    Kindral::FlipYZ(player);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(player.current->gridTransform.matrix.axis[a].x, original.matrix.axis[a].x);
        EXPECT_EQ(player.current->gridTransform.matrix.axis[a].y, original.matrix.axis[a].y);
        EXPECT_EQ(player.current->gridTransform.matrix.axis[a].z, original.matrix.axis[a].z);
    }
}

TEST_F(CachePluginTest, SmoothingReachesEveryFrameOfThePlayer)
{
    WriteSequence();
    Set("cache_path", Text(Prefix()));
    Set("smooth_mask", Number(1 << GridChannel::kSmoke, kindraltest::ValueKind::kInteger));
    PluginInterface* part = static_cast<PluginBase*>(plugin)->getInterface(GlimraUtils::InterfaceIds::kGlimraPlugin);
    // Set takes a single value, so the list goes to the interface directly. The third entry is the
    // one that has to arrive as the smoke threshold; the zeros before it would expose a wrong
    // index.
    static_cast<GlimraUtils::GlimraPluginInterface*>(part)->setParameter(parameters.Make(
        "smooth_threshold", {Number(0), Number(0), Number(0.25)}));
    ASSERT_NE(cache->LoadFrameAtTime(1.0), nullptr);
    // The settings must be on all three, whichever of them the player makes current.
    for (const KindralFrameData* f : {&cache->Player().shown, &cache->Player().base, &cache->Player().next}) {
        EXPECT_EQ(f->smoothingMask, 1 << GridChannel::kSmoke);
        EXPECT_EQ(f->smoothingSettings[GridChannel::kSmoke].gradientThreshold, 0.25f);
    }
}

// The uvw channels that textures read stay as stored; the velocities go
// to arrays of their own.
TEST_F(CachePluginTest, VelocitiesFromUvwKeepTheUvwChannels)
{
    WriteSequence(true);
    Set("cache_path", Text(Prefix()));
    Set("velocities_from_uvw", kindraltest::ParamValue{kindraltest::ValueKind::kBool, {1}, "", nullptr});
    // Motion blur has to be on, or no velocities are derived, as the next test shows.
    Connect(true);
    KindralFrameData* frame = cache->LoadFrameAtTime(2.0);
    ASSERT_NE(frame, nullptr);
    const std::vector<float> stored = Uvw(GridChannel::kRed, 2);
    const float* red = frame->GetChannel(GridChannel::kRed);
    ASSERT_NE(red, nullptr);
    // An exact comparison, as the uvw values must come back untouched, the negative ones at x = 0
    // included.
    EXPECT_EQ(std::vector<float>(red, red + stored.size()), stored);
    // The derived velocities are not added to the frame as a channel; they are reached through
    // DerivedVelocity.
    EXPECT_FALSE(frame->HasChannel(GridChannel::kVelocityX));
    const float* vx = cache->DerivedVelocity(0);
    const float* vy = cache->DerivedVelocity(1);
    ASSERT_NE(vx, nullptr);
    ASSERT_NE(vy, nullptr);
    // one cell a frame of half a second: 2 cells per second; the first
    // column's source lies outside the grid and is held at its border
    for (int y = 0; y < kSize.y; ++y)
        for (int x = 0; x < kSize.x; ++x) {
            // The index has no z term, so the first layer is what is checked here.
            EXPECT_FLOAT_EQ(vx[y * kSize.x + x], x == 0 ? 0.0f : 2.0f) << x << " " << y;
            EXPECT_FLOAT_EQ(vy[y * kSize.x + x], 0.0f);
        }
    // Ends the life of the derived arrays too, so vx and vy must not be read after this.
    cache->EndFrame();
    EXPECT_EQ(cache->DerivedVelocity(0), nullptr);
}

TEST_F(CachePluginTest, NoVelocitiesWithoutMotionBlur)
{
    WriteSequence(true);
    Set("cache_path", Text(Prefix()));
    Set("velocities_from_uvw", kindraltest::ParamValue{kindraltest::ValueKind::kBool, {1}, "", nullptr});
    Connect(false);
    ASSERT_NE(cache->LoadFrameAtTime(2.0), nullptr);
    // Everything but motion blur matches the test above, so the parameter alone is not enough.
    EXPECT_EQ(cache->DerivedVelocity(0), nullptr);
}

TEST_F(CachePluginTest, AnswersItsThreeParts)
{
    PluginBase* object = plugin;
    namespace Ids = GlimraUtils::InterfaceIds;
    ASSERT_NE(object->getInterface(Ids::kKindralSimulator), nullptr);
    EXPECT_STREQ(object->getInterface(Ids::kKindralSimulator)->getInterfaceName(), "EXT_KINDRAL_SIMULATOR");
    EXPECT_EQ(object->getInterface(Ids::kKindralSimulator)->getPlugin(), object);
    ASSERT_NE(object->getInterface(Ids::kSceneModifier), nullptr);
    EXPECT_EQ(object->getInterface(Ids::kSceneModifier)->getPlugin(), object);
    // An interface that the plug-in does not offer is answered with null.
    EXPECT_EQ(object->getInterface(Ids::kTexture), nullptr);
    Kindral::KindralMesh mesh;
    // Counts other than 0 go in, so that finding 0 afterwards proves the call wrote them and did
    // not merely leave the structure alone.
    mesh.vertexCount = 7;
    mesh.faceCount = 9;
    Kindral::SimInterfaceOf(object)->getKindralMesh(mesh);
    EXPECT_EQ(mesh.vertexCount, 0);
    EXPECT_EQ(mesh.faceCount, 0);
    EXPECT_EQ(Kindral::SimInterfaceOf(object)->getTransforms(), nullptr);
    // Locking reports success even though no frame has been loaded.
    EXPECT_EQ(Kindral::SimInterfaceOf(object)->lockFrame(), 1);
}

}  // namespace
