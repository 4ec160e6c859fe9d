// The OpenVDB importer read through the plug-in's loader: files written with
// OpenVDB's own API come back as cache frames whose values and transform
// agree with OpenVDB's own sampler and transform.

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/cache/FrameBlend.h"
#include "foundation/cache/FramePlayer.h"
#include "foundation/cache/ImporterLibraries.h"
#include "foundation/cache/VisualData.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"

// OpenVDB and TBB are not built for the sanitizers; what they report of
// themselves is suppressed by name. OpenVDB's topology reader leaves the node
// it was filling unattached when a read inside it throws (broken files
// only), and TBB frees and compares its own memory in its own threads.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:openvdb::v10_0::tree::RootNode<*>::readTopology\n";
}

extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libtbb.so.12\n";
}

namespace {

using openvdb::Coord;
using openvdb::Vec3d;
using openvdb::Vec3f;
using Bytes = std::vector<char>;

// Loads of a sequence's own files, without waiting for them.
FramePlayer::LoadOptions ExactFrames(int blendMode, int ticksPerFrame)
{
    FramePlayer::LoadOptions options;
    options.ticksPerFrame = ticksPerFrame;
    options.blendMode = blendMode;
    options.noWait = true;
    options.exact = true;
    return options;
}

// The plug-in's Z-up object point that the frame takes to world point w.
Vec3d ObjectPointOf(const Vec3d& w)
{
    return Vec3d(w.x(), -w.z(), w.y());
}

Vec3d Apply(const GlimraUtils::Transform& t, const Vec3d& p)
{
    const GlimraUtils::Vector* a = t.matrix.axis;
    return Vec3d(p.x() * a[0].x + p.y() * a[1].x + p.z() * a[2].x + t.offset.x,
                 p.x() * a[0].y + p.y() * a[1].y + p.z() * a[2].y + t.offset.y,
                 p.x() * a[0].z + p.y() * a[1].z + p.z() * a[2].z + t.offset.z);
}

// Voxel size 0.25, turned about two axes and moved: nothing in it lines up
// with the cells by accident.
openvdb::math::Transform::Ptr SkewedTransform()
{
    auto transform = openvdb::math::Transform::createLinearTransform(0.25);
    transform->postRotate(0.3, openvdb::math::X_AXIS);
    transform->postRotate(-0.7, openvdb::math::Z_AXIS);
    transform->postTranslate(Vec3d(1.5, -2.0, 0.75));
    return transform;
}

const Coord kMin(-3, 2, -1);
const Coord kMax(4, 7, 3);  // 8 x 6 x 5 voxels of density

float DensityAt(const Coord& ijk)
{
    return 0.5f + 0.01f * float(ijk.x()) + 0.02f * float(ijk.y()) + 0.03f * float(ijk.z() * ijk.z());
}

Vec3f VelocityAt(const Coord& ijk)
{
    return Vec3f(1.0f + 0.1f * float(ijk.x()), -2.0f, 0.5f * float(ijk.z()));
}

constexpr float kAmbient = 300.0f;

// A fog volume: density over the whole box, temperature (background 300)
// on its lower half, velocity in world units per second over the box.
openvdb::GridPtrVec FogVolume()
{
    auto transform = SkewedTransform();
    auto density = openvdb::FloatGrid::create(0.0f);
    auto temperature = openvdb::FloatGrid::create(kAmbient);
    auto velocity = openvdb::Vec3SGrid::create(Vec3f(0.0f));
    density->setName("density");
    temperature->setName("temperature");
    velocity->setName("vel");
    density->setGridClass(openvdb::GRID_FOG_VOLUME);
    for (openvdb::GridBase::Ptr grid : {openvdb::GridBase::Ptr(density), openvdb::GridBase::Ptr(temperature),
                                        openvdb::GridBase::Ptr(velocity)})
        grid->setTransform(transform);
    for (int z = kMin.z(); z <= kMax.z(); ++z)
        for (int y = kMin.y(); y <= kMax.y(); ++y)
            for (int x = kMin.x(); x <= kMax.x(); ++x) {
                Coord ijk(x, y, z);
                density->tree().setValueOn(ijk, DensityAt(ijk));
                velocity->tree().setValueOn(ijk, VelocityAt(ijk));
                if (z <= 0)
                    temperature->tree().setValueOn(ijk, 1500.0f + 10.0f * float(x));
            }
    return {density, temperature, velocity};
}

// A fresh folder per test with the log file inside it, as the cache tests have.
class OpenVDBImportTest : public ylktest::CacheFileTest {
protected:
    // The TBB library is not built for ThreadSanitizer, which therefore
    // cannot see how TBB hands work to its threads; OpenVDB runs on the
    // calling thread alone here. The importer itself never starts threads.
    static void SetUpTestSuite()
    {
        static tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        openvdb::initialize();
    }

