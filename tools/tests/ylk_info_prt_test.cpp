#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "foundation/prt/tests/PrtTestSupport.h"
#include "foundation/tests/CommandTestSupport.h"

namespace {

using PGroup = IFluidCore::VisualData::PGroup;

constexpr int kParticles = 40;
constexpr double kTurn = 0.5235987755982988;  // 30 degrees about z
constexpr double kScale = 4.0;                 // cells per object unit
constexpr double kOffset[3] = {10, 20, 5};     // cells

class YlkInfoPrtTest : public ylktest::CacheFileTest {
protected:
    // Object space to cells: a turn about z, a scale and an offset.
    static GlimraUtils::Transform GridTransform()
    {
        const float c = float(kScale * std::cos(kTurn)), s = float(kScale * std::sin(kTurn)), k = float(kScale);
        return GlimraUtils::Transform(GlimraUtils::Matrix({c, s, 0}, {-s, c, 0}, {0, 0, k}),
                                      {float(kOffset[0]), float(kOffset[1]), float(kOffset[2])});
    }

    // The object-space point of a cell position, in double precision from
    // the turn, the scale and the offset: the axes are orthogonal, of
    // length kScale.
    static std::vector<double> ObjectPoint(const float* cells)
    {
        const double d[3] = {cells[0] - kOffset[0], cells[1] - kOffset[1], cells[2] - kOffset[2]};
        const double c = std::cos(kTurn), s = std::sin(kTurn);
        return {(d[0] * c + d[1] * s) / kScale, (-d[0] * s + d[1] * c) / kScale, d[2] / kScale};
    }

    // A frame whose group "Splashes" holds position, velocity, size, age and
    // ids; with storedVelocity false the group has no velocity of its own
    // and the frame only velocity x, so the velocity cannot be sampled.
    std::string WriteFrame(bool storedVelocity = true)
    {
        IFluidCore::VisualData frame;
        frame.gridSize = IntPoint(2, 2, 2);
        frame.gridTransform = GridTransform();
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, 4, ylktest::Compressed(std::vector<float>(8, 1.0f), frame.gridSize));
        ylktest::SetBlob(frame, blob);
        pool.clear();
        for (int i = 0; i < kParticles; ++i)
            for (float v : {1.5f + 0.71f * float(i), 30.25f - 0.37f * float(i), 2.0f + 0.013f * float(i * i)})
                pool.push_back(v);
        for (int i = 0; i < 3 * kParticles; ++i)
            pool.push_back(std::sin(0.3f * float(i)) * 7.0f);
        for (int i = 0; i < 2 * kParticles; ++i)
            pool.push_back(1.0f / float(i + 2));
        for (float v : pool)
            frame.particlePool.Append(v);
        PGroup& group = *frame.particleGroups.AddItem();
        group.name = "Splashes";
        group.count = kParticles;
        group.frame = &frame;
        group.channelOffsets[ParticleChannel::kPosition] = 0;
        if (storedVelocity)
            group.channelOffsets[ParticleChannel::kVelocity] = 3 * kParticles;
        group.channelOffsets[ParticleChannel::kSize] = 6 * kParticles;
        group.channelOffsets[ParticleChannel::kAge] = 7 * kParticles;
        group.AttachPool(frame.particlePool.Data());
        ids.clear();
        for (int i = 0; i < kParticles; ++i)
            ids.push_back((int64_t(1) << 36) + 5 * i * i);
        EXPECT_TRUE(group.EncodeIds(ids.data(), kParticles));
        const std::string path = Path("frame_3.ylk");
        EXPECT_TRUE(frame.Write(path.c_str(), 0x10));
        return path;
    }

    static commandtest::CommandRun RunPrt(const std::string& group, const std::string& out, const std::string& frame)
    {
        return commandtest::RunCommand(std::string(YLK_INFO_PATH) + " --prt '" + group + "' '" + out + "' '" +
                                       frame + "' 2>&1");
    }

    std::vector<float> pool;
    std::vector<int64_t> ids;
};

// The file passes the reader written from the published format, with every
// value the frame's: positions in object space, the rest bit for bit.
TEST_F(YlkInfoPrtTest, WritesAGroupTheReferenceReaderReads)
{
    const std::string frame = WriteFrame();
    commandtest::CommandRun run = RunPrt("Splashes", Path("splashes.prt"), frame);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "");

    prttest::ReferenceRead read = prttest::RunReference(Path("splashes.prt"));
    ASSERT_EQ(read.exitCode, 0) << read.text;
    EXPECT_EQ(read.count, kParticles);
    EXPECT_EQ(read.record, 40);
    const std::vector<std::tuple<std::string, int, int, int>> expected = {
        {"Position", 4, 3, 0}, {"Velocity", 4, 3, 12}, {"Size", 4, 1, 24}, {"Age", 4, 1, 28}, {"ID", 8, 1, 32}};
    ASSERT_EQ(read.channels.size(), expected.size());
    for (size_t c = 0; c < expected.size(); ++c) {
        const auto& [name, type, arity, offset] = expected[c];
        EXPECT_EQ(read.channels[c].name, name);
        EXPECT_EQ(read.channels[c].type, type);
        EXPECT_EQ(read.channels[c].arity, arity);
        EXPECT_EQ(read.channels[c].offset, offset);
    }
    for (int i = 0; i < kParticles; ++i) {
        const std::vector<double> object = ObjectPoint(&pool[3 * size_t(i)]);
        const std::vector<double> position = read.Floats(i, "Position");
        ASSERT_EQ(position.size(), 3u);
        const double length = std::hypot(object[0], object[1], object[2]);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(position[axis], object[axis], 1e-6 * length) << i << " " << axis;
        const float* velocity = &pool[3 * size_t(kParticles + i)];
        EXPECT_EQ(read.Floats(i, "Velocity"), std::vector<double>(velocity, velocity + 3)) << i;
        EXPECT_EQ(read.Floats(i, "Size"), std::vector<double>(1, pool[6 * kParticles + i])) << i;
        EXPECT_EQ(read.Floats(i, "Age"), std::vector<double>(1, pool[7 * kParticles + i])) << i;
        EXPECT_EQ(read.Unsigned(i, "ID"), std::vector<uint64_t>(1, uint64_t(ids[i]))) << i;
    }
}

