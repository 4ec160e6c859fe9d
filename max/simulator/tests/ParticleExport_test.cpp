// A particle group leaves the simulator's cache frames as a PRT sequence,
// one file per frame, that a reader of the published format reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/cache/ParticleChannel.h"
#include "foundation/cache/tests/FrameChannels.h"
#include "foundation/prt/tests/PrtTestSupport.h"
#include "max/objects/PRTObject.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/scripts/ExportParticlesDialog.h"
#include "max/simulator/scripts/ParticleExport.h"
#include "max/simulator/scripts/SimulatorScripts.h"
#include "max/simulator/tests/SimulatorFixture.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/SaveLoad.h"
#include "platform/maxsdk/sdk/ScriptHost.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Two cells per unit, cell (5, 5, 0) at the pivot; positions in cells.
const std::vector<float> kFoam = {5, 5, 0, 7, 5, 2, 9.5f, 1, 3};
// Three floats for each particle, in the same order as the positions. The values differ between
// particles so that a mix-up shows.
const std::vector<float> kVelocity = {1, 0, 0, 0, 2, 0, 0, 0, -3};

// Writes three cache frames to disk and loads frame 0 into a simulator node. Frames 0 and 2 hold
// the Foam group and frame 1 holds only Splashes, which gives the tests a gap inside the sequence.
class ParticleExportTest : public SimulatorFixture {
protected:
    void SetUp() override
    {
        SimulatorFixture::SetUp();
        // Messages are still recorded in quiet mode; the tests collect them with TakeShown.
        core().SetQuietMode(1);
        simulator = NewSimulator(L"Sim01", &node);
        extender = &simulator->GetNodeExtender();
        prefix = (folder / "sim").string();
        // Frame 1 has no Foam.
        for (int frame : {0, 1, 2})
            WriteFrame(frame, frame == 1 ? "Splashes" : "Foam");
        // The input is the bare prefix, without the frame number and extension that WriteFrame
        // adds. The files and this setting must both be in place before LoadFrame runs.
        simulator->RendPB()->SetValue(rendpb::rendinput, 0, std::wstring(prefix.begin(), prefix.end()));
        extender->LoadFrame(0);
    }
    // Writes one cache file with a single group of three particles. A failed assertion in here
    // leaves only this helper, so SetUp would carry on with the next frame.
    void WriteFrame(int n, const char* groupName)
    {
        IFluidCore::VisualData frame;
        frame.gridSize = IntPoint{10, 10, 10};
        // Maps object space to cells: twice the position plus (5, 5, 0). The particle at cell (5,
        // 5, 0) therefore sits at the object's origin.
        frame.gridTransform =
            GlimraUtils::Transform(GlimraUtils::Matrix({2, 0, 0}, {0, 2, 0}, {0, 0, 2}), GlimraUtils::Vector(5, 5, 0));
        ylktest::ChannelList channels = {{ParticleChannel::kPosition, kFoam}, {ParticleChannel::kVelocity, kVelocity}};
        // Adds the frame number to each component of positions and velocities, so that data read
        // from the wrong frame is noticed. A position of 7 becomes 9 in frame 2.
        for (auto& [channel, values] : channels)
            for (float& v : values)
                v += float(n);
        ylktest::AddParticleGroup(frame, groupName, 3, channels);
        ASSERT_TRUE(frame.Write((prefix + "_" + std::to_string(n) + ".ylk").c_str(), 0));
    }
    static iArray<int> Channels(std::initializer_list<int> ids)
    {
        iArray<int> list;
        for (int id : ids)
            list.Append(id);
        return list;
    }
    // Expands a template with the node's own macros for the Foam group, giving the path at which
    // the export of that frame is expected.
    std::string Expanded(const char* fileTemplate, int frame)
    {
        return static_cast<const char*>(
            ExpandExportFileName(fileTemplate, ExportMacrosOf(*extender), "Foam", frame, true));
    }

    CSimulator* simulator = nullptr;
    INode* node = nullptr;
    CSimulator::NodeExtender* extender = nullptr;
    std::string prefix;
};