    void SetUp() override
    {
        CacheFileTest::SetUp();
        ASSERT_TRUE(LoadImporterLibraries(ImporterLibrary::kOpenVDB));
    }

    std::string Write(const std::string& name, const openvdb::GridPtrVec& grids) const
    {
        openvdb::io::File file(Path(name));
        file.write(grids);
        file.close();
        return Path(name);
    }

    std::string WriteBytes(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return Path(name);
    }

    static Bytes ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A broken file does not load and leaves the frame empty.
    void ExpectRefused(const std::string& path)
    {
        IFluidCore::VisualData frame;
        EXPECT_FALSE(frame.Load(path.c_str(), true)) << path;
        EXPECT_STREQ(frame.fileName, "");
        for (int id = 0; id < GridChannel::kFrameChannels; ++id)
            EXPECT_FALSE(frame.HasChannel(id)) << id;
    }
};

TEST_F(OpenVDBImportTest, FogVolumeImportsWithItsValuesAndTransform)
{
    openvdb::GridPtrVec grids = FogVolume();
    std::string path = Write("smoke.0001.vdb", grids);
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(path.c_str(), true));
    EXPECT_STREQ(frame.fileName, path.c_str());
    EXPECT_EQ(frame.gridSize.x, 8);
    EXPECT_EQ(frame.gridSize.y, 6);
    EXPECT_EQ(frame.gridSize.z, 5);
    EXPECT_EQ(frame.GetParticleGroupCount(), 0);
    EXPECT_EQ(frame.resumable, 0);

    // The frame maps a Z-up object point to the cell of the Y-up world point
    // OpenVDB puts it at: voxel coordinates less the box's minimum.
    const openvdb::math::Transform& transform = grids[0]->transform();
    for (Vec3d w : {Vec3d(0, 0, 0), Vec3d(1.5, -2.0, 0.75), Vec3d(2.25, -1.5, 1.0), Vec3d(-3, 4, 5)}) {
        Vec3d expected = transform.worldToIndex(w) - kMin.asVec3d();
        Vec3d cell = Apply(frame.gridTransform, ObjectPointOf(w));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(cell[k], expected[k], 1e-4) << "world " << w << " axis " << k;
    }

    const float* smoke = frame.GetChannel(GridChannel::kSmoke);
    const float* heat = frame.GetChannel(GridChannel::kTemperature);
    const float* v[3] = {frame.GetChannel(GridChannel::kVelocityX), frame.GetChannel(GridChannel::kVelocityY),
                         frame.GetChannel(GridChannel::kVelocityZ)};
    ASSERT_TRUE(smoke && heat && v[0] && v[1] && v[2]);
    EXPECT_EQ(frame.GetChannel(GridChannel::kFuel), nullptr);
    int cell = 0;
    for (int z = kMin.z(); z <= kMax.z(); ++z)
        for (int y = kMin.y(); y <= kMax.y(); ++y)
            for (int x = kMin.x(); x <= kMax.x(); ++x, ++cell) {
                Coord ijk(x, y, z);
                ASSERT_EQ(smoke[cell], DensityAt(ijk)) << ijk;
                ASSERT_EQ(heat[cell], z <= 0 ? 1500.0f + 10.0f * float(x) : kAmbient) << ijk;
                // world units per second to cells per second, by OpenVDB's own map
                Vec3d expected = transform.baseMap()->applyInverseJacobian(Vec3d(VelocityAt(ijk)));
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(v[k][cell], expected[k], 1e-4) << ijk << " component " << k;
            }

    // Between voxels the frame's trilinear sample is OpenVDB's box sampler.
    auto density = openvdb::gridPtrCast<openvdb::FloatGrid>(grids[0]);
    for (Vec3d index : {Vec3d(-2.5, 3.25, 0.5), Vec3d(0.1, 6.9, 2.75), Vec3d(3.5, 2.5, -0.5)}) {
        Vec3d w = transform.indexToWorld(index);
        Vec3d c = Apply(frame.gridTransform, ObjectPointOf(w));
        float position[3] = {float(c.x()), float(c.y()), float(c.z())};
        float sampled = 0.0f;
        ASSERT_EQ(frame.SampleTrilinear(position, GridChannel::kSmoke, 1, &sampled), 8);
        float expected = openvdb::tools::BoxSampler::sample(density->tree(), index);
        EXPECT_NEAR(sampled, expected, 1e-5) << "index " << index;
    }
}

