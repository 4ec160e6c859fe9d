/*
 * Runs the built ylk_info program as a child process on small files written for each test, and
 * checks its exit code and output text. The fixture gives each test its own folder, WriteFrame
 * puts a known frame there, and RunInfo returns what the program printed. Passing tests compare
 * exact JSON numbers, while failing ones look for the reason on stderr, so whether stderr is
 * merged into the output matters to each check.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "foundation/tests/CommandTestSupport.h"
#include "foundation/tests/FreshFolder.h"

namespace {

using commandtest::CommandRun;

// With program false, arguments is the whole command, stdout alone kept
// unless it redirects stderr itself.
CommandRun RunInfo(const std::string& arguments, bool program = true)
{
    // The paths are put in unquoted, so they must hold no spaces or shell characters.
    return commandtest::RunCommand(program ? std::string(YLK_INFO_PATH) + " " + arguments + " 2>&1" : arguments);
}

class YlkInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder's name, so tests run at the same time do not share
        // files.
        folder = testsupport::FreshFolder(std::string("ylk_info_test_") +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A 2x2x2 frame with smoke 0..7 and a constant temperature of 2.
    std::string WriteFrame(const std::string& name)
    {
        IntPoint size(2, 2, 2);
        std::vector<int32_t> blob;
        ylktest::AppendRecord(blob, 1, ylktest::Compressed(std::vector<float>(8, 2.0f), size));
        ylktest::AppendRecord(blob, 2, ylktest::Compressed({0, 1, 2, 3, 4, 5, 6, 7}, size));
        IFluidCore::VisualData frame;
        frame.gridSize = size;
        frame.time = 960;
        frame.frameDuration = 0.04f;
        ylktest::SetBlob(frame, blob);
        std::string path = (folder / name).string();
        // EXPECT, because a gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(frame.Write(path.c_str(), 0x6));
        return path;
    }

    std::filesystem::path folder;
};

TEST_F(YlkInfoTest, PrintsOneJsonLinePerFrame)
{
    std::string a = WriteFrame("a_1.ylk"), b = WriteFrame("a_2.ylk");
    CommandRun run = RunInfo(a + " " + b);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // The mask is rebuilt from the channels that decode: ids 1 and 2 give 2 + 4 = 6, with bit 31
    // clear as the frame is not resumable. 0.04f printed to nine digits is 0.0399999991. Smoke
    // sums to 28 over 8 cells, so its mean is 3.5.
    std::string expected = "\"grid\":[2,2,2],\"mask\":6,\"time\":960,\"frame_duration\":0.0399999991,"
                           "\"channels\":[{\"id\":1,\"name\":\"temperature or liquid\",\"min\":2,\"max\":2,\"mean\":2,"
                           "\"sum\":16,\"count\":8},{\"id\":2,\"name\":\"smoke\",\"min\":0,\"max\":7,\"mean\":3.5,\"sum\":28,\"count\":8}],"
                           "\"particle_groups\":[]}\n";
    // Stderr is merged in, so equality also demands that a successful run says nothing there.
    EXPECT_EQ(run.out, "{\"file\":\"" + a + "\"," + expected + "{\"file\":\"" + b + "\"," + expected);
}

// The wavelet band of a resimulation's base frame shows its range.
TEST_F(YlkInfoTest, ShowsTheWaveletBand)
{
    const IntPoint size(2, 2, 2);
    std::vector<int32_t> blob;
    // Steps of 0.5 over eight cells: the sum is 14 and the mean 14 / 8 = 1.75.
    ylktest::AppendRecord(blob, 14, ylktest::Compressed({0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f}, size));
    IFluidCore::VisualData frame;
    frame.gridSize = size;
    ylktest::SetBlob(frame, blob);
    const std::string path = (folder / "band_0.ylk").string();
    ASSERT_TRUE(frame.Write(path.c_str(), 0));
    const CommandRun run = RunInfo(path);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("{\"id\":14,\"name\":\"wavelet\",\"min\":0,\"max\":3.5,\"mean\":1.75,\"sum\":14,\"count\":8}"), std::string::npos)
        << run.out;
}

TEST_F(YlkInfoTest, FailsWithTheReasonForAFileThatDoesNotLoad)
{
    std::string broken = (folder / "broken_1.ylk").string();
    ylktest::WriteFileBytes(broken, {'Y', 'E', 'L', 'K', 1, 0});
    // The broken file gets as far as the loader; the missing one is turned away by the stat check
    // before it.
    for (const std::string& path : {broken, (folder / "missing_1.ylk").string()}) {
        // A good frame goes first, to show that an earlier success does not hide the failure. Its
        // JSON may come before or after the reason in the merged text, as stdout is buffered,
        // hence the search below.
        CommandRun run = RunInfo(WriteFrame("good_1.ylk") + " " + path);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("ylk_info: " + path + ": cannot load"), std::string::npos) << run.out;
    }
}

// Each way a path can fail to be a frame says which; a FIFO is refused
// without being opened, so nothing blocks.
TEST_F(YlkInfoTest, EachKindOfBadPathHasItsOwnReason)
{
    const std::string broken = (folder / "broken_1.ylk").string();
    ylktest::WriteFileBytes(broken, {'Y', 'E', 'L', 'K', 1, 0});
    const std::string empty = (folder / "empty_1.ylk").string();
    ylktest::WriteFileBytes(empty, {});
    const std::string fifo = (folder / "fifo_1.ylk").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string notVdb = (folder / "text_1.vdb").string();
    ylktest::WriteFileBytes(notVdb, ylktest::Bytes(100, 'x'));
    IFluidCore::VisualData huge;
    // 1290 cubed is 2146689000, just within a 32-bit int, so the cell count does not overflow. At
    // four bytes a float, one channel would take about 8.6 GB.
    huge.gridSize.Set(1290, 1290, 1290);
    std::vector<int32_t> blob;
    // Tiny records keep the file small however large a grid it declares.
    for (int id = 0; id < GridChannel::kFrameChannels; ++id)
        ylktest::AppendRecord(blob, id, ylktest::Bytes(12, 0));
    ylktest::SetBlob(huge, blob);
    const std::string hugePath = (folder / "huge_1.ylk").string();
    ASSERT_TRUE(huge.Write(hugePath.c_str(), 0x6));
    struct Case {
        std::string path;
        std::string reason;
    };
    // The missing, folder, empty and FIFO reasons come from FileProblem; the broken, huge and VDB
    // ones are picked by LoadFailure out of the captured output. Each reason is only a prefix, so
    // the amount of memory is left open.
    const Case cases[] = {
        {(folder / "missing_1.ylk").string(), "no such file"},
        {folder.string(), "a folder, not a frame file"},
        {empty, "empty file"},
        {broken, "broken file"},
        {fifo, "not a regular file"},
        {hugePath, "not enough memory for " + hugePath + ": its 1290 x 1290 x 1290 grid needs "},
        {notVdb, "IoError: not a VDB file"},
    };
    for (const Case& c : cases) {
        // Should the program block, timeout ends it with a code other than 1, and the test fails
        // instead of hanging.
        CommandRun run = RunInfo("timeout 20 " + std::string(YLK_INFO_PATH) + " " + c.path + " 2>&1", false);
        EXPECT_EQ(run.exitCode, 1) << c.path;
        const std::string head = "ylk_info: " + c.path + ": cannot load the frame: " + c.reason;
        EXPECT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
        // The first newline must be the last character. Empty output would also pass this, as both
        // sides wrap to npos, but the prefix check above rejects it.
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    }
}

// Whatever the loader or an importer prints while a file loads goes to
// stderr: stdout holds the JSON lines alone.
TEST_F(YlkInfoTest, StdoutCarriesTheJsonAlone)
{
    std::string a = WriteFrame("a_1.ylk");
    const std::string notVdb = (folder / "text_1.vdb").string();
    ylktest::WriteFileBytes(notVdb, ylktest::Bytes(100, 'x'));
    // Stderr is dropped here, so run.out is stdout alone; the second file fails to load after the
    // first has printed its line.
    CommandRun run = RunInfo(std::string(YLK_INFO_PATH) + " " + a + " " + notVdb + " 2>/dev/null", false);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.compare(0, 9, "{\"file\":\""), 0) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one JSON line: " << run.out;
}

}  // namespace
