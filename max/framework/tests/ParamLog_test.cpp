/*
 * Checks the text record of a simulation's parameters: a block is written in full when first seen,
 * and later only with the values that changed, at most once per frame. Start picks the file and
 * comes before LogChanges. Values are read at the start of the frame that holds the given tick, so
 * an animated value may differ from the one at the tick itself.
 */
#include "max/framework/ParamLog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/tests/FreshFolder.h"
#include "platform/maxsdk/sdk/INode.h"

namespace {

// Five parameters of five types; script, the string, is the one the record leaves out.
const ParamBlockDesc2 simBlock(1, L"Sim PB", nullptr, 0, nullptr,
                               {{1, L"dt", TYPE_FLOAT, PB2Value::Float(0.5f)},
                                {2, L"steps", TYPE_INT, PB2Value::Int(4)},
                                {3, L"script", TYPE_STRING, PB2Value::Str(L"print 1")},
                                {4, L"gravity", TYPE_POINT3, PB2Value::Point({0, 0, -9.8f})},
                                {5, L"target", TYPE_INODE, PB2Value()}});

const ParamBlockDesc2 lightBlock(2, L"Light PB", nullptr, 0, nullptr, {{1, L"power", TYPE_FLOAT, PB2Value::Float(2)}});

class ParamLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::FreshFolder("paramlog_test");
        std::filesystem::create_directories(root / "c");
        // std::tm counts years from 1900 and months from 0, so month 4 is written as m05.
        when.tm_year = 2014 - 1900;
        when.tm_mon = 4;
        when.tm_mday = 9;
        when.tm_hour = 14;
        when.tm_min = 3;
        when.tm_sec = 7;
    }
    void TearDown() override
    {
        // Animate mode is global to the process and would turn later SetValue calls into keys.
        SetAnimateMode(false);
        std::filesystem::remove_all(root);
    }
    std::string Record() const
    {
        std::ifstream in(recorder.FileName());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path root;
    std::tm when{};
    CBaseComponent::PARAMLOG recorder;
};

TEST_F(ParamLogTest, StartNamesTheFileBesideTheCacheByTheLocalTime)
{
    std::string cache = (root / "c" / "scene_Kindral2_frames" / "ND5_Fire_simulation").string();
    recorder.Start(cache.c_str(), when);
    // The settings folder goes beside the last part of the cache path, and that part names a
    // folder within it. The double slash belongs to the expected text, as the names are compared
    // as strings.
    std::string expected = (root / "c" / "scene_Kindral2_frames").string() +
                           "/settings//ND5_Fire_simulation/record_y2014.m05.d09_14-03-07.txt";
    EXPECT_EQ(recorder.FileName(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(expected).parent_path()));
    // A path without a separator leaves the earlier file name in place, while a null path clears
    // it.
    recorder.Start("no_separator", when);
    EXPECT_EQ(recorder.FileName(), expected);
    recorder.Start(nullptr, when);
    EXPECT_EQ(recorder.FileName(), "");
}

TEST_F(ParamLogTest, FirstSightWritesEveryRecordedTypeThenOnlyChangesOncePerFrame)
{
    std::string cache = (root / "c" / "scene_Kindral2_frames" / "Sim_simulation").string();
    recorder.Start(cache.c_str(), when);
    INode target(7, L"Emitter");
    IParamBlock2 block(simBlock, nullptr);
    block.SetValue(5, 0, &target);
    recorder.LogChanges(block, 0, L"KVQSimulator001");
    EXPECT_EQ(Record(), "_____________________F0\nKVQSimulator001\n"
                        "dt=0.5\nsteps=4\ngravity=0.000000 0.000000 -9.800000\ntarget=Emitter\n");

    recorder.LogChanges(block, 80, L"KVQSimulator001");  // nothing changed
    // Frame 1 runs from tick 160: steps is keyed 4 there and 8 at 320.
    SetAnimateMode(true);
    block.SetValue(2, 160, 4);
    block.SetValue(2, 320, 8);
    SetAnimateMode(false);
    // With animate mode off this sets no key, so dt reads 0.25 at the start of frame 1 too.
    block.SetValue(1, 0, 0.25f);
    recorder.LogChanges(block, 240, L"KVQSimulator001");
    // This change comes when frame 1 is already written, so it first shows in the next frame.
    block.SetValue(1, 0, 0.125f);
    recorder.LogChanges(block, 300, L"KVQSimulator001");  // frame 1 is written
    EXPECT_EQ(Record(), "_____________________F0\nKVQSimulator001\n"
                        "dt=0.5\nsteps=4\ngravity=0.000000 0.000000 -9.800000\ntarget=Emitter\n"
                        "_____________________F1\nKVQSimulator001\n"
                        "dt=0.25\nsteps=4\n")
        << "steps reads 6 at tick 240 and is written as 4, its value at the frame's start";
    // Tick 400 lies in frame 2, which starts at 2 x 160 = 320, where steps has its key 8.
    recorder.LogChanges(block, 400, L"KVQSimulator001");
    EXPECT_TRUE(Record().ends_with("steps=4\n_____________________F2\nKVQSimulator001\ndt=0.125\nsteps=8\n"))
        << Record();
}

// A block that is gone leaves its record behind; a new block, though the
// allocator hands it the same address, is seen for the first time.
TEST_F(ParamLogTest, ANewBlockWhereAGoneOneWasIsSeenForTheFirstTime)
{
    std::string cache = (root / "c" / "scene_Kindral2_frames" / "rendering").string();
    recorder.Start(cache.c_str(), when);
    auto* gone = new IParamBlock2(simBlock, nullptr);
    recorder.LogChanges(*gone, 0, L"Sim01");
    const void* address = gone;
    delete gone;
    auto* next = new IParamBlock2(lightBlock, nullptr);
    recorder.LogChanges(*next, 0, L"Light01");
    // power still has its default 2 and is written all the same, as on a first sight.
    EXPECT_TRUE(Record().ends_with("_____________________F0\nLight01\npower=2\n"))
        << Record() << (address == next ? "(at the gone block's address)" : "");
    delete next;
}

}  // namespace