// A grid on other voxels is resampled onto the first grid's cells, and a
// staggered velocity is taken at the cell centres.
TEST_F(OpenVDBImportTest, OtherVoxelsAreSampledAtTheCells)
{
    openvdb::GridPtrVec grids = FogVolume();
    auto fuel = openvdb::FloatGrid::create(0.0f);
    fuel->setName("fuel");
    fuel->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
    fuel->tree().setValueOn(Coord(3, -2, 2), 1.0f);
    fuel->tree().setValueOn(Coord(4, -2, 2), 3.0f);
    grids.push_back(fuel);
    auto staggered = openvdb::gridPtrCast<openvdb::Vec3SGrid>(grids[2]);
    staggered->setGridClass(openvdb::GRID_STAGGERED);
    std::string path = Write("mixed.vdb", grids);

    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(path.c_str(), true));
    ASSERT_EQ(frame.gridSize.x, 8);  // the fuel lies inside the density's box
    const float* values = frame.GetChannel(GridChannel::kFuel);
    const float* vx = frame.GetChannel(GridChannel::kVelocityX);
    ASSERT_TRUE(values && vx);
    const openvdb::math::Transform& reference = grids[0]->transform();
    auto sampledFuel = openvdb::tools::GridSampler<openvdb::FloatGrid, openvdb::tools::BoxSampler>(*fuel);
    int nonzero = 0;
    int cell = 0;
    for (int z = kMin.z(); z <= kMax.z(); ++z)
        for (int y = kMin.y(); y <= kMax.y(); ++y)
            for (int x = kMin.x(); x <= kMax.x(); ++x, ++cell) {
                float expected = sampledFuel.wsSample(reference.indexToWorld(Coord(x, y, z)));
                ASSERT_NEAR(values[cell], expected, 1e-6) << Coord(x, y, z);
                nonzero += expected != 0.0f;
            }
    EXPECT_GT(nonzero, 0);

    // a face-centred field as OpenVDB's staggered sampler gives it at the cell centre
    Coord ijk(0, 4, 1);
    int at = ((ijk.z() - kMin.z()) * 6 + (ijk.y() - kMin.y())) * 8 + (ijk.x() - kMin.x());
    Vec3f centre = openvdb::tools::StaggeredBoxSampler::sample(staggered->tree(), ijk.asVec3d());
    EXPECT_NE(centre.x(), VelocityAt(ijk).x());
    Vec3d expected = reference.baseMap()->applyInverseJacobian(Vec3d(centre));
    EXPECT_NEAR(vx[at], expected.x(), 1e-4);
}

TEST_F(OpenVDBImportTest, FileWithoutKnownGridsDoesNotLoad)
{
    auto other = openvdb::FloatGrid::create(1.0f);
    other->setName("flames");
    other->tree().setValueOn(Coord(0), 2.0f);
    ExpectRefused(Write("other.vdb", {other}));
    EXPECT_NE(Log().find("VisualData::Load no OpenVDB frame from "), std::string::npos) << Log();
}

TEST_F(OpenVDBImportTest, EmptyDensityGivesAFrameWithoutCells)
{
    auto density = openvdb::FloatGrid::create(0.0f);
    density->setName("density");
    std::string path = Write("empty.vdb", {density});
    IFluidCore::VisualData frame;
    ASSERT_TRUE(frame.Load(path.c_str(), true));
    EXPECT_EQ(frame.CellCount(), 0);
    EXPECT_TRUE(frame.HasChannel(GridChannel::kSmoke));
}

// Two voxels far apart span more cells than a frame can count.
TEST_F(OpenVDBImportTest, GridsSpanningTooManyCellsDoNotLoad)
{
    auto density = openvdb::FloatGrid::create(0.0f);
    density->setName("density");
    density->tree().setValueOn(Coord(0), 1.0f);
    density->tree().setValueOn(Coord(1 << 20, 1 << 20, 0), 1.0f);
    ExpectRefused(Write("sparse.vdb", {density}));
}

TEST_F(OpenVDBImportTest, MissingAndForeignFilesDoNotLoad)
{
    ExpectRefused(Path("absent.vdb"));
    ExpectRefused(WriteBytes("empty_file.vdb", {}));
    ExpectRefused(WriteBytes("text.vdb", Bytes(4000, 'x')));
}