TEST_F(ParticleExportTest, EachFrameWithTheGroupIsAPrtFileOfItsParticlesInObjectSpace)
{
    // Both ends of the range are included. Frame 1 lacks the group, yet the export succeeds and
    // shows no message: such a frame is skipped, not treated as an error.
    ASSERT_TRUE(ExportParticles(*extender, "Foam", kDefaultExportTemplate, 0, 2,
                                Channels({ParticleChannel::kPosition, ParticleChannel::kVelocity})));
    EXPECT_TRUE(MessageBoxes::TakeShown().empty());
    EXPECT_FALSE(std::filesystem::exists(Expanded(kDefaultExportTemplate, 1))) << "frame 1 has no Foam";
    for (int frame : {0, 2}) {
        const std::string path = Expanded(kDefaultExportTemplate, frame);
        // The path is also spelled out here, so that the macro expansion is not checked only
        // against itself.
        EXPECT_EQ(path, core().GetDir(APP_SCENE_DIR) + "_Kindral2_frames/Foam/" + std::to_string(frame) + ".prt");
        const prttest::ReferenceRead read = prttest::RunReference(path);
        ASSERT_EQ(read.exitCode, 0) << read.text;
        ASSERT_EQ(read.count, 3);
        ASSERT_EQ(read.channels.size(), 2u);
        EXPECT_EQ(read.channels[0].name, "Position");
        EXPECT_EQ(read.channels[1].name, "Velocity");
        for (int i = 0; i < 3; ++i) {
            const std::vector<double> position = read.Floats(i, "Position");
            ASSERT_EQ(position.size(), 3u);
            for (int axis = 0; axis < 3; ++axis) {
                // The inverse of the grid transform: half of the offset cells.
                const double cells = kFoam[size_t(3 * i + axis)] + frame, offset = axis < 2 ? 5 : 0;
                // For the second particle in frame 2, x is cell 7 + 2 = 9 and becomes (9 - 5) / 2
                // = 2. The tolerance grows with the cell value because the stored numbers are
                // floats.
                EXPECT_NEAR(position[size_t(axis)], (cells - offset) / 2, 1e-6 * std::max(1.0, std::abs(cells)));
            }
            // Velocity does not go through the grid transform: the first particle's 1 + 2 = 3 in
            // frame 2 stays 3 and is not halved.
            EXPECT_EQ(read.Floats(i, "Velocity")[0], kVelocity[size_t(3 * i)] + frame) << "stored as it is";
        }
    }
}

// The loader object reads the sequence back: the particles it hands on are
// the group's, in the world through its node.
TEST_F(ParticleExportTest, TheLoaderObjectReadsTheSequenceBack)
{
    ASSERT_TRUE(ExportParticles(*extender, "Foam", kDefaultExportTemplate, 0, 2,
                                Channels({ParticleChannel::kPosition, ParticleChannel::kVelocity})));
    auto* loader = new PRTObject;
    INode* loaderNode = core().CreateObjectNode(loader, L"PRT001");
    Matrix3 at;
    at.SetTrans(Point3(0, 0, 4));
    // The node is raised by 4, so positions in the world differ from those in the files and a node
    // transform left out would show.
    loaderNode->SetNodeTM(0, at);
    const std::string first = Expanded(kDefaultExportTemplate, 0);
    // The loader is given the file of frame 0 only and has to find the file of frame 2 from that
    // name.
    loader->GetParamBlock(0)->SetValue(PRTObject::filesrc, 0, std::wstring(first.begin(), first.end()));
    auto* particles = static_cast<ParticleObject*>(loader->GetInterface(I_PARTICLEOBJ));
    auto* counted = static_cast<IParticleObjectExt*>(loader->GetInterface(PARTICLEOBJECTEXT_INTERFACE));
    // Frame 2 and not 1, since frame 1 has no file.
    const int frame = 2;
    const TimeValue t = frame * Interface::GetTicksPerFrame();
    // The count and the positions are read after this update and for the same time.
    ASSERT_TRUE(counted->UpdateParticles(loaderNode, t));
    ASSERT_EQ(counted->NumParticles(), 3);
    for (int i = 0; i < 3; ++i) {
        const Point3 p = particles->ParticlePosition(t, i);
        const float cells[3] = {kFoam[size_t(3 * i)] + frame, kFoam[size_t(3 * i + 1)] + frame,
                                kFoam[size_t(3 * i + 2)] + frame};
        EXPECT_NEAR(p.x, (cells[0] - 5) / 2, 1e-6f * 8);
        EXPECT_NEAR(p.y, (cells[1] - 5) / 2, 1e-6f * 8);
        // The first particle's z is (0 + 2) / 2 + 4 = 5: halved by the export, then raised by the
        // node.
        EXPECT_NEAR(p.z, cells[2] / 2 + 4, 1e-6f * 8);
    }
}