// A velocity the frame cannot sample is flagged by its PRT name; the file
// is still written, the values zero.
TEST_F(YlkInfoPrtTest, NamesAFlaggedChannel)
{
    const std::string frame = WriteFrame(false);
    commandtest::CommandRun run = RunPrt("Splashes", Path("splashes.prt"), frame);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "ylk_info: " + Path("splashes.prt") + ": there were errors exporting the Velocity channel\n");
    prttest::ReferenceRead read = prttest::RunReference(Path("splashes.prt"));
    ASSERT_EQ(read.exitCode, 0) << read.text;
    EXPECT_EQ(read.Floats(7, "Velocity"), std::vector<double>(3, 0.0));
}

TEST_F(YlkInfoPrtTest, FailsWithOneLineForAMissingGroupOrAnUnwritableFile)
{
    const std::string frame = WriteFrame();
    commandtest::CommandRun run = RunPrt("Foam", Path("foam.prt"), frame);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "ylk_info: " + frame + ": no particle group \"Foam\"\n");
    EXPECT_FALSE(std::filesystem::exists(Path("foam.prt")));

    run = RunPrt("Splashes", Path("missing/splashes.prt"), frame);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "ylk_info: " + Path("missing/splashes.prt") +
                           ": cannot write the PRT file: No such file or directory\n");

    run = RunPrt("Splashes", Path("splashes.prt"), Path("missing_3.ylk"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "ylk_info: " + Path("missing_3.ylk") + ": cannot load the frame: no such file\n");

    run = commandtest::RunCommand(std::string(YLK_INFO_PATH) + " --prt Splashes 2>&1");
    EXPECT_EQ(run.exitCode, 2);
}

// What stands at OUT and is no regular file, and the frame itself, stay as
// they are; a FIFO is refused without waiting for a reader.
TEST_F(YlkInfoPrtTest, RefusesATargetThatIsNoRegularFileOrTheFrame)
{
    const std::string frame = WriteFrame();
    const ylktest::Bytes frameBytes = ylktest::ReadFileBytes(frame);
    const std::string fifo = Path("pipe.prt"), link = Path("link.prt"), kept = Path("kept.prt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ylktest::WriteFileBytes(kept, ylktest::Bytes{'k'});
    std::filesystem::create_symlink(kept, link);
    ASSERT_EQ(::link(frame.c_str(), Path("hard_3.ylk").c_str()), 0);
    struct Case {
        std::string out, message;
    } cases[] = {
        {fifo, fifo + ": cannot write the PRT file: not a regular file"},
        {link, link + ": cannot write the PRT file: not a regular file"},
        {Path("."), Path(".") + ": cannot write the PRT file: not a regular file"},
        {frame, frame + ": is the frame the group is read from"},
        {Path("hard_3.ylk"), Path("hard_3.ylk") + ": is the frame the group is read from"},
    };
    for (const Case& c : cases) {
        const commandtest::CommandRun run = RunPrt("Splashes", c.out, frame);
        EXPECT_EQ(run.exitCode, 1) << c.out;
        EXPECT_EQ(run.out, "ylk_info: " + c.message + "\n");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ylktest::ReadFileBytes(kept), ylktest::Bytes{'k'});
    EXPECT_EQ(ylktest::ReadFileBytes(frame), frameBytes);
    // Nothing half-written stays beside the targets.
    for (const auto& entry : std::filesystem::directory_iterator(Path("")))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// The listing names each channel beside its id, and a group's channels are
// those it stores: a velocity the grid could lend is not the group's.
TEST_F(YlkInfoPrtTest, TheListingNamesWhatTheGroupStores)
{
    for (bool stored : {true, false}) {
        const commandtest::CommandRun run =
            commandtest::RunCommand(std::string(YLK_INFO_PATH) + " " + WriteFrame(stored) + " 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("\"channels\":[{\"id\":4,\"name\":\"velocity x\","), std::string::npos) << run.out;
        const std::string group = stored ? "\"channels\":[0,1,2,3,10],"
                                           "\"channel_names\":[\"Position\",\"Velocity\",\"Size\",\"Age\",\"ID\"]}"
                                         : "\"channels\":[0,2,3,10],"
                                           "\"channel_names\":[\"Position\",\"Size\",\"Age\",\"ID\"]}";
        EXPECT_NE(run.out.find("{\"name\":\"Splashes\",\"count\":" + std::to_string(kParticles) + "," + group),
                  std::string::npos)
            << run.out;
    }
}

}  // namespace