// Every cut of a written file fails cleanly, wherever it falls.
TEST_F(OpenVDBImportTest, TruncatedFilesDoNotLoad)
{
    Bytes whole = ReadBytes(Write("whole.vdb", FogVolume()));
    ASSERT_GT(whole.size(), 1000u);
    for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 53 + 1)
        ExpectRefused(WriteBytes("cut.vdb", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut))));
    ExpectRefused(WriteBytes("cut.vdb", Bytes(whole.begin(), whole.end() - 1)));
}

// A damaged header or grid type is refused.
TEST_F(OpenVDBImportTest, DamagedHeaderDoesNotLoad)
{
    Bytes whole = ReadBytes(Write("whole.vdb", FogVolume()));
    Bytes magic = whole;
    magic[0] ^= 0x5a;
    ExpectRefused(WriteBytes("magic.vdb", magic));
    std::string type = "Tree_float_5_4_3";
    auto at = std::search(whole.begin(), whole.end(), type.begin(), type.end());
    ASSERT_NE(at, whole.end());
    Bytes renamed = whole;
    renamed[size_t(at - whole.begin()) + 5] = 'q';
    ExpectRefused(WriteBytes("type.vdb", renamed));
}

// Any damaged byte either reads or fails cleanly. OpenVDB allocates sizes
// read from the file without checking them; the normal runtime throws for
// impossible sizes, which the importer catches, while the sanitizers'
// allocators abort instead, so the sweep runs without them only.
TEST_F(OpenVDBImportTest, DamagedBytesNeverCrash)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators abort on the sizes OpenVDB takes from damaged files";
#endif
    Bytes whole = ReadBytes(Write("whole.vdb", FogVolume()));
    for (size_t at = 0; at < whole.size(); at += whole.size() / 89 + 1) {
        Bytes damaged = whole;
        damaged[at] = char(~damaged[at]);
        IFluidCore::VisualData frame;
        std::string path = WriteBytes("damaged.vdb", damaged);
        if (!frame.Load(path.c_str(), true)) {
            EXPECT_STREQ(frame.fileName, "");
        }
    }
}

// Frame n of a sequence: density 1 + 2 n over the fog volume's box.
openvdb::GridPtrVec SequenceFrame(int n)
{
    auto density = openvdb::FloatGrid::create(0.0f);
    density->setName("density");
    density->setTransform(SkewedTransform());
    for (int z = kMin.z(); z <= kMax.z(); ++z)
        for (int y = kMin.y(); y <= kMax.y(); ++y)
            for (int x = kMin.x(); x <= kMax.x(); ++x)
                density->tree().setValueOn(Coord(x, y, z), 1.0f + 2.0f * float(n) + 0.01f * float(x));
    return {density};
}

// Times between the frames of an imported sequence show the blend of the
// two frames around them: imported frames hold decoded channels and no
// compressed records, which once made every in-between time show nothing.
TEST_F(OpenVDBImportTest, FractionalTimesOfASequenceBlendItsFrames)
{
    for (int n = 1; n <= 2; ++n)
        Write("smoke_000" + std::to_string(n) + ".vdb", SequenceFrame(n));
    IFluidCore::VisualData one, two;
    ASSERT_TRUE(one.Load(Path("smoke_0001.vdb").c_str(), true));
    ASSERT_TRUE(two.Load(Path("smoke_0002.vdb").c_str(), true));
    const float* a = one.GetChannel(GridChannel::kSmoke);
    const float* b = two.GetChannel(GridChannel::kSmoke);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_GT(one.CellCount(), 0);

    constexpr int kTicks = 160;
    const std::string pattern = Path("smoke_%04d.vdb");
    for (int blendMode : {FrameBlend::kLinear, FrameBlend::kAlongMotion}) {
        for (float t : {0.25f, 0.5f, 0.75f}) {
            FramePlayer player;
            int shown = player.LoadFrameForTime(int32_t((1.0f + t) * kTicks), pattern.c_str(),
                                                ExactFrames(blendMode, kTicks));
            if (blendMode == FrameBlend::kAlongMotion) {
                // without velocity the motion mode cannot blend: the earlier frame shows
                EXPECT_EQ(shown, FramePlayer::kBaseUnblended) << t;
                EXPECT_EQ(player.current, &player.base) << t;
                continue;
            }
            ASSERT_EQ(shown, FramePlayer::kNewFrameShown) << t;
            ASSERT_EQ(player.current, &player.shown);
            const float* blended = player.current->GetChannel(GridChannel::kSmoke);
            ASSERT_NE(blended, nullptr) << t;
            ASSERT_EQ(player.current->CellCount(), one.CellCount());
            for (int i = 0; i < one.CellCount(); ++i)
                ASSERT_NEAR(blended[i], (1 - t) * a[i] + t * b[i], 1e-5f) << t << " cell " << i;
        }
    }
}