TEST_F(ParticleExportTest, AFileThatCannotBePlacedOrWrittenStopsWithItsMessage)
{
    // A folder where a file stands cannot be made.
    std::filesystem::create_directories(folder / "out");
    {
        // The temporary stream closes the file at the end of the statement, before the export
        // tries to use its name as a folder.
        std::ofstream((folder / "out" / "taken").string()) << "x";
    }
    const std::string blocked = (folder / "out" / "taken" / "f$(frame).prt").string();
    EXPECT_FALSE(ExportParticles(*extender, "Foam", blocked.c_str(), 0, 2, Channels({ParticleChannel::kPosition})));
    // Taking the messages also empties the list, so the second failure below is again expected to
    // show exactly one.
    std::vector<MessageBoxes::Shown> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Invalid output filename!");
    EXPECT_EQ(shown[0].caption, "Kindralis prt export");

    // A folder standing where the file goes: the writer refuses it.
    std::filesystem::create_directories(folder / "out" / "f0.prt");
    // A single $(frame) is not padded: frame 0 gives f0.prt, the name of the folder made above.
    const std::string taken = (folder / "out" / "f$(frame).prt").string();
    EXPECT_FALSE(ExportParticles(*extender, "Foam", taken.c_str(), 0, 2, Channels({ParticleChannel::kPosition})));
    shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The file " + (folder / "out" / "f0.prt").string() + " could not be written!");
    // Frame 2 is the one to look for, because frame 1 has no Foam and would leave no file in any
    // case.
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "f2.prt")) << "the export stopped at the failure";
}

// The dialog offers the shown frame's groups and their channels, previews
// the name without the frame and exports the range typed in.
TEST_F(ParticleExportTest, TheDialogExportsTheChosenGroupOverTheRangeGiven)
{
    RegisterSimulatorScriptFunctions();
    node->SetSelected(1);
    // The three marks become the frame number padded with zeros, so frame 0 is written as
    // Foam_000.prt.
    const std::string fileTemplate = (folder / "seq" / "$(grpname)_###.prt").string();
    std::vector<std::wstring> groups, channels;
    std::wstring preview;
    int selected = 0;
    HeadlessInput::AnswerNextDialog([&](HWND dialog) {
        HWND combo = GetDlgItem(dialog, ExportParticlesDlg::kGroup);
        for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
            wchar_t text[64] = {};
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            groups.emplace_back(text);
        }
        HWND list = GetDlgItem(dialog, ExportParticlesDlg::kChannels);
        for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
            wchar_t text[64] = {};
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            channels.emplace_back(text);
        }
        // Counted before the answer touches the list, so both channels are selected when the
        // dialog opens.
        selected = int(SendMessageW(list, LB_GETSELCOUNT, 0, 0));
        const std::wstring typed(fileTemplate.begin(), fileTemplate.end());
        // The name is set without its last character, which is then sent as a key press, so that
        // the preview is read after real typing and must show the complete name.
        SetDlgItemTextW(dialog, ExportParticlesDlg::kFileName, typed.substr(0, typed.size() - 1).c_str());
        SendMessageW(GetDlgItem(dialog, ExportParticlesDlg::kFileName), WM_CHAR, typed.back(), 0);
        wchar_t shown[512] = {};
        GetDlgItemTextW(dialog, ExportParticlesDlg::kPreview, shown, 512);
        preview = shown;
        // Only the last frame is changed; the first keeps the value the dialog filled in.
        SetDlgItemTextW(dialog, ExportParticlesDlg::kLast, L"0");
        SendMessageW(GetDlgItem(dialog, ExportParticlesDlg::kExport), BM_CLICK, 0, 0);
    });
    ASSERT_TRUE(ExecuteMAXScriptScript(L"KVQShowExportParticlesDialog()"));
    EXPECT_EQ(HeadlessInput::LastDialogId(), ExportParticlesDlg::kDialogId);
    // Splashes is missing because it exists only in frame 1, while frame 0 is the one loaded.
    EXPECT_EQ(groups, std::vector<std::wstring>{L"Foam"});
    EXPECT_EQ(channels, (std::vector<std::wstring>{L"Position", L"Velocity"}));
    EXPECT_EQ(selected, 2);
    const std::string expected = (folder / "seq" / "Foam_###.prt").string();
    EXPECT_EQ(preview, std::wstring(expected.begin(), expected.end())) << "the preview keeps the frame's marks";
    // From the first frame of the sequence to the last typed in.
    EXPECT_TRUE(std::filesystem::exists(folder / "seq" / "Foam_000.prt"));
    // Frame 2 does hold Foam, so its missing file proves that the typed range was used.
    EXPECT_FALSE(std::filesystem::exists(folder / "seq" / "Foam_002.prt"));
}

TEST_F(ParticleExportTest, GroupChannelsOfTheShownFrame)
{
    EXPECT_TRUE(GroupHasChannel(*extender, 0, ParticleChannel::kPosition));
    EXPECT_TRUE(GroupHasChannel(*extender, 0, ParticleChannel::kVelocity));
    // Size was never written to the cache, so an existing group can still lack a channel.
    EXPECT_FALSE(GroupHasChannel(*extender, 0, ParticleChannel::kSize));
    EXPECT_FALSE(GroupHasChannel(*extender, 1, ParticleChannel::kPosition)) << "no second group";
    // An index outside the groups, on either side, answers false instead of failing.
    EXPECT_FALSE(GroupHasChannel(*extender, -1, ParticleChannel::kPosition));
}

}  // namespace
