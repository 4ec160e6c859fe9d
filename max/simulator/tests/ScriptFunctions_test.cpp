/*
 * Runs short scripts through the script host and checks what they answer and what they change in
 * the solver, the shown frame or the clipboard. A script runs either as a simulator's callback,
 * where the functions act on the worker's solver, or on its own, where they take a node and use
 * the frame it shows. Prepare sets up the worker and EndWorker ends it, so a frame to be shown has
 * to be copied from the solver between the two. The histogram code is also tested directly,
 * without a scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Utf.h"
#include "max/objects/tests/TestMeshes.h"
#include "max/simulator/run/SimData.h"
#include "max/simulator/scripts/ScriptCallback.h"
#include "max/simulator/scripts/ScriptHistogram.h"
#include "max/simulator/tests/HandOffFixture.h"
#include "max/simulator/tests/RecordingSolver.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/win/gui/Clipboard.h"

namespace {

// The simulator's script functions as a simulation script calls them: in
// its callbacks (the run of the fixture's worker, its threads not started)
// or on the node (the frame the simulator shows).
class ScriptFunctions : public HandOffFixture {
protected:
    void SetUp() override
    {
        HandOffFixture::SetUp();
        // The script host is one shared object, so variables, functions and listener lines of an
        // earlier test are dropped here.
        ScriptHost::Get().Clear();
    }

    // What the script leaves last in the listener: its error, or what it
    // printed last; "" when it ran without either.
    static std::string Answer(bool ran)
    {
        const auto& listener = ScriptHost::Get().Listener();
        // After a successful run, a last line that starts with "-- " is an error left by an
        // earlier script, so it doesn't count as this script's answer.
        if (ran && (listener.empty() || listener.back().starts_with("-- ")))
            return "";
        return listener.empty() ? std::string() : listener.back();
    }
    std::string InCallback(const wchar_t* script) { return InCallback(*extender, script); }
    static std::string InCallback(CSimulator::NodeExtender& ran, const wchar_t* script)
    {
        return Answer(RunScriptCallback(ran, script, false));
    }
    static std::string Outside(const wchar_t* script) { return Answer(ExecuteMAXScriptScript(script)); }
    // Reads the number that A_SetSystem leaves in the run's data: 0 for "obj", 1 for "world" and
    // "grid", 2 for "core".
    int ReferenceSystem() { return extender->Sim().scriptCellAccess; }
    // The script must have set the variable already, because the lookup's result is dereferenced
    // at once.
    static Point3 PointVariable(const wchar_t* name) { return ScriptHost::Get().Variable(name)->to_point3(); }

    // The worker's solver as the frame the simulator shows.
    void ShowSolverFrame()
    {
        KindralFrameData& shown = extender->player.shown;
        // Fills the player's own frame from the solver, so the worker must still exist. The frame
        // can be read after EndWorker, which the object-mode tests depend on.
        ASSERT_TRUE(shown.Fill(extender->worker->solver, 12, 0x76, -1, 0.0f));
        extender->player.current = &shown;
    }
};

TEST_F(ScriptFunctions, AnswerAsTheirTableSays)
{
    ASSERT_EQ(CurrentScriptSimulator(), nullptr);
    EXPECT_EQ(Outside(L"A_SetT 1 1 1 0.5"), "-- Unavailable outside the callbacks") << "before any callback";
    EXPECT_EQ(Outside(L"A_GetV [1,1,1]"), "-- Unavailable outside the callbacks");
    Prepare(0, 4);
    // Colour and fuel besides the fixture's channels.
    extender->worker->solver->SetGridSize(6, 6, 8,
                                          0x76 | GridChannel::kColorBits | GridChannel::Bit(GridChannel::kFuel));

    struct Case {
        const wchar_t* script;
        const char* answer;
        int system;  // the reference system afterwards
    };
    // The cases share one run, so the reference system set by one still holds in the next. Cells
    // outside are aimed at a neighbour's index: in this 6 x 6 x 8 grid (6,0,7) would give 7 * 36 +
    // 6 = 258, which is also (0,1,7), and (-1,0,7) would give 251, which is (5,5,6).
    for (const Case& c : {
             Case{L"A_SetSystem \"WORLD\"", "", 1},
             Case{L"A_SetSystem \"grid\"", "", 1},
             Case{L"A_SetSystem \"Obj\"", "", 0},
             Case{L"A_SetSystem 5", "", 5},
             Case{L"A_GetT [1,1,1]", "-- Invalid reference system", 5},
             Case{L"A_SetT 1 1 1 0.5", "", 5},  // a cell needs no conversion
             Case{L"A_SetSystem \"core\"", "", 2},
             Case{L"A_SetSystem()", "-- Argument count error: A_SetSystem wanted 1, got 0", 2},
             Case{L"A_SetT 2 3 4 600\nprint (A_GetT [2,3,4])", "600.0", 2},
             Case{L"A_SetSm 2 3 4 0.75\nprint (A_GetSm [2,3,4])", "0.75", 2},
             Case{L"A_SetFl 2 3 4 0.25\nprint (A_GetFl [2,3,4])", "0.25", 2},
             Case{L"A_SetRGB 1 2 3 [0.5,0.25,1]\nprint (A_GetRGB [1,2,3])", "[0.5,0.25,1.0]", 2},
             Case{L"A_SetV 1 2 3 [1,2,3]\nprint (A_GetV [1,2,3])", "[1.0,2.0,3.0]", 2},
             // Cells outside are ignored, not wrapped onto the cells these read.
             Case{L"A_SetSm 6 0 7 9\nprint (A_GetSm [0,1,7])", "0.0", 2},
             Case{L"A_SetSm -1 0 7 9\nprint (A_GetSm [5,5,6])", "0.0", 2},
             Case{L"A_SetT 1 1 [1,1,1] 2", "-- Unable to convert: [1.0,1.0,1.0] to type: Integer", 2},
             Case{L"A_Freeze $Sim01 1 1 1", "-- No simulation data", 2},
             Case{L"A_Freeze 1 1", "-- Argument count error: A_Freeze wanted 3, got 2", 2},
         }) {
        EXPECT_EQ(InCallback(c.script), c.answer) << WideToUtf8(c.script);
        // Checked after failing scripts too: a call with a wrong argument count must leave the
        // system as it was.
        EXPECT_EQ(ReferenceSystem(), c.system) << WideToUtf8(c.script);
    }

    EndWorker();
    EXPECT_EQ(InCallback(L"A_GetT [1,1,1]"), "-- Unavailable outside the callbacks") << "the run ended";
    INode* otherNode = nullptr;
    CSimulator* other = NewSimulator(L"Sim02", &otherNode);
    // A harmless callback makes the second simulator the last one a script ran for. Deleting its
    // node must then clear that memory, or the next call would reach a deleted object.
    ASSERT_EQ(InCallback(other->GetNodeExtender(), L"x = 1"), "");
    core().DeleteNode(otherNode);
    EXPECT_EQ(Outside(L"A_GetT [1,1,1]"), "-- Unavailable outside the callbacks") << "the simulator is gone";
}

TEST_F(ScriptFunctions, InObjectModeReadAndWriteTheShownFrame)
{
    EXPECT_EQ(Outside(L"A_SetT $Sim01 1 1 1 0.5"), "-- No simulation data");
    // A first argument that isn't a node is not taken as the object. The call is then read in its
    // callback form, where 5 and the point make two arguments instead of one.
    EXPECT_EQ(Outside(L"A_GetT 5 [1,1,1]"), "-- Argument count error: A_GetT wanted 1, got 2") << "not a node";
    Prepare(0, 4);
    // The frame is filled before the worker ends, because it is copied from the worker's solver.
    ShowSolverFrame();
    EndWorker();
    // The fuel write succeeds although this frame has no fuel channel; the read further down shows
    // that nothing was stored.
    for (const wchar_t* script : {L"A_SetSystem $Sim01 \"core\"", L"A_SetT $Sim01 2 3 4 7.5",
                                  L"A_SetSm $Sim01 2 3 4 0.5", L"A_SetFl $Sim01 2 3 4 3"})
        EXPECT_EQ(Outside(script), "") << WideToUtf8(script);
    EXPECT_EQ(Outside(L"print (A_GetT $Sim01 [2,3,4])"), "7.5");
    EXPECT_EQ(Outside(L"print (A_GetSm $Sim01 [2,3,4])"), "0.5");
    EXPECT_EQ(Outside(L"print (A_GetFl $Sim01 [2,3,4])"), "0.0") << "a channel the frame lacks is skipped";
    EXPECT_EQ(Outside(L"A_Freeze $Sim01 1 1 1"), "-- A_Freeze is available only during a simulation");
    EXPECT_EQ(Outside(L"A_Unfreeze $Sim01 1 1 1"), "-- A_Unfreeze is available only during a simulation");
    // The first argument a node that is no simulator's.
    core().CreateObjectNode(new MeshObject, L"Box01");
    EXPECT_EQ(Outside(L"A_GetT $Box01 [1,1,1]"), "-- Not a Kindral object");
}

TEST_F(ScriptFunctions, EachReadAnswersAValueOfItsOwn)
{
    Prepare(0, 4);
    // Two cells get different vectors and both are read before either result is looked at. If the
    // reads shared one value object, a would show the [4,5,6] of the later read.
    const wchar_t* script =
        L"A_SetSystem \"core\"\nA_SetV 1 1 1 [1,2,3]\nA_SetV 2 2 2 [4,5,6]\n"
        L"p1 = [1,1,1]\np2 = [2,2,2]\na = A_GetV p1; b = A_GetV p2\n"
        L"c = A_GetRGB p1; d = A_GetRGB p2";
    ASSERT_EQ(InCallback(script), "");
    EXPECT_EQ(PointVariable(L"a"), Point3(1, 2, 3));
    EXPECT_EQ(PointVariable(L"b"), Point3(4, 5, 6));
    // This compares the value objects and not their contents, so two equal colours must still be
    // two objects.
    EXPECT_NE(ScriptHost::Get().Variable(L"c"), ScriptHost::Get().Variable(L"d"));
}

TEST_F(ScriptFunctions, FreezeAndUnfreezeMarkTheCellSolid)
{
    Prepare(0, 4);
    const CFluidCore& solver = *extender->worker->solver;
    const int cell = IntPoint(1, 2, 3).LinearIndex(solver.gridSize);
    ASSERT_FALSE(solver.cells[cell].IsSolid());
    // The second call names a cell far outside the grid. It must be ignored without an error.
    ASSERT_EQ(InCallback(L"A_Freeze 1 2 3\nA_Freeze 99 0 0"), "");
    EXPECT_TRUE(solver.cells[cell].IsSolid());
    ASSERT_EQ(InCallback(L"A_Unfreeze 1 2 3"), "");
    EXPECT_FALSE(solver.cells[cell].IsSolid());
}

TEST_F(ScriptFunctions, InjectHandsTheSolverOnePointWithTheValuesGiven)
{
    Prepare(0, 4);
    RecordingSolver recording(6, 6, 8);
    // The recorder takes the solver's place in the run's data, so an injection is noted with its
    // arguments instead of changing a grid.
    extender->Sim().solver = &recording;
    // The mask has a bit for each value given. 900 sets bit 1 and 0.5 adds bit 2, giving 0x06; the
    // vector adds bits 4 to 6 (0x70) and the colour bits 7 to 9 (0x380), giving 0x3F6.
    struct Case {
        const wchar_t* script;
        const char* answer;
        uint32_t mask;
    };
    for (const Case& c : {
             Case{L"A_Inject [1,2,3]", "-- Argument count error: A_Inject wanted 2, got 1", 0},
             Case{L"A_Inject $Sim01 [1,2,3] 5", "-- No simulation data", 0},
             Case{L"A_Inject [1,2,3] 5", "", 0},
             Case{L"A_Inject [1,2,3] 5 900", "", 0x02},
             Case{L"A_Inject [1,2,3] 5 900 0.5", "", 0x06},
             Case{L"A_Inject [1,2,3] 5 900 0.5 [1,0,0] [0.5,0.5,1]", "", 0x3F6},
         }) {
        // The count is taken before the call so that a refused script can be shown to inject
        // nothing.
        const size_t before = recording.injections.size();
        EXPECT_EQ(InCallback(c.script), c.answer) << WideToUtf8(c.script);
        if (*c.answer) {
            EXPECT_EQ(recording.injections.size(), before) << WideToUtf8(c.script);
            continue;
        }
        ASSERT_EQ(recording.injections.size(), before + 1) << WideToUtf8(c.script);
        const RecordingSolver::Injection& made = recording.injections.back();
        EXPECT_EQ(made.sample.flags, 1u << 2) << "a single point";
        EXPECT_EQ(made.sample.mask, c.mask) << WideToUtf8(c.script);
        EXPECT_EQ(made.sample.strength, 5.0f);
        EXPECT_FALSE(made.percentage);
    }
    const SourceSample& all = recording.injections.back().sample;
    EXPECT_EQ(all.values[1], 900.0f);
    EXPECT_EQ(all.values[2], 0.5f);
    // Index 9 is the last component of the colour [0.5,0.5,1], which shows that the three
    // components were stored in order.
    EXPECT_EQ(all.values[9], 1.0f);
    // Positions and vectors in the simulator's object space by default.
    extender->Sim().objectToGrid.SetTrans(Point3(10, 20, 30));
    // The offset applies to the position, so [1,2,3] arrives with x = 1 + 10 and z = 3 + 30. The
    // vector keeps its 1 because a translation doesn't change a direction.
    ASSERT_EQ(InCallback(L"A_Inject [1,2,3] 5 900 0.5 [1,0,0]"), "");
    const RecordingSolver::Injection& moved = recording.injections.back();
    EXPECT_EQ(moved.at.x, 11.0f);
    EXPECT_EQ(moved.at.z, 33.0f);
    EXPECT_EQ(moved.sample.values[4], 1.0f) << "a vector is not moved";
    // The recorder is local to this test, so the worker's own solver is put back before the
    // recorder is destroyed.
    extender->Sim().solver = extender->worker->solver;
}

// A simulation script that heats a cell at every step: the frames written
// hold the heat.
TEST_F(ScriptFunctions, AStepCallbackInjectsIntoTheRun)
{
    // This defines the two callbacks in the script host without calling them. The run calls them
    // once use_script is set, which is why both come before Prepare.
    ASSERT_TRUE(
        ExecuteMAXScriptScript(L"fn OnSimulationStep=(\nA_SetSystem \"core\"\n"
                               L"A_Inject [3,3,6] 100 3000\n)\nfn OnNewFrame=()"));
    pb->SetValue(simpb::use_script, 0, 1);
    Prepare(0, 2);
    Start();
    Pump(3);
    // Frames 0, 1 and 2 must have been handed over before the worker ends, since frame 2 is then
    // loaded and examined.
    ASSERT_GE(frameHandOffs, 3);
    EndWorker();
    std::unique_ptr<IFluidCore::VisualData> frame = LoadFrame(2);
    const float* temperature = frame->GetChannel(GridChannel::kTemperature);
    ASSERT_NE(temperature, nullptr);
    const int cell = IntPoint(3, 3, 6).LinearIndex(frame->gridSize);
    // A corner cell away from the injection gives the temperature to compare with, so the check
    // needs no exact value for the heated cell.
    const float cold = temperature[IntPoint(0, 0, 7).LinearIndex(frame->gridSize)];
    EXPECT_GT(temperature[cell], cold + 1.0f) << "heated " << temperature[cell] << " beside " << cold;
}

TEST_F(ScriptFunctions, WaitReturnsOnceTheRunEndsAndRaisesInACallback)
{
    EXPECT_EQ(Outside(L"A_Wait 5"), "-- Not a Kindral object");
    EXPECT_EQ(Outside(L"A_Wait $Sim01"), "") << "no run: nothing to wait for";
    // The step callback waits for its own run, which could never finish if the wait were allowed.
    // The call has to fail for the run to go on.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"fn OnSimulationStep=(\nA_Wait this\n)\nfn OnNewFrame=()"));
    pb->SetValue(simpb::use_script, 0, 1);
    Prepare(0, 2);
    Start();
    // The run's hand-offs reach the panel through the wait's own pumping;
    // every step's callback fails at its call instead of hanging the run.
    EXPECT_EQ(Outside(L"A_Wait $Sim01\nprint \"ended\""), "\"ended\"");
    // Nothing here calls EndWorker: the worker is gone because the run ended while the script
    // waited.
    EXPECT_EQ(extender->worker, nullptr);
    EXPECT_GE(frameHandOffs, 3);
    EXPECT_EQ(InCallback(L"A_Wait $Sim01"), "-- A_Wait is unavailable inside the callbacks");
}

TEST(ChannelHistogram, AConstantChannelIsOneBarInTheMiddleBin)
{
    // Without a given range, a constant channel has no width of its own and gets one unit on
    // either side. Here 0.5 lies halfway between -0.5 and 1.5, and 0.5 * 511 = 255.5 truncates to
    // bin 255.
    const std::vector<float> half(100, 0.5f);
    // The range 0.5 - 1 .. 0.5 + 1; each column has its baseline pixel.
    const ChannelHistogram histogram = MakeChannelHistogram(half.data(), 100, std::nullopt, std::nullopt);
    for (int column = 0; column < ChannelHistogram::kBins; ++column) {
        int green = 0;
        for (int row = 0; row < ChannelHistogram::kHeight; ++row)
            green += histogram.image[row * ChannelHistogram::kBins + column] == 0x0000FF00;
        EXPECT_EQ(histogram.counts[column], column == 255 ? 100 : 0) << column;
        // The fullest bin is drawn over the whole height of 256 pixels, its baseline pixel
        // included. An empty bin keeps that one pixel.
        EXPECT_EQ(green, column == 255 ? 256 : 1) << column;
    }
    // A given range; values outside it are not counted, and the last bin
    // takes the maximum alone.
    const std::vector<float> values{-0.001f, -0.1f, 0.0f, 0.999f, 1.0f, 1.5f, std::nanf("")};
    const ChannelHistogram ranged = MakeChannelHistogram(values.data(), int(values.size()), 0.0f, 1.0f);
    EXPECT_EQ(ranged.counts[0], 2) << "-0.001 truncates into bin 0, -0.1 is out";
    EXPECT_EQ(ranged.counts[510], 1);
    EXPECT_EQ(ranged.counts[511], 1);
    // The total catches a value that was counted in some bin not checked above: four of the seven
    // values lie in range.
    EXPECT_EQ(std::accumulate(ranged.counts.begin(), ranged.counts.end(), 0), 4);
}

TEST_F(ScriptFunctions, ExecCopiesAChannelsHistogramToTheClipboard)
{
    struct Case {
        const wchar_t* script;
        const char* answer;
    };
    // The first number after the node decides how many arguments are wanted: with 2 the call is
    // complete, while with 1 it also needs a channel. A missing frame is reported after the
    // arguments have been accepted.
    for (const Case& c : {
             Case{L"A_Exec $Sim01", "-- Argument count error: A_Exec wanted 2, got 1"},
             Case{L"A_Exec 5 1 2", "-- Not a Kindral object"},
             Case{L"A_Exec $Sim01 2", ""},
             Case{L"A_Exec $Sim01 1", "-- Argument count error: A_Exec wanted 3, got 2"},
             Case{L"A_Exec $Sim01 1 2", "-- No simulation data"},
         })
        EXPECT_EQ(Outside(c.script), c.answer) << WideToUtf8(c.script);
    Prepare(0, 4);
    ShowSolverFrame();
    EndWorker();
    // A channel that the frame lacks and a number far out of range get the same answer, and both
    // fail before the clipboard is touched.
    EXPECT_EQ(Outside(L"A_Exec $Sim01 1 10"), "-- No data for this channel");
    EXPECT_EQ(Outside(L"A_Exec $Sim01 1 99"), "-- No data for this channel");
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr) << "the clipboard is left alone";
    const KindralFrameData& frame = *extender->player.current;
    const float* smoke = frame.GetChannel(GridChannel::kSmoke);
    // Channel 2 is compared with the frame's smoke. The second script adds a range of 0 to 4, and
    // the expected picture is built with the same limits.
    for (const wchar_t* script : {L"A_Exec $Sim01 1 2", L"A_Exec $Sim01 1 2 0 4"}) {
        ASSERT_EQ(Outside(script), "") << WideToUtf8(script);
        const GdiPixels::View picture = GdiPixels::OfBitmap(GetClipboardData(CF_BITMAP));
        ASSERT_EQ(picture.width, 512);
        ASSERT_EQ(picture.height, 256);
        const bool ranged = std::wstring(script).ends_with(L"0 4");
        const ChannelHistogram expected =
            MakeChannelHistogram(smoke, frame.CellCount(), ranged ? std::optional(0.0f) : std::nullopt,
                                 ranged ? std::optional(4.0f) : std::nullopt);
        // The bitmap must match the expected picture word for word, so the order of the rows is
        // checked along with the colours.
        EXPECT_TRUE(std::equal(expected.image.begin(), expected.image.end(), picture.words)) << WideToUtf8(script);
    }
    // The test holds the clipboard open itself to make the function's own attempt fail. It is
    // emptied and closed afterwards so that later tests can use it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(Outside(L"A_Exec $Sim01 1 2"), "-- Can't open the clipboard");
    EmptyClipboard();
    CloseClipboard();
}

TEST_F(ScriptFunctions, CreateParticleAddsToTheGroupWhereAsked)
{
    Prepare(0, 4);
    CFluidCore& solver = *extender->worker->solver;
    // The first call gives a position alone, the second also the optional arguments. Both name the
    // same group, so they must end up in one system.
    ASSERT_EQ(InCallback(L"A_SetSystem \"core\"\nA_CreateParticle \"Bubbles\" [1,2,3]\n"
                         L"A_CreateParticle \"Bubbles\" [2.5,3,4] 0.5 [1,0,0]"),
              "");
    IFluidCore::IParticleSystem* bubbles = solver.FindParticleSystem("Bubbles", false);
    ASSERT_NE(bubbles, nullptr);
    ASSERT_EQ(bubbles->GetCount(), 2);
    // The fractional x of 2.5 must come back unchanged, which shows that a particle's position
    // isn't rounded to a cell.
    const float* second = bubbles->GetParticle(1)->position;
    EXPECT_EQ(Point3(second[0], second[1], second[2]), Point3(2.5f, 3, 4));
    EXPECT_EQ(InCallback(L"A_CreateParticle \"Bubbles\""), "-- Argument count error: A_CreateParticle wanted 2, got 1");
    EXPECT_EQ(InCallback(L"A_CreateParticle \"Foam\" [1,1,1]"), "-- The particle group does not exist")
        << "a run without foam";
    // A frame is shown here, so the refusal that follows can't be explained by missing data. The
    // unchanged count at the end shows that the refused calls added nothing.
    ShowSolverFrame();
    EXPECT_EQ(Outside(L"A_CreateParticle $Sim01 \"Bubbles\" [1,1,1]"),
              "-- A_CreateParticle is available only during a simulation");
    EXPECT_EQ(bubbles->GetCount(), 2);
}

}  // namespace