// Switching smoothing on for a shown imported frame must not free channels
// that no record can decode again.
TEST_F(OpenVDBImportTest, ResmoothingAnImportedFrameKeepsItsChannels)
{
    Write("smoke_0001.vdb", SequenceFrame(1));
    constexpr int kTicks = 160;
    const std::string pattern = Path("smoke_%04d.vdb");
    FramePlayer player;
    ASSERT_EQ(player.LoadFrameForTime(kTicks, pattern.c_str(), ExactFrames(FrameBlend::kLinear, kTicks)),
              FramePlayer::kNewFrameShown);
    ASSERT_NE(player.current, nullptr);
    ASSERT_NE(player.current->GetChannel(GridChannel::kSmoke), nullptr);
    FramePlayer::RenderOptions smoothSmoke;
    smoothSmoke.smoke = SmoothingSettings{};
    smoothSmoke.reload = true;
    smoothSmoke.blendMode = FrameBlend::kLinear;
    smoothSmoke.ticksPerFrame = kTicks;
    player.LoadFrameForRender(smoothSmoke);
    ASSERT_NE(player.current, nullptr);
    EXPECT_NE(player.current->GetChannel(GridChannel::kSmoke), nullptr);
}

// Beside the test program there is an OpenVDB importer and no Field3D one.
TEST_F(OpenVDBImportTest, LoaderFindsTheImporterBesideTheProgram)
{
    EXPECT_FALSE(LoadImporterLibraries(ImporterLibrary::kField3D | ImporterLibrary::kOpenVDB));
    EXPECT_TRUE(IsOpenVDBImporterLoaded());
    EXPECT_FALSE(IsField3DImporterLoaded());
    std::string log = Log();
    EXPECT_NE(log.find("Kindralis: Cannot load all 3rd party volume libraries!\n"), std::string::npos) << log;
    EXPECT_NE(log.find("/libfield3dio_kvq.so: "), std::string::npos) << log;

    IFluidCore::VisualData frame;
    std::string f3d = Path("smoke.0001.f3d");
    std::ofstream(f3d) << "x";
    EXPECT_FALSE(frame.Load(f3d.c_str(), true));
    EXPECT_NE(Log().find("VisualData::Load no Field3D importer for " + f3d), std::string::npos);
}

// A .vdb sequence rendered by the stand-alone program from the build tree,
// as a user renders it: the plug-in finds the importer beside itself, and
// the fog shows in the image.
TEST_F(OpenVDBImportTest, TheProgramRendersAVdbFrame)
{
    Write("smoke_0001.vdb", FogVolume());
    const std::string scene = Path("vdb.scene");
    std::ofstream(scene) << "image 48 36\ncamera 1.5 -30 -2  1.5 -0.75 -2  10  0 0 1\nframes 1 1\n"
                         << "plugin KindralisCache cache\n  cache_path = \"" << Path("smoke_%04d.vdb")
                         << "\"\n  TPF = 160\nend\n"
                         << "plugin KindralisSim sim\n  cache = &cache\n  targ = 2\n  transp = 0.9\n  earg = 2\n"
                         << "  ecolor = (1 1 1)\n  darg = 0\nend\n"
                         << "plugin KindralisSimVol vol\n  kindral_sim = [&sim]\nend\n";
    std::string command = std::string(GLIMRA_STANDALONE) + " --threads 2 --render " + scene + " --out " +
                          Path("images") + " > " + Path("render.log") + " 2>&1";
#if defined(__SANITIZE_THREAD__)
    // The program loads TBB through OpenVDB, neither built for the sanitizer:
    // what they report of their own threads and thread-local memory is
    // suppressed there as it is in this process. The import's child process
    // starts TBB's threads, which the sanitizer refuses after the fork of a
    // process with threads unless told.
    const std::string suppressions = Path("tsan.supp");
    std::ofstream(suppressions) << "called_from_lib:libtbb.so.12\nrace:_dl_deallocate_tls\n";
    command = "TSAN_OPTIONS='die_after_fork=0 suppressions=" + suppressions + "' " + command;
#endif
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadBytes(Path("render.log")).data();
    const Bytes log = ReadBytes(Path("render.log"));
    const std::string text(log.begin(), log.end());
    EXPECT_EQ(text.find("can't be loaded"), std::string::npos) << text;
    EXPECT_EQ(text.find("without data"), std::string::npos) << text;
    const Bytes png = ReadBytes(Path("images/vdb.0001.png"));
    ASSERT_GT(png.size(), 8u) << text;
}

}  // namespace
