/*
 * Drives a simulation's step and frame handlers and checks what they leave behind: cache files,
 * solver state, recorded settings, script output and message boxes. Tests of the threaded run go
 * through Prepare, Start and Pump, so hand-offs arrive as messages and the fixture's counters and
 * hook see them. The others call the handlers directly after Prepare, so one step or frame can be
 * examined alone. The solver is reached through the extender's worker, so it can be used only
 * between Prepare and the end of the run. A second fixture leaves out a resimulation's input frame
 * and moves a virtual clock to watch the wait.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/StoreFinishedFrame.h"
#include "foundation/cache/tests/CacheFileTestSupport.h"
#include "max/framework/ParamLog.h"
#include "max/framework/TransformConversion.h"
#include "max/objects/tests/TestMeshes.h"
#include "max/simulator/params/SolverParams.h"
#include "max/simulator/render/NodeExtenderShader.h"
#include "max/simulator/scene/RigidBody.h"
#include "max/simulator/tests/HandOffFixture.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/win/gui/VirtualClock.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, not an error, so a comparison of two files must also check that they aren't empty.
std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts whole-string matches only, so a text that carries numbers, such as a prologue, has to be
// counted by its beginning instead.
int Count(const std::vector<std::wstring>& texts, const std::wstring& text)
{
    return int(std::count(texts.begin(), texts.end(), text));
}

// A helper whose operator changes nothing, its strength in its block.
class OperatorHelper : public Object, public IFluidCore::OperatorCallback {
public:
    OperatorHelper() : block(kDesc, nullptr) {}
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    // With two base classes the callback part may lie at another address than the Object part. The
    // void pointer must hold the callback's own address, hence the cast before the conversion.
    void* GetInterface(ULONG id) override
    {
        return id == kInterfaceId ? static_cast<IFluidCore::OperatorCallback*>(this) : Object::GetInterface(id);
    }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? &block : nullptr; }
    void Apply(const float*, int, const GlimraUtils::Transform&, const GlimraUtils::Transform&, IFluidCore*,
               int) override
    {
    }
    // The default of 2 is the strength the first recorded frame shows, as long as a test hasn't
    // set the block.
    static inline const ParamBlockDesc2 kDesc{0, L"Operator PB", nullptr, 0, nullptr,
                                              {{1, L"strength", TYPE_FLOAT, PB2Value::Float(2.0f)}}};
    IParamBlock2 block;
};

class SimulationStep : public HandOffFixture {
protected:
    // One step on the test's thread at frame's time.
    void StepAt(int frame)
    {
        // Scene time is in ticks, so the frame number is scaled. A negative frame is allowed and
        // gives a time before frame 0.
        extender->Sim().frameTime = frame * core().GetTicksPerFrame();
        // With no frame duration the solver's scene time is the frame time itself, so the step
        // sees exactly the requested frame whatever the solver's own progress is.
        extender->worker->solver->params.frameDuration = 0.0f;
        extender->OnSimulationStep();
    }
};

TEST_F(SimulationStep, ARangeWritesEachOfItsFramesAndTheLastEndsTheRunWithoutTheThreadsGoingOn)
{
    // Both ends of the range count: 2 to 4 is three frames.
    Prepare(2, 4);
    Start();
    Pump(3);
    EXPECT_EQ(frameHandOffs, 3);
    for (int frame : {2, 3, 4})
        EXPECT_TRUE(fs::exists(FramePath(frame))) << frame;
    // Counting the directory's entries also catches a frame outside the range or a leftover file,
    // which the checks by name would miss.
    EXPECT_EQ(std::distance(fs::directory_iterator(FramePath(2).parent_path()), fs::directory_iterator()), 3);
    // No hand-off came after the last frame's: the threads never went on.
    const int steps = stepHandOffs;
    // Pumping again gives a stray hand-off the chance to arrive; the counters would then differ
    // from the values taken before.
    Pump(3);
    EXPECT_EQ(stepHandOffs, steps);
    EXPECT_EQ(frameHandOffs, 3);
}

TEST_F(SimulationStep, BackupFramesCarryTheMarkerAndTheVelocity)
{
    struct Case {
        // The interval at which frames become backups: 1 marks all three frames, 2 marks only the
        // middle one, frame 1, and 0 marks none.
        int backup;
        bool marked[3];
    } cases[] = {{0, {false, false, false}}, {1, {true, true, true}}, {2, {false, true, false}}};
    for (const Case& c : cases) {
        // Without this a frame left by the previous case could be read in place of one that was
        // never written.
        fs::remove_all(folder / "cache");
        frameHandOffs = 0;
        pb->SetValue(simpb::backup, 0, c.backup);
        // The velocity's own switch is off, so a frame that holds velocity can have it only
        // because it is a backup.
        pb->SetValue(simpb::keep_vxyz, 0, 0);
        Prepare(0, 2);
        Start();
        Pump(3);
        EndWorker();
        for (int frame = 0; frame < 3; ++frame) {
            const auto data = LoadFrame(frame);
            EXPECT_EQ(data->resumable, c.marked[frame]) << "backup " << c.backup << " frame " << frame;
            EXPECT_EQ(data->HasChannel(GridChannel::kVelocityX), c.marked[frame])
                << "backup " << c.backup << " frame " << frame;
        }
    }
}

TEST_F(SimulationStep, TheStoredChannelsFollowTheKeepSwitchesTheDebugChannelAndTheResimulation)
{
    Prepare(0, 0);
    // Wavelets need colour: that switch turns colour on, so it goes first.
    for (ParamID id : {simpb::keep_wavelet, simpb::keep_t, simpb::keep_sm, simpb::keep_rgb, simpb::keep_fl,
                       simpb::keep_v, simpb::keep_vxyz, simpb::zmr})
        pb->SetValue(id, 0, 0);
    // The third argument alone adds bits that no keep switch asked for: 0x70, the same bits
    // keep_vxyz gives further down, and the top bit. The mask is a signed 32-bit value, hence the
    // cast of the expected constant.
    EXPECT_EQ(FrameChannelMask(*extender, 0, false), 0);
    EXPECT_EQ(FrameChannelMask(*extender, 0, true), int32_t(0x80000070u));
    // The debug channel shows smoke: the frames keep it.
    pb->SetValue(simpb::zmr, 0, 3);
    EXPECT_EQ(FrameChannelMask(*extender, 0, false), 0x4);
    // The bits add up: the smoke bit from the debug channel stays when keep_v brings its own 0x8.
    pb->SetValue(simpb::keep_v, 0, 1);
    EXPECT_EQ(FrameChannelMask(*extender, 0, false), 0x4 | 0x8);
    for (ParamID id : {simpb::keep_t, simpb::keep_rgb, simpb::keep_fl, simpb::keep_wavelet, simpb::keep_vxyz})
        pb->SetValue(id, 0, 1);
    // The sum is 0x47F6. The bits 0x380 appear twice because the wavelet's 0x4380 includes colour.
    // keep_v is still on, yet its 0x8 is missing: the three velocity components in 0x70 take its
    // place.
    EXPECT_EQ(FrameChannelMask(*extender, 0, false), 0x2 | 0x4 | 0x380 | 0x400 | 0x4380 | 0x70);
    // A resimulation's temporary channels drop colour, wavelet and velocity.
    extender->worker->solver->modeFlags.Set(ModeFlag::kResimulation);
    const int32_t base = 0x2 | 0x4 | 0x400;
    // Indexed by resim_tmpchan. Choices that leave out 0x70 get keep_v's 0x8 back, since that
    // switch is still on: choice 0 gives 0x40E, choice 2 gives 0x476, and choice 4 gives the full
    // 0x47F6 again.
    const int32_t expected[5] = {base | 0x8, base | 0x380 | 0x8, base | 0x70, base | 0x380 | 0x70,
                                 base | 0x4380 | 0x70};
    for (int keep = 0; keep < 5; ++keep) {
        pb->SetValue(simpb::resim_tmpchan, 0, keep);
        EXPECT_EQ(FrameChannelMask(*extender, 0, false), expected[keep]) << keep;
    }
}

TEST_F(SimulationStep, FoamAndSplashesStoreTheChannelsTheirSwitchesChoose)
{
    struct System {
        const char* name;
        ParamID id, velocity, age;
    };
    const System systems[] = {{"Foam", simpb::fmid, simpb::fmvel, simpb::fmage},
                              {"Splashes", simpb::spid, simpb::spvel, simpb::spage}};
    // Each switch alone, then none: only its own system stores its channel.
    struct Case {
        // The one switch turned on, the index in systems of its owner, and the channel it should
        // store. The last row's -1 matches no switch, no system and no channel, so all six
        // switches are off and nothing may be stored.
        ParamID on;
        int system;
        int channel;
    };
    const Case cases[] = {{simpb::fmid, 0, ParticleChannel::kId},        {simpb::fmvel, 0, ParticleChannel::kVelocity},
                          {simpb::fmage, 0, ParticleChannel::kAge},      {simpb::spid, 1, ParticleChannel::kId},
                          {simpb::spvel, 1, ParticleChannel::kVelocity}, {simpb::spage, 1, ParticleChannel::kAge},
                          {ParamID(-1), -1, -1}};
    for (const Case& c : cases) {
        fs::remove_all(folder / "cache");
        for (ParamID id : {simpb::liquid, simpb::foam, simpb::splashes})
            pb->SetValue(id, 0, 1);
        // A backup frame stores velocity beyond what the switches ask for, which would blur what a
        // single switch does.
        pb->SetValue(simpb::backup, 0, 0);
        for (const System& s : systems)
            for (ParamID id : {s.id, s.velocity, s.age})
                pb->SetValue(id, 0, id == c.on ? 1 : 0);
        Prepare(0, 3);
        // Each case prepares a new run and ends it, so the reference is taken afresh and isn't
        // used after EndWorker.
        CFluidCore& solver = *extender->worker->solver;
        // The step's settings reach the solver before the systems are looked up, and both systems
        // must be there by then.
        SetSolverParams(*extender, SolverParamsMoment::kStep);
        // By the bits of the mask test above, 0x76 is temperature, smoke and the three velocity
        // components.
        solver.SetGridSize(6, 6, 8, 0x76);
        for (const System& s : systems) {
            IFluidCore::IParticleSystem* found = solver.FindParticleSystem(s.name, false);
            ASSERT_NE(found, nullptr) << s.name;
            // The particles stand at x 2, 3 and 4, y 3 and z 1.5, all inside the grid of 6 by 6 by
            // 8 cells.
            for (int i = 0; i < 3; ++i)
                found->AddParticle(GlimraUtils::Vector(2.0f + i, 3.0f, 1.5f), nullptr, 0.0f);
        }
        // Called straight on the test's thread. The run was never started, so no step moves or
        // removes the particles before they are stored.
        extender->OnNewFrame();
        const auto frame = LoadFrame(0);
        for (int k = 0; k < 2; ++k) {
            IFluidCore::VisualData::PGroup* group = frame->FindParticleGroup(systems[k].name);
            ASSERT_NE(group, nullptr) << systems[k].name;
            // The count is asserted first, so the channel checks below speak about a group that
            // really has particles.
            ASSERT_EQ(group->GetCount(), 3) << systems[k].name;
            // The match is exact in both directions: with fmage on, Foam must have its age, while
            // its other two channels and all three of Splashes must be absent.
            for (int channel : {ParticleChannel::kId, ParticleChannel::kVelocity, ParticleChannel::kAge})
                EXPECT_EQ(group->HasChannel(channel), c.system == k && c.channel == channel)
                    << systems[k].name << " channel " << channel << " with switch " << c.on;
        }
        EndWorker();
    }
}

TEST_F(SimulationStep, EachStepRecordsTheSettingsOfItsOperatorsOnceAFrame)
{
    // The recorder is reached through a global function, not through the fixture, so the test
    // starts it on its own folder and calls it again with null at the end.
    SimulationRecorder().Start((folder / "record" / "Sim01").string().c_str());
    auto* helper = new OperatorHelper;
    core().CreateObjectNode(helper, L"Swirl01");
    Prepare(0, 5);
    // The first step writes strength 2 for frame 0, and the second adds nothing because that frame
    // is already recorded. The change to 3.5 therefore shows only at frame 1, which leaves two
    // entries for four steps.
    StepAt(0);
    StepAt(0);
    helper->block.SetValue(1, 0, 3.5f);
    StepAt(0);  // the frame's values stand
    StepAt(1);
    // The file is read while the recorder still has this record's name, before the call with null.
    std::string text = Bytes(SimulationRecorder().FileName());
    SimulationRecorder().Start(nullptr);
    std::vector<std::string> seen;
    // The name and its line break are 8 characters, so at + 8 is the start of the settings line.
    // Each entry runs from the name to the end of that line, without the closing line break.
    for (size_t at = text.find("Swirl01\n"); at != std::string::npos; at = text.find("Swirl01\n", at + 1))
        seen.push_back(text.substr(at, text.find('\n', at + 8) - at));
    EXPECT_EQ(seen, (std::vector<std::string>{"Swirl01\nstrength=2", "Swirl01\nstrength=3.5"})) << text;
}

TEST_F(SimulationStep, TheGridGizmosBodyShapesTheContainerWhileTheGizmoIsOn)
{
    auto* object = new MeshObject;
    object->mesh = BoxMesh(Point3(1, 1, 1), Point3(4, 4, 6));
    INode* gizmo = core().CreateObjectNode(object, L"Gizmo");
    pb->SetValue(simpb::gridgizmo, 0, gizmo);
    Prepare(0, 5);
    const CFluidCore& solver = *extender->worker->solver;
    StepAt(0);
    // The node is already chosen here, so the null shows that choosing a gizmo isn't enough
    // without the switch.
    EXPECT_EQ(solver.containerBody, nullptr);  // the gizmo is off
    pb->SetValue(simpb::usegridgizmo, 0, 1);
    StepAt(0);
    ASSERT_NE(solver.containerBody, nullptr);
    // Pointer equality: the container is the very body the extender keeps for this node, not a
    // second one built from the same mesh.
    EXPECT_EQ(solver.containerBody, CSimulator::NodeExtender::RigidBody::FindForNode(extender, gizmo));
    // The cast picks the node overload of SetValue; a bare null wouldn't say which type is meant.
    // The switch stays on, so it is the missing node alone that clears the container.
    pb->SetValue(simpb::gridgizmo, 0, static_cast<INode*>(nullptr));
    StepAt(0);
    EXPECT_EQ(solver.containerBody, nullptr);
}

TEST_F(SimulationStep, EveryStepAndFrameRunsItsCallbackWithTheSolversTimeAndStep)
{
    ScriptHost::Get().Clear();
    // The callbacks print the variables the prologue sets. OnSimulationEnd has an empty body, so
    // the end of the run adds no line to the listener.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"fn OnSimulationStep=(\nprint t\nprint dt\n)\n"
                                       L"fn OnNewFrame=(\nprint t\n)\nfn OnSimulationEnd=()"));
    pb->SetValue(simpb::use_script, 0, 1);
    // What each callback will print: a step its t and dt, a frame its t.
    std::vector<double> printed;
    std::wstring firstPrologue;
    // The hook notes the solver's values at each hand-off, in the order in which the callbacks
    // will print them. A step adds two numbers and a frame one, so 5 frames and n steps give 2n +
    // 5 entries.
    beforeHandOff = [&](UINT message) {
        const IFluidCore& solver = *extender->worker->solver;
        printed.push_back(solver.state.time);
        if (message == CFluidSimW::kStepMessage)
            printed.push_back(solver.dt);
        if (firstPrologue.empty()) {
            wchar_t text[128];
            // The format must match the prologue character for character, six decimals included,
            // because the text is compared whole.
            std::swprintf(text, 128, L"this=$'Sim01'\ndt=%f\nt=%f", double(solver.dt), solver.state.time);
            firstPrologue = text;
        }
    };
    Prepare(0, 4);
    Start();
    Pump(5);
    const auto& texts = ScriptHost::Get().Texts();
    EXPECT_EQ(Count(texts, L"OnNewFrame()"), 5);
    // Each of the five frames needs at least one step; how many more is the solver's choice, so
    // the exact count is taken from the hand-offs.
    EXPECT_GE(stepHandOffs, 5);
    EXPECT_EQ(Count(texts, L"OnSimulationStep()"), stepHandOffs);
    // Each callback has its prologue: the node, the solver's step and time.
    ASSERT_GE(texts.size(), 2u);
    // The first text is the script that defined the callbacks, executed after the host was
    // cleared, so the first prologue is the second text.
    EXPECT_EQ(texts[1], firstPrologue);
    const auto prologues = std::count_if(texts.begin(), texts.end(),
                                         [](const std::wstring& t) { return t.starts_with(L"this=$'Sim01'\ndt="); });
    EXPECT_EQ(prologues, stepHandOffs + 5);
    const auto& listener = ScriptHost::Get().Listener();
    ASSERT_EQ(listener.size(), printed.size());
    // Six decimals round a value by up to 5e-7, which the tolerance of 1e-6 covers.
    for (size_t i = 0; i < printed.size(); ++i)
        EXPECT_NEAR(std::stod(listener[i]), printed[i], 1e-6) << i;
}

TEST_F(SimulationStep, TheSolversSceneTimeFollowsItsProgressInsideTheFrame)
{
    Prepare(0, 10);
    CFluidCore& solver = *extender->worker->solver;
    const int tpf = core().GetTicksPerFrame();
    // The scene time at the start of the frame. The solver's progress towards nextFrameTime is
    // added to it.
    extender->Sim().frameTime = 3 * tpf;
    const double frame = solver.params.frameDuration;
    // Progress is 1 - (frameEnd - time) / duration, scaled to a frame's ticks. At 3.5 frames half
    // a frame is left, so half of 160 ticks, 80, is added. A zero duration can't be divided by and
    // gives the plain frame time.
    struct Case {
        double time;
        double frameEnd;
        float duration;
        TimeValue expected;
    } cases[] = {
        {4 * frame, 4 * frame, float(frame), 4 * tpf},         // at the frame's end: one frame on
        {3.5 * frame, 4 * frame, float(frame), 3 * tpf + 80},  // half way
        {3 * frame, 4 * frame, float(frame), 3 * tpf},         // at its start
        {3.25 * frame, 4 * frame, 0.0f, 3 * tpf},              // no frame duration: the frame time
    };
    for (const Case& c : cases) {
        solver.state.time = c.time;
        solver.state.nextFrameTime = c.frameEnd;
        solver.params.frameDuration = c.duration;
        EXPECT_EQ(GetSolverSceneTime(*extender), c.expected) << c.time;
    }
    EndWorker();
    // With the worker gone there is no progress to read, and the frame time stands alone.
    EXPECT_EQ(GetSolverSceneTime(*extender), 3 * tpf);
}

TEST_F(SimulationStep, PausingAndResumingAtRandomHandOffsChangesNoByte)
{
    auto run = [&](bool pausing, const fs::path& out) {
        fs::remove_all(folder / "cache");
        frameHandOffs = stepHandOffs = 0;
        // The fixed seed draws the same sequence in each execution. The plain run doesn't draw
        // from it at all, as the pausing flag is tested first.
        std::mt19937 random(7);
        beforeHandOff = [&](UINT) {
            if (pausing && random() % 3 == 0) {
                // The pause lands while the threads run on after the answer.
                extender->worker->Pause();
                // The resume comes from another thread, since the hand-off's own thread must go
                // back to its messages while the solver's threads are held. The worker's pointer
                // is copied because the lambda outlives this call.
                std::thread resume([w = extender->worker] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    w->Resume();
                });
                resume.detach();
            }
        };
        Prepare(0, 3);
        Start(3);
        Pump(4);
        // The last detached thread may still be in its 2 ms sleep. This longer wait gives it time
        // to call Resume before EndWorker takes the worker away.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EndWorker();
        // Renaming keeps this run's files for the comparison and leaves no cache folder for the
        // next run.
        fs::rename(folder / "cache", out);
    };
    run(false, folder / "plain");
    run(true, folder / "paused");
    for (int frame = 0; frame < 4; ++frame) {
        const std::string name = "smoke_" + std::to_string(frame) + ".ylk";
        EXPECT_EQ(Bytes(folder / "plain" / name), Bytes(folder / "paused" / name)) << frame;
        // Two missing files would read as equal empty strings, so equality alone proves nothing.
        EXPECT_FALSE(Bytes(folder / "plain" / name).empty()) << frame;
    }
}

TEST_F(SimulationStep, AFrameThatEndsTheRunShowsOneMessageAndKeepsTheFramesWritten)
{
    struct Case {
        const char* name;
        // The faults look up the worker when they are called, not when the table is built, so each
        // acts on the run prepared for its own case.
        std::function<void()> fault;
        std::string text;
        UINT icon;
    } cases[] = {
        {"divergence", [&] { extender->worker->solver->featureFlags.Set(FeatureFlag::kNumericalDivergence); },
         "Simulation stopped due to numerical divergence!", MB_ICONERROR},
        {"unwritable cache",
         [&] {
             // An ordinary file takes the place of the output folder, so opening smoke_1.ylk below
             // it fails with the system's text for a path through something that is not a
             // directory.
             std::ofstream(folder / "file") << "not a folder";
             pb->SetValue(simpb::simoutput, 0, (folder / "file" / "smoke").wstring());
         },
         "Can't write the simulation result!\ncannot write " + (folder / "file" / "smoke_1.ylk").string() +
             ": Not a directory",
         MB_ICONERROR},
    };
    for (const Case& c : cases) {
        // The second fault changes the output path, so each case first sets it back to a folder
        // that can be written.
        pb->SetValue(simpb::simoutput, 0, (folder / "cache" / "smoke").wstring());
        Prepare(0, 5);
        // Frame 0 is written before the fault, so there is a good frame the failure could harm.
        // The second call is frame 1 and meets the fault.
        extender->OnNewFrame();
        ASSERT_TRUE(fs::exists(FramePath(0))) << c.name;
        MessageBoxes::Clear();
        c.fault();
        extender->OnNewFrame();
        const auto shown = MessageBoxes::TakeShown();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(shown[0].text, c.text) << c.name;
        // The bits 0xF0 of a message box's type hold its icon; the mask drops the buttons and
        // other options.
        EXPECT_EQ(shown[0].type & 0xF0, c.icon) << c.name;
        EXPECT_EQ(extender->worker, nullptr) << c.name;
        // The path is spelled out because the second case has pointed the output elsewhere by now.
        EXPECT_TRUE(fs::exists(folder / "cache" / "smoke_0.ylk")) << c.name;
        EndWorker();
    }
}

// A frame holds its grid in the simulator's object space: the same run at
// the origin and on a moved node stores the same grid transform, and the
// moved frame's box, as the viewport draws it and as the render places it,
// is the grid box where the moved node shows it.
TEST_F(SimulationStep, AMovedSimulatorsFrameShowsAndRendersWhereItsGridIs)
{
    const Point3 offset(7, -3, 2);
    const int cells[3] = {6, 6, 8};
    // Adding the axis to xc relies on the ids of the three cell counts being consecutive, in the
    // order x, y, z.
    for (int axis = 0; axis < 3; ++axis)
        pb->SetValue(ParamID(simpb::xc + axis), 0, cells[axis]);
    GlimraUtils::Transform stored[2];
    for (int moved = 0; moved < 2; ++moved) {
        Matrix3 placement;
        placement.SetTrans(moved ? offset : Point3(0, 0, 0));
        node->SetNodeTM(0, placement);
        fs::remove_all(folder / "cache");
        Prepare(0, 5);
        // The simulation's grid transform is taken again after the node was placed. It must come
        // out the same for both placements.
        extender->ObjectToGridTM(&extender->Sim().objectToGrid);
        // The step runs at the time before frame 0, and OnNewFrame then stores frame 0.
        StepAt(-1);
        extender->OnNewFrame();
        EndWorker();
        stored[moved] = LoadFrame(0)->gridTransform;
        // The player is emptied so the moved pass loads its own file and doesn't go on with the
        // frame shown for the unmoved one.
        extender->player.shown.Reset();
        extender->player.current = nullptr;
        ASSERT_GE(extender->LoadFrame(0), 2) << moved;
        const KindralFrameData& shown = *extender->player.current;
        BBox frameBox;
        ASSERT_TRUE(shown.GetBoundingBox(frameBox, false));
        Box3 grid;
        simulator->GetGridBox(0, &grid);
        const Matrix3 objectToWorld = node->GetObjectTM(0);
        // Both corners go through the same object-to-world matrix, so the distance measures only
        // where the frame puts its box in object space against where the simulator puts its grid.
        EXPECT_LT((ToPoint3(frameBox.min) * objectToWorld - grid.pmin * objectToWorld).Length(), 1e-4f)
            << "viewport, moved " << moved;
        EXPECT_LT((ToPoint3(frameBox.max) * objectToWorld - grid.pmax * objectToWorld).Length(), 1e-4f)
            << "viewport, moved " << moved;
        simulator->UpdateGridTransform(0);
        const CSimulator::NodeExtender::Shader& shader = *extender->shader;
        EXPECT_LT((shader.gridToWorld.PointTransform(Point3(0, 0, 0)) - grid.pmin * objectToWorld).Length(), 1e-4f)
            << "render, moved " << moved;
        // The far corner must map to the cell counts themselves, 6, 6 and 8. The result is in
        // cells, and the tolerance is wider than for the world positions above.
        EXPECT_LT((shader.worldToGrid.PointTransform(grid.pmax * objectToWorld) - Point3(6, 6, 8)).Length(), 1e-3f)
            << "render, moved " << moved;
    }
    // Compared bit by bit: the node's position must not enter the stored transform even as a
    // rounding difference.
    EXPECT_EQ(std::memcmp(&stored[0], &stored[1], sizeof stored[0]), 0);
    Matrix3 objectToGrid;
    extender->ObjectToGridTM(&objectToGrid);
    const GlimraUtils::Transform expected = ToTransform(objectToGrid);
    EXPECT_EQ(std::memcmp(&stored[1], &expected, sizeof expected), 0);
}

// A resimulation whose next input frame appears late: the host keeps
// handling its messages, and the frame is taken once it is there.
class ResimulationWait : public HandOffFixture {
protected:
    void SetUp() override
    {
        // The base must run first, since it provides the parameter block and the extender used
        // below.
        HandOffFixture::SetUp();
        VirtualClock::Reset();
        pb->SetValue(simpb::resim_cachewaiting, 0, 1);
        pb->SetValue(simpb::resim_inpath, 0, (folder / "in" / "smoke").wstring());
        Prepare(0, 5);
        // The flag belongs to the worker's solver, so it can be set only once Prepare has made
        // one.
        extender->worker->solver->modeFlags.Set(ModeFlag::kResimulation);
    }
    void WriteInput(int frame, int32_t mask = 0)
    {
        // The input comes from a solver of its own, so writing it doesn't touch the run that waits
        // for it.
        CFluidSimW host;
        CFluidCore& input = *host.solver;
        input.SetGridSize(6, 6, 8, 0x76);
        FrameStoreSettings settings;
        // The prefix is asked of the extender, so the frame lands where the resimulation looks for
        // it.
        settings.prefix = extender->GetCachePath(true, true);
        settings.ticksPerFrame = core().GetTicksPerFrame();
        settings.channelMask = mask;
        IFluidCore::VisualData data;
        ASSERT_FALSE(StoreFinishedFrame(data, input, frame, settings).path.empty());
    }
    // Runs what is due now on the panel's thread, without waiting.
    void Drain()
    {
        MSG msg;
        // PeekMessage returns at once with false when nothing is due, so the loop ends instead of
        // blocking as GetMessage would.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
};

TEST_F(ResimulationWait, ALateInputFrameIsTakenWhileTheHostStaysLive)
{
    extender->OnNewFrame();
    ASSERT_TRUE(extender->Sim().pending.waiting);
    for (int second = 0; second < 3; ++second) {
        // A message posted meanwhile runs at once, the clock standing still.
        const int before = probes;
        PostMessageW(panel, kProbe, 0, 0);
        Drain();
        EXPECT_EQ(probes, before + 1) << second;
        // A second passes on the virtual clock, so the wait gets its chance to look again; with no
        // file there it must go on waiting.
        VirtualClock::Advance(1000);
        Drain();
        EXPECT_TRUE(extender->Sim().pending.waiting) << second;
    }
    // Writing the file changes nothing by itself: the frame is noticed only when the clock moves
    // on and the messages are handled.
    WriteInput(0);
    VirtualClock::Advance(1000);
    Drain();
    EXPECT_FALSE(extender->Sim().pending.waiting);
}

TEST_F(ResimulationWait, StopDuringTheWaitEndsItAndTheTimer)
{
    extender->OnNewFrame();
    ASSERT_TRUE(extender->Sim().pending.waiting);
    EndWorker();
    // Time moves on past the end of the run, so a timer left running would have fired here.
    VirtualClock::Advance(1000);
    Drain();
    EXPECT_FALSE(extender->Sim().pending.waiting);
    // No tick reaches the panel any more.
    EXPECT_FALSE(KillTimer(panel, kResimWaitTimer));
}

TEST_F(ResimulationWait, TheGridFollowsTheNextInputFramesGrid)
{
    struct Case {
        const char* what;
        int size[3];
        float originX;
        // Cells added at each side. The second case fixes two places: index 0 is -x and index 5 is
        // +z. Its size follows from them, 6 + 2 = 8 along x and 8 + 1 = 9 along z.
        int sides[6];
    } cases[] = {
        {"the same grid", {6, 6, 8}, 0.0f, {0, 0, 0, 0, 0, 0}},
        {"two cells more at -x, one at +z", {8, 6, 9}, 2.0f, {2, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // SetUp has already prepared a run, and the previous case may have left one, so each case
        // ends it before preparing its own.
        EndWorker();
        Prepare(0, 5);
        CFluidCore& solver = *extender->worker->solver;
        solver.modeFlags.Set(ModeFlag::kResimulation);
        // With identity as the present transform, the next frame's x translation of 2 is exactly
        // the two cells gained at -x: what was cell 0 becomes cell 2.
        extender->Sim().objectToGrid = Matrix3();
        WriteInput(0, 0x70);  // the input's velocity
        ylktest::FileParts next;
        // Three rows of the matrix followed by the translation.
        const float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, c.originX, 0, 0};
        std::copy(std::begin(transform), std::end(transform), next.transform);
        std::copy(std::begin(c.size), std::end(c.size), next.size);
        ylktest::WriteFileBytes(extender->GetCachePath(true, true) + "_1.ylk", ylktest::CanonicalFile(next));
        MessageBoxes::Clear();
        extender->OnNewFrame();
        EXPECT_TRUE(MessageBoxes::TakeShown().empty()) << c.what;
        // The run must go on: a frame that ends it shows a message and leaves no worker.
        ASSERT_NE(extender->worker, nullptr) << c.what;
        EXPECT_EQ(solver.gridSize.x, c.size[0]) << c.what;
        EXPECT_EQ(solver.gridSize.y, c.size[1]) << c.what;
        EXPECT_EQ(solver.gridSize.z, c.size[2]) << c.what;
        EXPECT_EQ(extender->Sim().objectToGrid.GetTrans(), Point3(c.originX, 0, 0)) << c.what;
        EXPECT_TRUE(std::equal(std::begin(c.sides), std::end(c.sides), solver.lastExpansion)) << c.what;
        // Removes both input frames, so the next case can't pick up this one's grid.
        fs::remove_all(folder / "in");
    }
}

TEST(AddOperator, ForwardGoesIntoCellsAndTheInverseBack)
{
    struct Callback : IFluidCore::OperatorCallback {
        void Apply(const float*, int, const GlimraUtils::Transform&, const GlimraUtils::Transform&, IFluidCore*,
                   int) override
        {
        }
    } callback;
    CFluidSimW host;
    CFluidCore& solver = *host.solver;
    using GlimraUtils::Matrix, GlimraUtils::Transform, GlimraUtils::Vector;
    // Cells of 0.5 units, the grid's corner at (1, 2, 3).
    const Transform gridToObject(Matrix(Vector(0.5f, 0, 0), Vector(0, 0.5f, 0), Vector(0, 0, 0.5f)), Vector(1, 2, 3));
    // This is the way from cells to the object, while an operator needs the way into cells, so
    // AddOperator has to use the inverse.
    solver.SetGridTransform(gridToObject);
    // An operator turned a quarter about z, standing at (4, 0, 0).
    const Transform operatorToObject(Matrix(Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)), Vector(4, 0, 0));
    // The list grows to count + max(count / 4, 8): 9 at the first, 18 at the tenth.
    ASSERT_TRUE(solver.AddOperator(&callback, operatorToObject));
    EXPECT_EQ(solver.operators.Capacity(), 9);
    for (int k = 1; k < 10; ++k)
        ASSERT_TRUE(solver.AddOperator(&callback, operatorToObject));
    EXPECT_EQ(solver.operators.Count(), 10);
    EXPECT_EQ(solver.operators.Capacity(), 18);
    // The tenth entry is the one that made the list grow, so it is read from the new storage.
    const IFluidCore::Operator& op = solver.operators[9];
    // The operator's (1, 0, 0) is the object's (4, 1, 0): cells (6, -2, -6).
    const Vector cell = op.operatorToGrid.PointTransform(Vector(1, 0, 0));
    // The object's point less the grid's corner is (4, 1, 0) - (1, 2, 3) = (3, -1, -3), and
    // dividing by the cell size 0.5 gives the cell. It lies outside the grid, which is no
    // hindrance for an operator.
    EXPECT_NEAR(cell.x, 6.0f, 1e-5f);
    EXPECT_NEAR(cell.y, -2.0f, 1e-5f);
    EXPECT_NEAR(cell.z, -6.0f, 1e-5f);
    const Vector back = op.gridToOperator.PointTransform(cell);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.y, 0.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);
    // A flat operator has no inverse and is not added.
    const Transform flat(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 0)), Vector(0, 0, 0));
    // The third row is zero, so the determinant is zero. The refusal comes as the return value and
    // must leave the count as it was.
    EXPECT_FALSE(solver.AddOperator(&callback, flat));
    EXPECT_EQ(solver.operators.Count(), 10);
}

TEST_F(SimulationStep, OnlyASingleSelectedSimulatorCountsAsSelected)
{
    EXPECT_FALSE(IsSimulatorSelected());
    node->SetSelected(1);
    EXPECT_TRUE(IsSimulatorSelected());
    INode* other = nullptr;
    NewSimulator(L"Sim02", &other);
    other->SetSelected(1);
    EXPECT_FALSE(IsSimulatorSelected());
    node->SetSelected(0);
    // The second simulator is now the only selected one: it doesn't matter which simulator it is,
    // only that it is alone.
    EXPECT_TRUE(IsSimulatorSelected());
    INode* box = core().CreateObjectNode(new MeshObject, L"Box");
    other->SetSelected(0);
    box->SetSelected(1);
    // A single selected node is not enough; it must be a simulator.
    EXPECT_FALSE(IsSimulatorSelected());
}

}  // namespace
