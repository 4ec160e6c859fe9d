// The simulator's settings read by name and the rules that keep them
// consistent.
#include "max/simulator/tests/SimulatorFixture.h"

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/Log.h"
#include "max/simulator/params/ParamBlocks.h"

namespace {

// Gives a test one simulator with its node, and a log file in the fixture's folder from which the
// logged answers can be read back.
class SimulatorRulesTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        // The folder belongs to the base fixture, so its SetUp has to run before the log path is
        // built from it. The path is set before the simulator is made.
        SimulatorFixture::SetUp();
        logPath_ = (folder / "kindral.log").string();
        SetLogFilePath(logPath_);
        simulator = NewSimulator(L"Sim01", &node);
    }
    void TearDown() override
    {
        // The path is set through a free function and not on the simulator, so it would stay in
        // force for later tests if it were not replaced here.
        SetLogFilePath("");
        SimulatorFixture::TearDown();
    }
    // Opens and reads the file anew at each call, so the answer holds what was written up to that
    // moment. A file that cannot be opened gives an empty text, which fails the searches for a
    // line but would pass a search that expects nothing.
    std::string Log() const
    {
        std::ifstream in(logPath_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    IParamBlock2& Sim() { return *simulator->SimPB(); }
    IParamBlock2& Rend() { return *simulator->RendPB(); }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;

private:
    std::string logPath_;
};

TEST_F(SimulatorRulesTest, NamedGettersLogWhatTheyAnswer)
{
    Sim().SetValue(simpb::cellsz, 0, 2.5f);
    Sim().SetValue(simpb::xc, 0, 40);
    Rend().SetValue(rendpb::simple_color, 0, Point3(0.25f, 0.5f, 1.0f));
    // A decoy in the other block: a lookup that went by the id alone could answer 9 where 0.25 is
    // expected.
    simulator->CommonPB()->SetValue(commonpb::prv_smoke_color, 0, Point3(9, 9, 9));
    EXPECT_FLOAT_EQ(simulator->GetParamFloat(L"cellsz", 0.4, 0), 2.5f);
    EXPECT_EQ(simulator->GetParamInt(L"xc", 0, 0), 40);
    // The last argument is the index into the parameter's table and is what the log prints in
    // brackets, so this call gives the line no_such_param[2]=NOT FOUND.
    EXPECT_EQ(simulator->GetParamInt(L"no_such_param", 0, 2), 0);
    EXPECT_EQ(simulator->GetParamFloat(L"no_such_param", 0, 0), 0.0f);
    GlimraUtils::Vector colour;
    // Id 30 is both "simple_color" of "Rend PB" and "prv_smoke_color" of
    // "Common PB": the name decides.
    simulator->GetParamPoint3(colour, L"simple_color", 0, 0);
    EXPECT_EQ(colour.x, 0.25f);
    EXPECT_EQ(colour.z, 1.0f);
    // A known node parameter without a node answers null and is logged as 0. An unknown name is
    // logged as NOT FOUND, so the log tells the two apart where the answers do not.
    EXPECT_EQ(simulator->GetParamNode(L"gridgizmo", 0, 0), nullptr);
    // The table has one entry per axis, in the order x, y, z; an unknown name has a count of 0.
    EXPECT_EQ(simulator->GetParamCount(L"boxsz"), 3);
    EXPECT_EQ(simulator->GetParamCount(L"no_such_param"), 0);
    std::string log = Log();
    // The line break is part of the searched text and pins the end of the value: a logged 2.55
    // would not match.
    EXPECT_NE(log.find("cellsz[0]=2.5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("xc[0]=40\n"), std::string::npos);
    EXPECT_NE(log.find("no_such_param[2]=NOT FOUND\n"), std::string::npos);
    EXPECT_NE(log.find("simple_color[0]=0.25\t0.5\t1\n"), std::string::npos);
    EXPECT_NE(log.find("gridgizmo[0]=0\n"), std::string::npos);
    EXPECT_EQ(log.find("boxsz"), std::string::npos) << "counts are not logged";
}

// A name the blocks do not hold is logged as its UTF-8 text, and finds
// nothing even where cutting each character to a byte would spell one
// they hold ("\u0172" ends in 0x72, 'r').
TEST_F(SimulatorRulesTest, ANonAsciiNameIsLoggedInUtf8AndIsNoOtherName)
{
    Rend().SetValue(rendpb::simple_color, 0, Point3(0.25f, 0.5f, 1.0f));
    // Starts from nines, a sum of 27, so the zero sum below shows that the getter writes its
    // output even when the name is not found.
    GlimraUtils::Vector colour(9, 9, 9);
    simulator->GetParamPoint3(colour, L"simple_colo\u0172", 0, 0);
    EXPECT_EQ(colour.x + colour.y + colour.z, 0.0f);
    EXPECT_EQ(simulator->GetParamInt(L"dichte_\u00E4", 0, 1), 0);
    const std::string log = Log();
    // UTF-8 splits U+0172 into the bits 00101 and 110010. With the lead and continuation marks in
    // front they become the bytes C5 and B2.
    EXPECT_NE(log.find("simple_colo\xC5\xB2[0]=NOT FOUND\n"), std::string::npos) << log;
    EXPECT_NE(log.find("dichte_\xC3\xA4[1]=NOT FOUND\n"), std::string::npos) << log;
}

TEST_F(SimulatorRulesTest, TheGridScaleIsTheFramesCellSizeAndOneWithoutAUsableFrame)
{
    EXPECT_EQ(simulator->GetGridScale(), 1.0f) << "no frame";
    FramePlayer& player = simulator->GetNodeExtender().player;
    // Points the player at its own frame, which gives GetGridScale a current frame without a cache
    // file. The pointer is cleared again at the end of the test.
    player.current = &player.shown;
    struct Case {
        float axisLength;
        float scale;
    };
    // The scale is one over the length of an axis row: 0.5 gives 1 / 0.5 = 2. A length of 0 has no
    // reciprocal and falls back to 1, the same answer as for no frame.
    for (Case c : {Case{0.5f, 2.0f}, Case{1.0f, 1.0f}, Case{0.0f, 1.0f}}) {
        GlimraUtils::Matrix& m = player.shown.gridTransform.matrix;
        m.axis[0] = GlimraUtils::Vector(c.axisLength, 0, 0);
        m.axis[1] = GlimraUtils::Vector(0, c.axisLength, 0);
        m.axis[2] = GlimraUtils::Vector(0, 0, c.axisLength);
        EXPECT_FLOAT_EQ(simulator->GetGridScale(), c.scale) << "axis rows of length " << c.axisLength;
    }
    player.current = nullptr;
}

TEST_F(SimulatorRulesTest, ANewCellSizeKeepsTheGridsSizeExceptOnThinAxes)
{
    Sim().SetValue(simpb::cellsz, 0, 1.0f);
    Sim().SetValue(simpb::xc, 0, 20);
    Sim().SetValue(simpb::yc, 0, 30);
    Sim().SetValue(simpb::zc, 0, 1);
    // Doubling the cell size halves the counts so that the grid keeps its extent: 20 * 1 / 2 = 10
    // and 30 * 1 / 2 = 15. The single cell on z would become half a cell, so its count stays at 1.
    Sim().SetValue(simpb::cellsz, 0, 2.0f);
    EXPECT_EQ(Sim().GetInt(simpb::xc), 10);
    EXPECT_EQ(Sim().GetInt(simpb::yc), 15);
    EXPECT_EQ(Sim().GetInt(simpb::zc), 1);
    EXPECT_FLOAT_EQ(Sim().GetFloat(simpb::boxsz, 0, 0), 20.0f) << "the size in scene units stays";
    EXPECT_EQ(simulator->flags & CSimulator::kFlagCellSizeRule, 0u);
}

TEST_F(SimulatorRulesTest, CountsOutsideTheirRangeArePulledBack)
{
    Sim().SetValue(simpb::cellsz, 0, 2.0f);
    // The count written, the count read back, and the table entry that holds the same extent in
    // scene units.
    struct Case {
        ParamID id;
        int set;
        int kept;
        ParamID sizeTable;
        int entry;
    };
    // The kept range is 0 to 9999. The rows with 9999 and 10000 stand on both sides of its upper
    // end, and the last two show that the expansion limits follow the same range.
    const Case cases[] = {
        {simpb::xc, -5, 0, simpb::boxsz, 0},
        {simpb::xc, 12000, 9999, simpb::boxsz, 0},
        {simpb::zc, 10000, 9999, simpb::boxsz, 2},
        {simpb::yc, 9999, 9999, simpb::boxsz, 1},
        {simpb::expyneg, -1, 0, simpb::boxszlimneg, 1},
        {simpb::expzpos, 20000, 9999, simpb::boxszlimpos, 2},
    };
    for (const Case& c : cases) {
        Sim().SetValue(c.id, 0, c.set);
        EXPECT_EQ(Sim().GetInt(c.id), c.kept) << c.id << " set to " << c.set;
        // The size has to come from the count that was kept and not from the one that was written:
        // 12000 becomes 9999, which gives 9999 * 2 = 19998 and not 24000.
        EXPECT_FLOAT_EQ(Sim().GetFloat(c.sizeTable, 0, c.entry), c.kept * 2.0f) << c.id;
    }
}

TEST_F(SimulatorRulesTest, TheRenderModeSetsItsSwitches)
{
    struct Case {
        int mode;
        int mesher, ocean, geommode, heathaze, rendsolid;
    };
    // The mode comes first, then its five switches in the order of the fields. Modes 1 to 3 turn
    // on the mesher, with ocean added in 2; modes 4 to 6 turn on geommode, with heathaze added in
    // 5 and rendsolid in 6.
    const Case cases[] = {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {2, 1, 1, 0, 0, 0}, {3, 1, 0, 0, 0, 0},
                          {4, 0, 0, 1, 0, 0}, {5, 0, 0, 1, 1, 0}, {6, 0, 0, 1, 0, 1}};
    // Mode 2 would otherwise ask its question about static geometry in the middle of the loop.
    core().SetQuietMode(1);
    // The modes follow each other on one simulator, so a switch must also be turned off again:
    // ocean is 1 after mode 2 and has to be 0 after mode 3.
    for (const Case& c : cases) {
        Rend().SetValue(rendpb::rendmode, 0, c.mode);
        EXPECT_EQ(Rend().GetInt(rendpb::mesher), c.mesher) << c.mode;
        EXPECT_EQ(Rend().GetInt(rendpb::ocean), c.ocean) << c.mode;
        EXPECT_EQ(Rend().GetInt(rendpb::geommode), c.geommode) << c.mode;
        EXPECT_EQ(Rend().GetInt(rendpb::heathaze), c.heathaze) << c.mode;
        EXPECT_EQ(Rend().GetInt(rendpb::rendsolid), c.rendsolid) << c.mode;
    }
}

TEST_F(SimulatorRulesTest, TheOceanAdviceAsksThroughTheMessageFunction)
{
    // The question is asked inside SetValue, so its answer has to be queued before the mode
    // changes.
    MessageBoxes::QueueAnswer(IDYES);
    Rend().SetValue(rendpb::rendmode, 0, 2);
    // Taking the record also empties it, so the later call sees only what was asked after this
    // one.
    std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Kindralis");
    EXPECT_NE(shown[0].text.find("static default geometry"), std::string::npos);
    std::string value;
    ASSERT_TRUE(node->GetUserPropString("Glimra_Mesh_Geometry", value));
    EXPECT_EQ(value, "0");
    // Leaves the ocean mode and enters it again. The node now carries the property with "0", so
    // there is nothing left to advise.
    Rend().SetValue(rendpb::rendmode, 0, 0);
    Rend().SetValue(rendpb::rendmode, 0, 2);
    EXPECT_TRUE(MessageBoxes::TakeShown().empty()) << "static geometry is set already";
}

TEST_F(SimulatorRulesTest, InQuietModeTheOceanAdviceChangesNothing)
{
    core().SetQuietMode(1);
    Rend().SetValue(rendpb::rendmode, 0, 2);
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    std::string value;
    EXPECT_FALSE(node->GetUserPropString("Glimra_Mesh_Geometry", value));
    // Quiet mode drops the question and the change it would lead to, while the switch of the mode
    // itself is still set.
    EXPECT_EQ(Rend().GetInt(rendpb::ocean), 1);
}

TEST_F(SimulatorRulesTest, LiquidSwitchesToAMeshedLiquid)
{
    // This one write changes values in three parameter blocks: the simulation's own, the render
    // block and the common one.
    Sim().SetValue(simpb::liquid, 0, 1);
    EXPECT_EQ(Rend().GetInt(rendpb::rendmode), 1);
    EXPECT_EQ(Rend().GetInt(rendpb::mesher), 1);
    EXPECT_EQ(Rend().GetInt(rendpb::sarg), 1);
    EXPECT_EQ(Sim().GetInt(simpb::reflprec), 200);
    EXPECT_EQ(Sim().GetInt(simpb::refltype), 1);
    EXPECT_EQ(Sim().GetInt(simpb::advtype), 2);
    EXPECT_FLOAT_EQ(Sim().GetFloat(simpb::spflimit1), 100.0f);
    EXPECT_EQ(Sim().GetInt(simpb::objvox), 2);
    EXPECT_FLOAT_EQ(simulator->CommonPB()->GetFloat(commonpb::prv_t_threshold), 0.1f);
    // The mode is put back to 0 by hand before liquid is turned off, so a rule that also ran on
    // the way down would show as a mode of 1.
    Rend().SetValue(rendpb::rendmode, 0, 0);
    Sim().SetValue(simpb::liquid, 0, 0);
    EXPECT_EQ(Rend().GetInt(rendpb::rendmode), 0) << "turning it off changes nothing";
}

TEST_F(SimulatorRulesTest, FoamOffersItsGroupOnce)
{
    MessageBoxes::QueueAnswer(IDYES);
    Sim().SetValue(simpb::foam, 0, 1);
    EXPECT_EQ(MessageBoxes::TakeShown().size(), 1u);
    INode* group = core().GetINodeByName(L"PG [Foam] of system [Sim01]");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->IsHidden());
    // The group node refers to the same simulator object as the simulator's own node. The property
    // ties it to that node by storing the node's handle as text.
    EXPECT_EQ(group->GetObjectRef(), simulator);
    std::string value;
    ASSERT_TRUE(group->GetUserPropString("kvq_system_id", value));
    EXPECT_EQ(value, std::to_string(node->GetHandle()));
    // No further answer is queued here, because no question may come once the group exists.
    Sim().SetValue(simpb::foam, 0, 0);
    Sim().SetValue(simpb::foam, 0, 1);
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
}

TEST_F(SimulatorRulesTest, AChangedCurveArgumentOnlyMarksThePreview)
{
    // Assigned and not or-ed, so that the exact comparison below sees just this flag and what the
    // change adds to it.
    simulator->flags = CSimulator::kFlagMeshValid;
    Rend().SetValue(rendpb::earg, 0, 2);
    EXPECT_EQ(simulator->flags, CSimulator::kFlagMeshValid | CSimulator::kFlagPreviewStale);
    // The counterpart: a new surface level does change the mesh, so here the valid flag has to
    // fall.
    Rend().SetValue(rendpb::surflevel, 0, 0.3f);
    EXPECT_EQ(simulator->flags & CSimulator::kFlagMeshValid, 0u);
}

TEST_F(SimulatorRulesTest, GettersOnEightThreadsAnswerWhatOneAnswers)
{
    SetLogFilePath("");
    Sim().SetValue(simpb::cellsz, 0, 0.75f);
    const wchar_t* names[] = {L"cellsz", L"xc", L"no_such_param", L"play_speed", L"prv_t_threshold"};
    // One thread's answers are taken first as the measure. The unknown name is among them, so the
    // failing lookup also runs in parallel.
    std::vector<float> expected;
    for (const wchar_t* name : names)
        expected.push_back(simulator->GetParamFloat(name, 0, 0));
    // One counter per thread, so the counting needs no lock. The counters are read only after the
    // joins, which also keeps the expectations on the test's own thread.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (size_t k = 0; k < std::size(names); ++k)
                    mismatches[t] += simulator->GetParamFloat(names[k], 0, 0) != expected[k] ? 1 : 0;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
